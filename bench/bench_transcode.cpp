// bench_transcode.cpp - text conversion through our records and TStr, against ICU and iconv.
//
// Every case converts a whole text once per iteration into a freshly allocated result, as a
// caller would: ours measure and convert into an exact buffer; ICU and iconv convert into a
// buffer of the worst-case size.  Benchmark names are conversion/implementation/script/bytes.
// The vector level of ours is the one VESKUTIL_VECTOR_LEVEL leaves (scripts/bench runs every
// level the machine has).
#include "corpus.h"

#include "c_memory.h"
#include "c_str.h"
#include "tstr.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <functional>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// One text in the encodings the cases start from.
struct Input {
    std::string utf8;
    std::vector<unsigned short> utf16le;  // no terminator
    std::vector<unsigned int> utf32;      // no terminator
};

// Derives the UTF-16LE and UTF-32 texts from the UTF-8 one, so every case of a conversion starts
// from the same text. Each is measured by str_encoding_requires_bytes, then filled by str_encode.
Input makeInput(const std::string& utf8)
{
    Input input{utf8, {}, {}};
    str* s = str_from_utf8(utf8.c_str());
    // The result is in bytes and counts the terminator: for abc it is 8, which makes 4 units.
    const long u16 = str_encoding_requires_bytes(s->data, long(utf8.size()), STR_UTF8, STR_UTF16LE);
    input.utf16le.resize(size_t(u16 / 2));
    str_encode(s->data, long(utf8.size()), STR_UTF8, input.utf16le.data(), u16, STR_UTF16LE);
    // Drops the terminator, since the cases pass explicit lengths and would otherwise convert it
    // as part of the text.
    input.utf16le.pop_back();
    const long u32 = str_encoding_requires_bytes(s->data, long(utf8.size()), STR_UTF8, STR_UTF32);
    input.utf32.resize(size_t(u32 / 4));
    str_encode(s->data, long(utf8.size()), STR_UTF8, input.utf32.data(), u32, STR_UTF32);
    input.utf32.pop_back();
    str_uninit(s);
    return input;
}

using Case = std::function<void(benchmark::State&, const Input&)>;

// ---- ours ----------------------------------------------------------------------------

Case oursAlloc(long encoding)
{
    return [encoding](benchmark::State& state, const Input& in) {
        str* s = str_from_utf8(in.utf8.c_str());
        for (auto _ : state) {
            void* out = str_alloc(s, encoding);
            benchmark::DoNotOptimize(out);
            // This block came from str_alloc and goes back through memory_free; the cases that
            // call malloc themselves use std::free. Keep each pair together.
            memory_free(out);
        }
        str_uninit(s);
    };
}

Case oursGetUtf32()
{
    return [](benchmark::State& state, const Input& in) {
        str* s = str_from_utf8(in.utf8.c_str());
        for (auto _ : state) {
            // str_get measures first; the buffer is sized as a caller would size it.
            const long need = str_encoding_requires_bytes(s->data, s->capacity, STR_UTF8, STR_UTF32);
            auto* out = static_cast<unsigned int*>(std::malloc(size_t(need)));
            benchmark::DoNotOptimize(str_get(s, out, need, STR_UTF32));
            std::free(out);
        }
        str_uninit(s);
    };
}

// The exported engine itself, between UTF-16LE and UTF-32 (no record holds either), into a
// block from malloc as the peers' (a counted block would add zero-filling the peers skip).
Case oursEncode(long from, long to)
{
    return [from, to](benchmark::State& state, const Input& in) {
        // Any value of from other than STR_UTF32 selects the UTF-16LE units, so callers must pass
        // one of these two encodings.
        const void* bytes = from == STR_UTF32 ? static_cast<const void*>(in.utf32.data())
                                              : static_cast<const void*>(in.utf16le.data());
        const long count = from == STR_UTF32 ? long(in.utf32.size() * 4) : long(in.utf16le.size() * 2);
        for (auto _ : state) {
            const long need = str_encoding_requires_bytes(bytes, count, from, to);
            void* out = std::malloc(size_t(need));
            benchmark::DoNotOptimize(str_encode(bytes, count, from, out, need, to));
            std::free(out);
        }
    };
}

