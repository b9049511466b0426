/// @file
/// A lock between processes through lockf on a lock file.
///
/// The file is only a meeting point: opened read-write, created with mode 0600 when missing,
/// never read, written or deleted.  The lock covers the whole file and follows the POSIX
/// record-lock rules: it is advisory, it belongs to the process (two objects of one process
/// on one file do not exclude each other), and the system drops it when the process ends or
/// closes any descriptor of the file.  Operations report only through their bool results.
/// One object is used by one thread at a time.
#ifndef VESKUTIL_VESKFILELOCK_H
#define VESKUTIL_VESKFILELOCK_H

#include "tstr.h"
#include "veskutilExport.h"

/// An advisory lockf lock on a whole lock file, held by this process.
class VESKUTIL_EXPORT VeskFileLock {
public:
    VeskFileLock();                    ///< closed, not locked
    virtual ~VeskFileLock();           ///< unlocks and closes; the file stays on disk
    VeskFileLock(const VeskFileLock&) = delete;
    VeskFileLock& operator=(const VeskFileLock&) = delete;

    /// Opens (creating) the lock file, closing one already open first; false for an empty
    /// path or when the file cannot be opened (the object then closed).
    virtual bool Open(const TStr& path);
    /// Closes the file, which ends this process's lock on it; false when nothing was open.
    virtual bool Close();
    /// Waits until the lock is granted; false when closed or when lockf fails (a signal
    /// interrupted the wait, or the system reports a deadlock).
    virtual bool Lock();
    /// True when nothing is open or held, or the lock was given back; false (still locked)
    /// when lockf refused.
    virtual bool UnLock();
    /// True after a successful Lock until UnLock or Close.
    virtual bool IsLocked() const;

private:
    bool mbLocked;      ///< true while this object holds the lock
    TStr mPath;         ///< the lock file's path while open, empty while closed
    int mDescriptor;    ///< the open file, -1 while closed
};

#endif
