/** @file
 * Nesting locks that processes share by name.
 *
 * Each lock is a POSIX named semaphore that only takes the values 1 (free) and 0 (taken);
 * a semaphore created here gets the mode 0640.  lock_init opens (and, unless told not to,
 * creates) it and returns a heap record that the caller holds by pointer and passes to
 * lock_uninit at the end.  Within one record acquisitions nest: the record counts how often
 * it holds the lock and posts the semaphore only when the count returns to zero.  Two records
 * of one name exclude each other like two processes do, also inside one process.
 *
 * A record whose open failed (lock_errno non-zero) acquires nothing: both acquire functions
 * return -1 at once.  It must still be passed to lock_uninit.  The null record that
 * lock_init returns when memory runs out is accepted everywhere and behaves like a failed
 * record (lock_errno ENOMEM, lock_name null).
 *
 * While the global Debug is non-zero, the functions print trace lines, each beginning with
 * the process id, to standard output (flushed at once, so that they survive a fork or an
 * abort).  One record is used by one thread at a time.
 */
#ifndef VESKUTIL_C_LOCK_H
#define VESKUTIL_C_LOCK_H

#include "c_str.h"
#include "veskutilExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The lock record; its fields are private to c_lock. */
typedef struct lock lock;

/** Non-zero: print the trace lines.  Initially 0; nothing in the library sets it. */
VESKUTIL_EXPORT extern int Debug;

/** New record for the semaphore name (passed to the system unchanged), owned by the caller
 * (release with lock_uninit); null only when the record cannot be allocated.  no_create
 * non-zero: only open an existing semaphore.  locked non-zero: the caller holds the lock
 * (count 1) when the call returns, waiting for it if the semaphore already existed.  When
 * opening fails the record is returned all the same and lock_errno tells why. */
VESKUTIL_EXPORT lock* lock_init(const char* name, int no_create, int locked);
/** Takes the lock, or only raises the count when this record holds it already.  timeout in
 * microseconds: 0 waits without limit (resuming after signals); otherwise the semaphore is
 * polled every 100 microseconds until the budget is spent, so the wait lasts at least
 * timeout.  0 = acquired, -1 = not acquired (the record then unchanged). */
VESKUTIL_EXPORT int lock_acquire(lock* pl, long timeout);
/** Takes the lock only if it is free right now; never waits and does not nest.  0 = acquired,
 * -1 = not acquired. */
VESKUTIL_EXPORT int lock_acquire_if_available(lock* pl);
/** Lowers the count; at zero the semaphore is posted.  Releasing a record that holds nothing
 * is a caller's error (asserted; without assertions nothing changes). */
VESKUTIL_EXPORT void lock_release(lock* pl);
/** Posts the semaphore once if the record holds it, closes it and frees the record; the name
 * stays in the system.  Null is ignored. */
VESKUTIL_EXPORT void lock_uninit(lock* pl);
/** Removes the name from the system; open handles keep working, the record stays usable. */
VESKUTIL_EXPORT void lock_destroy(lock* pl);
/** 0 when the semaphore is open, else the errno of the open that failed. */
VESKUTIL_EXPORT int lock_errno(lock* pl);
/** New str record with a copy of the name, owned by the caller (release with str_uninit). */
VESKUTIL_EXPORT str* lock_name(lock* pl);

#ifdef __cplusplus
}
#endif

#endif
