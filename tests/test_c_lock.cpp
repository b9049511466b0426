// test_c_lock.cpp - the lock_ functions across real processes, and their trace lines.
#include "c_lock.h"

#include "allocation_faults.h"
#include "semaphore_name.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <regex>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using veskutil_test::AllocationFault;
using veskutil_test::allocationsReachTheFaultHook;
using veskutil_test::kNoFaultInjection;
using veskutil_test::exitStatusOf;
using veskutil_test::forEachAllocationFailure;
using veskutil_test::readFile;
using veskutil_test::runInChild;
using veskutil_test::SemaphoreName;
using veskutil_test::Signal;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

namespace {

// A child that should have been let through long ago is ended by SIGALRM, so that a broken
// release fails the test instead of hanging it.
const unsigned kWatchdogSeconds = 60;

// In another process, opens name without creating it and tries to take it once.  True when
// that process got the lock (it gives it back at once).
bool otherProcessTakes(const SemaphoreName& name)
{
    return exitStatusOf(runInChild([&] {
               lock* pl = lock_init(name.c_str(), 1, 0);
               int rc = lock_acquire_if_available(pl);
               if (rc == 0)
                   lock_release(pl);
               lock_uninit(pl);
               return rc == 0 ? 0 : 1;
           })) == 0;
}

// Holds the lock of name through its own record for the life of the object.
struct Holder {
    explicit Holder(const SemaphoreName& name) : pl(lock_init(name.c_str(), 0, 0))
    {
        EXPECT_EQ(lock_acquire(pl, 0), 0);
    }
    ~Holder() { lock_uninit(pl); }
    lock* pl;
};

}  // namespace

TEST(LockAcquire, WithoutLimitWaitsUntilTheHolderReleases)
{
    SemaphoreName name;
    TempDir dir;
    Holder holder(name);
    Signal ready;
    pid_t waiter = startChild([&] {
        lock* pl = lock_init(name.c_str(), 1, 0);
        ready.notify();
        bool taken = lock_acquire(pl, 0) == 0;
        // The holder wrote the marker just before it released.
        bool afterRelease = readFile(dir.file("marker")) == "released";
        lock_uninit(pl);
        return taken && afterRelease ? 0 : 1;
    }, kWatchdogSeconds);
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(writeFile(dir.file("marker"), "released"));
    lock_release(holder.pl);
    EXPECT_EQ(waitForExit(waiter), 0);
}

// Timed acquisitions while another process holds the lock fail and leave the count at 0: a
// second short try fails too instead of succeeding as a nested acquisition.  Once the holder
// has let go, the same record takes the lock.
class LockTimeout : public ::testing::TestWithParam<long> {};

TEST_P(LockTimeout, FailsAndLeavesTheRecordAsItWas)
{
    long timeout = GetParam();
    SemaphoreName name;
    Holder holder(name);
    Signal timedOut, released;
    pid_t child = startChild([&] {
        lock* pl = lock_init(name.c_str(), 1, 0);
        bool failed = lock_acquire(pl, timeout) == -1;
        bool stillFree = lock_acquire(pl, 1) == -1;
        timedOut.notify();
        released.wait();
        bool takenLater = lock_acquire(pl, timeout) == 0;
        lock_release(pl);
        lock_uninit(pl);
        return failed && stillFree && takenLater ? 0 : 1;
    }, kWatchdogSeconds);
    ASSERT_TRUE(timedOut.wait());
    lock_release(holder.pl);
    released.notify();
    EXPECT_EQ(waitForExit(child), 0);
}

INSTANTIATE_TEST_SUITE_P(Budgets, LockTimeout,
                         ::testing::Values(1000L, 1L, -5L, std::numeric_limits<long>::min()));

TEST(LockAcquire, NestsPerRecord)
{
    SemaphoreName name;
    lock* pl = lock_init(name.c_str(), 0, 0);
    lock* other = lock_init(name.c_str(), 1, 0);
    ASSERT_EQ(lock_acquire(pl, 0), 0);
    ASSERT_EQ(lock_acquire(pl, 1000), 0);
    EXPECT_FALSE(otherProcessTakes(name));
    EXPECT_EQ(lock_acquire_if_available(other), -1);   // another record of this process
    lock_release(pl);
    EXPECT_FALSE(otherProcessTakes(name));
    lock_release(pl);
    EXPECT_TRUE(otherProcessTakes(name));
    EXPECT_EQ(lock_acquire_if_available(other), 0);
    lock_release(other);
    lock_uninit(other);
    lock_uninit(pl);
}

