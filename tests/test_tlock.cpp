// test_tlock.cpp - TLock across real processes, and the two named locks under contention.
#include "tlock.h"

#include "VeskMutex.h"
#include "semaphore_name.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

using veskutil_test::exitStatusOf;
using veskutil_test::runInChild;
using veskutil_test::SemaphoreName;
using veskutil_test::Signal;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;

namespace {

const unsigned kWatchdogSeconds = 120;

// In another process, a TLock on name that must not create it tries to take it once.
bool otherProcessTakes(const SemaphoreName& name)
{
    // The probe runs in a child because the process that holds the lock can take it again itself,
    // as the nested hold below shows. A successful probe releases at once, and any exit status but
    // 0 reads as not taken.
    return exitStatusOf(runInChild([&] {
               TLock other(name.c_str(), false, false);
               if (!other.acquireIfAvailable())
                   return 1;
               other.release();
               return 0;
           })) == 0;
}

}  // namespace

TEST(TLock, KnowsItsNameAndWhetherItIsValid)
{
    SemaphoreName name, missing("missing");
    TLock created(name.c_str());
    EXPECT_TRUE(created.isValid());
    EXPECT_TRUE(created.name() == name.c_str());
    // No semaphore of this name exists and this object may not create one, so it stays invalid and
    // both ways of taking it return false. The last check shows that none of these calls created
    // the name.
    TLock refused(missing.c_str(), false, true);
    EXPECT_FALSE(refused.isValid());
    EXPECT_FALSE(refused.acquire(0));
    EXPECT_FALSE(refused.acquireIfAvailable());
    EXPECT_FALSE(missing.exists());
}

TEST(TLock, TimedAcquireFailsWhileAnotherProcessHolds)
{
    SemaphoreName name;
    TLock holder(name.c_str(), true, true);
    EXPECT_EQ(exitStatusOf(runInChild([&] {
                  // The result is inverted: the child returns 1 when it gets the lock, so status 0
                  // proves that acquire failed.
                  TLock other(name.c_str(), false, false);
                  return other.acquire(1000) ? 1 : 0;
              })),
              0);
    holder.release();
    EXPECT_TRUE(otherProcessTakes(name));
}

TEST(TLock, DestructionReleasesANestedHold)
{
    SemaphoreName name;
    {
        // The constructor takes the lock and acquire takes it a second time. No release follows,
        // so the closing brace must give up both holds; one left over would make the second probe
        // fail.
        TLock holder(name.c_str(), true, true);
        ASSERT_TRUE(holder.acquire(0));
        EXPECT_FALSE(otherProcessTakes(name));
    }
    EXPECT_TRUE(otherProcessTakes(name));
}

TEST(TLock, DestroyRemovesTheNameOnly)
{
    SemaphoreName name;
    TLock lock(name.c_str());
    // The object outlives its name: taking and releasing it must still work after destroy.
    lock.destroy();
    EXPECT_FALSE(name.exists());
    EXPECT_TRUE(lock.acquireIfAvailable());
    lock.release();
}

// Several processes each take a VeskMutex and a TLock many times and increment a counter in
// a shared file inside the critical section, reading and writing it in separate calls.  Any
// lapse in the exclusion loses an increment.
TEST(NamedLocks, ContendingProcessesCountExactly)
{
    const int kProcesses = 4;
    const int kRounds = 250;
    SemaphoreName mutexName("mutex"), lockName("lock");
    TempDir dir;
    std::string counter = dir.file("counter");
    int fd = open(counter.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The counter must hold a whole long before a worker starts, since a short read makes the
    // worker return 3.
    long zero = 0;
    ASSERT_EQ(pwrite(fd, &zero, sizeof zero, 0), static_cast<ssize_t>(sizeof zero));
    close(fd);

    Signal go;
    std::vector<pid_t> workers;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = startChild([&] {
            VeskMutex mutex;
            TLock lock(lockName.c_str());
            int file = open(counter.c_str(), O_RDWR);
            // Workers exit with 1 for a failed setup, 2 for a lock, 3 for a read and 4 for a
            // write.
            if (!go.wait() || file < 0 || !mutex.Open(mutexName.c_str()))
                return 1;
            for (int round = 0; round < kRounds; ++round) {
                if (!mutex.Lock(-1) || !lock.acquire(0))
                    return 2;
                long value = 0;
                if (pread(file, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
                    return 3;
                ++value;
                if (pwrite(file, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
                    return 4;
                // Released in reverse order, so the next owner of the mutex finds the TLock free.
                lock.release();
                mutex.UnLock();
            }
            return 0;
        }, kWatchdogSeconds);
        workers.push_back(pid);
    }
    // One notification for each worker's wait.
    for (int i = 0; i < kProcesses; ++i)
        go.notify();
    for (pid_t pid : workers)
        EXPECT_EQ(waitForExit(pid), 0);

    fd = open(counter.c_str(), O_RDONLY);
    long total = -1;
    ASSERT_EQ(pread(fd, &total, sizeof total, 0), static_cast<ssize_t>(sizeof total));
    close(fd);
    // Four processes of 250 rounds give 1000. If two of them both read 7 and both wrote 8, the
    // total would be 999.
    EXPECT_EQ(total, static_cast<long>(kProcesses) * kRounds);
}
