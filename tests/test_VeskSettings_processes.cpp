// test_VeskSettings_processes.cpp - the settings store under many processes at once: saves
// that lose nothing, with and without a 1 ms SIGALRM timer, readers that always find a whole
// file, an open that waits through signals, writers killed at random moments, two files
// saved in opposite orders, processes of the older protocol that hold only the semaphore,
// two "machines" with semaphores of their own, two users on one all-users file, and
// semaphores planted by another user.
#include "VeskSettings.h"

#include "log_capture.h"
#include "settings_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using veskutil_test::becomeUser;
using veskutil_test::criticalMessage;
using veskutil_test::exitStatusOf;
using veskutil_test::LogCapture;
using veskutil_test::modeOf;
using veskutil_test::readFile;
using veskutil_test::SemaphoreName;
using veskutil_test::SettingsFile;
using veskutil_test::startChild;
using veskutil_test::TempDir;
using veskutil_test::waitForExit;
using veskutil_test::writeFile;

namespace {

// Child processes that start their bodies together: each waits until release() closes the
// gate's write end, then ends with its body's result as exit status.
class Children {
public:
    Children()
    {
        if (::pipe(mGate) != 0)
            std::abort();
    }
    ~Children()
    {
        closeGate();
        for (size_t index = 0; index < mPids.size(); ++index) {
            if (mPids[index] > 0) {
                ::kill(mPids[index], SIGKILL);
                wait(index);
            }
        }
    }
    void start(const std::function<int()>& body)
    {
        const pid_t pid = ::fork();
        if (pid < 0)
            std::abort();
        if (pid == 0) {
            ::close(mGate[1]);
            char byte;
            while (::read(mGate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(body());
        }
        mPids.push_back(pid);
    }
    void release() { closeGate(); }
    pid_t pid(size_t index) const { return mPids[index]; }
    // The exit status of the child started index-th (-1 when it did not exit normally).
    int wait(size_t index)
    {
        int status = waitForExit(mPids[index]);
        mPids[index] = -1;
        return status;
    }

private:
    void closeGate()
    {
        if (mGate[1] >= 0)
            ::close(mGate[1]);
        mGate[1] = -1;
    }
    int mGate[2];
    std::vector<pid_t> mPids;
};

// Exit codes of the children, so that a failure says what went wrong.
enum ChildResult {
    kDone = 0,
    kOpenFailed = 10,
    kSaveFailed = 11,
    kValueWentBack = 12,
    kReaderSawBrokenFile = 13,
    kNoSignalArrived = 14,
    kOverlapped = 16,
    kNoNamespace = 77,
};

std::string sectionOfWriter(int writer)
{
    return "Writer" + std::to_string(writer);
}

// ---- SIGALRM every millisecond ----

volatile sig_atomic_t gAlarms = 0;

void countAlarm(int)
{
    gAlarms = gAlarms + 1;
}

// Installed without SA_RESTART, so that every wait the signal meets is interrupted.
void startMillisecondTimer()
{
    struct sigaction action {};
    action.sa_handler = countAlarm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    const itimerval every = {{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
}

void stopTimer()
{
    const itimerval off = {{0, 0}, {0, 0}};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

volatile sig_atomic_t gAlarmPipe = -1;

void reportAlarm(int)
{
    const int saved = errno;
    const char byte = 1;
    if (::write(gAlarmPipe, &byte, 1) < 0) {
    }
    errno = saved;
}

// Each SIGALRM of the millisecond timer writes one byte to the pipe (not restarting
// interrupted calls).
void reportAlarmsTo(int fd)
{
    gAlarmPipe = fd;
    struct sigaction action {};
    action.sa_handler = reportAlarm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    const itimerval every = {{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
}

// ---- the stress test ----

const int kWriters = 8;
const int kSavesPerWriter = 50;
const int kOwnKeys = 3;

// How a writer runs: under a millisecond SIGALRM timer, on an all-users file, and how many
// saves it makes.
struct WriterSetup {
    bool withTimer = false;
    bool allUsers = false;
    int saves = kSavesPerWriter;
};

// Saves setup.saves times: "seq" = the save's number, one of the own keys = that number,
// and the shared key.  After each save the values of every other writer's "seq", as
// re-read, must never be lower than seen before: a lost save would set one back.
int runWriter(const std::string& path, int writer, const WriterSetup& setup = WriterSetup())
{
    if (setup.withTimer)
        startMillisecondTimer();
    VeskSettings settings(setup.allUsers);
    if (!settings.open(path.c_str()))
        return kOpenFailed;
    const std::string section = sectionOfWriter(writer);
    std::map<int, long> seen;
    for (int save = 1; save <= setup.saves; ++save) {
        const std::string number = std::to_string(save);
        settings.setData(section.c_str(), "seq", number.c_str());
        settings.setData(section.c_str(), ("own" + std::to_string(save % kOwnKeys)).c_str(),
                         number.c_str());
        settings.setData("Shared", "last", (section + ":" + number).c_str());
        if (!settings.save(path.c_str()))
            return kSaveFailed;
        for (int other = 0; other < kWriters; ++other) {
            TStr value;
            const long seq = settings.getData(sectionOfWriter(other).c_str(), "seq", value)
                                 ? value.toLong()
                                 : 0;
            if (seq < seen[other])
                return kValueWentBack;
            seen[other] = seq;
        }
    }
    if (setup.withTimer) {
        stopTimer();
        if (gAlarms == 0)
            return kNoSignalArrived;
    }
    return kDone;
}

// Reads the file without any mutex, as a program that ignores the protocol would, until
// the write end of the pipe closes; every read must be a whole settings document.
int runReader(const std::string& path, int stopFd)
{
    pollfd stop = {stopFd, POLLIN, 0};
    long reads = 0;
    while (::poll(&stop, 1, 0) == 0) {
        VeskSettings settings;
        const std::string text = readFile(path);
        if (!settings.parse(text.c_str()))
            return kReaderSawBrokenFile;
        ++reads;
    }
    return reads > 0 ? kDone : kReaderSawBrokenFile;
}

// The last value of an own key: the highest save number with that remainder.
std::string lastOwnValue(int ownKey, int saves)
{
    int last = saves;
    while (last % kOwnKeys != ownKey)
        --last;
    return std::to_string(last);
}

// What the file lacks of the writers' last saves: one line for each section that does not
// hold its writer's last values, one when the shared key holds no writer's last value.
std::vector<std::string> lostSaves(const std::string& path, int saves = kSavesPerWriter)
{
    VeskSettings result;
    if (!result.open(path.c_str()))
        return {"the file cannot be opened"};
    std::vector<std::string> lost;
    std::vector<std::string> finalShared;
    for (int writer = 0; writer < kWriters; ++writer) {
        const std::string section = sectionOfWriter(writer);
        VeskSettings::KeyValuePairs pairs;
        result.getSection(section.c_str(), pairs);
        std::map<std::string, std::string> values;
        for (const auto& pair : pairs)
            values[pair.first.toUtf8()] = pair.second.toUtf8();
        std::map<std::string, std::string> expected = {
            {"seq", std::to_string(saves)}};
        for (int own = 0; own < kOwnKeys; ++own)
            expected["own" + std::to_string(own)] = lastOwnValue(own, saves);
        if (values != expected)
            lost.push_back(section + " lacks values of its last saves");
        finalShared.push_back(section + ":" + std::to_string(saves));
    }
    TStr shared;
    if (!result.getData("Shared", "last", shared) ||
        std::find(finalShared.begin(), finalShared.end(), shared.toUtf8()) == finalShared.end())
        lost.push_back("the shared key holds no writer's last value");
    return lost;
}

void expectNothingLost(const std::string& path, int saves = kSavesPerWriter)
{
    EXPECT_EQ(lostSaves(path, saves), std::vector<std::string>{});
}

const char* const kSharedStart = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<VeskSettings>\n    <Section Name=\"Shared\">\n        "
                                 "<Data Key=\"last\">none</Data>\n    </Section>\n"
                                 "</VeskSettings>\n";

void runStress(bool withTimer)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), kSharedStart));
    int stopReader[2];
    ASSERT_EQ(::pipe(stopReader), 0);
    Children children;
    for (int writer = 0; writer < kWriters; ++writer) {
        children.start([&, writer] {
            ::close(stopReader[1]);
            WriterSetup setup;
            setup.withTimer = withTimer;
            return runWriter(file.path(), writer, setup);
        });
    }
    children.start([&] {
        ::close(stopReader[1]);
        return runReader(file.path(), stopReader[0]);
    });
    ::close(stopReader[0]);
    children.release();
    std::vector<int> writerResults;
    for (int writer = 0; writer < kWriters; ++writer)
        writerResults.push_back(children.wait(writer));
    ::close(stopReader[1]);
    EXPECT_EQ(children.wait(kWriters), kDone) << "the reader";
    EXPECT_EQ(writerResults, std::vector<int>(kWriters, kDone));
    expectNothingLost(file.path());
}

// ---- writers killed at random moments ----

const int kCrashRounds = 100;
const int kCounterKeys = 5;

// Saves forever: every counter key = the save's number, from start + 1 on; one byte to the
// pipe after each completed save.
int runCountingWriter(const std::string& path, long start, int doneFd)
{
    VeskSettings settings;
    if (!settings.open(path.c_str()))
        return kOpenFailed;
    for (long save = start + 1;; ++save) {
        for (int key = 0; key < kCounterKeys; ++key)
            settings.setData("Counter", ("c" + std::to_string(key)).c_str(),
                             std::to_string(save).c_str());
        if (!settings.save(path.c_str()))
            return kSaveFailed;
        const char done = 1;
        if (::write(doneFd, &done, 1) != 1)
            return kSaveFailed;
    }
}

// The counter the file holds: all counter keys must agree, else -1.
long counterInFile(const std::string& path)
{
    VeskSettings settings;
    if (!settings.parse(readFile(path).c_str()))
        return -1;
    long counter = -1;
    for (int key = 0; key < kCounterKeys; ++key) {
        TStr value;
        if (!settings.getData("Counter", ("c" + std::to_string(key)).c_str(), value))
            return -1;
        if (key > 0 && value.toLong() != counter)
            return -1;
        counter = value.toLong();
    }
    return counter;
}

// Whether the semaphore is taken, as the killed writer left it.
bool semaphoreTaken(const std::string& mutexName)
{
    sem_t* mutex = ::sem_open(mutexName.c_str(), O_CREAT, 0644, 1);
    if (mutex == SEM_FAILED)
        return false;
    int value = 1;
    ::sem_getvalue(mutex, &value);
    ::sem_close(mutex);
    return value <= 0;
}

// The names in the settings file's folder besides the file and its lock file.
std::vector<std::string> strayEntries(const SettingsFile& file)
{
    std::vector<std::string> stray;
    for (const std::string& name : veskutil_test::entriesOf(file.folder())) {
        if (name != file.fileName() && name != "." + file.fileName() + ".lock")
            stray.push_back(name);
    }
    return stray;
}

// What one save by another process ended with and said in the log.
struct NextSave {
    int exit;
    std::vector<std::string> said;
};

// One save by another process.  Its watchdog (a minute) only guards against a hang: a save
// that waited for the stale limit (10 s) instead says so in the log.
NextSave saveByAnotherProcess(const std::string& path)
{
    LogCapture log;
    const pid_t saver = startChild(
        [&] {
            VeskSettings next;
            if (!next.open(path.c_str()))
                return kOpenFailed;
            next.setData("Rounds", "last", "another process");
            return next.save(path.c_str()) ? kDone : kSaveFailed;
        },
        60);
    const int exit = waitForExit(saver);
    return {exit, log.linesOf(saver)};
}

// Whether the save after a kill said what the kill calls for: nothing when the semaphore
// was free, else that it took the semaphore over from the dead writer (without waiting for
// the stale limit), which held it or had taken it before recording so.
bool saidTakeOverIfHeld(const NextSave& next, const std::string& mutexName, bool heldAtDeath)
{
    if (!heldAtDeath)
        return next.said.empty();
    const std::string prefix = "settings: semaphore " + mutexName + " taken over from a process ";
    return next.said == criticalMessage(prefix + "that died holding it") ||
           next.said == criticalMessage(prefix + "that died taking it");
}

long drainCompletedSaves(int doneFd)
{
    long completed = 0;
    char bytes[64];
    ssize_t got;
    while ((got = ::read(doneFd, bytes, sizeof bytes)) > 0)
        completed += got;
    return completed;
}

void runOneCrashRound(const SettingsFile& file, std::mt19937& random, long& counter,
                      int& heldAtDeath)
{
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(done[0]);
        ::_exit(runCountingWriter(file.path(), counter, done[1]));
    }
    ::close(done[1]);
    // Wait for one or two completed saves, timing the last, then kill the writer at a random
    // moment of a stretch as long (mostly within its next save: open, lock, write, release).
    using Clock = std::chrono::steady_clock;
    const long wanted = std::uniform_int_distribution<long>(1, 2)(random);
    long completed = 0;
    Clock::time_point last = Clock::now();
    Clock::duration period{};
    char byte;
    while (completed < wanted && ::read(done[0], &byte, 1) == 1) {
        period = Clock::now() - last;
        last += period;
        ++completed;
    }
    const auto killAt =
        last + std::chrono::duration_cast<Clock::duration>(
                   period * std::uniform_real_distribution<double>(0, 1)(random));
    while (Clock::now() < killAt) {
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << exitStatusOf(status);
    ::fcntl(done[0], F_SETFL, O_NONBLOCK);
    completed += drainCompletedSaves(done[0]);
    ::close(done[0]);
    const bool held = semaphoreTaken(file.mutexName());
    if (held)
        ++heldAtDeath;
    const long found = counterInFile(file.path());
    ASSERT_TRUE(found == counter + completed || found == counter + completed + 1)
        << "before " << counter << ", completed " << completed << ", the file holds " << found;
    counter = found;
    const NextSave next = saveByAnotherProcess(file.path());
    ASSERT_EQ(next.exit, kDone);
    ASSERT_TRUE(saidTakeOverIfHeld(next, file.mutexName(), held))
        << (held ? "held" : "free") << " at the kill; the next save said "
        << testing::PrintToString(next.said);
    ASSERT_EQ(counterInFile(file.path()), counter);
    ASSERT_EQ(strayEntries(file), std::vector<std::string>{});
}

// A file of the counter keys and otherKeys - kCounterKeys more values.
std::string counterFile(int otherKeys)
{
    std::string text = "<VeskSettings><Section Name=\"Counter\">";
    for (int key = 0; key < kCounterKeys; ++key)
        text += "<Data Key=\"c" + std::to_string(key) + "\">0</Data>";
    text += "</Section><Section Name=\"Other\">";
    for (int key = kCounterKeys; key < otherKeys; ++key)
        text += "<Data Key=\"k" + std::to_string(key) + "\">value " + std::to_string(key) + "</Data>";
    return text + "</Section></VeskSettings>";
}

// Kills a writer rounds times at random moments; every time the file holds every save the
// writer finished, and the next save by another process goes through and leaves no
// temporary file.  When the writer died holding the semaphore, that save takes it over from
// the dead writer, as its log shows, instead of waiting for the stale limit (10 s).
void runCrashRounds(int keys, int rounds)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), counterFile(keys)));
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    long counter = 0;
    int heldAtDeath = 0;
    for (int round = 0; round < rounds && !testing::Test::HasFatalFailure(); ++round)
        runOneCrashRound(file, random, counter, heldAtDeath);
    std::printf("seed %u: %d kills, %d with the semaphore held, counter at %ld\n", seed, rounds,
                heldAtDeath, counter);
    EXPECT_GT(heldAtDeath, 0) << "no kill met a writer holding the semaphore; seed " << seed;
}

