// VeskSettings_lock_steps_private.h - the pieces of the settings store's locks: the lock
// file beside a settings file, the record a holder writes into it, the historic semaphore
// with its bounded wait, the limits of those waits, and the removal of temporary files that
// killed savers left.  Only the hold (VeskSettings_lock.cpp) puts them together.
#ifndef VESKUTIL_VESKSETTINGS_LOCK_STEPS_PRIVATE_H
#define VESKUTIL_VESKSETTINGS_LOCK_STEPS_PRIVATE_H

#include "paths/path_open_internal.h"

#include <semaphore.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace veskutil_settings {

// ---- limits (VeskSettings_lock_limits.cpp) ----

// How long the waits for a semaphore last before it is taken over, in milliseconds, and
// whether lock files are used at all.  Read from the environment at each hold:
// VESKUTIL_SETTINGS_STALE_LIMIT_MS (1 to 30000, default 10000) sets the stale limit, and the
// wait after a dead writer's record is the lesser of one second and that limit;
// VESKUTIL_TEST_SETTINGS_NO_LOCK_FILE (any text) switches lock files off in a library built
// with its test hooks, for tests that show what the lock file prevents.  Programs running with
// raised privileges ignore both.
struct LockLimits {
    int staleLimitMs;      // no record, semaphore taken: wait this long, then take over
    int deadWriterWaitMs;  // a dead writer's record: wait this long, then take over
    bool useLockFiles;
};
LockLimits lockLimits();

// ---- the lock file (VeskSettings_lock_file.cpp) ----

// The lock file beside one settings file: opened (created on first use) without following
// a link, a regular file only, and locked exclusively by an open-file-description lock that
// the kernel drops when the last descriptor of its holder closes.  Never deleted.  The
// object owns its descriptor; destroying it clears the record it wrote and closes, which
// unlocks.
class LockFile {
public:
    enum class Opened {
        kYes,      // open, not yet locked
        kNotHere,  // cannot be created here (read-only or missing folder, no rights)
        kRefused,  // there but unusable (not a regular file, a stranger's, no access)
    };

    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens the lock file of the settings file at settingsPath, beside the file its links
    // lead to; allUsers gives a lock file created here mode 0666, otherwise a created lock file
    // may be written by whoever may write the settings file.  resolved, when its folder is
    // open, is where the caller found settingsPath to lead (veskutil_paths::resolveName), taken
    // over so the name is not resolved again.  On kRefused, why() says why.
    Opened open(const std::string& settingsPath, bool allUsers,
                veskutil_paths::ResolvedName resolved = {});
    // Waits for the exclusive lock, resuming after signals; false (errno) when the system
    // cannot lock this file.
    bool lock();

    // The record left in the file, read once the lock is held: the empty text when there is
    // none.
    std::string record();
    // Writes this process's record, every semaphore of semaphoreNames waited for; markHeld
    // marks one of them held.  The destructor clears it again.  Failures are
    // ignored: a record that could not be written costs the next process the stale limit,
    // nothing more.
    void writeRecord();
    void markHeld(const std::string& name);

    // The lock file's name, and where the settings file is (its folder, opened with O_PATH,
    // and its name there, links resolved), once open() found them.
    const std::string& name() const { return mName; }
    const veskutil_paths::ResolvedName& settings() const { return mSettings; }
    veskutil_paths::ResolvedName& settings() { return mSettings; }
    const char* why() const { return mWhy; }
    bool created() const { return mCreated; }
    bool sameFile(const LockFile& other) const
    {
        return mDevice == other.mDevice && mInode == other.mInode;
    }
    // The order in which lock files are taken: by inode, then device (inodes agree between
    // machines sharing a folder over the network, devices need not).
    bool takenBefore(const LockFile& other) const;

    // The settings paths (as given) and semaphores of the files that this lock file guards
    // in one hold.
    std::vector<std::string> settingsPaths;
    std::vector<std::string> semaphoreNames;

private:
    Opened unopened(int error);
    bool trusted(const struct stat& status, const struct stat* settings) const;
    void rewriteRecord();
    bool writeSlot(const std::string& text) const;
    void followSettingsModes(const struct stat& status, const struct stat* settings, bool allUsers);
    bool handOver(const struct stat& settings);

    veskutil_paths::ResolvedName mSettings;  // where the settings file is
    int mFd = -1;
    uid_t mUser = 0;      // the effective user that opened it
    off_t mSize = 0;      // the file's length: the record's slot, never shortened
    std::string mRecord;  // the record this process wrote; empty before
    std::string mName;
    dev_t mDevice = 0;
    ino_t mInode = 0;
    bool mCreated = false;
    const char* mWhy = "";
};

// ---- the record (VeskSettings_lock_record.cpp) ----

// What the record a writer left in a lock file says about one semaphore, read by the
// process that holds the lock file now (so the writer is no longer in the protocol).
enum class LeftBy {
    kNobody,      // no record, a live writer's, one from another machine, or another name
    kDeadWaiter,  // the dead writer was waiting for the semaphore, or had just got it
    kDeadHolder,  // the dead writer held the semaphore
};

// The record of this process for a lock file that guards the semaphores names, each of them
// waited for; markHeldInRecord marks name held.
std::string recordOfThisProcess(const std::vector<std::string>& names);
void markHeldInRecord(std::string& record, const std::string& name);
// What record says about the semaphore name.
LeftBy whatRecordSays(const std::string& record, const std::string& name);

// ---- the historic semaphore (VeskSettings_lock_semaphore.cpp) ----

// The semaphore that processes of the older protocol take alone.  Owned by the hold; when
// destroyed it is given back (posted, unless someone else posted it already) and closed.
class HistoricSemaphore {
public:
    explicit HistoricSemaphore(std::string name) : mName(std::move(name)) {}
    ~HistoricSemaphore();
    HistoricSemaphore(const HistoricSemaphore&) = delete;
    HistoricSemaphore& operator=(const HistoricSemaphore&) = delete;

    // Opens it, creating it free with mode 0644; false (errno) when this user cannot.
    bool open();
    // Waits up to milliseconds (0: one try), resuming after signals; true once taken.
    bool waitFor(int milliseconds);
    // Counts this process the holder of a semaphore that a dead or stale holder kept.
    void takeOver() { mHeld = true; }

    const std::string& name() const { return mName; }

private:
    std::string mName;
    sem_t* mSemaphore = SEM_FAILED;
    bool mHeld = false;
};

// ---- leftovers (VeskSettings_lock_leftovers.cpp) ----

// Removes the temporary files of the store's own names (".<name>.XXXXXX") for the settings
// file settingsName in folder (a descriptor, O_PATH will do), which savers killed before
// their rename left.  Only the holder of the file's lock file may call it: no saver of this
// protocol writes one then.
void removeLeftoverTemporaryFiles(int folder, const std::string& settingsName);

}  // namespace veskutil_settings

#endif