Case oursTStrAs(long encoding)
{
    return [encoding](benchmark::State& state, const Input& in) {
        TStr text(in.utf8.c_str());
        for (auto _ : state) {
            // Drops the conversion kept from the previous iteration; without this, later
            // iterations could time a cached result instead of a conversion.
            text.clearCachedEncoding();
            benchmark::DoNotOptimize(text.asEncoding(encoding));
        }
    };
}

Case oursFrom(long encoding)
{
    return [encoding](benchmark::State& state, const Input& in) {
        const void* bytes = encoding == STR_UTF32 ? static_cast<const void*>(in.utf32.data())
                                                  : static_cast<const void*>(in.utf16le.data());
        // str_from is given bytes: abc is 12 in UTF-32 and 6 in UTF-16LE.
        const long count = encoding == STR_UTF32 ? long(in.utf32.size() * 4) : long(in.utf16le.size() * 2);
        for (auto _ : state) {
            str* s = str_from(bytes, count, encoding);
            benchmark::DoNotOptimize(s->data);
            str_uninit(s);
        }
    };
}

Case oursTStrFromUtf16()
{
    return [](benchmark::State& state, const Input& in) {
        for (auto _ : state) {
            // This constructor is given a count of units, so abc passes 3 where oursFrom passes 6
            // bytes.
            TStr text(in.utf16le.data(), long(in.utf16le.size()));
            benchmark::DoNotOptimize(text.handle());
        }
    };
}

Case oursTStrFromUtf32()
{
    return [](benchmark::State& state, const Input& in) {
        for (auto _ : state) {
            TStr text(in.utf32.data(), long(in.utf32.size()));
            benchmark::DoNotOptimize(text.handle());
        }
    };
}

// ---- ICU -----------------------------------------------------------------------------

// One ICU string conversion per iteration into a fresh block of room units of Unit:
// convert(out, room, &written, &error).
template <class Unit, class Convert>
void icuEachIteration(benchmark::State& state, int32_t room, Convert convert)
{
    // room counts units, not bytes, and must cover the worst case plus a terminator, because a
    // result that does not fit makes ICU set error and leaves the output incomplete.
    for (auto _ : state) {
        auto* out = static_cast<Unit*>(std::malloc(sizeof(Unit) * size_t(room)));
        // Reset for each call, because ICU functions return at once when they are handed a failure
        // code.
        UErrorCode error = U_ZERO_ERROR;
        int32_t written = 0;
        convert(out, room, &written, &error);
        benchmark::DoNotOptimize(written);
        std::free(out);
    }
}

void icuUtf8ToUtf16(benchmark::State& state, const Input& in)
{
    const int32_t length = int32_t(in.utf8.size());
    // A UTF-8 text never needs more UTF-16 units than it has bytes: one byte gives one unit, three
    // give one, four give a surrogate pair. The extra unit is for the terminator.
    icuEachIteration<UChar>(state, length + 1, [&in, length](UChar* out, int32_t room, int32_t* written, UErrorCode* error) {
        u_strFromUTF8(out, room, written, in.utf8.data(), length, error);
    });
}

// ICU has no UTF-8 to big-endian UTF-16 string function: its conversion to host order,
// then the units swapped in place.
void icuUtf8ToUtf16BE(benchmark::State& state, const Input& in)
{
    const int32_t length = int32_t(in.utf8.size());
    icuEachIteration<UChar>(state, length + 1, [&in, length](UChar* out, int32_t room, int32_t* written, UErrorCode* error) {
        u_strFromUTF8(out, room, written, in.utf8.data(), length, error);
        // The shifts work on int and the cast keeps the low 16 bits: 0x20AC becomes 0x20AC20 and
        // then 0xAC20. written leaves out the terminator, which reads the same either way round.
        for (int32_t i = 0; i < *written; ++i)
            out[i] = UChar(out[i] << 8 | out[i] >> 8);
    });
}