// ---- two files saved in opposite orders ----

const int kCrossSaves = 30;

// Opens one file and saves into the other: each save takes both mutexes.
int runCrossWriter(const std::string& from, const std::string& to, const char* key)
{
    VeskSettings settings;
    if (!settings.open(from.c_str()))
        return kOpenFailed;
    for (int save = 1; save <= kCrossSaves; ++save) {
        settings.setData("Cross", key, std::to_string(save).c_str());
        if (!settings.save(to.c_str()))
            return kSaveFailed;
    }
    return kDone;
}


// ---- processes of the older protocol ----

// Takes the historic semaphore as processes of the older protocol do, with nothing else.
sem_t* takeHistoricSemaphore(const std::string& mutexName)
{
    sem_t* mutex = ::sem_open(mutexName.c_str(), O_CREAT, 0644, 1);
    if (mutex != SEM_FAILED && ::sem_wait(mutex) != 0) {
        ::sem_close(mutex);
        return SEM_FAILED;
    }
    return mutex;
}

ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// One save of key in section by a process of its own.
int saveOneKey(const std::string& path, const std::string& section)
{
    VeskSettings settings;
    if (!settings.open(path.c_str()))
        return kOpenFailed;
    settings.setData(section.c_str(), "k", "1");
    return settings.save(path.c_str()) ? kDone : kSaveFailed;
}

