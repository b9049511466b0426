// test_VeskSettings_locking.cpp - the settings store's lock file and its failures: where the
// lock file lies and with which modes, lock files that someone planted, temporary files that
// killed savers left, folders where no lock file can be made, a file with neither lock, and
// exceptions inside open and save (every lock is given back).
//
// This executable replaces the global operator new, so that a chosen allocation throws
// std::bad_alloc; the library's allocations reach it as well.
#include "VeskSettings.h"

#include "log_capture.h"
#include "settings_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using veskutil_test::becomeUser;
using veskutil_test::criticalMessage;
using veskutil_test::entriesOf;
using veskutil_test::LogCapture;
using veskutil_test::readFile;
using veskutil_test::SemaphoreName;
using veskutil_test::SettingsFile;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

// ---- allocations that throw ----

namespace {
long gNewCalls = 0;
long gThrowingNew = 0;  // the gNewCalls value whose operator new throws; 0: none
bool gNewThrew = false;
}  // namespace

void* operator new(std::size_t size)
{
    if (gThrowingNew != 0 && ++gNewCalls == gThrowingNew) {
        gNewThrew = true;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

// While it lives, the nth operator new from its construction on throws std::bad_alloc.
class ThrowingNew {
public:
    explicit ThrowingNew(long nth)
    {
        gNewCalls = 0;
        gNewThrew = false;
        gThrowingNew = nth;
    }
    ~ThrowingNew() { gThrowingNew = 0; }
    ThrowingNew(const ThrowingNew&) = delete;
    ThrowingNew& operator=(const ThrowingNew&) = delete;

    bool threw() const { return gNewThrew; }
};

const uid_t kOtherUser = 65534;

std::string lockFileOf(const SettingsFile& file)
{
    return file.folder() + "/." + file.fileName() + ".lock";
}

std::string tenKeys()
{
    std::string text = "<VeskSettings><Section Name=\"A\">";
    for (int key = 0; key < 10; ++key)
        text += "<Data Key=\"k" + std::to_string(key) + "\">" + std::to_string(key) + "</Data>";
    return text + "</Section></VeskSettings>";
}

bool saveOneValue(const std::string& path, bool allUsers = false)
{
    VeskSettings settings(allUsers);
    if (!settings.open(path.c_str()))
        return false;
    settings.setData("A", "new", "1");
    return settings.save(path.c_str());
}

// True when nothing of this process holds the file's locks: its semaphore is free, and its
// lock file (if any) holds no record and can be locked through a descriptor of its own.
bool locksAreFree(const SettingsFile& file)
{
    sem_t* semaphore = ::sem_open(file.mutexName().c_str(), 0);
    int value = 1;
    if (semaphore != SEM_FAILED) {
        ::sem_getvalue(semaphore, &value);
        ::sem_close(semaphore);
    }
    const int fd = ::open(lockFileOf(file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return value == 1 && errno == ENOENT;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool unlocked = ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
    ::close(fd);
    return value == 1 && unlocked && veskutil_test::lockRecordIn(lockFileOf(file)).empty();
}

// The log lines of a message said by the open and then by the save of saveOneValue.
std::vector<std::string> byOpenAndSave(const std::vector<std::string>& message)
{
    std::vector<std::string> twice = message;
    twice.insert(twice.end(), message.begin(), message.end());
    return twice;
}

// What one save of saveOneValue by the other user, in a process of its own, said in the log;
// a line of its own when that save failed.  The user's semaphore goes afterwards.
std::vector<std::string> saidByTheOtherUsersSave(const SettingsFile& file)
{
    const SemaphoreName userMutex =
        SemaphoreName::adopt("/" + std::to_string(kOtherUser) + file.fileName());
    LogCapture log;
    log.recordUser(kOtherUser);
    const pid_t user =
        startChild([&] { return becomeUser(kOtherUser) && saveOneValue(file.path()) ? 0 : 1; });
    if (waitForExit(user) != 0)
        return {"<the other user's save failed>"};
    return log.linesOf(user);
}

}  // namespace

// ---- where the lock file lies, and its modes ----

// A save creates the lock file beside the file, writable by exactly those who may write the
// file, and leaves no record in it; it stays, with its length, for the next process.
TEST(VeskSettingsLockFile, FollowsTheSettingsFilesWriters)
{
    struct Case {
        mode_t settingsMode;
        bool allUsers;
        mode_t lockMode;
    };
    for (const Case& c : std::vector<Case>{
             {0644, false, 0600}, {0664, false, 0660}, {0646, false, 0606}, {0600, true, 0666}}) {
        SettingsFile file;
        ASSERT_TRUE(writeFile(file.path(), tenKeys()));
        ASSERT_EQ(::chmod(file.path().c_str(), c.settingsMode), 0);
        ASSERT_TRUE(saveOneValue(file.path(), c.allUsers));
        struct stat status {};
        ASSERT_EQ(::stat(lockFileOf(file).c_str(), &status), 0) << std::oct << c.settingsMode;
        EXPECT_EQ(status.st_mode & 07777, c.lockMode) << std::oct << c.settingsMode;
        EXPECT_EQ(veskutil_test::lockRecordIn(lockFileOf(file)), "");
        EXPECT_GT(status.st_size, 0) << "the record's slot stays for the next hold";
        EXPECT_TRUE(saveOneValue(file.path(), c.allUsers));
        struct stat again {};
        ASSERT_EQ(::stat(lockFileOf(file).c_str(), &again), 0);
        EXPECT_TRUE(S_ISREG(again.st_mode));
        EXPECT_EQ(again.st_size, status.st_size) << "a hold keeps the lock file's length";
    }
}

// Root creating the lock file of a user's settings file gives it to that user, who can then
// take it.
TEST(VeskSettingsLockFile, RootHandsTheLockFileToTheFilesOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), tenKeys()));
    ASSERT_EQ(::chown(file.folder().c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown(file.path().c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_TRUE(saveOneValue(file.path()));
    struct stat status {};
    ASSERT_EQ(::stat(lockFileOf(file).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOtherUser);
    EXPECT_EQ(status.st_gid, kOtherUser);
    EXPECT_EQ(saidByTheOtherUsersSave(file), std::vector<std::string>{})
        << "the user's save used the lock file";
}

// A lock file name that would pass the file system's limit keeps a prefix and a hash.
TEST(VeskSettingsLockFile, LongFileNamesGetAHashedLockFileName)
{
    TempDir folder;
    const std::string name(250, 'n');
    const std::string path = folder.file(name);
    const SemaphoreName mutex = SemaphoreName::adopt("/" + std::to_string(::getuid()) + name);
    ASSERT_TRUE(writeFile(path, tenKeys()));
    saveOneValue(path);
    std::vector<std::string> lockFiles;
    for (const std::string& entry : entriesOf(folder.path())) {
        if (entry.size() > 5 && entry.compare(entry.size() - 5, 5, ".lock") == 0)
            lockFiles.push_back(entry);
    }
    ASSERT_EQ(lockFiles.size(), 1u);
    EXPECT_EQ(lockFiles[0].size(), 1 + 200 + 1 + 16 + 5);
    EXPECT_EQ(lockFiles[0].compare(0, 201, "." + name.substr(0, 200)), 0);
}

// ---- lock files someone planted ----

// A lock file that is a link (to a file of the victim's, or dangling), a FIFO or a second
// name of another file is refused and said in the log; the save goes on under the
// semaphore, and the other file stays as it was.
TEST(VeskSettingsLockFile, PlantedLockFilesAreRefused)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string& lockFile, const std::string& victim)> plant;
        const char* reason;
    };
    const char* const notRegular = "it is not a regular file of this user or of the settings "
                                   "file's owner";
    const std::vector<Case> cases = {
        {"link to a file",
         [](const std::string& lock, const std::string& victim) {
             return writeFile(victim, "victim") && ::symlink(victim.c_str(), lock.c_str()) == 0;
         },
         "it is a symbolic link"},
        {"dangling link",
         [](const std::string& lock, const std::string& victim) {
             return ::symlink(victim.c_str(), lock.c_str()) == 0;
         },
         "it is a symbolic link"},
        {"FIFO",
         [](const std::string& lock, const std::string&) {
             return ::mkfifo(lock.c_str(), 0600) == 0;
         },
         notRegular},
        {"hard link",
         [](const std::string& lock, const std::string& victim) {
             return writeFile(victim, "victim") && ::link(victim.c_str(), lock.c_str()) == 0;
         },
         notRegular},
    };
    for (const Case& c : cases) {
        SettingsFile file;
        TempDir elsewhere;
        const std::string victim = elsewhere.file("victim");
        ASSERT_TRUE(writeFile(file.path(), tenKeys()));
        ASSERT_TRUE(c.plant(lockFileOf(file), victim)) << c.what;
        const std::string before = readFile(victim);
        LogCapture log;
        EXPECT_TRUE(saveOneValue(file.path())) << c.what;
        EXPECT_EQ(log.linesOf(::getpid()),
                  byOpenAndSave(criticalMessage("settings: lock file ." + file.fileName() +
                                                ".lock beside " + file.path() + " refused (" +
                                                c.reason + "); only the semaphore excludes")))
            << c.what;
        EXPECT_EQ(readFile(victim), before) << c.what;
        EXPECT_EQ(::access(victim.c_str(), F_OK) == 0, !before.empty()) << c.what;
    }
}

// ---- temporary files left behind ----

// The first holder of a new lock file removes the temporary files of earlier savers (of an
// older library, or killed ones); other names stay.
TEST(VeskSettingsLockFile, LeftoverTemporaryFilesAreRemoved)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), tenKeys()));
    const std::string prefix = "." + file.fileName() + ".";
    const std::vector<std::string> kept = {prefix + "Ab12C", prefix + "Ab12Cde", prefix + "Ab-2Cd",
                                           "x" + prefix.substr(1) + "Ab12Cd"};
    for (const std::string& name : kept)
        ASSERT_TRUE(writeFile(file.folder() + "/" + name, "kept"));
    ASSERT_TRUE(writeFile(file.folder() + "/" + prefix + "Ab12Cd", "left by a killed saver"));
    ASSERT_TRUE(writeFile(file.folder() + "/" + prefix + "zZ09aA", "left by a killed saver"));
    ASSERT_TRUE(saveOneValue(file.path()));
    std::vector<std::string> expected = kept;
    expected.push_back(file.fileName());
    expected.push_back("." + file.fileName() + ".lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entriesOf(file.folder()), expected);
}