TEST(LockAcquireIfAvailable, TakesAFreeLockOnlyAndDoesNotNest)
{
    SemaphoreName name;
    lock* pl = lock_init(name.c_str(), 0, 0);
    ASSERT_EQ(lock_acquire_if_available(pl), 0);
    EXPECT_FALSE(otherProcessTakes(name));
    EXPECT_EQ(lock_acquire_if_available(pl), -1);
    lock_release(pl);
    EXPECT_TRUE(otherProcessTakes(name));
    lock_uninit(pl);
}

// Creation is allowed unless no_create is set; a missing name then fails with ENOENT.
struct OpenCase {
    bool exists;
    int noCreate;
    int error;
    bool existsAfter;
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << (c.exists ? "existing" : "missing") << " name, no_create " << c.noCreate;
}

class LockInit : public ::testing::TestWithParam<OpenCase> {};

TEST_P(LockInit, CreatesUnlessNoCreate)
{
    const OpenCase& c = GetParam();
    SemaphoreName name;
    if (c.exists)
        lock_uninit(lock_init(name.c_str(), 0, 0));
    lock* pl = lock_init(name.c_str(), c.noCreate, 0);
    EXPECT_EQ(lock_errno(pl), c.error);
    EXPECT_EQ(name.exists(), c.existsAfter);
    EXPECT_EQ(lock_acquire_if_available(pl), c.error == 0 ? 0 : -1);
    if (c.error == 0)
        lock_release(pl);
    lock_uninit(pl);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockInit,
                         ::testing::Values(OpenCase{false, 0, 0, true},
                                           OpenCase{false, 1, ENOENT, false},
                                           OpenCase{true, 1, 0, true},
                                           OpenCase{true, 0, 0, true}));

TEST(LockInit, CreatedSemaphoreHasMode0640)
{
    SemaphoreName name;
    mode_t previousMask = umask(0);
    lock* pl = lock_init(name.c_str(), 0, 0);
    umask(previousMask);
    ASSERT_EQ(lock_errno(pl), 0);
    int mode = name.mode();
    lock_uninit(pl);
    if (mode == -1)
        GTEST_SKIP() << "this system keeps named semaphores elsewhere than /dev/shm";
    EXPECT_EQ(mode, 0640);
}

TEST(LockInit, LockedByTheCreatorHoldsAtOnce)
{
    SemaphoreName name;
    lock* pl = lock_init(name.c_str(), 0, 1);
    ASSERT_EQ(lock_errno(pl), 0);
    EXPECT_FALSE(otherProcessTakes(name));
    lock_release(pl);
    EXPECT_TRUE(otherProcessTakes(name));
    lock_uninit(pl);
}

TEST(LockInit, LockedOnAnExistingNameWaitsForTheHolder)
{
    SemaphoreName name;
    TempDir dir;
    Holder holder(name);
    Signal ready;
    pid_t waiter = startChild([&] {
        ready.notify();
        lock* pl = lock_init(name.c_str(), 0, 1);
        bool afterRelease = readFile(dir.file("marker")) == "released";
        bool held = lock_acquire_if_available(pl) == -1 && lock_errno(pl) == 0;
        lock_uninit(pl);
        return afterRelease && held ? 0 : 1;
    }, kWatchdogSeconds);
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(writeFile(dir.file("marker"), "released"));
    lock_release(holder.pl);
    EXPECT_EQ(waitForExit(waiter), 0);
}

TEST(LockUninit, ReleasesAHeldRecordWithOnePost)
{
    SemaphoreName name;
    lock* pl = lock_init(name.c_str(), 0, 0);
    ASSERT_EQ(lock_acquire(pl, 0), 0);
    ASSERT_EQ(lock_acquire(pl, 0), 0);
    lock_uninit(pl);
    EXPECT_TRUE(name.exists());
    lock* first = lock_init(name.c_str(), 1, 0);
    lock* second = lock_init(name.c_str(), 1, 0);
    EXPECT_EQ(lock_acquire_if_available(first), 0);
    EXPECT_EQ(lock_acquire_if_available(second), -1);   // posted once, not twice
    lock_uninit(second);
    lock_uninit(first);
}

TEST(LockUninit, AHolderThatEndsWithoutUninitLeavesTheLockTaken)
{
    SemaphoreName name;
    ASSERT_EQ(exitStatusOf(runInChild([&] {
                  lock* pl = lock_init(name.c_str(), 0, 0);
                  return lock_acquire(pl, 0);
              })),
              0);
    EXPECT_FALSE(otherProcessTakes(name));
}

