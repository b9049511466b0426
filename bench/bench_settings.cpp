// bench_settings.cpp - opening a settings file, setting one value and saving it, against the
// floor of the XML library parsing and serialising the same document, and against the same
// work under the historic semaphore alone (what the lock file costs); and the tool's
// "settings get" of one value against a plain read by the XML library, as programs.
// Benchmark names are group/implementation/keys.  Files live under $VESKUTIL_BENCH_DIR.
#include "VeskSettings.h"
#include "tpath.h"
#include "tstr.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kKeysPerSection = 100;

std::string benchFolder()
{
    const char* folder = std::getenv("VESKUTIL_BENCH_DIR");
    return folder && *folder ? folder : "/tmp";
}

// A settings document of keys values in sections of kKeysPerSection.
std::string settingsText(long keys)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<VeskSettings>\n";
    for (long k = 0; k < keys; ++k) {
        if (k % kKeysPerSection == 0)
            text += (k ? "    </Section>\n" : "") + std::string("    <Section Name=\"Section") +
                    std::to_string(k / kKeysPerSection) + "\">\n";
        text += "        <Data Key=\"key" + std::to_string(k) + "\">value number " +
                std::to_string(k) + "</Data>\n";
    }
    return text + "    </Section>\n</VeskSettings>\n";
}

std::string writeSettingsFile(long keys)
{
    const std::string path = benchFolder() + "/veskutil-bench-" + std::to_string(::getpid()) +
                             "-" + std::to_string(keys) + ".xml";
    std::ofstream(path, std::ios::binary) << settingsText(keys);
    return path;
}

// Removes the file with what the store leaves beside it for later processes: the lock file
// ".<name>.lock" in its folder and the mutex's semaphore name.
void removeSettingsFile(const std::string& path)
{
    ::unlink(path.c_str());
    const size_t slash = path.rfind('/');
    ::unlink((path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock").c_str());
    ::sem_unlink(VeskSettings::formatMutexName(TPath(path.c_str())).toUtf8());
}

// Opens the file, sets one value and saves, over and over; without lock files only the
// historic semaphore guards the file (the store's switch for tests and this benchmark).
void openSetSaveLoop(benchmark::State& state, bool withLockFile)
{
    if (!withLockFile)
        ::setenv("VESKUTIL_TEST_SETTINGS_NO_LOCK_FILE", "1", 1);
    const std::string path = writeSettingsFile(state.range(0));
    const TPath file(path.c_str());
    long round = 0;
    for (auto _ : state) {
        VeskSettings settings(false);
        settings.open(file, false);
        settings.setData(TStr("Section0"), TStr("key0"), TStr::number(++round));
        if (!settings.save(file))
            state.SkipWithError("save failed");
    }
    ::unsetenv("VESKUTIL_TEST_SETTINGS_NO_LOCK_FILE");
    removeSettingsFile(path);
}

void oursOpenSetSave(benchmark::State& state)
{
    openSetSaveLoop(state, true);
}

// The same with the semaphore alone, as before lock files: the cost of the lock file.
void semaphoreOnlyOpenSetSave(benchmark::State& state)
{
    openSetSaveLoop(state, false);
}

void pugixmlParseSerialise(benchmark::State& state)
{
    const std::string text = settingsText(state.range(0));
    for (auto _ : state) {
        pugi::xml_document document;
        document.load_string(text.c_str());
        std::ostringstream out;
        document.save(out, "    ", pugi::format_indent, pugi::encoding_utf8);
        benchmark::DoNotOptimize(out.tellp());
    }
}

// ---- the system calls an open and a save need, without the XML ----

// The file's lock: the lock file beside it, locked, and the named semaphore, taken.
struct HeldLocks {
    int lockFile;
    sem_t* semaphore;
};

HeldLocks takeLocks(const std::string& lockPath, const char* semaphoreName)
{
    HeldLocks held{::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600),
                   ::sem_open(semaphoreName, O_CREAT, 0600, 1)};
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ::fcntl(held.lockFile, F_OFD_SETLKW, &whole);
    ::sem_wait(held.semaphore);
    return held;
}

void releaseLocks(const HeldLocks& held)
{
    ::sem_post(held.semaphore);
    ::sem_close(held.semaphore);
    ::close(held.lockFile);
}

std::string readWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    ::fstat(fd, &status);
    std::string text(static_cast<size_t>(status.st_size), '\0');
    const ssize_t got = ::read(fd, &text[0], text.size());
    ::close(fd);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// Writes text beside path in a temporary file, syncs it and renames it over path, then
// syncs the folder.
bool replaceWith(const std::string& path, const std::string& text)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    std::string temporary = folder + "/.floor.XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0)
        return false;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folderFd);
    ::close(folderFd);
    return true;
}

