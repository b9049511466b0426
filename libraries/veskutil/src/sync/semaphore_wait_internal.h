// semaphore_wait_internal.h - the sync family's wait that goes on waiting when a signal
// interrupts it, for the sync family and the families above it.
//
// A wait on a semaphore (sem_wait, sem_timedwait, sem_trywait, or a lock built on them) that
// a signal interrupts fails with EINTR; a caller that must not go on without the semaphore
// waits again.  Internal to the library: nothing here is exported.
#ifndef VESKUTIL_SYNC_SEMAPHORE_WAIT_INTERNAL_H
#define VESKUTIL_SYNC_SEMAPHORE_WAIT_INTERNAL_H

#include <cerrno>

namespace veskutil_sync {

// Calls wait() again while it fails with errno EINTR.  True when a call took the semaphore;
// false when one failed for another reason, errno then telling which.  The caller owns
// whatever wait() takes.
template <typename Wait>
bool waitResumingAfterSignals(Wait wait)
{
    while (!wait()) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace veskutil_sync

#endif
