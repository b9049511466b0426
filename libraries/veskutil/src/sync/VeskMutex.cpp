// VeskMutex.cpp - the named-semaphore mutex and its facade.
//
// The semaphore only takes the values 1 (free) and 0 (held).  Failures set errno so that a
// caller can tell an interrupted wait (EINTR) from every other reason for a false Lock.
#include "VeskMutex.h"

#include "sync/mutex_semaphore_internal.h"
#include "sync/semaphore_wait_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>

namespace {

const int kWaitWithoutLimit = -1;
const int kMillisecondsPerSecond = 1000;

// Waits on sem until the absolute CLOCK_REALTIME deadline, resuming after signals.
bool waitUntil(sem_t* sem, const timespec& deadline)
{
    return veskutil_sync::waitResumingAfterSignals(
        [sem, &deadline] { return sem_timedwait(sem, &deadline) == 0; });
}

}  // namespace

// ---- VeskMutexImp ------------------------------------------------------------------------

VeskMutexImp::~VeskMutexImp() = default;

// ---- VeskUnixMutexImp --------------------------------------------------------------------

const int VeskUnixMutexImp::kSleepTimeInterval = 100;

VeskUnixMutexImp::VeskUnixMutexImp() : mbLocked(false), mSemaphore(nullptr), mName() {}

VeskUnixMutexImp::~VeskUnixMutexImp()
{
    if (mSemaphore != nullptr) {
        UnLock();
        Close();
    }
    mbLocked = false;
}

bool VeskUnixMutexImp::Open(const TStr& name)
{
    if (name.isEmpty()) {
        errno = EINVAL;
        return false;
    }
    if (mSemaphore != nullptr)
        Close();
    sem_t* sem = sem_open(name.toUtf8(), O_CREAT, veskutil_sync::kMutexSemaphoreMode,
                          veskutil_sync::kMutexSemaphoreFree);
    if (sem == SEM_FAILED)
        return false;
    mSemaphore = sem;
    mName = name;
    return true;
}

// The name is deliberately not unlinked: removing it while another process holds or waits
// on the semaphore would let the next Open create a second, free semaphore under the same
// name and break the exclusion.
bool VeskUnixMutexImp::Close()
{
    if (mSemaphore == nullptr) {
        errno = EBADF;
        return false;
    }
    bool closed = sem_close(mSemaphore) == 0;
    mSemaphore = nullptr;
    mName.clear();
    return closed;
}

bool VeskUnixMutexImp::Lock(int timeout)
{
    mbLocked = false;
    if (mSemaphore == nullptr) {
        errno = EBADF;
        return false;
    }
    if (timeout == kWaitWithoutLimit)
        mbLocked = sem_wait(mSemaphore) == 0;
    else if (timeout > 0)
        mbLocked = TimedWait(timeout);
    else
        errno = EINVAL;
    return mbLocked;
}

bool VeskUnixMutexImp::UnLock()
{
    if (mSemaphore == nullptr || !mbLocked)
        return true;
    if (sem_post(mSemaphore) != 0)
        return false;
    mbLocked = false;
    return true;
}

bool VeskUnixMutexImp::IsLocked() const
{
    return mbLocked;
}

bool VeskUnixMutexImp::TimedWait(int timeout)
{
    if (mSemaphore == nullptr || timeout <= 0) {
        errno = mSemaphore == nullptr ? EBADF : EINVAL;
        return false;
    }
    timespec deadline;
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0)
        return false;
    deadline.tv_sec += timeout / kMillisecondsPerSecond;
    return waitUntil(mSemaphore, deadline);
}

// ---- VeskMutex ---------------------------------------------------------------------------

VeskMutex::VeskMutex() : mImp(new VeskUnixMutexImp) {}

VeskMutex::~VeskMutex()
{
    delete mImp;
}

bool VeskMutex::Open(const TStr& name)
{
    return mImp->Open(name);
}

bool VeskMutex::Close()
{
    return mImp->Close();
}

bool VeskMutex::Lock(int timeout)
{
    return mImp->Lock(timeout);
}

bool VeskMutex::UnLock()
{
    return mImp->UnLock();
}

bool VeskMutex::IsLocked() const
{
    return mImp->IsLocked();
}