// Waits (yielding) until the lock file holds a record; false if none came within a minute,
// a guard against a hang far above the moment a saver writes its record.
bool recordAppears(const std::string& lockFile)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (veskutil_test::lockRecordIn(lockFile).empty()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        ::sched_yield();
    }
    return true;
}

// ---- other machines, other users ----

// Makes this process a "machine" of its own: a private mount namespace with a /dev/shm of
// its own, so its semaphores are its own, as on another host sharing the folder.
bool becomeAnotherMachine()
{
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
}

enum class TwoMachines { kLostNothing, kLostSaves, kNoNamespace };

// Runs kWriters writers in two machines of kWriters / 2 each on the file.  Without lock
// files only each machine's semaphore excludes.
TwoMachines runTwoMachines(bool withLockFiles)
{
    SettingsFile file;
    EXPECT_TRUE(writeFile(file.path(), kSharedStart));
    Children machines;
    for (int machine = 0; machine < 2; ++machine) {
        machines.start([&, machine] {
            if (!becomeAnotherMachine())
                return static_cast<int>(kNoNamespace);
            if (!withLockFiles)
                ::setenv("VESKUTIL_TEST_SETTINGS_NO_LOCK_FILE", "1", 1);
            Children writers;
            for (int writer = machine; writer < kWriters; writer += 2)
                writers.start([&, writer] { return runWriter(file.path(), writer); });
            writers.release();
            int worst = kDone;
            for (size_t writer = 0; writer < kWriters / 2; ++writer)
                worst = std::max(worst, writers.wait(writer));
            return worst;
        });
    }
    machines.release();
    const int first = machines.wait(0);
    const int second = machines.wait(1);
    if (first == kNoNamespace || second == kNoNamespace)
        return TwoMachines::kNoNamespace;
    const bool lostNothing = first == kDone && second == kDone && lostSaves(file.path()).empty();
    return lostNothing ? TwoMachines::kLostNothing : TwoMachines::kLostSaves;
}