// An open (locked read) and a save (locked re-read, temporary file, sync, rename, folder
// sync) of the same file, with the text passed through unchanged: the floor of the system
// calls the store's design needs, which the XML work comes on top of.
void systemCallFloor(benchmark::State& state)
{
    const std::string path = writeSettingsFile(state.range(0));
    const size_t slash = path.rfind('/');
    const std::string lockPath = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
    const std::string semaphoreName = "/veskutil-bench-floor-" + std::to_string(::getpid());
    for (auto _ : state) {
        HeldLocks held = takeLocks(lockPath, semaphoreName.c_str());
        benchmark::DoNotOptimize(readWhole(path).size());
        releaseLocks(held);
        held = takeLocks(lockPath, semaphoreName.c_str());
        if (!replaceWith(path, readWhole(path)))
            state.SkipWithError("replace failed");
        releaseLocks(held);
    }
    ::sem_unlink(semaphoreName.c_str());
    removeSettingsFile(path);
}

// ---- one value read by a program of its own ----

// What a finished program used: its processor time (user and system) and its peak
// resident memory.
struct ChildUsage {
    bool succeeded;
    double seconds;
    double peakBytes;
};

// Runs the program through peak_of, which measures it from a small process of its own.
ChildUsage runChild(const std::vector<std::string>& command)
{
    std::string line = VESKUTIL_PEAK_OF;
    for (const std::string& word : command)
        line += " '" + word + "'";
    FILE* measured = ::popen(line.c_str(), "r");
    if (!measured)
        return {false, 0, 0};
    ChildUsage used{false, 0, 0};
    const bool read = std::fscanf(measured, "%lf %lf", &used.seconds, &used.peakBytes) == 2;
    used.succeeded = ::pclose(measured) == 0 && read;
    return used;
}

// The last value of the file: the one a reader that walks the document reaches last.
std::vector<std::string> lastValueOperands(const std::string& path, long keys)
{
    return {path, "Section" + std::to_string((keys - 1) / kKeysPerSection),
            "key" + std::to_string(keys - 1)};
}

// Times the program's processor use per run and reports its peak memory.
void timeProgram(benchmark::State& state, const std::vector<std::string>& command)
{
    double peak = 0;
    for (auto _ : state) {
        const ChildUsage used = runChild(command);
        if (!used.succeeded) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(used.seconds);
        peak = std::max(peak, used.peakBytes);
    }
    state.counters["peak_bytes"] = peak;
}

void toolGet(benchmark::State& state)
{
    const std::string tool = VESKUTIL_TOOL;
    if (tool.empty()) {
        state.SkipWithError("built without the tool");
        return;
    }
    const std::string path = writeSettingsFile(state.range(0));
    std::vector<std::string> command = {tool, "settings", "get"};
    for (const std::string& operand : lastValueOperands(path, state.range(0)))
        command.push_back(operand);
    timeProgram(state, command);
    removeSettingsFile(path);
}

void pugixmlGet(benchmark::State& state)
{
    const std::string path = writeSettingsFile(state.range(0));
    std::vector<std::string> command = {VESKUTIL_PUGIXML_GET};
    for (const std::string& operand : lastValueOperands(path, state.range(0)))
        command.push_back(operand);
    timeProgram(state, command);
    ::unlink(path.c_str());
}

}  // namespace

BENCHMARK(oursOpenSetSave)->Name("settings/ours")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(pugixmlParseSerialise)
    ->Name("settings/pugixml")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);
BENCHMARK(toolGet)->Name("settings-get/ours")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime();
BENCHMARK(pugixmlGet)->Name("settings-get/pugixml")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime();
BENCHMARK(systemCallFloor)->Name("settings/syscalls")->Arg(10);
BENCHMARK(oursOpenSetSave)->Name("settingslock/ours")->Arg(10);
BENCHMARK(semaphoreOnlyOpenSetSave)->Name("settingslock/semaphoreonly")->Arg(10);
