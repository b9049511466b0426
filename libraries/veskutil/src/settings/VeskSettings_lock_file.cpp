// VeskSettings_lock_file.cpp - the lock file beside a settings file.
//
// ".<name>.lock" sits in the folder of the file that the settings path leads to, its links
// resolved by the kernel, so a process naming the file through a link and one naming it
// directly lock the same file (a file name too long for the lock file's name keeps a prefix
// and adds a hash of the name).  It is opened without following a link and used only when
// it is a regular file with one name, owned by this user, by root, by the settings file's or
// the folder's owner, or lying in a folder without the sticky bit (whoever may create files
// there may replace the settings file anyway): nobody who could not already replace the
// settings file can plant one.  A created lock file may be opened for writing exactly by
// those who may write the settings file (all users for an all-users file), and by nobody
// else, since anyone who can open it could hold it.  It is never deleted: a process may be
// waiting on the descriptor of the name deleted.
//
// The record sits at the start of the file, padded with zero bytes to the length the file
// already has, and is cleared by overwriting it with zero bytes: once a record was written
// the file keeps its length, so later holds allocate and free nothing on the file system.
// Text up to the first zero byte is the record; an empty file (as lock files written
// without the padding are left) holds none either.
#include "VeskSettings_lock_steps_private.h"

#include "paths/path_open_internal.h"
#include "sync/semaphore_wait_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

