// test_VeskFileLock.cpp - lockf locks on a lock file, across real processes.
#include "VeskFileLock.h"

#include "other_users.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using veskutil_test::exitStatusOf;
using veskutil_test::kAttackerUid;
using veskutil_test::plantLink;
using veskutil_test::readFile;
using veskutil_test::runInChild;
using veskutil_test::SharedFolders;
using veskutil_test::snapshotOf;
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

// ---- what a lock file may be ----

// Opens path as a lock file in a child that a watchdog ends should the open hang; the
// child's exit status: 0 opened, otherwise 100 + errno.
int openInWatchedChild(const std::string& path)
{
    return waitForExit(startChild(
        [&] {
            VeskFileLock lock;
            errno = 0;
            return lock.Open(path.c_str()) ? 0 : 100 + errno;
        },
        kWatchdogSeconds));
}

TEST(VeskFileLock, OnlyARegularFileIsALockFile)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(openInWatchedChild(dir.file("fifo")), 100 + ENXIO);
    EXPECT_EQ(openInWatchedChild(dir.path()), 100 + EISDIR);
    EXPECT_EQ(openInWatchedChild("/dev/null"), 100 + ENXIO);
}

// A lock file named in a folder shared by all (sticky, writable for all, as /tmp): a link
// that another user planted there is not followed, wherever it leads and whatever
// fs.protected_symlinks says, so nothing outside the folder is created or changed.
struct PlantedLinkCase {
    const char* what;
    // Makes the name the caller opens, with the attacker's link on its way.
    std::function<std::string(const SharedFolders&)> plant;
};

void PrintTo(const PlantedLinkCase& c, std::ostream* out)
{
    *out << c.what;
}

class VeskFileLockLinks : public testing::TestWithParam<PlantedLinkCase> {};

TEST_P(VeskFileLockLinks, PlantedLinkIsRefused)
{
    const std::string why = veskutil_test::whyOtherUsersCannotBeTested();
    if (!why.empty())
        GTEST_SKIP() << why;
    SharedFolders folders;
    ASSERT_TRUE(writeFile(folders.privateFile("secret"), "root's own"));
    ASSERT_EQ(::chmod(folders.privateFile("secret").c_str(), 0600), 0);
    const std::string name = GetParam().plant(folders);
    ASSERT_FALSE(name.empty());
    const std::string before = snapshotOf(folders.privateFile());
    VeskFileLock lock;
    errno = 0;
    EXPECT_FALSE(lock.Open(name.c_str()));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(snapshotOf(folders.privateFile()), before);
}

// The attacker's link in the shared folder, to target; the empty text when it could not be
// planted.
std::string plantInShared(const SharedFolders& folders, const std::string& target)
{
    const std::string link = folders.shared("app.lock");
    return plantLink(kAttackerUid, target, link) ? link : std::string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VeskFileLockLinks,
    testing::Values(
        PlantedLinkCase{"dangling link into a private folder",
                        [](const SharedFolders& f) {
                            return plantInShared(f, f.privateFile("created.lock"));
                        }},
        PlantedLinkCase{"link to a private file",
                        [](const SharedFolders& f) {
                            return plantInShared(f, f.privateFile("secret"));
                        }},
        PlantedLinkCase{"link to a private folder, as a folder on the way",
                        [](const SharedFolders& f) {
                            const std::string link = f.shared("dir");
                            return plantLink(kAttackerUid, f.privateFile(), link)
                                       ? link + "/created.lock"
                                       : std::string();
                        }},
        PlantedLinkCase{"planted link reached through the caller's own link",
                        [](const SharedFolders& f) {
                            const std::string own = f.privateFile("own.lock");
                            const std::string planted = plantInShared(f, f.privateFile("secret"));
                            return !planted.empty() && ::symlink(planted.c_str(), own.c_str()) == 0
                                       ? own
                                       : std::string();
                        }}));

// The caller's own link, and a link of the shared folder's owner, are followed there: the
// lock file is the file they name, and the link stays a link.
TEST(VeskFileLockLinks, LinksOfTheCallerAndOfTheFolderOwnerAreFollowed)
{
    const std::string why = veskutil_test::whyOtherUsersCannotBeTested();
    if (!why.empty())
        GTEST_SKIP() << why;
    for (const uid_t linkOwner : {uid_t(0), veskutil_test::kOtherUid}) {
        SharedFolders folders;
        ASSERT_EQ(::chown(folders.shared().c_str(), veskutil_test::kOtherUid, 0), 0);
        ASSERT_EQ(::chmod(folders.shared().c_str(), 01777), 0);
        const std::string link = folders.shared("app.lock");
        ASSERT_TRUE(plantLink(linkOwner, folders.privateFile("app.lock"), link));
        VeskFileLock lock;
        ASSERT_TRUE(lock.Open(link.c_str())) << "link of uid " << linkOwner;
        EXPECT_TRUE(S_ISREG(veskutil_test::modeOf(folders.privateFile("app.lock"))));
        struct stat status {};
        ASSERT_EQ(::lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
}