// The unprivileged user of the tests with two users.
const uid_t kOtherUser = 65534;

// A settings file in a folder that root and the other user may both write (the other user's,
// mode 0777), holding the shared start.  The semaphore names of both users for it are
// removed when it goes.
struct SharedSettingsFile {
    SharedSettingsFile()
        : folder(base.file("shared")),
          fileName("settings-" + veskutil_test::uniqueSuffix() + "-shared.xml"),
          path(folder + "/" + fileName),
          rootMutex(SemaphoreName::adopt("/0" + fileName)),
          otherMutex(SemaphoreName::adopt("/" + std::to_string(kOtherUser) + fileName))
    {
        ::chmod(base.path().c_str(), 0755);
        ::mkdir(folder.c_str(), 0777);
        ::chmod(folder.c_str(), 0777);
        ::chown(folder.c_str(), kOtherUser, kOtherUser);
        writeFile(path, kSharedStart);
        ::chmod(path.c_str(), 0666);
    }
    TempDir base;
    std::string folder;
    std::string fileName;
    std::string path;
    SemaphoreName rootMutex;
    SemaphoreName otherMutex;
};

// Plants the other user's semaphore name for the file as root, with mode and value 0.
bool plantSemaphore(const SemaphoreName& name, mode_t mode)
{
    sem_t* planted = ::sem_open(name.c_str(), O_CREAT | O_EXCL, mode, 0);
    if (planted == SEM_FAILED)
        return false;
    ::sem_close(planted);
    return ::chmod(("/dev/shm/sem." + name.str().substr(1)).c_str(), mode) == 0;
}

}  // namespace

