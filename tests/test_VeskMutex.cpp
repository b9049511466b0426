// test_VeskMutex.cpp - the named mutex and its guard, across real processes.
#include "VeskMutex.h"

#include "semaphore_name.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using veskutil_test::exitStatusOf;
using veskutil_test::readFile;
using veskutil_test::runInChild;
using veskutil_test::SemaphoreName;
using veskutil_test::Signal;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

namespace {

// A child that should have been released long ago is ended by SIGALRM, so that a broken
// release fails the test instead of hanging it.
const unsigned kWatchdogSeconds = 60;

// Runs, in another process, a fresh VeskMutex on name with Lock(timeout); the child gives
// the mutex back at once.  True when that process got the mutex.
bool otherProcessLocks(const SemaphoreName& name, int timeout)
{
    return exitStatusOf(runInChild([&] {
               alarm(kWatchdogSeconds);
               VeskMutex mutex;
               if (!mutex.Open(name.c_str()) || !mutex.Lock(timeout))
                   return 1;
               return mutex.UnLock() ? 0 : 2;
           })) == 0;
}

// Starts a child that signals ready, waits in Lock(-1) on name, and then checks that the
// marker file exists: it was written by the holder just before it let go.  Returns the pid.
pid_t startWaiter(const SemaphoreName& name, Signal& ready, const std::string& marker)
{
    return startChild([&] {
        VeskMutex mutex;
        bool opened = mutex.Open(name.c_str());
        ready.notify();
        bool locked = opened && mutex.Lock(-1);
        return locked && readFile(marker) == "released" ? 0 : 1;
    }, kWatchdogSeconds);
}

}  // namespace

TEST(VeskMutex, LockWithoutLimitWaitsUntilTheHolderUnlocks)
{
    SemaphoreName name;
    TempDir dir;
    VeskMutex holder;
    ASSERT_TRUE(holder.Open(name.c_str()));
    ASSERT_TRUE(holder.Lock(-1));
    Signal ready;
    pid_t waiter = startWaiter(name, ready, dir.file("marker"));
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(writeFile(dir.file("marker"), "released"));
    EXPECT_TRUE(holder.UnLock());
    EXPECT_FALSE(holder.IsLocked());
    EXPECT_EQ(waitForExit(waiter), 0);
}

TEST(VeskMutex, DestroyingALockedMutexReleasesIt)
{
    SemaphoreName name;
    TempDir dir;
    auto* holder = new VeskMutex;
    ASSERT_TRUE(holder->Open(name.c_str()));
    ASSERT_TRUE(holder->Lock(-1));
    Signal ready;
    pid_t waiter = startWaiter(name, ready, dir.file("marker"));
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(writeFile(dir.file("marker"), "released"));
    delete holder;
    EXPECT_EQ(waitForExit(waiter), 0);
}

// Timed and invalid waits, with the mutex free or held by another process.  Timeouts are
// whole seconds plus dropped milliseconds: 500 makes one attempt, 1500 waits one second.
struct TimedCase {
    int timeout;
    bool heldElsewhere;
    bool locks;
    int error;   // errno after a failed Lock
};

void PrintTo(const TimedCase& c, std::ostream* out)
{
    *out << "Lock(" << c.timeout << ")" << (c.heldElsewhere ? " held elsewhere" : " free");
}

class VeskMutexTimed : public ::testing::TestWithParam<TimedCase> {};

