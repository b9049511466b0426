// bench_single_calls.cpp - single calls whose time could grow faster than their input:
// replacing between delimiters, span searches and expanding escapes on texts with many
// closing texts, and registering many exit hooks, each against a plain standard-library
// version of the same work.  Two sizes ten times apart show the growth in the ratios.
// Benchmark names are operation/implementation/size.
#include "c_str.h"
#include "veskutilObjectManager.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::string repeated(const char* unit, long times)
{
    std::string text;
    for (long i = 0; i < times; ++i)
        text += unit;
    return text;
}

// ---- replacing between delimiters: "a," repeated, each "," by "/" ----------------------

void replaceAllOurs(benchmark::State& state)
{
    str* text = str_from_utf8(repeated("a,", state.range(0)).c_str());
    str* comma = str_from_utf8(",");
    str* slash = str_from_utf8("/");
    for (auto _ : state) {
        str* joined = str_replace_all(text, comma, slash);
        benchmark::DoNotOptimize(joined->data);
        str_uninit(joined);
    }
    str_uninit(text);
    str_uninit(comma);
    str_uninit(slash);
}

void replaceAllStd(benchmark::State& state)
{
    const std::string text = repeated("a,", state.range(0));
    for (auto _ : state) {
        std::string joined;
        size_t from = text.find_first_not_of(',');
        while (from != std::string::npos) {
            const size_t end = std::min(text.find(',', from), text.size());
            if (!joined.empty())
                joined += '/';
            joined.append(text, from, end - from);
            from = text.find_first_not_of(',', end);
        }
        benchmark::DoNotOptimize(joined.data());
    }
}

// ---- span search and expanding: "x}" repeated, no "!{" anywhere ------------------------

void findSpanOurs(benchmark::State& state)
{
    str* text = str_from_utf8(repeated("x}", state.range(0)).c_str());
    str* open = str_from_utf8("!{");
    str* close = str_from_utf8("}");
    for (auto _ : state)
        benchmark::DoNotOptimize(str_find_span(text, open, close, nullptr, 0));
    str_uninit(text);
    str_uninit(open);
    str_uninit(close);
}

// The same span: the first "}" after the first "!{" (none when the text's first "}" begins
// it), and the last "!{" before that "}".
void findSpanStd(benchmark::State& state)
{
    const std::string text = repeated("x}", state.range(0));
    for (auto _ : state) {
        size_t span = std::string::npos;
        const size_t firstClose = text.find('}');
        const size_t firstOpen = text.find("!{");
        if (firstClose != 0 && firstClose != std::string::npos && firstOpen != std::string::npos) {
            const size_t close = text.find('}', firstOpen + 1);
            if (close != std::string::npos)
                span = text.rfind("!{", close - 1);
        }
        benchmark::DoNotOptimize(span);
    }
}

void expandOurs(benchmark::State& state)
{
    const std::string source = repeated("x}", state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        str* text = str_from_utf8(source.c_str());
        state.ResumeTiming();
        str_expand(text);
        benchmark::DoNotOptimize(text->data);
        state.PauseTiming();
        str_uninit(text);
        state.ResumeTiming();
    }
}

// A copy of the text, as expanding a text without escapes gives.
void expandStd(benchmark::State& state)
{
    const std::string source = repeated("x}", state.range(0));
    for (auto _ : state) {
        std::string expanded;
        expanded.reserve(source.size());
        if (source.find("!{") == std::string::npos)
            expanded = source;
        benchmark::DoNotOptimize(expanded.data());
    }
}

// ---- exit hooks: n registrations with the duplicate check -------------------------------

void doNothing(void*, void*) {}

void exitHooksOurs(benchmark::State& state)
{
    std::vector<char> objects(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CVeskUtilObjectManager manager;
        for (char& object : objects)
            benchmark::DoNotOptimize(manager.at_exit_i(&object, doNothing, nullptr));
    }
}

// A list newest first and a set of the objects, as the manager keeps them.
void exitHooksStd(benchmark::State& state)
{
    std::vector<char> objects(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<void*> hooks;
        std::unordered_set<void*> registered;
        for (char& object : objects) {
            if (registered.insert(&object).second)
                hooks.push_back(&object);
        }
        benchmark::DoNotOptimize(hooks.data());
    }
}

}  // namespace

BENCHMARK(replaceAllOurs)->Name("replace-all/ours")->Arg(3000)->Arg(30000);
BENCHMARK(replaceAllStd)->Name("replace-all/std")->Arg(3000)->Arg(30000);
BENCHMARK(findSpanOurs)->Name("find-span/ours")->Arg(3000)->Arg(30000);
BENCHMARK(findSpanStd)->Name("find-span/std")->Arg(3000)->Arg(30000);
BENCHMARK(expandOurs)->Name("expand/ours")->Arg(3000)->Arg(30000);
BENCHMARK(expandStd)->Name("expand/std")->Arg(3000)->Arg(30000);
BENCHMARK(exitHooksOurs)->Name("exit-hooks/ours")->Arg(4000)->Arg(40000);
BENCHMARK(exitHooksStd)->Name("exit-hooks/std")->Arg(4000)->Arg(40000);