TEST(VeskSettingsProcesses, ManyWritersLoseNothingAndReadersSeeWholeFiles)
{
    runStress(false);
}

// The timer interrupts the writers' waits for the mutex again and again; they wait again
// instead of going on unlocked.
TEST(VeskSettingsProcesses, ManyWritersLoseNothingUnderAMillisecondTimer)
{
    runStress(true);
}

// While this process holds the file's mutex, a child's open waits through many SIGALRMs; it
// reads only after the holder's change and release.  Going on after the first signal would
// read the content from before the change.
TEST(VeskSettingsProcesses, OpenWaitsThroughSignals)
{
    SettingsFile file;
    const std::string before = "<VeskSettings><Section Name=\"A\"><Data Key=\"k\">before</Data>"
                               "</Section></VeskSettings>";
    ASSERT_TRUE(writeFile(file.path(), before));
    sem_t* mutex = ::sem_open(file.mutexName().c_str(), O_CREAT, 0644, 1);
    ASSERT_NE(mutex, SEM_FAILED);
    ASSERT_EQ(::sem_wait(mutex), 0);
    int alarms[2];
    ASSERT_EQ(::pipe(alarms), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::close(alarms[0]);
        reportAlarmsTo(alarms[1]);
        VeskSettings settings;
        TStr value;
        const bool read = settings.open(file.path().c_str()) && settings.getData("A", "k", value);
        stopTimer();
        ::_exit(read && std::string(value.toUtf8()) == "after" ? kDone : kValueWentBack);
    }
    ::close(alarms[1]);
    char byte;
    for (int alarm = 0; alarm < 20; ++alarm)
        ASSERT_EQ(::read(alarms[0], &byte, 1), 1);
    ASSERT_TRUE(writeFile(file.path(), "<VeskSettings><Section Name=\"A\"><Data Key=\"k\">after"
                                       "</Data></Section></VeskSettings>"));
    ASSERT_EQ(::sem_post(mutex), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_EQ(exitStatusOf(status), kDone);
    ::close(alarms[0]);
    ::sem_close(mutex);
}

TEST(VeskSettingsProcesses, WritersKilledAtRandomMomentsCostNothingOnATenKeyFile)
{
    runCrashRounds(10, kCrashRounds);
}

TEST(VeskSettingsProcesses, WritersKilledAtRandomMomentsCostNothingOnATenThousandKeyFile)
{
    runCrashRounds(10000, kCrashRounds);
}

TEST(VeskSettingsProcesses, TwoFilesSavedInOppositeOrdersDoNotDeadlock)
{
    SettingsFile first("first");
    SettingsFile second("second");
    Children children;
    children.start([&] { return runCrossWriter(first.path(), second.path(), "a"); });
    children.start([&] { return runCrossWriter(second.path(), first.path(), "b"); });
    children.release();
    EXPECT_EQ(children.wait(0), kDone);
    EXPECT_EQ(children.wait(1), kDone);
}

// A process of the older protocol that died holding the semaphore costs the next open the
// stale limit once, said in the log; the semaphore is free again afterwards.
TEST(VeskSettingsProcesses, OlderProtocolHolderThatDiedCostsTheStaleLimitOnce)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), kSharedStart));
    ASSERT_EQ(waitForExit(startChild([&] {
                  return takeHistoricSemaphore(file.mutexName()) == SEM_FAILED ? 1 : 0;
              })),
              0);
    ASSERT_TRUE(semaphoreTaken(file.mutexName()));
    LogCapture log;
    // The log line shows the take-over at the stale limit; the watchdog, thirty times that
    // limit, only guards against a hang.
    const pid_t saver = startChild(
        [&] {
            ::setenv("VESKUTIL_SETTINGS_STALE_LIMIT_MS", "1000", 1);
            return saveOneKey(file.path(), "After");
        },
        30);
    EXPECT_EQ(waitForExit(saver), kDone);
    EXPECT_EQ(log.linesOf(saver),
              criticalMessage("settings: semaphore " + file.mutexName() +
                              " held for over 1000 ms by a process that left no record; taken over"));
    EXPECT_FALSE(semaphoreTaken(file.mutexName()));
}

