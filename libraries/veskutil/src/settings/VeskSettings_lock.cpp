// VeskSettings_lock.cpp - the settings store's hold on the locks of its files.
//
// For each settings file a hold takes, in this order:
//  1. the lock file beside the file (waiting without limit: its holder is a live process of
//     this protocol, since the kernel unlocks it when its holder dies);
//  2. having read what an earlier holder may have left there, its own record, written
//     before it waits for anything else;
//  3. the historic semaphore: taken over at once when the record left shows a dead writer
//     holding it, after a brief wait when it shows one waiting for it (or just past its
//     wait), and after the stale limit, said once in the system log, when there was no such
//     record (a process of the older protocol holds it, or died holding it).
// Reads take every lock as saves do: a save of another user (whose semaphore differs) may
// write the file in place, and only the lock file keeps a reader from seeing a part of it.
// Holding the lock file, a hold also removes temporary files that killed savers left.
// Several files: all lock files first, in the order of their inodes, then the semaphores in
// ascending byte order of their names, so two holds needing the same files never each hold
// one and wait for the other.  Given back in reverse: semaphores, then records, then lock
// files.  A file whose lock file cannot be made here (a read-only folder) has only its
// semaphore; one whose semaphore this user cannot open has only its lock file; a file with
// neither makes the hold fail.  A nested hold (the re-read inside a save) takes nothing that
// an enclosing hold of this process holds: neither lock nests.
#include "VeskSettings_lock_private.h"

#include "VeskSettings.h"
#include "VeskSettings_lock_steps_private.h"
#include "c_process.h"
#include "text/tstr_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>

