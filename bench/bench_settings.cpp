// bench_settings.cpp - opening a settings file, setting one value and saving it, against the
// floor of the XML library parsing and serialising the same document.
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

void oursOpenSetSave(benchmark::State& state)
{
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
    ::unlink(path.c_str());
    // The store keeps its mutex's name for the next process; nobody comes after a benchmark.
    ::sem_unlink(VeskSettings::formatMutexName(file).toUtf8());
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
