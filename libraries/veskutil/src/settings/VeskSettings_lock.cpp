// VeskSettings_lock.cpp - the chain of settings mutexes held by this process.
//
// A save holds the mutexes of its stored file and its output file from the re-read through
// the replacement, so no other process's save can complete in between and be overwritten.
// The mutex does not nest, so the re-read (open, inside the save) must not wait on a mutex
// that its own save holds: the holds of this process form a chain that open consults.  Two
// different names are taken in ascending byte order, so two saves that need the same pair
// cannot each hold one and wait for the other.  Waits resume after a signal interrupts them.
#include "VeskSettings_lock_private.h"

#include "sync/semaphore_wait_internal.h"

#include <algorithm>
#include <cerrno>

namespace veskutil_settings {

namespace {

// Waits for the mutex without limit.  Lock(-1) gives up when a signal interrupts the wait
// (a timer's SIGALRM, for one); the store waits again instead of going on unlocked.  A mutex
// that fails to lock for another reason leaves the caller going on without it.
void lockResumingAfterSignals(VeskMutex& mutex)
{
    veskutil_sync::waitResumingAfterSignals([&mutex] {
        errno = 0;
        return mutex.Lock(-1);
    });
}

}  // namespace

const MutexHold* MutexHold::sInnermost = nullptr;

// Empty names stand for files without a mutex (no path, no last component).
MutexHold::MutexHold(std::vector<std::string> names) : mEnclosing(sInnermost)
{
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        if (heldByEnclosingHold(name))
            continue;
        auto mutex = std::make_unique<VeskMutex>();
        if (mutex->Open(TStr(name.c_str())))
            lockResumingAfterSignals(*mutex);
        mMutexes.push_back(std::move(mutex));
    }
    mNames = std::move(names);
    sInnermost = this;
}

// Released in the reverse order of taking; the mutexes are closed as they are destroyed.
MutexHold::~MutexHold()
{
    sInnermost = mEnclosing;
    while (!mMutexes.empty()) {
        if (mMutexes.back()->IsLocked())
            mMutexes.back()->UnLock();
        mMutexes.pop_back();
    }
}

bool MutexHold::heldByEnclosingHold(const std::string& name) const
{
    for (const MutexHold* hold = mEnclosing; hold; hold = hold->mEnclosing) {
        if (std::binary_search(hold->mNames.begin(), hold->mNames.end(), name))
            return true;
    }
    return false;
}

}  // namespace veskutil_settings