void icuUtf16ToUtf8(benchmark::State& state, const Input& in)
{
    const int32_t units = int32_t(in.utf16le.size());
    // ICU reads UChar in host order, so treating the little-endian units as UChar holds on a
    // little-endian machine.
    const auto* source = reinterpret_cast<const UChar*>(in.utf16le.data());
    // Three bytes per unit is the bound: a unit up to 0xFFFF takes at most three, and a surrogate
    // pair takes four for two units.
    icuEachIteration<char>(state, units * 3 + 1, [source, units](char* out, int32_t room, int32_t* written, UErrorCode* error) {
        u_strToUTF8(out, room, written, source, units, error);
    });
}

void icuUtf16ToUtf32(benchmark::State& state, const Input& in)
{
    const int32_t units = int32_t(in.utf16le.size());
    const auto* source = reinterpret_cast<const UChar*>(in.utf16le.data());
    icuEachIteration<UChar32>(state, units + 1, [source, units](UChar32* out, int32_t room, int32_t* written, UErrorCode* error) {
        u_strToUTF32(out, room, written, source, units, error);
    });
}

void icuUtf32ToUtf16(benchmark::State& state, const Input& in)
{
    const int32_t units = int32_t(in.utf32.size());
    const auto* source = reinterpret_cast<const UChar32*>(in.utf32.data());
    // A code point above 0xFFFF needs a surrogate pair, hence two units for each input unit.
    icuEachIteration<UChar>(state, 2 * units + 1, [source, units](UChar* out, int32_t room, int32_t* written, UErrorCode* error) {
        u_strFromUTF32(out, room, written, source, units, error);
    });
}