// A process of the older protocol holds the semaphore for a second, reading and then
// writing the file in place; savers started meanwhile wait for it: none replaces the file
// during the hold, and its value survives their saves.  The hold begins once a saver's
// record in the lock file shows that it is waiting for the semaphore.
TEST(VeskSettingsProcesses, OlderProtocolHolderIsWaitedFor)
{
    SettingsFile file;
    ASSERT_TRUE(writeFile(file.path(), kSharedStart));
    veskutil_test::Signal holding;
    veskutil_test::Signal saverWaiting;
    const pid_t holder = startChild([&] {
        sem_t* mutex = takeHistoricSemaphore(file.mutexName());
        if (mutex == SEM_FAILED)
            return 1;
        const ino_t before = inodeOf(file.path());
        holding.notify();
        if (!saverWaiting.wait())
            return 1;
        ::usleep(1000 * 1000);
        const bool untouched = inodeOf(file.path()) == before;
        writeFile(file.path(), "<VeskSettings><Section Name=\"Old\"><Data Key=\"k\">1</Data>"
                               "</Section></VeskSettings>");
        ::sem_post(mutex);
        return untouched ? static_cast<int>(kDone) : static_cast<int>(kOverlapped);
    });
    ASSERT_TRUE(holding.wait());
    Children savers;
    for (int saver = 0; saver < 4; ++saver)
        savers.start([&, saver] { return saveOneKey(file.path(), sectionOfWriter(saver)); });
    savers.release();
    EXPECT_TRUE(recordAppears(file.folder() + "/." + file.fileName() + ".lock"));
    saverWaiting.notify();
    for (size_t saver = 0; saver < 4; ++saver)
        EXPECT_EQ(savers.wait(saver), kDone);
    EXPECT_EQ(waitForExit(holder), kDone) << "a save replaced the file during the hold";
    VeskSettings result;
    ASSERT_TRUE(result.open(file.path().c_str()));
    TStr value;
    EXPECT_TRUE(result.getData("Old", "k", value));
    for (int saver = 0; saver < 4; ++saver)
        EXPECT_TRUE(result.getData(sectionOfWriter(saver).c_str(), "k", value)) << saver;
}