// ---- no lock file, or no lock at all ----

// In a read-only folder no lock file can be made: the open relies on the semaphore, and
// when a process of the older protocol died holding it, takes it over at the stale limit.
TEST(VeskSettingsLockFile, ReadOnlyFoldersFallBackToTheSemaphore)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only mount in a private mount namespace needs root";
    SettingsFile file;
    const int status = waitForExit(startChild(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", file.folder().c_str(), "tmpfs", 0, "size=64k") != 0)
                return 77;
            if (!writeFile(file.path(), tenKeys()) ||
                ::mount(nullptr, file.folder().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
                    0)
                return 77;
            sem_t* held = ::sem_open(file.mutexName().c_str(), O_CREAT, 0644, 1);
            if (held == SEM_FAILED || ::sem_wait(held) != 0)
                return 2;
            ::setenv("VESKUTIL_SETTINGS_STALE_LIMIT_MS", "200", 1);
            VeskSettings settings;
            TStr value;
            if (!settings.open(file.path().c_str()) || !settings.getData("A", "k3", value))
                return 3;
            return entriesOf(file.folder()) == std::vector<std::string>{file.fileName()} ? 0 : 4;
        },
        5));
    if (status == 77)
        GTEST_SKIP() << "this machine does not allow a private mount namespace with a tmpfs";
    EXPECT_EQ(status, 0);
}

