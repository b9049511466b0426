// VeskSettings_lock_private.h - the settings store's hold on the locks of its files.
//
// Opening and saving a settings file happen under two locks: a lock on the lock file beside
// the file (".<name>.lock", which the kernel gives back when its holder dies and which
// excludes every user and every machine sharing the file), and the file's historic semaphore
// ("/" + user id + file name, which processes of the older protocol take alone).  A hold takes
// both for each file it is given for the lifetime of one object; holds nest within one
// process, and a nested hold does not take again what an enclosing one already holds.  The
// protocol is described in docs/behaviour.md; VeskSettings_lock.cpp carries it out.
#ifndef VESKUTIL_VESKSETTINGS_LOCK_PRIVATE_H
#define VESKUTIL_VESKSETTINGS_LOCK_PRIVATE_H

#include "paths/path_open_internal.h"
#include "tpath.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace veskutil_settings {

class LockFile;
class HistoricSemaphore;
enum class LeftBy;
struct LockLimits;

// The locks of one open or one save: the lock files and semaphores of its settings files,
// taken in a fixed order when it is made and given back, every one, when it is destroyed.
// The library starts no threads, so one chain per process records the holds; each hold
// lives on the stack of the call that made it.
class LockHold {
public:
    // Takes the locks of the settings files named by paths (empty paths, and paths without a
    // last component, stand for files without locks).  allUsers gives a lock file created
    // here modes for every user.  resolvedFirst, when its folder is open, is where the caller
    // found the first path to lead (veskutil_paths::resolveName); the hold takes it over and
    // does not resolve that name again.  held() tells whether every file got at least one lock.
    LockHold(const std::vector<TPath>& paths, bool allUsers,
             veskutil_paths::ResolvedName resolvedFirst = {});
    // Gives back every lock taken, semaphores before lock files; errno is kept.
    ~LockHold();
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    // False when some file could have neither of its locks; errno then says why.
    bool held() const { return mHeld; }
    // Opens the settings file at path (as given) for reading, as a regular file: through the
    // folder its lock file was found in when this hold or an enclosing one holds that lock
    // file (the name is not resolved again), else by its name; status receives the file's
    // status.  A descriptor the caller owns, or -1 with errno as
    // veskutil_paths::openRegularFile gives it.
    int openForReading(const std::string& path, struct stat& status) const;
    // Where the lock file guarding the settings file at path (as given) was found, when this
    // hold or an enclosing one holds it: the folder holding the file, which the caller may
    // look at again (veskutil_paths::lookAgain) but whose folder it must keep.  Null otherwise.
    veskutil_paths::ResolvedName* whereLocked(const std::string& path) const;

    // Whether a hold of this process already covers path (as given): it took every lock of
    // that file it could, and a hold made now takes nothing more for it.
    static bool heldAlready(const std::string& path);

private:
    struct FileToLock;
    void openLockFiles(std::vector<FileToLock>& files, bool allUsers);
    std::map<std::string, LeftBy> takeLockFiles(std::vector<FileToLock>& files);
    void takeSemaphores(const std::vector<FileToLock>& files,
                        const std::map<std::string, LeftBy>& leftBy, const LockLimits& limits);
    bool semaphoreHeldByEnclosingHold(const std::string& name) const;
    bool heldByEnclosingHold(const LockFile& lockFile) const;

    static const LockHold* sInnermost;
    const LockHold* mEnclosing;                         // the hold this one is nested in
    std::vector<std::string> mPaths;                    // the paths this hold was given
    std::vector<std::string> mNames;                    // the semaphore names it dealt with
    std::vector<std::unique_ptr<LockFile>> mLockFiles;  // locked, in order
    std::vector<std::unique_ptr<HistoricSemaphore>> mSemaphores;  // taken, in order
    bool mHeld;
};

}  // namespace veskutil_settings

#endif
