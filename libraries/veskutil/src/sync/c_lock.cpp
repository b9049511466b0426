// c_lock.cpp - the lock record over a named semaphore, its nesting count and trace lines.
//
// Invariant of a record: the semaphore is taken on its behalf exactly when acquired > 0, and
// acquired never goes below 0.
#include "c_lock.h"

#include "c_memory.h"
#include "sync/semaphore_wait_internal.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

// Fields in this order; the record is private to this module.
struct lock {
    str* name;       // copy of the name given to lock_init, owned by the record
    sem_t* sem;      // the open semaphore; null when opening failed
    int acquired;    // acquisitions held now through this record
    int error;       // errno of the failed open; meaningful only while sem is null
};

int Debug = 0;

namespace {

const mode_t kCreatedMode = 0640;
const unsigned kValueFree = 1;
const unsigned kValueTaken = 0;
const long kPollIntervalMicroseconds = 100;

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints one trace line while Debug is set.  Flushed at once: a line buffered in a process
// that then forks or aborts would be printed twice or not at all.
void trace(const char* format, ...)
{
    if (Debug == 0)
        return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

const char* nameText(const lock* pl)
{
    return pl->name != nullptr && pl->name->data != nullptr ? pl->name->data : "";
}

// New closed record holding a copy of name, owned by the caller; null when the record
// itself cannot be allocated.  Without a usable name (null, or the copy failed) the record
// is marked as failed with EINVAL or ENOMEM and no semaphore is opened.
lock* newRecord(const char* name)
{
    auto* pl = static_cast<lock*>(memory_allocate(sizeof(lock)));
    if (pl == nullptr)
        return nullptr;
    pl->name = str_from_utf8(name);
    pl->sem = nullptr;
    pl->acquired = 0;
    pl->error = 0;
    if (name == nullptr)
        pl->error = EINVAL;
    else if (pl->name == nullptr || pl->name->data == nullptr)
        pl->error = ENOMEM;
    return pl;
}

enum class Opened { failed, existing, created };

bool refused(int error)
{
    return error == EACCES || error == ENOENT;
}

// Opens the semaphore of pl's name into pl->sem; on failure stores errno in pl->error.
// First without creating it; when that is refused and creation is allowed, once more
// creating it exclusively.  If another process creates the name between the two attempts
// (EEXIST), its semaphore is opened as an existing one, so that a locked record waits for
// it instead of taking for granted a semaphore it did not make.
Opened openSemaphore(lock* pl, int no_create, unsigned value)
{
    const char* name = nameText(pl);
    bool creating = false;
    bool lostCreationRace = false;
    for (;;) {
        sem_t* sem = creating ? sem_open(name, O_CREAT | O_EXCL, kCreatedMode, value)
                              : sem_open(name, 0);
        if (sem != SEM_FAILED) {
            pl->sem = sem;
            return creating ? Opened::created : Opened::existing;
        }
        int error = errno;
        if (error == EINTR) {
            trace("%d EINTR opening semaphore, try again.\n", getpid());
        } else if (creating && error == EEXIST) {
            creating = false;
            lostCreationRace = true;
        } else if (refused(error) && !creating && !no_create && !lostCreationRace) {
            trace("%d EACCESS opening semaphore, trying again\n", getpid());
            creating = true;
        } else {
            if (refused(error))
                trace("%d EACCESS creating semaphore, fail\n", getpid());
            else
                trace("%d Error opening semaphore: %s\n", getpid(), strerror(error));
            pl->error = error;
            return Opened::failed;
        }
    }
}

// Waits on sem without limit, resuming after signals.  True when taken.
bool waitWithoutLimit(sem_t* sem)
{
    return veskutil_sync::waitResumingAfterSignals([sem] { return sem_wait(sem) == 0; });
}

// Tries sem, sleeping 100 microseconds between tries and charging each sleep to the budget
// whatever time it really took, so the wait lasts at least budget microseconds.  An
// interrupted try is repeated at once without charge while budget remains.  True when taken.
bool pollWithinBudget(sem_t* sem, long budget)
{
    for (;;) {
        if (sem_trywait(sem) == 0)
            return true;
        if (errno == EINTR) {
            if (budget < 1)
                return false;
            continue;
        }
        if (errno != EAGAIN)
            return false;
        usleep(kPollIntervalMicroseconds);
        // Compared before subtracting, so that a budget near LONG_MIN cannot overflow.
        if (budget <= kPollIntervalMicroseconds)
            return false;
        budget -= kPollIntervalMicroseconds;
    }
}

// Tries sem once without waiting, repeating the try while a signal interrupts it.
bool tryOnce(sem_t* sem)
{
    return veskutil_sync::waitResumingAfterSignals([sem] { return sem_trywait(sem) == 0; });
}

}  // namespace

lock* lock_init(const char* name, int no_create, int locked)
{
    lock* pl = newRecord(name);
    if (pl == nullptr)
        return nullptr;
    Opened opened = Opened::failed;
    if (pl->error == 0)
        opened = openSemaphore(pl, no_create, locked ? kValueTaken : kValueFree);
    if (locked && opened == Opened::existing)
        lock_acquire(pl, 0);
    else if (locked && opened == Opened::created)
        pl->acquired = 1;   // created taken: it belongs to this record already
    trace("%d semaphore %s:%p\n", getpid(), nameText(pl), static_cast<void*>(pl->sem));
    return pl;
}

int lock_acquire(lock* pl, long timeout)
{
    if (pl == nullptr)
        return -1;
    if (pl->acquired > 0) {
        ++pl->acquired;
        return 0;
    }
    if (pl->sem == nullptr)
        return -1;
    bool taken = timeout == 0 ? waitWithoutLimit(pl->sem) : pollWithinBudget(pl->sem, timeout);
    if (!taken)
        return -1;
    pl->acquired = 1;
    return 0;
}

int lock_acquire_if_available(lock* pl)
{
    if (pl == nullptr || pl->sem == nullptr || !tryOnce(pl->sem))
        return -1;
    pl->acquired = 1;
    return 0;
}

void lock_release(lock* pl)
{
    if (pl == nullptr)
        return;
    if (pl->acquired <= 0) {
        trace("%d !!!!! Error,  extra release for lock %p: %d\n", getpid(),
              static_cast<void*>(pl->sem), pl->acquired);
        assert(pl->acquired > 0);
        return;
    }
    if (--pl->acquired == 0)
        sem_post(pl->sem);
}

void lock_uninit(lock* pl)
{
    if (pl == nullptr)
        return;
    if (pl->acquired > 0) {
        pl->acquired = 0;
        sem_post(pl->sem);
    }
    if (pl->sem != nullptr)
        sem_close(pl->sem);
    str_uninit(pl->name);
    memory_free(pl);
}

void lock_destroy(lock* pl)
{
    if (pl == nullptr)
        return;
    trace("%d lock destroy: %p %s\n", getpid(), static_cast<void*>(pl->sem), nameText(pl));
    if (sem_unlink(nameText(pl)) != 0) {
        int error = errno;
        trace("%d sem_unlink failed with %d:%s", getpid(), error, strerror(error));
    }
}

int lock_errno(lock* pl)
{
    if (pl == nullptr)
        return ENOMEM;
    return pl->sem != nullptr ? 0 : pl->error;
}

str* lock_name(lock* pl)
{
    return pl != nullptr ? str_dup(pl->name) : nullptr;
}
