// bench_containers.cpp - text joining, finding and replacing against std::string, and the
// hash map against std::unordered_map with the same bucket count and keys.
// Benchmark names are operation/implementation/size.
#include "c_memory.h"
#include "c_str.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Times the string records and the hash map beside standard-library code doing the same job, in
// pairs that differ just in the implementation. Both bodies of a pair take their size from
// state.range(0) and their input from the same constant or helper, such as haystack, pattern or
// mapKeys, so they see equal data. Where an iteration uses its input up, as replacing in place and
// erasing do, a fresh one is made with the timer paused. The registrations at the end supply names
// and sizes.
const std::string kWord = "segment";

// ---- joining: n words pushed with a separator ------------------------------------------

void joinOurs(benchmark::State& state)
{
    str* word = str_from_utf8(kWord.c_str());
    str* separator = str_from_utf8("/");
    for (auto _ : state) {
        str* path = str_init();
        for (long i = 0; i < state.range(0); ++i)
            str_push(path, word, separator);
        benchmark::DoNotOptimize(path->data);
        str_uninit(path);
    }
    str_uninit(word);
    str_uninit(separator);
}

void joinStd(benchmark::State& state)
{
    for (auto _ : state) {
        std::string path;
        // Three words give segment/segment/segment, 23 bytes: the first pass finds the path empty
        // and adds no separator.
        for (long i = 0; i < state.range(0); ++i) {
            // The same rule as the record's push: one separator between items.
            if (!path.empty() && path.back() != '/')
                path += '/';
            path += kWord;
        }
        benchmark::DoNotOptimize(path.data());
    }
}

// ---- finding: the needle at the end of a text of n bytes -------------------------------

std::string haystack(long bytes)
{
    std::string text(size_t(bytes), 'a');
    // For 1024 bytes the needle starts at offset 1018, and since it has no letter a, nothing
    // before it matches even in part. Fewer than 6 bytes would wrap the unsigned subtraction and
    // make replace throw std::out_of_range.
    text.replace(text.size() - 6, 6, "needle");
    return text;
}

