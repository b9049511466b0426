// VeskSettings_lock_semaphore.cpp - the historic semaphore of a settings file, waited for
// with a limit.
//
// Processes of the older protocol take only this semaphore, without limit, and give it back
// within milliseconds.  The store waits for it up to a limit; a semaphore that a dead or
// stale holder kept is taken over (this process counts itself the holder and gives it back
// as its own).  Giving back never raises the semaphore above free: when the holder that was
// taken over comes back and posts it, this process's post is left out.
#include "VeskSettings_lock_steps_private.h"

#include "sync/semaphore_wait_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>

namespace veskutil_settings {

namespace {

// Mode and initial value of a semaphore created here, as every process of the family makes
// it: readable and writable by its owner, free.
const mode_t kSemaphoreMode = 0644;
const unsigned kSemaphoreFree = 1;
const long kNanosecondsPerMillisecond = 1000000;
const long kNanosecondsPerSecond = 1000000000;

// The moment milliseconds from now on the monotonic clock, which no change of the
// wall-clock time moves.
timespec monotonicDeadline(int milliseconds)
{
    timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * kNanosecondsPerMillisecond;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    }
    return deadline;
}

}  // namespace

HistoricSemaphore::~HistoricSemaphore()
{
    if (mSemaphore == SEM_FAILED)
        return;
    int value = 0;
    if (mHeld && (::sem_getvalue(mSemaphore, &value) != 0 || value <= 0))
        ::sem_post(mSemaphore);
    ::sem_close(mSemaphore);
}

bool HistoricSemaphore::open()
{
    mSemaphore = ::sem_open(mName.c_str(), O_CREAT, kSemaphoreMode, kSemaphoreFree);
    return mSemaphore != SEM_FAILED;
}

bool HistoricSemaphore::waitFor(int milliseconds)
{
    sem_t* semaphore = mSemaphore;
    mHeld = veskutil_sync::waitResumingAfterSignals([=] { return ::sem_trywait(semaphore) == 0; });
    if (!mHeld && milliseconds > 0) {
        const timespec deadline = monotonicDeadline(milliseconds);
        mHeld = veskutil_sync::waitResumingAfterSignals(
            [&] { return ::sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) == 0; });
    }
    return mHeld;
}

}  // namespace veskutil_settings
