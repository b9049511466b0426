// other_users.cpp - shared folders, acting as another user, folder snapshots.
#include "other_users.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veskutil_test {

std::string whyOtherUsersCannotBeTested()
{
    // The effective user id counts, since that is what permits changing user and ownership.
    return ::geteuid() == 0 ? "" : "needs root, to act as other users and own their files";
}

// mkdtemp makes the base 0700, which other users could not enter, so it is opened to 0755. The
// shared folder gets its mode again by chmod because the umask cuts bits from the mode given to
// mkdir.
SharedFolders::SharedFolders()
{
    ::chmod(base().c_str(), 0755);
    ::mkdir(shared().c_str(), 0777);
    ::chmod(shared().c_str(), 01777);
    ::mkdir(privateFile().c_str(), 0700);
}

std::string SharedFolders::shared(const std::string& name) const
{
    // Without a name this is the folder itself, with no slash at the end.
    return mBase.file("shared") + (name.empty() ? "" : "/" + name);
}

std::string SharedFolders::privateFile(const std::string& name) const
{
    return mBase.file("private") + (name.empty() ? "" : "/" + name);
}

int runAs(uid_t uid, gid_t gid, const std::function<int()>& body)
{
    return exitStatusOf(runInChild([&] {
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        // A failed step exits with 125 before body runs, so body should not use that status
        // itself.
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return 125;
        return body();
    }));
}

bool plantLink(uid_t uid, const std::string& target, const std::string& link)
{
    // symlink's 0 becomes the child's exit status 0; its -1 arrives as 255, and a child killed by
    // a signal as -1, so both compare as not made.
    return runAs(uid, kAttackerGid, [&] { return ::symlink(target.c_str(), link.c_str()); }) == 0;
}

namespace {

std::string describe(const std::string& path, const struct stat& status)
{
    // st_mode holds the file type as well as the permission bits, so replacing a file by a link
    // changes the text even where the owner stays the same. Times are left out: merely touching a
    // file does not show.
    std::string text = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
                       std::to_string(status.st_gid) + " " + std::to_string(status.st_nlink);
    if (S_ISREG(status.st_mode))
        text += " [" + readFile(path) + "]";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        // readlink adds no terminator, so the string is built from the returned length; a failure
        // (-1) gives an empty target.
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        text += " -> " + std::string(target, length > 0 ? size_t(length) : 0);
    }
    return text;
}

}  // namespace

std::string snapshotOf(const std::string& folder)
{
    struct stat status {};
    // lstat describes a link itself. With stat, the walk would follow links out of the folder and
    // could run in circles.
    if (::lstat(folder.c_str(), &status) != 0)
        return folder + ": missing\n";
    std::string text = folder + ": " + describe(folder, status) + "\n";
    if (!S_ISDIR(status.st_mode))
        return text;
    // entriesOf sorts the names, so an unchanged folder gives the same text each time.
    for (const std::string& name : entriesOf(folder))
        text += snapshotOf(folder + "/" + name);
    return text;
}

}  // namespace veskutil_test