void findOurs(benchmark::State& state)
{
    str* text = str_from_utf8(haystack(state.range(0)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(str_utf8_find(text, "needle", 0, 1));
    str_uninit(text);
}

void findStd(benchmark::State& state)
{
    const std::string text = haystack(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find("needle"));
}

// ---- replacing: every "ab" of a text of n bytes by "xyz" -------------------------------

std::string pattern(long bytes)
{
    std::string text;
    // Adds whole groups of four, so 10 bytes give two groups and 8 bytes of text. The size is cast
    // to long to keep the comparison signed; a limit below 4 gives an empty text.
    while (long(text.size()) + 4 <= bytes)
        text += "ab..";
    return text;
}

void replaceOurs(benchmark::State& state)
{
    const std::string source = pattern(state.range(0));
    str* find = str_from_utf8("ab");
    str* with = str_from_utf8("xyz");
    for (auto _ : state) {
        state.PauseTiming();
        str* text = str_from_utf8(source.c_str());
        state.ResumeTiming();
        str_replace(text, find, with);
        benchmark::DoNotOptimize(text->data);
        state.PauseTiming();
        str_uninit(text);
        state.ResumeTiming();
    }
    str_uninit(find);
    str_uninit(with);
}

void replaceStd(benchmark::State& state)
{
    const std::string source = pattern(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = source;
        state.ResumeTiming();
        std::string out;
        // Each four-byte group grows to five, so 1024 bytes become 1280 and the 2048 reserved here
        // spare the appends a reallocation.
        out.reserve(text.size() * 2);
        size_t from = 0, at;
        // For ab..ab.. the matches are at 0 and 4: the loop appends xyz, then .. and xyz, and the
        // append after it adds the final two dots.
        while ((at = text.find("ab", from)) != std::string::npos) {
            out.append(text, from, at - from).append("xyz");
            from = at + 2;
        }
        out.append(text, from, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- hash map: plain word keys, as many buckets as keys, the same keys for both ----------

std::vector<void*> mapKeys(long count)
{
    std::vector<void*> keys;
    // Multiplying by an odd number modulo 2^32 gives different keys for different i below 2^32,
    // and starting at 1 keeps the null key out. i = 2 gives 0x13C6EF362, cut to 0x3C6EF362.
    for (long i = 1; i <= count; ++i)
        keys.push_back(reinterpret_cast<void*>((i * 0x9E3779B1ul) & 0xFFFFFFFFul));
    return keys;
}

// The bucket count libstdc++ picks for this many keys, used by both maps so they have the
// same load.
int sharedBucketCount(long keys)
{
    std::unordered_map<void*, void*> probe;
    probe.rehash(size_t(keys));
    return int(probe.bucket_count());
}

hashmap* filledHashmap(const std::vector<void*>& keys)
{
    hashmap* map = hashmap_init(sharedBucketCount(long(keys.size())), nullptr);
    for (void* key : keys)
        hashmap_insert(map, key, key);
    return map;
}

std::unordered_map<void*, void*> filledStdMap(const std::vector<void*>& keys)
{
    std::unordered_map<void*, void*> map;
    // Sized before filling, so at the default maximum load factor of 1 no insert causes a rehash.
    map.rehash(size_t(sharedBucketCount(long(keys.size()))));
    for (void* key : keys)
        map.emplace(key, key);
    return map;
}

void mapInsertOurs(benchmark::State& state)
{
    const std::vector<void*> keys = mapKeys(state.range(0));
    for (auto _ : state) {
        hashmap* map = filledHashmap(keys);
        benchmark::DoNotOptimize(map);
        hashmap_uninit(map);
    }
}

void mapInsertStd(benchmark::State& state)
{
    const std::vector<void*> keys = mapKeys(state.range(0));
    // The returned map is a temporary that dies at the end of the statement, so its teardown is
    // timed here as hashmap_uninit is in mapInsertOurs.
    for (auto _ : state)
        benchmark::DoNotOptimize(filledStdMap(keys));
}

void mapFindOurs(benchmark::State& state)
{
    const std::vector<void*> keys = mapKeys(state.range(0));
    // Lookups leave the map as it is, so one filled map serves the whole run; an iteration looks
    // up every key once, and all are present.
    hashmap* map = filledHashmap(keys);
    for (auto _ : state)
        for (void* key : keys)
            benchmark::DoNotOptimize(hashmap_has(map, key));
    hashmap_uninit(map);
}

void mapFindStd(benchmark::State& state)
{
    const std::vector<void*> keys = mapKeys(state.range(0));
    const std::unordered_map<void*, void*> map = filledStdMap(keys);
    for (auto _ : state)
        for (void* key : keys)
            benchmark::DoNotOptimize(map.count(key));
}

void mapEraseOurs(benchmark::State& state)
{
    const std::vector<void*> keys = mapKeys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        hashmap* map = filledHashmap(keys);
        state.ResumeTiming();
        for (void* key : keys)
            hashmap_remove(map, key);
        state.PauseTiming();
        hashmap_uninit(map);
        state.ResumeTiming();
    }
}

void mapEraseStd(benchmark::State& state)
{
    const std::vector<void*> keys = mapKeys(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<void*, void*> map = filledStdMap(keys);
        state.ResumeTiming();
        for (void* key : keys)
            map.erase(key);
    }
}

}  // namespace

BENCHMARK(mapInsertOurs)->Name("hashmap-insert/ours")->Arg(1000)->Arg(100000);
BENCHMARK(mapInsertStd)->Name("hashmap-insert/std")->Arg(1000)->Arg(100000);
BENCHMARK(mapFindOurs)->Name("hashmap-find/ours")->Arg(1000)->Arg(100000);
BENCHMARK(mapFindStd)->Name("hashmap-find/std")->Arg(1000)->Arg(100000);
BENCHMARK(mapEraseOurs)->Name("hashmap-erase/ours")->Arg(1000)->Arg(100000);
BENCHMARK(mapEraseStd)->Name("hashmap-erase/std")->Arg(1000)->Arg(100000);
// Each step is sixteen times the one before, so a join linear in the word count takes about
// sixteen times as long.
BENCHMARK(joinOurs)->Name("join/ours")->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(joinStd)->Name("join/std")->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(findOurs)->Name("find/ours")->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(findStd)->Name("find/std")->Arg(1024)->Arg(65536)->Arg(1 << 20);
BENCHMARK(replaceOurs)->Name("replace/ours")->Arg(1024)->Arg(65536);
BENCHMARK(replaceStd)->Name("replace/std")->Arg(1024)->Arg(65536);