namespace veskutil_settings {

namespace {

const size_t kLongestFileName = 255;
// A lock file name that would be too long keeps this much of the settings file's name and
// adds a hash of the whole name.
const size_t kKeptNameBytes = 200;
// Readers look at this much of the file; the padding need not reach further.
const size_t kLongestRecord = 4096;
const char kZeros[kLongestRecord] = {};

// 64-bit FNV-1a: the same name gives the same hash in every process.
uint64_t nameHash(const std::string& name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : name)
        hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

// The lock file's name for the settings file settingsName.
std::string lockFileName(const std::string& settingsName)
{
    const std::string name = "." + settingsName + ".lock";
    if (name.size() <= kLongestFileName)
        return name;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(nameHash(settingsName)));
    return "." + settingsName.substr(0, kKeptNameBytes) + "~" + hash + ".lock";
}

// Who may write the settings file may read and write its lock file; its owner always.
mode_t lockModeFor(const struct stat* settings, bool allUsers)
{
    if (allUsers)
        return 0666;
    mode_t mode = 0600;
    if (settings != nullptr && (settings->st_mode & S_IWGRP))
        mode |= 0060;
    if (settings != nullptr && (settings->st_mode & S_IWOTH))
        mode |= 0006;
    return mode;
}

// The flags of every open: no link followed, no blocking open of a planted FIFO or device,
// no controlling terminal.
const int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

LockFile::~LockFile()
{
    if (mFd < 0)
        return;
    if (!mRecord.empty() && mSize > 0)
        static_cast<void>(writeSlot(std::string()));
    ::close(mFd);
}

// The kernel resolves the settings path (veskutil_paths::resolveName, here or by the
// caller): every link on the way meets the protected-symlink rule, so no planted link, of the
// file or of a folder on the way, places a lock file; a refused link leaves the file to the
// semaphore, and the save itself then fails on the same rule.
LockFile::Opened LockFile::open(const std::string& settingsPath, bool allUsers,
                                veskutil_paths::ResolvedName resolved)
{
    mUser = ::geteuid();
    veskutil_paths::ResolvedName& at = mSettings;
    if (resolved.folder.isOpen())
        at = std::move(resolved);
    else if (!veskutil_paths::resolveName(settingsPath.c_str(), at))
        return Opened::kNotHere;
    mName = lockFileName(at.name);
    mFd = ::openat(mSettings.folder.get(), mName.c_str(), kOpenFlags);
    if (mFd < 0 && errno == ENOENT) {
        mFd = ::openat(mSettings.folder.get(), mName.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
        mCreated = mFd >= 0;
        if (mFd < 0 && errno == EEXIST)
            mFd = ::openat(mSettings.folder.get(), mName.c_str(), kOpenFlags);
        else if (mFd < 0)
            return Opened::kNotHere;
    }
    if (mFd < 0)
        return unopened(errno);
    const struct stat* settings = at.exists ? &at.status : nullptr;
    struct stat status;
    if (::fstat(mFd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        !trusted(status, settings)) {
        mWhy = "it is not a regular file of this user or of the settings file's owner";
        return Opened::kRefused;
    }
    mDevice = status.st_dev;
    mInode = status.st_ino;
    mSize = status.st_size;
    followSettingsModes(status, settings, allUsers);
    return Opened::kYes;
}

// Why an existing lock file could not be opened.  A reader of another user's file may not
// open it and needs not (kNotHere); a link is refused, and so is a lock file closed to a
// process that may write the settings file (its modes no longer follow the file's), since
// the exclusion then rests on the semaphore alone.
LockFile::Opened LockFile::unopened(int error)
{
    if (error == ELOOP) {
        mWhy = "it is a symbolic link";
        return Opened::kRefused;
    }
    if (error == EACCES &&
        ::faccessat(mSettings.folder.get(), mSettings.name.c_str(), W_OK, AT_EACCESS) == 0) {
        mWhy = "this user may write the settings file but not open its lock file";
        return Opened::kRefused;
    }
    return Opened::kNotHere;
}

bool LockFile::trusted(const struct stat& status, const struct stat* settings) const
{
    if (status.st_uid == mUser || status.st_uid == 0 ||
        (settings != nullptr && status.st_uid == settings->st_uid))
        return true;
    struct stat folder;
    return ::fstat(mSettings.folder.get(), &folder) == 0 &&
           (!(folder.st_mode & S_ISVTX) || status.st_uid == folder.st_uid);
}

// A lock file this process owns (or just created) gets the owner, group and modes that
// follow from the settings file (settings, null when it does not exist yet), also after the
// file's group or modes changed; a root process creating one for a user's file hands it to
// that user.
void LockFile::followSettingsModes(const struct stat& status, const struct stat* settings,
                                   bool allUsers)
{
    if (status.st_uid != mUser)
        return;
    const mode_t mode = lockModeFor(settings, allUsers);
    if (settings != nullptr && (mCreated || status.st_gid != settings->st_gid))
        static_cast<void>(handOver(*settings));
    if ((status.st_mode & 07777) != mode || mCreated)
        static_cast<void>(::fchmod(mFd, mode));
}

// Gives the lock file the settings file's owner and group, or only its group where this
// process may not give files away; false when it stays as it is (its modes still admit
// the settings file's writers that share its group or are all users).
bool LockFile::handOver(const struct stat& settings)
{
    return ::fchown(mFd, settings.st_uid, settings.st_gid) == 0 ||
           ::fchown(mFd, static_cast<uid_t>(-1), settings.st_gid) == 0;
}

bool LockFile::lock()
{
    const int fd = mFd;
#ifdef F_OFD_SETLKW
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (veskutil_sync::waitResumingAfterSignals(
            [&] { return ::fcntl(fd, F_OFD_SETLKW, &whole) == 0; }))
        return true;
    if (errno != EINVAL)
        return false;
#endif
    // Systems without open-file-description locks: flock belongs to the open file too.
    return veskutil_sync::waitResumingAfterSignals([=] { return ::flock(fd, LOCK_EX) == 0; });
}

bool LockFile::takenBefore(const LockFile& other) const
{
    return mInode != other.mInode ? mInode < other.mInode : mDevice < other.mDevice;
}

// Reads the file under the lock, whatever its length was when it was opened: another
// holder may have written (and left) a record since.
std::string LockFile::record()
{
    char text[kLongestRecord];
    const ssize_t got = ::pread(mFd, text, sizeof text, 0);
    if (got <= 0)
        return std::string();
    mSize = std::max(mSize, static_cast<off_t>(got));
    return std::string(text, strnlen(text, static_cast<size_t>(got)));
}

void LockFile::writeRecord()
{
    mRecord = recordOfThisProcess(semaphoreNames);
    rewriteRecord();
}

void LockFile::markHeld(const std::string& name)
{
    markHeldInRecord(mRecord, name);
    rewriteRecord();
}

void LockFile::rewriteRecord()
{
    if (writeSlot(mRecord))
        mSize = std::max(mSize, static_cast<off_t>(mRecord.size()));
}

// One write at the start of the file: text, then zero bytes over whatever an earlier, longer
// record left within the part readers look at.
bool LockFile::writeSlot(const std::string& text) const
{
    const size_t covered = std::min(static_cast<size_t>(mSize), kLongestRecord);
    const size_t padding = covered > text.size() ? covered - text.size() : 0;
    struct iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                             {const_cast<char*>(kZeros), padding}};
    const ssize_t length = static_cast<ssize_t>(text.size() + padding);
    return ::pwritev(mFd, parts, 2, 0) == length;
}

}  // namespace veskutil_settings
