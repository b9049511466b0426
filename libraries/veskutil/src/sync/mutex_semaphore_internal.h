// mutex_semaphore_internal.h - how the sync family creates the named semaphore of a
// VeskMutex, for the families above it that open the same semaphore under the same name
// (settings).
//
// Every opener creates it alike, so whichever process comes first makes the semaphore the
// others expect: readable and writable by its owner, free.  Internal to the library:
// nothing here is exported.
#ifndef VESKUTIL_SYNC_MUTEX_SEMAPHORE_INTERNAL_H
#define VESKUTIL_SYNC_MUTEX_SEMAPHORE_INTERNAL_H

#include <sys/types.h>

namespace veskutil_sync {

// The mode and initial value a mutex semaphore is created with.
const mode_t kMutexSemaphoreMode = 0644;
const unsigned kMutexSemaphoreFree = 1;

}  // namespace veskutil_sync

#endif
