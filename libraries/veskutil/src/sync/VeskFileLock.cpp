// VeskFileLock.cpp - lockf over the whole of a lock file.
//
// The descriptor's offset stays at 0 (the file is never read or written), so lockf with
// length 0 always covers the whole file, however it grows.  The lock file is opened as every
// file named by a caller (paths/path_open_internal.h): a regular file only, never through a
// link planted in a shared sticky folder, so a dangling link there cannot make a root process
// create a file elsewhere.
#include "VeskFileLock.h"

#include "paths/path_open_internal.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

const mode_t kLockFileMode = 0600;
const off_t kWholeFile = 0;

}  // namespace

VeskFileLock::VeskFileLock() : mbLocked(false), mPath(), mDescriptor(-1) {}

VeskFileLock::~VeskFileLock()
{
    if (mDescriptor != -1) {
        UnLock();
        Close();
    }
    mbLocked = false;
}

bool VeskFileLock::Open(const TStr& path)
{
    if (path.isEmpty())
        return false;
    if (mDescriptor != -1)
        Close();
    const int fd = veskutil_paths::openRegularFile(path.toUtf8(), O_RDWR | O_CREAT, kLockFileMode);
    if (fd < 0)
        return false;
    mDescriptor = fd;
    mPath = path;
    return true;
}

// Closing any descriptor of the file ends the process's lock, so the flag is cleared too.
bool VeskFileLock::Close()
{
    if (mDescriptor == -1)
        return false;
    close(mDescriptor);
    mPath.clear();
    mDescriptor = -1;
    mbLocked = false;
    return true;
}

bool VeskFileLock::Lock()
{
    mbLocked = false;
    if (mDescriptor == -1)
        return false;
    mbLocked = lockf(mDescriptor, F_LOCK, kWholeFile) == 0;
    return mbLocked;
}

bool VeskFileLock::UnLock()
{
    if (mDescriptor == -1 || !mbLocked)
        return true;
    if (lockf(mDescriptor, F_ULOCK, kWholeFile) != 0)
        return false;
    mbLocked = false;
    return true;
}

bool VeskFileLock::IsLocked() const
{
    return mbLocked;
}
