/// @file
/// A mutex that processes share by name, with a timed wait.
///
/// Three layers: the abstract interface VeskMutexImp; VeskUnixMutexImp, its implementation
/// on a POSIX named semaphore (mode 0644, created free on the first Open); and VeskMutex, the
/// facade that callers use, which owns one implementation.  VeskMutexGuard holds a VeskMutex
/// for one scope.  Timeouts are in milliseconds; -1 waits without limit.
///
/// The mutex does not nest: a second Lock by the holder waits on the semaphore it holds.
/// Close keeps the semaphore's name in the system, so that a process opening the name later
/// shares the same semaphore and stays excluded from a holder (the name is never removed by
/// this family; whoever owns the name removes it with sem_unlink when no process needs it).
/// A process that ends while holding the mutex leaves it taken.
///
/// A name created by one user (mode 0644) and kept cannot be opened by another user: Open
/// returns false with errno EACCES until the name is removed.
///
/// Errors: every operation reports through its bool result only.  When Open returns false,
/// errno is the semaphore call's (EACCES: a name of another user).  When Lock returns false,
/// errno tells why: EINTR when a signal interrupted the unlimited wait (the caller may call
/// Lock again), ETIMEDOUT when a timed wait ran out, EINVAL for a timeout of 0 or below -1,
/// EBADF when no semaphore is open; other values come from the semaphore calls.
///
/// One object is used by one thread at a time: the locked flag is a plain bool.
///
/// @example shared_counter.cpp
/// Processes counting in one file under a named mutex.
#ifndef VESKUTIL_VESKMUTEX_H
#define VESKUTIL_VESKMUTEX_H

#include "tstr.h"
#include "veskutilExport.h"

#include <cerrno>
#include <semaphore.h>

/// The interface of a named cross-process mutex.
class VESKUTIL_EXPORT VeskMutexImp {
public:
    virtual ~VeskMutexImp();
    /// Opens (creating when missing) the mutex of that name; true on success.
    virtual bool Open(const TStr& name) = 0;
    /// Closes the open mutex; false when none was open or closing failed.
    virtual bool Close() = 0;
    /// Takes the mutex, waiting up to timeout milliseconds (-1: without limit); true when
    /// this object holds it afterwards.
    virtual bool Lock(int timeout) = 0;
    /// Gives the mutex back if this object holds it; true when it does not hold it afterwards.
    virtual bool UnLock() = 0;
    /// True while this object holds the mutex.
    virtual bool IsLocked() const = 0;
};

/// The named-semaphore implementation, the only one on this platform.
class VESKUTIL_EXPORT VeskUnixMutexImp : public VeskMutexImp {
public:
    /// Not read by any operation here; kept for programs that refer to it (100).
    static const int kSleepTimeInterval;

    VeskUnixMutexImp();                           ///< closed, not locked
    ~VeskUnixMutexImp() override;                 ///< releases, then closes (keeping the name)
    VeskUnixMutexImp(const VeskUnixMutexImp&) = delete;
    VeskUnixMutexImp& operator=(const VeskUnixMutexImp&) = delete;

    /// Empty name: false (errno EINVAL).  Closes a semaphore already open, then opens or
    /// creates the named one (initial value 1).  On failure the object stays closed.
    bool Open(const TStr& name) override;
    /// Closes the handle and forgets the name; the name stays in the system.  The locked flag
    /// is left as it was.  False when nothing was open or sem_close failed.
    bool Close() override;
    /// Clears the flag, then waits: -1 once without limit (a signal makes it fail with
    /// EINTR), above 0 through TimedWait, 0 or below -1 not at all.  Returns the new flag.
    bool Lock(int timeout) override;
    /// True when no semaphore is open or this object does not hold it (nothing posted); else
    /// posts it: true when the post succeeded, false (still locked) when it failed.
    bool UnLock() override;
    bool IsLocked() const override;               ///< true while this object holds the semaphore

    /// Waits until now + timeout / 1000 whole seconds (the milliseconds below a second are
    /// dropped, so 1 to 999 makes one attempt), resuming after signals.  True when taken.
    bool TimedWait(int timeout);

private:
    bool mbLocked;        ///< true while this object holds the semaphore
    sem_t* mSemaphore;    ///< the open semaphore, null while closed
    TStr mName;           ///< the name it was opened under, empty while closed
};

/// The mutex that callers use: forwards every operation to the VeskUnixMutexImp it owns.
class VESKUTIL_EXPORT VeskMutex {
public:
    VeskMutex();                                  ///< closed, with an implementation of its own
    virtual ~VeskMutex();                         ///< deletes the implementation (release, close)
    VeskMutex(const VeskMutex&) = delete;
    VeskMutex& operator=(const VeskMutex&) = delete;

    /// The implementation's operations with their results and errno (VeskUnixMutexImp).
    ///@{
    virtual bool Open(const TStr& name);
    virtual bool Close();
    virtual bool Lock(int timeout = -1);
    virtual bool UnLock();
    virtual bool IsLocked() const;
    ///@}

private:
    VeskMutexImp* mImp;   ///< owned
};

/// Holds the named mutex for one scope: opens and takes it (without limit) when made,
/// releases and closes it when destroyed.  The wait goes on after signals (Lock(-1) failing
/// with EINTR), so a signal never lets the guarded code run unprotected.  Neither result is
/// reported: a guard whose mutex failed to open, or to lock for another reason, holds nothing.
class VeskMutexGuard {
public:
    /// Opens the mutex of that name and waits for it without limit, through signals.
    explicit VeskMutexGuard(const TStr& name) : mName(name), mMutex(new VeskMutex)
    {
        if (mMutex->Open(mName)) {
            while (!mMutex->Lock(-1) && errno == EINTR) {
            }
        }
    }
    ~VeskMutexGuard()
    {
        if (mMutex->IsLocked())
            mMutex->UnLock();
        delete mMutex;
    }
    VeskMutexGuard(const VeskMutexGuard&) = delete;
    VeskMutexGuard& operator=(const VeskMutexGuard&) = delete;

private:
    TStr mName;           ///< the mutex name, copied
    VeskMutex* mMutex;    ///< owned
};

#endif
