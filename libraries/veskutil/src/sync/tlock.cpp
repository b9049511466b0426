// tlock.cpp - TLock forwards to the lock_ functions of its one record.
#include "tlock.h"

// The create flag is inverted on its way down: true passes 0, false passes 1.
TLock::TLock(const TStr& name, bool create, bool locked)
    : mLock(lock_init(name.toUtf8(), create ? 0 : 1, locked ? 1 : 0))
{
}

TLock::~TLock()
{
    lock_uninit(mLock);
}

bool TLock::acquire(long timeout)
{
    // Zero is success; every other result, whatever its cause, becomes false.
    return lock_acquire(mLock, timeout) == 0;
}

bool TLock::acquireIfAvailable()
{
    return lock_acquire_if_available(mLock) == 0;
}

void TLock::release()
{
    lock_release(mLock);
}

void TLock::destroy()
{
    lock_destroy(mLock);
}

TStr TLock::name()
{
    void* copy = lock_name(mLock);
    return TStr(copy);
}

bool TLock::isValid()
{
    // Asks the record afresh on each call; nothing is cached here.
    return lock_errno(mLock) == 0;
}