namespace veskutil_settings {

using veskutil_text::utf8Of;

namespace {

const int kReadFlags = O_RDONLY | O_CLOEXEC;

// Whether the lock file guards a file whose semaphore is name.
bool guards(const LockFile& lockFile, const std::string& name)
{
    const std::vector<std::string>& names = lockFile.semaphoreNames;
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Records in the lock files that guard name that this process holds it now.
void recordHeld(const std::vector<std::unique_ptr<LockFile>>& lockFiles, const std::string& name)
{
    for (const auto& lockFile : lockFiles) {
        if (guards(*lockFile, name))
            lockFile->markHeld(name);
    }
}

// Waits for the semaphore as the record left in its lock file allows, and takes it over
// when the wait ends without it.
void takeSemaphore(HistoricSemaphore& semaphore, LeftBy left, const LockLimits& limits)
{
    const char* name = semaphore.name().c_str();
    if (left == LeftBy::kDeadHolder) {
        if (!semaphore.waitFor(0)) {
            semaphore.takeOver();
            msg_debug("settings: semaphore %s taken over from a process that died holding it",
                      name);
        }
    } else if (left == LeftBy::kDeadWaiter) {
        if (!semaphore.waitFor(limits.deadWriterWaitMs)) {
            semaphore.takeOver();
            msg_debug("settings: semaphore %s taken over from a process that died taking it", name);
        }
    } else if (!semaphore.waitFor(limits.staleLimitMs)) {
        semaphore.takeOver();
        msg_debug("settings: semaphore %s held for over %d ms by a process that left no record; "
                  "taken over",
                  name, limits.staleLimitMs);
    }
}

}  // namespace

// One settings file of the hold: its path as given, its semaphore's name, and whether a
// lock file guards it (this hold's or an enclosing hold's).
struct LockHold::FileToLock {
    std::string path;
    std::string semaphoreName;
    bool guarded;
    veskutil_paths::ResolvedName resolved;  // where the caller found the path to lead, if it did
};

const LockHold* LockHold::sInnermost = nullptr;

LockHold::LockHold(const std::vector<TPath>& paths, bool allUsers,
                   veskutil_paths::ResolvedName resolvedFirst)
    : mEnclosing(sInnermost), mHeld(true)
{
    std::vector<FileToLock> files;
    for (const TPath& path : paths) {
        mPaths.push_back(utf8Of(path));
        const bool listed = std::any_of(files.begin(), files.end(), [&](const FileToLock& file) {
            return file.path == mPaths.back();
        });
        if (listed || heldAlready(mPaths.back()))
            continue;
        FileToLock file{mPaths.back(), utf8Of(VeskSettings::formatMutexName(path)), false, {}};
        if (mPaths.size() == 1)
            file.resolved = std::move(resolvedFirst);
        if (!file.semaphoreName.empty())
            files.push_back(std::move(file));
    }
    const LockLimits limits = lockLimits();
    if (limits.useLockFiles)
        openLockFiles(files, allUsers);
    const std::map<std::string, LeftBy> left = takeLockFiles(files);
    takeSemaphores(files, left, limits);
    sInnermost = this;
}

// Semaphores first (posted before any record goes), then the lock files, each emptying its
// record before it closes.
LockHold::~LockHold()
{
    const int saved = errno;
    sInnermost = mEnclosing;
    while (!mSemaphores.empty())
        mSemaphores.pop_back();
    while (!mLockFiles.empty())
        mLockFiles.pop_back();
    errno = saved;
}

// Opens the lock file of each file, one per distinct file on the disk.
void LockHold::openLockFiles(std::vector<FileToLock>& files, bool allUsers)
{
    for (FileToLock& file : files) {
        auto lockFile = std::make_unique<LockFile>();
        const LockFile::Opened opened =
            lockFile->open(file.path, allUsers, std::move(file.resolved));
        if (opened == LockFile::Opened::kRefused)
            msg_debug("settings: lock file %s beside %s refused (%s); only the semaphore excludes",
                      lockFile->name().c_str(), file.path.c_str(), lockFile->why());
        if (opened != LockFile::Opened::kYes)
            continue;
        file.guarded = true;
        if (heldByEnclosingHold(*lockFile))
            continue;
        auto same = std::find_if(mLockFiles.begin(), mLockFiles.end(),
                                 [&](const auto& taken) { return taken->sameFile(*lockFile); });
        if (same == mLockFiles.end())
            same = mLockFiles.insert(same, std::move(lockFile));
        (*same)->settingsPaths.push_back(file.path);
        (*same)->semaphoreNames.push_back(file.semaphoreName);
    }
}

// Locks the lock files in their order, reads what earlier holders left and writes this
// process's records; a lock file the system cannot lock leaves its files to the semaphore.
std::map<std::string, LeftBy> LockHold::takeLockFiles(std::vector<FileToLock>& files)
{
    std::sort(mLockFiles.begin(), mLockFiles.end(),
              [](const auto& one, const auto& other) { return one->takenBefore(*other); });
    for (auto lockFile = mLockFiles.begin(); lockFile != mLockFiles.end();) {
        if ((*lockFile)->lock()) {
            ++lockFile;
            continue;
        }
        msg_debug("settings: lock file %s cannot be locked (%s); only the semaphore excludes",
                  (*lockFile)->name().c_str(), std::strerror(errno));
        for (FileToLock& file : files)
            file.guarded = file.guarded && !guards(**lockFile, file.semaphoreName);
        lockFile = mLockFiles.erase(lockFile);
    }
    std::map<std::string, LeftBy> leftBy;
    for (const auto& lockFile : mLockFiles) {
        const std::string left = lockFile->record();
        for (const std::string& name : lockFile->semaphoreNames)
            leftBy[name] = std::max(leftBy[name], whatRecordSays(left, name));
        lockFile->writeRecord();
        if (!left.empty() || lockFile->created())
            removeLeftoverTemporaryFiles(lockFile->settings().folder.get(),
                                         lockFile->settings().name);
    }
    return leftBy;
}

// Takes each semaphore not yet held by this process; fails the hold when one cannot be
// opened and no lock file guards its file.
void LockHold::takeSemaphores(const std::vector<FileToLock>& files,
                              const std::map<std::string, LeftBy>& leftBy, const LockLimits& limits)
{
    std::map<std::string, bool> guardedNames;
    for (const FileToLock& file : files)
        guardedNames[file.semaphoreName] = guardedNames[file.semaphoreName] || file.guarded;
    for (const auto& [name, guarded] : guardedNames) {
        if (semaphoreHeldByEnclosingHold(name))
            continue;
        mNames.push_back(name);
        auto semaphore = std::make_unique<HistoricSemaphore>(name);
        if (!semaphore->open()) {
            if (!guarded) {
                mHeld = false;
                return;
            }
            msg_debug("settings: semaphore %s cannot be opened (%s); the lock file alone excludes",
                      name.c_str(), std::strerror(errno));
            continue;
        }
        const auto left = leftBy.find(name);
        takeSemaphore(*semaphore, left == leftBy.end() ? LeftBy::kNobody : left->second, limits);
        mSemaphores.push_back(std::move(semaphore));
        recordHeld(mLockFiles, name);
    }
}

int LockHold::openForReading(const std::string& path, struct stat& status) const
{
    if (const veskutil_paths::ResolvedName* at = whereLocked(path))
        return veskutil_paths::openRegularFile(*at, kReadFlags, 0, &status);
    return veskutil_paths::openRegularFile(path.c_str(), kReadFlags, 0, &status);
}

veskutil_paths::ResolvedName* LockHold::whereLocked(const std::string& path) const
{
    for (const LockHold* hold = this; hold; hold = hold->mEnclosing) {
        for (const auto& lockFile : hold->mLockFiles) {
            const std::vector<std::string>& paths = lockFile->settingsPaths;
            if (std::find(paths.begin(), paths.end(), path) != paths.end())
                return &lockFile->settings();
        }
    }
    return nullptr;
}

bool LockHold::heldAlready(const std::string& path)
{
    for (const LockHold* hold = sInnermost; hold; hold = hold->mEnclosing) {
        if (std::find(hold->mPaths.begin(), hold->mPaths.end(), path) != hold->mPaths.end())
            return true;
    }
    return false;
}

// The semaphore names an enclosing hold dealt with (taken, or left to the lock file).
bool LockHold::semaphoreHeldByEnclosingHold(const std::string& name) const
{
    for (const LockHold* hold = mEnclosing; hold; hold = hold->mEnclosing) {
        if (std::find(hold->mNames.begin(), hold->mNames.end(), name) != hold->mNames.end())
            return true;
    }
    return false;
}

bool LockHold::heldByEnclosingHold(const LockFile& lockFile) const
{
    for (const LockHold* hold = mEnclosing; hold; hold = hold->mEnclosing) {
        for (const auto& taken : hold->mLockFiles) {
            if (taken->sameFile(lockFile))
                return true;
        }
    }
    return false;
}

}  // namespace veskutil_settings