void icuUtf8ToUtf32(benchmark::State& state, const Input& in)
{
    const auto* source = reinterpret_cast<const uint8_t*>(in.utf8.data());
    const int32_t length = int32_t(in.utf8.size());
    for (auto _ : state) {
        auto* out = static_cast<UChar32*>(std::malloc(sizeof(UChar32) * size_t(length + 1)));
        int32_t i = 0, n = 0;
        while (i < length) {
            UChar32 c;
            // Moves i past the whole sequence, by 3 for a three-byte character, and sets c to a
            // negative value if the bytes are ill-formed; that value is stored like any other.
            U8_NEXT(source, i, length, c);
            out[n++] = c;
        }
        out[n] = 0;
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

void icuUtf32ToUtf8(benchmark::State& state, const Input& in)
{
    const int32_t units = int32_t(in.utf32.size());
    for (auto _ : state) {
        // Four bytes is the longest UTF-8 sequence; the extra byte keeps room for the terminator
        // written after the loop.
        const int32_t room = units * 4 + 1;
        auto* out = static_cast<uint8_t*>(std::malloc(size_t(room)));
        int32_t n = 0;
        UBool error = false;
        // U8_APPEND advances n itself and sets error for a value it cannot encode or that does not
        // fit, which ends the loop.
        for (int32_t i = 0; i < units && !error; ++i)
            U8_APPEND(out, n, room, UChar32(in.utf32[size_t(i)]), error);
        out[n] = 0;
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

// ---- iconv ---------------------------------------------------------------------------

Case iconvCase(const char* from, const char* to)
{
    // Only the pointers are captured, so the names must outlive the registered benchmarks, as
    // string literals do.
    return [from, to](benchmark::State& state, const Input& in) {
        // Compares the text of the names, not the pointers; any name but these two makes the
        // UTF-16LE units the source.
        const bool fromUtf8 = std::string(from) == "UTF-8";
        const bool fromUtf32 = std::string(from) == "UTF-32LE";
        const char* source = fromUtf8 ? in.utf8.data()
                             : fromUtf32 ? reinterpret_cast<const char*>(in.utf32.data())
                                         : reinterpret_cast<const char*>(in.utf16le.data());
        const size_t count = fromUtf8 ? in.utf8.size() : fromUtf32 ? in.utf32.size() * 4 : in.utf16le.size() * 2;
        // Four output bytes per input byte covers the largest growth here, ASCII from UTF-8 to
        // UTF-32; the extra 4 leave room for a byte order mark.
        const size_t room = count * 4 + 4;
        iconv_t cd = iconv_open(to, from);
        for (auto _ : state) {
            char* out = static_cast<char*>(std::malloc(room));
            char* inPtr = const_cast<char*>(source);
            char* outPtr = out;
            // iconv advances both pointers and lowers both counts, so each iteration starts again
            // from fresh copies.
            size_t inLeft = count, outLeft = room;
            // Returns the descriptor to its initial state. Without it, an encoder that starts its
            // output with a byte order mark, as glibc's does for UTF-16, would write the mark in
            // the first iteration alone.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            benchmark::DoNotOptimize(outPtr);
            std::free(out);
        }
        iconv_close(cd);
    };
}

struct Conversion {
    const char* name;
    std::vector<std::pair<const char*, Case>> cases;
};

std::vector<Conversion> conversions()
{
    return {
        {"utf8-utf16le", {{"ours-str_alloc", oursAlloc(STR_UTF16LE)},
                          {"ours-TStr", oursTStrAs(STR_UTF16LE)},
                          {"icu", icuUtf8ToUtf16},
                          {"iconv", iconvCase("UTF-8", "UTF-16LE")}}},
        {"utf8-utf16be", {{"ours-str_alloc", oursAlloc(STR_UTF16BE)},
                          {"ours-TStr", oursTStrAs(STR_UTF16BE)},
                          {"icu", icuUtf8ToUtf16BE},
                          {"iconv", iconvCase("UTF-8", "UTF-16BE")}}},
        {"utf8-utf16bom", {{"ours-str_alloc", oursAlloc(STR_UTF16)},
                           {"ours-TStr", oursTStrAs(STR_UTF16)},
                           {"icu", icuUtf8ToUtf16},
                           {"iconv", iconvCase("UTF-8", "UTF-16")}}},
        {"utf8-utf32", {{"ours-str_get", oursGetUtf32()},
                        {"ours-TStr", oursTStrAs(STR_UTF32)},
                        {"icu", icuUtf8ToUtf32},
                        {"iconv", iconvCase("UTF-8", "UTF-32LE")}}},
        {"utf16le-utf8", {{"ours-str_from", oursFrom(STR_UTF16LE)},
                          {"ours-TStr", oursTStrFromUtf16()},
                          {"icu", icuUtf16ToUtf8},
                          {"iconv", iconvCase("UTF-16LE", "UTF-8")}}},
        {"utf32-utf8", {{"ours-str_from", oursFrom(STR_UTF32)},
                        {"ours-TStr", oursTStrFromUtf32()},
                        {"icu", icuUtf32ToUtf8},
                        {"iconv", iconvCase("UTF-32LE", "UTF-8")}}},
        {"utf16le-utf32", {{"ours-str_encode", oursEncode(STR_UTF16LE, STR_UTF32)},
                           {"icu", icuUtf16ToUtf32},
                           {"iconv", iconvCase("UTF-16LE", "UTF-32LE")}}},
        {"utf32-utf16le", {{"ours-str_encode", oursEncode(STR_UTF32, STR_UTF16LE)},
                           {"icu", icuUtf32ToUtf16},
                           {"iconv", iconvCase("UTF-32LE", "UTF-16LE")}}},
    };
}

int registerAll()
{
    for (const Conversion& conversion : conversions()) {
        for (const bench::Script& script : bench::scripts()) {
            for (long size : bench::sizes()) {
                // Made once per conversion, script and size, and shared by the cases of that
                // conversion. The lambdas hold it through the shared_ptr, so it outlives this
                // function, and copying a lambda copies no text.
                auto input = std::make_shared<Input>(makeInput(bench::sampleText(script, size)));
                for (const auto& [implementation, run] : conversion.cases) {
                    const std::string name = std::string(conversion.name) + "/" + implementation +
                                             "/" + script.name + "/" + std::to_string(size);
                    // run is copied too, since the vector returned by conversions is destroyed
                    // when the outer loop ends.
                    benchmark::RegisterBenchmark(name.c_str(), [input, run](benchmark::State& state) {
                        run(state, *input);
                        // Counts UTF-8 bytes even when the source is wider: abc held as UTF-32
                        // counts 3, not 12, so rates for one text compare across conversions.
                        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input->utf8.size()));
                    });
                }
            }
        }
    }
    return 0;
}

// Initialising this constant runs registerAll before main, so the benchmarks exist when the
// library looks for them. Whatever registerAll calls must therefore work during static
// initialisation.
const int registered = registerAll();

}  // namespace
