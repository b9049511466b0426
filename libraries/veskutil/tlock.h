/// @file
/// TLock, the class over one lock record of c_lock.h.
///
/// A TLock owns one lock record for its whole life and forwards every operation to the flat
/// lock_ functions: a nesting lock that processes share by a semaphore name.  Acquisitions
/// through one object nest; two objects of one name exclude each other, also inside one
/// process.  Check isValid() after construction: an object whose semaphore could not be
/// opened acquires nothing.  One object is used by one thread at a time.
#ifndef VESKUTIL_TLOCK_H
#define VESKUTIL_TLOCK_H

#include "c_lock.h"
#include "tstr.h"
#include "veskutilExport.h"

/// A nesting lock shared by processes through a named semaphore; owns one lock record.
class VESKUTIL_EXPORT TLock {
public:
    /// Opens the semaphore of name (its UTF-8 text), creating it when create is set; locked:
    /// the object holds the lock when the constructor returns.
    TLock(const TStr& name, bool create = true, bool locked = false);
    /// Gives the lock back once if held, closes the semaphore; its name stays in the system.
    ~TLock();
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

    /// Takes the lock (nesting); timeout in microseconds, 0 without limit.  True when taken.
    bool acquire(long timeout = 0);
    /// Takes the lock only if it is free now; never waits.  True when taken.
    bool acquireIfAvailable();
    /// Lowers the nesting count; at zero the lock is free again.
    void release();
    /// Removes the semaphore's name from the system; this object keeps working.
    void destroy();
    /// A copy of the name.
    TStr name();
    /// True when the semaphore is open.
    bool isValid();

private:
    lock* mLock;   ///< owned
};

#endif