// Two groups of writers with semaphores of their own, as two hosts sharing the folder over
// the network: the lock file alone excludes them.  Without it the same run loses saves,
// which shows that the run detects the loss.
TEST(VeskSettingsProcesses, TwoMachinesSharingTheFolderLoseNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace with its own /dev/shm needs root";
    const TwoMachines withLockFiles = runTwoMachines(true);
    if (withLockFiles == TwoMachines::kNoNamespace)
        GTEST_SKIP() << "this machine does not allow a mount namespace with its own /dev/shm";
    EXPECT_EQ(withLockFiles, TwoMachines::kLostNothing);
    TwoMachines without = TwoMachines::kLostNothing;
    for (int attempt = 0; attempt < 3 && without == TwoMachines::kLostNothing; ++attempt)
        without = runTwoMachines(false);
    EXPECT_EQ(without, TwoMachines::kLostSaves) << "three runs without lock files lost nothing";
}

// Root and an unprivileged user save one all-users file: their semaphores differ (the name
// holds the user id), the lock file excludes them, and no save reports false.
TEST(VeskSettingsProcesses, TwoUsersSavingOneAllUsersFileLoseNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "saving as a second user needs root";
    SharedSettingsFile file;
    WriterSetup setup;
    setup.allUsers = true;
    setup.saves = 20;
    Children children;
    for (int writer = 0; writer < kWriters; ++writer) {
        children.start([&, writer] {
            if (writer % 2 == 1 && !becomeUser(kOtherUser))
                return static_cast<int>(kNoNamespace);
            return runWriter(file.path, writer, setup);
        });
    }
    children.release();
    for (size_t writer = 0; writer < kWriters; ++writer)
        EXPECT_EQ(children.wait(writer), kDone) << writer;
    expectNothingLost(file.path, setup.saves);
    EXPECT_EQ(modeOf(file.folder + "/." + file.fileName + ".lock") & 07777, 0666u);
}

