// VeskSettings_lock_semaphore.cpp - the historic semaphore of a settings file, waited for
// with a limit.
//
// Processes of the older protocol take only this semaphore, without limit, and give it back
// within milliseconds.  The store waits for it up to a limit; a semaphore that a dead or
// stale holder kept is taken over (this process counts itself the holder and gives it back
// as its own).  Giving back never raises the semaphore above free: when the holder that was
// taken over comes back and posts it, this process's post is left out.
//
// The C library maps a semaphore at sem_open only where this process has no mapping of the
// same file yet (it finds one by device and inode and counts its users), and unmaps it at the
// last sem_close.  So the store keeps one extra opening of the few semaphores it used last:
// later holds of those files find the mapping and neither map nor unmap a page.  A name that
// was removed and made again is a new file, which sem_open maps as before: what is kept never
// decides which semaphore a hold waits for.
#include "VeskSettings_lock_steps_private.h"

#include "sync/mutex_semaphore_internal.h"
#include "sync/semaphore_wait_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>

namespace veskutil_settings {

namespace {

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

// The semaphores kept open, the one used last first.  Plain storage guarded by a plain
// mutex, so nothing is destroyed while the library unloads; kept openings last as long as
// the process.
const int kKeptSemaphores = 4;
const size_t kLongestKeptName = 256;
struct KeptSemaphore {
    char name[kLongestKeptName];
    sem_t* semaphore;
};
KeptSemaphore gKept[kKeptSemaphores];
int gKeptCount = 0;
pthread_mutex_t gKeptLock = PTHREAD_MUTEX_INITIALIZER;

// The index of the kept semaphore of that name; gKeptCount when none is kept.
int keptIndexOf(const std::string& name)
{
    int at = 0;
    while (at < gKeptCount && std::strcmp(gKept[at].name, name.c_str()) != 0)
        ++at;
    return at;
}

// Closes the kept semaphore at that index and closes the gap.
void closeKept(int at)
{
    ::sem_close(gKept[at].semaphore);
    for (--gKeptCount; at < gKeptCount; ++at)
        gKept[at] = gKept[at + 1];
}

// Keeps an extra opening of the semaphore a hold has just opened as name (opened), in front
// of the others; the one used longest ago is closed to make room, and one kept under that name
// for another file (removed and made again since) is closed for the new one.
void keepMapping(const std::string& name, sem_t* opened)
{
    if (name.size() >= kLongestKeptName)
        return;
    pthread_mutex_lock(&gKeptLock);
    int at = keptIndexOf(name);
    if (at < gKeptCount && gKept[at].semaphore != opened)
        closeKept(at);
    at = keptIndexOf(name);
    sem_t* extra = at < gKeptCount ? gKept[at].semaphore : ::sem_open(name.c_str(), 0);
    if (extra != SEM_FAILED) {
        if (at == gKeptCount && gKeptCount == kKeptSemaphores)
            closeKept(--at);
        if (at == gKeptCount)
            ++gKeptCount;
        for (; at > 0; --at)
            gKept[at] = gKept[at - 1];
        gKept[0].semaphore = extra;
        std::memcpy(gKept[0].name, name.c_str(), name.size() + 1);
    }
    pthread_mutex_unlock(&gKeptLock);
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
    mSemaphore = ::sem_open(mName.c_str(), O_CREAT, veskutil_sync::kMutexSemaphoreMode,
                            veskutil_sync::kMutexSemaphoreFree);
    if (mSemaphore == SEM_FAILED)
        return false;
    const int error = errno;
    keepMapping(mName, mSemaphore);
    errno = error;
    return true;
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