TEST(LockDestroy, RemovesTheNameSoTheNextInitCreatesAFreeLock)
{
    SemaphoreName name;
    Holder holder(name);
    lock_destroy(holder.pl);
    EXPECT_FALSE(name.exists());
    EXPECT_EQ(exitStatusOf(runInChild([&] {
                  lock* pl = lock_init(name.c_str(), 0, 0);
                  int rc = lock_acquire_if_available(pl);
                  lock_uninit(pl);
                  return rc == 0 ? 0 : 1;
              })),
              0);
    // The holder's record still works on the unnamed semaphore.
    EXPECT_EQ(lock_acquire(holder.pl, 0), 0);
    lock_release(holder.pl);
    lock_release(holder.pl);
}

TEST(LockFailedRecord, AcquiresNothing)
{
    SemaphoreName name;
    for (lock* pl : {lock_init(name.c_str(), 1, 1), lock_init(nullptr, 0, 0)}) {
        EXPECT_NE(lock_errno(pl), 0);
        EXPECT_EQ(lock_acquire(pl, 0), -1);
        EXPECT_EQ(lock_acquire(pl, 1000), -1);
        EXPECT_EQ(lock_acquire_if_available(pl), -1);
        lock_uninit(pl);
    }
    EXPECT_FALSE(name.exists());
}

// Memory running out in lock_init gives no record at all (the record itself) or a failed
// record (the copy of the name); either acquires nothing and opens no semaphore.
TEST(LockInit, MemoryRunningOutGivesAFailedRecordOrNone)
{
    SemaphoreName name;
    ASSERT_TRUE(allocationsReachTheFaultHook([&] { lock_uninit(lock_init(name.c_str(), 1, 0)); }))
        << kNoFaultInjection;
    int failures = forEachAllocationFailure([&](const AllocationFault& fault) {
        lock* pl = lock_init(name.c_str(), 0, 1);
        if (fault.fired()) {
            EXPECT_EQ(lock_errno(pl), ENOMEM);
            EXPECT_EQ(lock_acquire(pl, 0), -1);
            EXPECT_EQ(lock_acquire_if_available(pl), -1);
            lock_destroy(pl);
            EXPECT_FALSE(name.exists());
        } else {
            EXPECT_EQ(lock_errno(pl), 0);
            lock_destroy(pl);
        }
        lock_uninit(pl);
    });
    EXPECT_GE(failures, 2);
}

TEST(LockName, IsANewCopyOwnedByTheCaller)
{
    SemaphoreName name;
    lock* pl = lock_init(name.c_str(), 0, 0);
    str* copy = lock_name(pl);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->data, name.c_str());
    lock_uninit(pl);
    EXPECT_STREQ(copy->data, name.c_str());
    str_uninit(copy);
}

#ifndef NDEBUG
// The message names the module by its path in the repository, not the build machine's.
TEST(LockReleaseDeathTest, ExtraReleaseIsAsserted)
{
    SemaphoreName name;
    lock* pl = lock_init(name.c_str(), 0, 0);
    EXPECT_DEATH(lock_release(pl),
                 ": libraries/veskutil/c_lock\\.cpp:[0-9]+: .*lock_release.*pl->acquired > 0");
    lock_uninit(pl);
}
#endif

// ---- a creation race: another process makes the name between the two opens ----------------

namespace {

// When set, the next exclusive creation of this name finds it made, free, by someone else.
std::string gCreatedByOtherFirst;

}  // namespace

// Interposes the library's sem_open to stage the race deterministically.
extern "C" sem_t* sem_open(const char* name, int flags, ...)
{
    using RealOpen = sem_t* (*)(const char*, int, ...);
    static auto real = reinterpret_cast<RealOpen>(dlsym(RTLD_NEXT, "sem_open"));
    if ((flags & O_CREAT) == 0)
        return real(name, flags);
    va_list args;
    va_start(args, flags);
    unsigned mode = va_arg(args, unsigned);
    unsigned value = va_arg(args, unsigned);
    va_end(args);
    if ((flags & O_EXCL) != 0 && gCreatedByOtherFirst == name) {
        gCreatedByOtherFirst.clear();
        sem_close(real(name, O_CREAT, 0600, 1u));
    }
    return real(name, flags, mode, value);
}

TEST(LockInit, LockedRecordThatLosesTheCreationRaceTakesTheOtherSemaphore)
{
    SemaphoreName name;
    gCreatedByOtherFirst = name.str();
    lock* pl = lock_init(name.c_str(), 0, 1);
    EXPECT_TRUE(gCreatedByOtherFirst.empty());   // the race was staged
    ASSERT_EQ(lock_errno(pl), 0);
    EXPECT_FALSE(otherProcessTakes(name));
    lock_release(pl);
    EXPECT_TRUE(otherProcessTakes(name));
    lock_uninit(pl);
}

