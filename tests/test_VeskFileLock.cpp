// test_VeskFileLock.cpp - lockf locks on a lock file, across real processes.
#include "VeskFileLock.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using veskutil_test::exitStatusOf;
using veskutil_test::readFile;
using veskutil_test::runInChild;
using veskutil_test::Signal;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

namespace {

const unsigned kWatchdogSeconds = 60;

// In another process, tries to lock the file without waiting.  True when it could.
bool otherProcessCanLock(const std::string& path)
{
    return exitStatusOf(runInChild([&] {
               int fd = open(path.c_str(), O_RDWR);
               return fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1;
           })) == 0;
}

enum class LetGo { unlock, close, destroy, end };

void PrintTo(LetGo how, std::ostream* out)
{
    const char* names[] = {"unlock", "close", "destroy", "end"};
    *out << names[static_cast<int>(how)];
}

// The holder lets go in one of four ways, just after writing the marker file.  Returns the
// holder's exit status: 0 when every step it checked went as documented.
int holdThenLetGo(const std::string& path, const std::string& marker, LetGo how, Signal& held,
                  Signal& go)
{
    auto* lock = new VeskFileLock;
    if (!lock->Open(path.c_str()) || !lock->Lock())
        return 1;
    held.notify();
    go.wait();
    writeFile(marker, "released");
    switch (how) {
    case LetGo::unlock:
        return lock->UnLock() && !lock->IsLocked() ? 0 : 2;
    case LetGo::close:
        return lock->Close() && !lock->IsLocked() ? 0 : 3;
    case LetGo::destroy:
        delete lock;
        return 0;
    case LetGo::end:
        break;
    }
    return 0;   // ends holding the lock
}

}  // namespace

class VeskFileLockRelease : public ::testing::TestWithParam<LetGo> {};

TEST_P(VeskFileLockRelease, WaitingProcessGetsTheLockWhenTheHolderLetsGo)
{
    TempDir dir;
    std::string path = dir.file("lock"), marker = dir.file("marker");
    Signal held, go, ready;
    pid_t holder = startChild(
        [&] { return holdThenLetGo(path, marker, GetParam(), held, go); }, kWatchdogSeconds);
    ASSERT_TRUE(held.wait());
    pid_t waiter = startChild([&] {
        VeskFileLock lock;
        bool opened = lock.Open(path.c_str());
        ready.notify();
        bool locked = opened && lock.Lock() && lock.IsLocked();
        return locked && readFile(marker) == "released" ? 0 : 1;
    }, kWatchdogSeconds);
    ASSERT_TRUE(ready.wait());
    go.notify();
    EXPECT_EQ(waitForExit(holder), 0);
    EXPECT_EQ(waitForExit(waiter), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, VeskFileLockRelease,
                         ::testing::Values(LetGo::unlock, LetGo::close, LetGo::destroy,
                                           LetGo::end));

TEST(VeskFileLock, TwoObjectsOfOneProcessDoNotExcludeEachOther)
{
    TempDir dir;
    std::string path = dir.file("lock");
    VeskFileLock first, second;
    ASSERT_TRUE(first.Open(path.c_str()));
    ASSERT_TRUE(second.Open(path.c_str()));
    EXPECT_TRUE(first.Lock());
    EXPECT_TRUE(second.Lock());
    EXPECT_FALSE(otherProcessCanLock(path));
    // Closing either descriptor ends the process's lock, also the one taken through first.
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(otherProcessCanLock(path));
}

TEST(VeskFileLock, ClosedObjectLocksNothingAndUnlocksTrivially)
{
    TempDir dir;
    VeskFileLock lock;
    EXPECT_FALSE(lock.Lock());
    EXPECT_TRUE(lock.UnLock());
    EXPECT_FALSE(lock.Close());
    EXPECT_FALSE(lock.Open(""));
    EXPECT_FALSE(lock.Open(TStr()));
    EXPECT_FALSE(lock.Open(dir.file("missing/lock").c_str()));
    EXPECT_FALSE(lock.Lock());
    EXPECT_FALSE(lock.IsLocked());
}

TEST(VeskFileLock, UnLockWithoutLockChangesNothing)
{
    TempDir dir;
    std::string path = dir.file("lock");
    VeskFileLock lock;
    ASSERT_TRUE(lock.Open(path.c_str()));
    EXPECT_TRUE(lock.UnLock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(otherProcessCanLock(path));
}

TEST(VeskFileLock, ReopeningEndsTheLockOnThePreviousFile)
{
    TempDir dir;
    std::string first = dir.file("first"), second = dir.file("second");
    VeskFileLock lock;
    ASSERT_TRUE(lock.Open(first.c_str()));
    ASSERT_TRUE(lock.Lock());
    ASSERT_TRUE(lock.Open(second.c_str()));
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(otherProcessCanLock(first));
    EXPECT_TRUE(lock.Lock());
    EXPECT_FALSE(otherProcessCanLock(second));
}

TEST(VeskFileLock, LockFileIsCreatedPrivateAndLeftOnDisk)
{
    TempDir dir;
    std::string path = dir.file("lock");
    mode_t mask = umask(0);
    umask(mask);
    {
        VeskFileLock lock;
        ASSERT_TRUE(lock.Open(path.c_str()));
        ASSERT_TRUE(lock.Lock());
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u & ~mask);
        EXPECT_EQ(info.st_size, 0);
        EXPECT_TRUE(lock.Close());
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
        ASSERT_TRUE(lock.Open(path.c_str()));
    }
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(otherProcessCanLock(path));
}
