// other_users.h - folders shared with other users and attacks run as an unprivileged user,
// for the tests that a root process's file handling cannot be turned against the system.
#ifndef VESKUTIL_TEST_OTHER_USERS_H
#define VESKUTIL_TEST_OTHER_USERS_H

#include "test_support.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace veskutil_test {

// The unprivileged user and group that attacks run as, and a second user for files shared
// through a group (neither needs an entry in /etc/passwd).
const uid_t kAttackerUid = 4242;
const gid_t kAttackerGid = 4242;
const uid_t kOtherUid = 4243;
const gid_t kSharedGid = 4200;

// Empty when the tests of other users can run (the process is root, so it can act as
// them); otherwise why they skip.
std::string whyOtherUsersCannotBeTested();

// A fresh layout in a temporary folder: base (0755) holding "shared" (1777, root's, as /tmp
// is) and "private" (0700, root's own).  Removed with everything in it on destruction.
class SharedFolders {
public:
    SharedFolders();
    SharedFolders(const SharedFolders&) = delete;
    SharedFolders& operator=(const SharedFolders&) = delete;

    const std::string& base() const { return mBase.path(); }
    std::string shared(const std::string& name = "") const;
    std::string privateFile(const std::string& name = "") const;

private:
    TempDir mBase;
};

// Runs body in a forked child as uid and gid (extra groups: only gid); returns body's exit
// status, or -1 when the child could not become that user or did not end normally.
int runAs(uid_t uid, gid_t gid, const std::function<int()>& body);

// A symbolic link at link naming target, made by uid (so the link is uid's); true when made.
bool plantLink(uid_t uid, const std::string& target, const std::string& link);

// A text describing a folder and every entry in it, recursively: name, type, modes, owner,
// group, link count and content (a link's text), to compare a folder before and after.
std::string snapshotOf(const std::string& folder);

}  // namespace veskutil_test

#endif