// ---- trace lines -----------------------------------------------------------------------------

namespace {

// Sends standard output to a file for the life of the object; text() ends the capture.
class CapturedStdout {
public:
    explicit CapturedStdout(const std::string& path) : mPath(path)
    {
        fflush(stdout);
        mSaved = dup(STDOUT_FILENO);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~CapturedStdout() { restore(); }
    std::string text()
    {
        restore();
        return readFile(mPath);
    }

private:
    void restore()
    {
        if (mSaved < 0)
            return;
        fflush(stdout);
        dup2(mSaved, STDOUT_FILENO);
        close(mSaved);
        mSaved = -1;
    }
    std::string mPath;
    int mSaved;
};

// The captured text with the process id written as PID, the name as NAME and every pointer
// value as PTR, so that cases can be written as fixed texts.
std::string normalised(std::string text, const std::string& name)
{
    text = std::regex_replace(text, std::regex(std::to_string(getpid()) + " "), "PID ");
    text = std::regex_replace(text, std::regex(name), "NAME");
    return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "PTR");
}

struct TraceCase {
    const char* label;
    void (*prepare)(const char* name);
    void (*act)(const char* name);
    const char* expected;
};

void PrintTo(const TraceCase& c, std::ostream* out)
{
    *out << c.label;
}

void nothing(const char*) {}
void openCreating(const char* name) { lock_uninit(lock_init(name, 0, 0)); }
void openExisting(const char* name) { lock_uninit(lock_init(name, 1, 0)); }
void openBadName(const char* name)
{
    std::string inner = std::string(name) + "/inner";
    lock_uninit(lock_init(inner.c_str(), 0, 0));
}
void destroyTwice(const char* name)
{
    lock* pl = lock_init(name, 1, 0);
    lock_destroy(pl);
    lock_destroy(pl);
    lock_uninit(pl);
}

class LockTrace : public ::testing::TestWithParam<TraceCase> {
protected:
    void TearDown() override { Debug = 0; }
};

TEST_P(LockTrace, PrintsExactlyTheListedLinesOnlyWhileDebugIsSet)
{
    const TraceCase& c = GetParam();
    TempDir dir;
    for (int debug : {0, 1}) {
        SemaphoreName name;
        c.prepare(name.c_str());
        Debug = debug;
        CapturedStdout out(dir.file("stdout"));
        c.act(name.c_str());
        Debug = 0;
        EXPECT_EQ(normalised(out.text(), name.str()), debug ? c.expected : "") << "Debug " << debug;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LockTrace,
    ::testing::Values(
        TraceCase{"creating", nothing, openCreating,
                  "PID EACCESS opening semaphore, trying again\nPID semaphore NAME:PTR\n"},
        TraceCase{"existing", openCreating, openExisting, "PID semaphore NAME:PTR\n"},
        TraceCase{"missing with no_create", nothing, openExisting,
                  "PID EACCESS creating semaphore, fail\nPID semaphore NAME:(nil)\n"},
        TraceCase{"other open error", nothing, openBadName,
                  "PID Error opening semaphore: Invalid argument\nPID semaphore NAME/inner:(nil)\n"},
        TraceCase{"destroy", openCreating, destroyTwice,
                  "PID semaphore NAME:PTR\nPID lock destroy: PTR NAME\nPID lock destroy: PTR NAME\n"
                  "PID sem_unlink failed with 2:No such file or directory"}));

}  // namespace

TEST(LockTraceRelease, ExtraReleaseLineIsPrintedBeforeTheAssertion)
{
    SemaphoreName name;
    TempDir dir;
    int status = runInChild([&] {
        lock* pl = lock_init(name.c_str(), 0, 0);
        CapturedStdout out(dir.file("stdout"));
        Debug = 1;
        lock_release(pl);
        lock_uninit(pl);
        return 0;
    });
#ifdef NDEBUG
    EXPECT_EQ(exitStatusOf(status), 0);
#else
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
#endif
    // The child's pid is not known here: compare with the process id masked out.
    std::string text = std::regex_replace(readFile(dir.file("stdout")),
                                          std::regex("^[0-9]+ "), "PID ");
    EXPECT_EQ(std::regex_replace(text, std::regex("0x[0-9a-f]+"), "PTR"),
              "PID !!!!! Error,  extra release for lock PTR: 0\n");
}