// A reader that may not create the lock file and cannot open the semaphore (another user
// planted it with mode 0600) has no lock at all: open fails with errno set, rather than
// reading unlocked.
TEST(VeskSettingsLockFile, NeitherLockFailsTheOpen)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a semaphore for another user needs root";
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), tenKeys()));
    ASSERT_EQ(::chmod(file.folder().c_str(), 0755), 0);
    const SemaphoreName userMutex =
        SemaphoreName::adopt("/" + std::to_string(kOtherUser) + file.fileName());
    sem_t* planted = ::sem_open(userMutex.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(planted, SEM_FAILED);
    ::sem_close(planted);
    const int status = waitForExit(startChild([&] {
        if (!becomeUser(kOtherUser))
            return 2;
        VeskSettings settings;
        errno = 0;
        if (settings.open(file.path().c_str()))
            return 3;
        return errno == EACCES ? 0 : 4;
    }));
    EXPECT_EQ(status, 0);
}

// ---- exceptions ----

// Every allocation of an open and of a save, one after the other, throws std::bad_alloc:
// nothing escapes, the call returns false with errno ENOMEM (or succeeds where the failed
// allocation was not needed), every lock is given back, and the file stays whole.
TEST(VeskSettingsLocking, ExceptionsInsideOpenAndSaveGiveEveryLockBack)
{
    struct Case {
        const char* what;
        bool holdSemaphore;  // this process holds it, so the open takes every lock
        bool save;           // a save of one change; otherwise an open
    };
    for (const Case& c : std::vector<Case>{
             {"open", false, false}, {"open after a wait", true, false}, {"save", false, true}}) {
        SettingsFile file;
        ASSERT_TRUE(writeFile(file.path(), tenKeys()));
        ::setenv("VESKUTIL_SETTINGS_STALE_LIMIT_MS", "1", 1);
        int thrown = 0;
        for (long nth = 1;; ++nth) {
            VeskSettings settings;
            ASSERT_TRUE(settings.open(file.path().c_str()));
            settings.setData("A", "new", std::to_string(nth).c_str());
            sem_t* held = c.holdSemaphore ? ::sem_open(file.mutexName().c_str(), 0) : SEM_FAILED;
            if (held != SEM_FAILED) {
                ASSERT_EQ(::sem_wait(held), 0);
            }
            bool done = false;
            bool threw = false;
            errno = 0;
            {
                ThrowingNew fault(nth);
                EXPECT_NO_THROW(done = c.save ? settings.save(file.path().c_str())
                                              : settings.open(file.path().c_str()))
                    << c.what << " " << nth;
                threw = fault.threw();
            }
            const int error = errno;
            // This process's own hold ends; the store may have taken it over and posted it.
            int value = 1;
            if (held != SEM_FAILED && ::sem_getvalue(held, &value) == 0 && value == 0)
                ::sem_post(held);
            if (held != SEM_FAILED)
                ::sem_close(held);
            if (!threw) {
                EXPECT_TRUE(done) << c.what;
                break;
            }
            ++thrown;
            EXPECT_TRUE(done || error == ENOMEM) << c.what << " " << nth << ": errno " << error;
            EXPECT_TRUE(locksAreFree(file)) << c.what << " " << nth;
            VeskSettings check;
            EXPECT_TRUE(check.parse(readFile(file.path()).c_str())) << c.what << " " << nth;
        }
        ::unsetenv("VESKUTIL_SETTINGS_STALE_LIMIT_MS");
        EXPECT_GT(thrown, 0) << c.what;
        std::printf("%s: %d allocations threw\n", c.what, thrown);
    }
}