TEST_P(VeskMutexTimed, LockResultAndReason)
{
    const TimedCase& c = GetParam();
    SemaphoreName name;
    Signal held, done;
    pid_t holderPid = 0;
    if (c.heldElsewhere) {
        holderPid = startChild([&] {
            VeskMutex holder;
            bool locked = holder.Open(name.c_str()) && holder.Lock(-1);
            held.notify();
            done.wait();
            return locked ? 0 : 1;
        }, kWatchdogSeconds);
        ASSERT_TRUE(held.wait());
    }
    VeskMutex mutex;
    ASSERT_TRUE(mutex.Open(name.c_str()));
    errno = 0;
    bool locked = mutex.Lock(c.timeout);
    int error = errno;
    EXPECT_EQ(locked, c.locks);
    EXPECT_EQ(mutex.IsLocked(), c.locks);
    if (!c.locks) {
        EXPECT_EQ(error, c.error);
    }
    if (c.heldElsewhere) {
        done.notify();
        EXPECT_EQ(waitForExit(holderPid), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VeskMutexTimed,
                         ::testing::Values(TimedCase{500, true, false, ETIMEDOUT},
                                           TimedCase{1500, true, false, ETIMEDOUT},
                                           TimedCase{500, false, true, 0},
                                           TimedCase{1500, false, true, 0},
                                           TimedCase{0, false, false, EINVAL},
                                           TimedCase{-2, false, false, EINVAL}));

TEST(VeskMutex, CreatedSemaphoreHasMode0644)
{
    SemaphoreName name;
    VeskMutex mutex;
    mode_t previousMask = umask(0);
    bool opened = mutex.Open(name.c_str());
    umask(previousMask);
    ASSERT_TRUE(opened);
    int mode = name.mode();
    if (mode == -1)
        GTEST_SKIP() << "this system keeps named semaphores elsewhere than /dev/shm";
    EXPECT_EQ(mode, 0644);
}

TEST(VeskMutex, TwoObjectsOfOneProcessExcludeEachOther)
{
    SemaphoreName name;
    VeskMutex first, second;
    ASSERT_TRUE(first.Open(name.c_str()));
    ASSERT_TRUE(second.Open(name.c_str()));
    ASSERT_TRUE(first.Lock(-1));
    EXPECT_FALSE(second.Lock(500));
    EXPECT_TRUE(first.UnLock());
    EXPECT_TRUE(second.Lock(500));
    EXPECT_TRUE(second.UnLock());
}

TEST(VeskMutex, UnLockWithoutLockPostsNothing)
{
    SemaphoreName name;
    VeskMutex idle;
    ASSERT_TRUE(idle.Open(name.c_str()));
    EXPECT_TRUE(idle.UnLock());
    // Still a single free slot: one taker gets it, the next one does not.
    VeskMutex first, second;
    ASSERT_TRUE(first.Open(name.c_str()));
    ASSERT_TRUE(second.Open(name.c_str()));
    EXPECT_TRUE(first.Lock(500));
    EXPECT_FALSE(second.Lock(500));
    EXPECT_TRUE(first.UnLock());
}

// A post that the system refuses (the semaphore is at its largest value) leaves the object
// holding, and UnLock says so with false.
TEST(VeskMutex, RefusedPostKeepsTheObjectLocked)
{
    SemaphoreName name;
    sem_t* full = sem_open(name.c_str(), O_CREAT, 0600, SEM_VALUE_MAX);
    ASSERT_NE(full, SEM_FAILED);
    VeskMutex mutex;
    ASSERT_TRUE(mutex.Open(name.c_str()));
    ASSERT_TRUE(mutex.Lock(500));
    ASSERT_EQ(sem_post(full), 0);   // back at the largest value
    EXPECT_FALSE(mutex.UnLock());
    EXPECT_TRUE(mutex.IsLocked());
    sem_close(full);
}

TEST(VeskMutex, ClosedMutexRefusesEverythingButUnLock)
{
    VeskMutex mutex;
    bool opened = mutex.Open("");
    int openError = errno;
    EXPECT_FALSE(opened);
    EXPECT_EQ(openError, EINVAL);
    EXPECT_FALSE(mutex.Open(TStr()));
    bool locked = mutex.Lock(-1);
    int lockError = errno;
    EXPECT_FALSE(locked);
    EXPECT_EQ(lockError, EBADF);
    EXPECT_FALSE(mutex.Lock(1500));
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_TRUE(mutex.UnLock());
    EXPECT_FALSE(mutex.Close());
    VeskUnixMutexImp imp;
    EXPECT_FALSE(imp.TimedWait(1500));
}

TEST(VeskMutex, CloseKeepsTheNameSoALaterOpenIsStillExcluded)
{
    SemaphoreName name;
    VeskMutex holder;
    ASSERT_TRUE(holder.Open(name.c_str()));
    ASSERT_TRUE(holder.Lock(-1));
    EXPECT_TRUE(holder.Close());
    EXPECT_TRUE(name.exists());
    EXPECT_FALSE(otherProcessLocks(name, 500));
}

// The kept name costs this: another user cannot use a name created with mode 0644, and Open
// says so with false and errno EACCES.  As root the other user is "nobody" in a child; as an
// ordinary user the name's file is made read-only for its own owner instead.
TEST(VeskMutex, OpenOfAnotherUsersNameFailsWithEACCES)
{
    SemaphoreName name;
    VeskMutex creator;
    ASSERT_TRUE(creator.Open(name.c_str()));
    ASSERT_TRUE(creator.Close());
    const bool root = geteuid() == 0;
    if (!root && chmod(("/dev/shm/sem." + name.str().substr(1)).c_str(), 0444) != 0)
        GTEST_SKIP() << "this system keeps named semaphores elsewhere than /dev/shm";
    const int kNobody = 65534;
    EXPECT_EQ(exitStatusOf(runInChild([&] {
                  if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
                      return 3;
                  VeskMutex other;
                  errno = 0;
                  if (other.Open(name.c_str()))
                      return 1;
                  return errno == EACCES ? 0 : 2;
              })),
              0);
}

TEST(VeskMutex, ReopeningClosesThePreviousSemaphore)
{
    SemaphoreName first("first"), second("second");
    VeskMutex mutex;
    ASSERT_TRUE(mutex.Open(first.c_str()));
    ASSERT_TRUE(mutex.Open(second.c_str()));
    ASSERT_TRUE(mutex.Lock(500));
    EXPECT_TRUE(otherProcessLocks(first, 500));
    EXPECT_FALSE(otherProcessLocks(second, 500));
    EXPECT_TRUE(mutex.UnLock());
    EXPECT_TRUE(mutex.Close());
    EXPECT_FALSE(mutex.Close());
}

namespace {

// Where each interruption writes one byte, when set: the other process counts them.
int gInterruptionFd = -1;

void noteInterruption(int)
{
    if (gInterruptionFd >= 0) {
        int savedErrno = errno;
        (void)!::write(gInterruptionFd, "i", 1);
        errno = savedErrno;
    }
}

// Interrupts the calling process with SIGALRM every 10 ms, without SA_RESTART, so that a
// blocking wait is certain to see EINTR once it has started.
void interruptRepeatedly()
{
    struct sigaction action = {};
    action.sa_handler = noteInterruption;
    sigaction(SIGALRM, &action, nullptr);
    itimerval every10ms = {{0, 10000}, {0, 10000}};
    setitimer(ITIMER_REAL, &every10ms, nullptr);
}

void stopInterrupting()
{
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace

// A signal ends the unlimited wait with false and errno EINTR; the mutex stays open, so a
// caller that wants to keep waiting calls Lock again.
TEST(VeskMutex, SignalEndsTheUnlimitedWaitWithEINTR)
{
    SemaphoreName name;
    VeskMutex holder;
    ASSERT_TRUE(holder.Open(name.c_str()));
    ASSERT_TRUE(holder.Lock(-1));
    Signal interrupted, released;
    // The watchdog is armed only after the interrupting timer has stopped: both use SIGALRM.
    pid_t waiter = startChild([&] {
        VeskMutex mutex;
        if (!mutex.Open(name.c_str()))
            return 1;
        interruptRepeatedly();
        bool locked = mutex.Lock(-1);
        int error = errno;
        bool flagged = mutex.IsLocked();
        stopInterrupting();
        interrupted.notify();
        released.wait();
        alarm(kWatchdogSeconds);
        bool relocked = mutex.Lock(-1);
        return !locked && error == EINTR && !flagged && relocked ? 0 : 1;
    });
    ASSERT_TRUE(interrupted.wait());
    EXPECT_TRUE(holder.UnLock());
    released.notify();
    EXPECT_EQ(waitForExit(waiter), 0);
}

TEST(VeskMutexGuard, HoldsTheMutexForItsScope)
{
    SemaphoreName name;
    {
        VeskMutexGuard guard(name.c_str());
        EXPECT_FALSE(otherProcessLocks(name, 500));
    }
    EXPECT_TRUE(otherProcessLocks(name, 500));
}

// Such a guard holds nothing and its destructor only frees the mutex (the sanitizers check
// that nothing is released twice or leaked); a guard made next on a valid name is not held up.
TEST(VeskMutexGuard, GuardWhoseMutexCannotOpenHoldsNothing)
{
    SemaphoreName name;
    std::string refused = name.str() + "/inner";   // an inner "/" is not a semaphore name
    VeskMutex probe;
    ASSERT_FALSE(probe.Open(refused.c_str()));
    {
        VeskMutexGuard guard(refused.c_str());
        VeskMutexGuard unnamed("");
        VeskMutexGuard valid(name.c_str());
        EXPECT_FALSE(otherProcessLocks(name, 500));
    }
    EXPECT_TRUE(otherProcessLocks(name, 500));
}

// Reads count bytes from fd, resuming after signals; false when the writers went away first.
bool readBytes(int fd, int count)
{
    char byte;
    while (count > 0) {
        ssize_t got = ::read(fd, &byte, 1);
        if (got == 1)
            --count;
        else if (got == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// Signals without SA_RESTART interrupt the guard's wait many times (the holder lets go only
// after three of them); the guard keeps waiting and holds the mutex once the holder is gone.
TEST(VeskMutexGuard, KeepsWaitingThroughSignals)
{
    SemaphoreName name;
    VeskMutex holder;
    ASSERT_TRUE(holder.Open(name.c_str()));
    ASSERT_TRUE(holder.Lock(-1));
    veskutil_test::Pipe interruptions;
    Signal released;
    pid_t waiter = startChild([&] {
        interruptions.closeRead();
        gInterruptionFd = interruptions.fds[1];
        interruptRepeatedly();
        VeskMutexGuard guard(name.c_str());
        stopInterrupting();
        interruptions.closeWrite();
        released.wait();
        sem_t* probe = sem_open(name.c_str(), 0);
        int value = -1;
        bool held = probe != SEM_FAILED && sem_getvalue(probe, &value) == 0 && value == 0;
        return held ? 0 : 1;
    });
    interruptions.closeWrite();
    EXPECT_TRUE(readBytes(interruptions.fds[0], 3)) << "the guard stopped waiting early";
    EXPECT_TRUE(holder.UnLock());
    released.notify();
    EXPECT_EQ(waitForExit(waiter), 0);
}