// Root plants the unprivileged user's semaphore name at value 0: with mode 0600 the user
// cannot open it, says so in the log and relies on the lock file; with mode 0666 the first
// wait ends at the stale limit and takes it over, once: the taker gives it back, so no
// other save waits for the limit again.  Either way nothing is lost.
TEST(VeskSettingsProcesses, SemaphorePlantedByAnotherUserCostsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a semaphore for another user needs root";
    const long staleLimitMs = 300;
    for (const mode_t mode : {mode_t(0600), mode_t(0666)}) {
        SharedSettingsFile file;
        ASSERT_TRUE(plantSemaphore(file.otherMutex, mode)) << std::oct << mode;
        LogCapture log;
        log.recordUser(kOtherUser);
        WriterSetup setup;
        setup.saves = 10;
        Children children;
        for (int writer = 0; writer < kWriters; ++writer) {
            children.start([&, writer] {
                if (!becomeUser(kOtherUser))
                    return static_cast<int>(kNoNamespace);
                ::setenv("VESKUTIL_SETTINGS_STALE_LIMIT_MS", std::to_string(staleLimitMs).c_str(), 1);
                return runWriter(file.path, writer, setup);
            });
        }
        children.release();
        std::vector<pid_t> writers;
        for (size_t writer = 0; writer < kWriters; ++writer)
            writers.push_back(children.pid(writer));
        for (size_t writer = 0; writer < kWriters; ++writer)
            EXPECT_EQ(children.wait(writer), kDone) << std::oct << mode << std::dec << " " << writer;
        expectNothingLost(file.path, setup.saves);
        if (mode == 0600) {
            const std::vector<std::string> said = log.linesOf(writers[0]);
            ASSERT_GE(said.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + 3),
                      criticalMessage("settings: semaphore " + file.otherMutex.str() +
                                      " cannot be opened (Permission denied); the lock file alone "
                                      "excludes"));
        } else {
            const std::string takeOver =
                criticalMessage("settings: semaphore " + file.otherMutex.str() + " held for over " +
                                std::to_string(staleLimitMs) +
                                " ms by a process that left no record; taken over")[1];
            long takeOvers = 0;
            for (const pid_t writer : writers) {
                const std::vector<std::string> said = log.linesOf(writer);
                takeOvers += std::count(said.begin(), said.end(), takeOver);
            }
            EXPECT_EQ(takeOvers, 1);
        }
    }
}

// A writer killed while it waits for the semaphore (which a process of the older protocol
// holds) leaves its record in the lock file: the next save gives a dead writer's hold about
// a second, not the stale limit of 10 s, then takes the semaphore over and says from whom.
// The lock file starts as the cleared slot of a longer record, so the record is followed by
// zero bytes; it is read as left, and trimmed to its text as lock files were once written.
TEST(VeskSettingsProcesses, WriterKilledWaitingForTheSemaphoreCostsASecond)
{
    for (const bool trimmed : {false, true}) {
        SettingsFile file;
        const std::string lockFile = file.folder() + "/." + file.fileName() + ".lock";
        ASSERT_TRUE(writeFile(file.path(), kSharedStart));
        ASSERT_TRUE(writeFile(lockFile, std::string(1024, '\0')));
        sem_t* older = takeHistoricSemaphore(file.mutexName());
        ASSERT_NE(older, SEM_FAILED);
        const pid_t waiting = startChild([&] { return saveOneKey(file.path(), "Killed"); }, 20);
        ASSERT_TRUE(recordAppears(lockFile));
        ::kill(waiting, SIGKILL);
        EXPECT_EQ(waitForExit(waiting), -1);
        if (trimmed) {
            ASSERT_TRUE(writeFile(lockFile, veskutil_test::lockRecordIn(lockFile)));
        }
        LogCapture log;
        // The log line tells this take-over from one at the stale limit, which says it waited
        // for that limit; the watchdog, six times the stale limit, only guards against a hang.
        const pid_t next = startChild([&] { return saveOneKey(file.path(), "Next"); }, 60);
        EXPECT_EQ(waitForExit(next), kDone) << trimmed;
        EXPECT_EQ(log.linesOf(next),
                  criticalMessage("settings: semaphore " + file.mutexName() +
                                  " taken over from a process that died taking it"))
            << trimmed;
        EXPECT_EQ(veskutil_test::lockRecordIn(lockFile), "") << trimmed;
        ::sem_close(older);
    }
}