// In a sticky folder that everyone may write, a lock file of a stranger (neither this user,
// nor root, nor the settings file's or the folder's owner) is refused: whoever could plant
// it could not replace the settings file.  One of the settings file's owner is used.
TEST(VeskSettingsLockFile, StrangersLockFileInAStickyFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    const uid_t stranger = kOtherUser - 1;
    for (const bool strangers : {true, false}) {
        SettingsFile file;
        ASSERT_EQ(::chmod(file.folder().c_str(), 01777), 0);
        ASSERT_TRUE(writeFile(file.path(), tenKeys()));
        ASSERT_EQ(::chown(file.path().c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_TRUE(writeFile(lockFileOf(file), ""));
        ASSERT_EQ(::chmod(lockFileOf(file).c_str(), 0666), 0);
        ASSERT_EQ(::chown(lockFileOf(file).c_str(), strangers ? stranger : kOtherUser, 0), 0);
        LogCapture log;
        EXPECT_TRUE(saveOneValue(file.path()));
        const std::vector<std::string> refused = byOpenAndSave(criticalMessage(
            "settings: lock file ." + file.fileName() + ".lock beside " + file.path() +
            " refused (it is not a regular file of this user or of the settings file's owner); "
            "only the semaphore excludes"));
        EXPECT_EQ(log.linesOf(::getpid()), strangers ? refused : std::vector<std::string>{})
            << strangers;
    }
}

// ---- readers ----

// Whether /proc/locks shows a process waiting for a lock on the file with this inode.
bool someoneWaitsOn(ino_t inode)
{
    const std::string locks = readFile("/proc/locks");
    const std::string ofInode = ":" + std::to_string(inode) + " ";
    size_t at = 0;
    while ((at = locks.find("->", at)) != std::string::npos) {
        const size_t end = std::min(locks.find('\n', at), locks.size());
        if (locks.substr(at, end - at).find(ofInode) != std::string::npos)
            return true;
        at = end;
    }
    return false;
}

// While another process holds the lock file (a save of another user, whose semaphore
// differs, may be writing the file in place), an open waits for it instead of reading.
TEST(VeskSettingsLockFile, ReadersWaitForTheLockFile)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), "<VeskSettings><Section Name=\"A\"><Data Key=\"k\">before"
                                       "</Data></Section></VeskSettings>"));
    const int held = ::open(lockFileOf(file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
    const pid_t reader = startChild(
        [&] {
            ::close(held);  // the holder's descriptor; the lock stays with the test
            VeskSettings settings;
            TStr value;
            return settings.open(file.path().c_str()) && settings.getData("A", "k", value) &&
                           std::string(value.toUtf8()) == "after"
                       ? 0
                       : 1;
        },
        10);
    struct stat status {};
    ASSERT_EQ(::fstat(held, &status), 0);
    int ended = 0;
    pid_t waited = 0;
    while (!someoneWaitsOn(status.st_ino) && (waited = ::waitpid(reader, &ended, WNOHANG)) == 0)
        ::sched_yield();
    ASSERT_EQ(waited, 0) << "the reader ended without waiting: "
                         << veskutil_test::exitStatusOf(ended);
    ASSERT_TRUE(writeFile(file.path(), "<VeskSettings><Section Name=\"A\"><Data Key=\"k\">after"
                                       "</Data></Section></VeskSettings>"));
    ::close(held);
    EXPECT_EQ(waitForExit(reader), 0);
}

// A lock file that a writer of the settings file may not open (the file was opened to others
// after its lock file was made by someone else) is reported; the owner's next open gives the
// lock file the file's group and modes again.
TEST(VeskSettingsLockFile, LockFilesFollowChangesOfTheSettingsFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "saving as a second user needs root";
    SettingsFile file;
    ASSERT_EQ(::chmod(file.folder().c_str(), 0777), 0);
    ASSERT_TRUE(writeFile(file.path(), tenKeys()));
    ASSERT_TRUE(saveOneValue(file.path()));
    ASSERT_EQ(::chmod(file.path().c_str(), 0666), 0);
    EXPECT_EQ(saidByTheOtherUsersSave(file),
              byOpenAndSave(criticalMessage(
                  "settings: lock file ." + file.fileName() + ".lock beside " + file.path() +
                  " refused (this user may write the settings file but not open its lock file); "
                  "only the semaphore excludes")));
    ASSERT_EQ(::chown(file.path().c_str(), 0, kOtherUser), 0);
    ASSERT_EQ(::chmod(file.path().c_str(), 0660), 0);
    VeskSettings owner;
    ASSERT_TRUE(owner.open(file.path().c_str()));
    struct stat status {};
    ASSERT_EQ(::stat(lockFileOf(file).c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, kOtherUser);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}
