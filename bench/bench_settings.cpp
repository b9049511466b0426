// bench_settings.cpp - opening a settings file, setting one value and saving it, against the
// floor of the XML library parsing and serialising the same document, and against the same
// work under the historic semaphore alone (what the lock file costs).
// Benchmark names are settings/implementation/keys.  Files live under $VESKUTIL_BENCH_DIR.
#include "VeskSettings.h"
#include "tpath.h"
#include "tstr.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <fstream>
#include <semaphore.h>
#include <sstream>
#include <string>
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
    // The store keeps its lock file and its semaphore's name for the next process; nobody
    // comes after a benchmark.
    ::unlink(path.c_str());
    const size_t slash = path.rfind('/');
    ::unlink((path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock").c_str());
    ::sem_unlink(VeskSettings::formatMutexName(file).toUtf8());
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

}  // namespace

BENCHMARK(oursOpenSetSave)->Name("settings/ours")->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(pugixmlParseSerialise)->Name("settings/pugixml")->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(oursOpenSetSave)->Name("settingslock/ours")->Arg(10);
BENCHMARK(semaphoreOnlyOpenSetSave)->Name("settingslock/semaphoreonly")->Arg(10);
