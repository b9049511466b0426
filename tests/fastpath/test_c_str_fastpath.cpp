// test_c_str_fastpath.cpp - the fast paths of the conversion engine change no result.
//
// Random texts (fixed seeds) in every source encoding, mostly well-formed with runs of
// ASCII and characters of every length, sprinkled with what the fast paths must leave to
// the general engine: zeros, malformed and cut-off UTF-8, lone and reversed surrogates,
// byte-order marks, values beyond Unicode, odd lengths.  Each is measured, and converted
// into rooms of many sizes, by the engine (fast paths in front) and by the general engine
// alone: results, every byte of the destination and the error state must be the same.
// Sources and destinations end right before a page that can be neither read nor written, so
// that a load or store past their end faults, masked ones too (which the sanitizers do not
// follow).
//
// The differential tests run once for every level of vector kernels (AVX-512, AVX2, none);
// the levels this processor lacks are skipped.  Long texts (several windows) carry a fault
// at every offset modulo 64 and characters of four bytes (surrogate pairs in UTF-16) at
// every offset, so that the windows' edges meet every case; UTF-32 and UTF-16, which
// AVX-512 takes in blocks first, carry them at every unit of two blocks, and are converted
// into rooms that end at every byte of the blocks' results.
//
// The records and TStr, which measure and then convert into blocks taken unfilled or into
// the buffer a record holds, are held against the general engine through their own entry
// points (str_from, str_set, str_get, str_alloc, TStr's constructor and asEncoding).
#include "c_memory.h"
#include "c_str_private.h"
#include "c_str_vector_private.h"
#include "tstr.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

const long kEncodings[] = {STR_ASCII, STR_UTF8, STR_UTF16, STR_UTF16BE, STR_UTF16LE, STR_UTF32};

// ---- writing test input ------------------------------------------------------------------

void appendUnit16(Bytes* text, unsigned int unit, bool big_endian)
{
    const unsigned char high = static_cast<unsigned char>(unit >> 8);
    const unsigned char low = static_cast<unsigned char>(unit);
    text->push_back(big_endian ? high : low);
    text->push_back(big_endian ? low : high);
}

// Any value in the plain form of the encoding: surrogate values as lone units (UTF-16) or
// three bytes (UTF-8), values beyond Unicode as they are where the encoding can hold them.
void appendCharacter(Bytes* text, unsigned int code_point, long encoding, bool big_endian)
{
    switch (encoding) {
    case STR_ASCII:
        text->push_back(static_cast<unsigned char>(code_point));
        return;
    case STR_UTF8: {
        const int size = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
        static const unsigned char kLeadBits[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        unsigned char bytes[4];
        for (int i = size - 1; i > 0; --i, code_point >>= 6)
            bytes[i] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        bytes[0] = static_cast<unsigned char>(kLeadBits[size] | code_point);
        text->insert(text->end(), bytes, bytes + size);
        return;
    }
    case STR_UTF32:
        text->insert(text->end(), reinterpret_cast<unsigned char*>(&code_point),
                     reinterpret_cast<unsigned char*>(&code_point) + 4);
        return;
    default:
        if (code_point <= 0xFFFF) {
            appendUnit16(text, code_point, big_endian);
        } else {
            appendUnit16(text, 0xD800 + ((code_point - 0x10000) >> 10), big_endian);
            appendUnit16(text, 0xDC00 + ((code_point - 0x10000) & 0x3FF), big_endian);
        }
    }
}

// Byte sequences no well-formed text holds (some decode to plain characters all the same).
const Bytes kOddPieces[] = {
    {0xC3}, {0xE2, 0x82}, {0xF0, 0x9F, 0x98}, {0x80}, {0xBF}, {0xC0, 0x80}, {0xE0, 0x80, 0x80},
    {0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {0xFF}, {0xFE, 0xFF},
    {0xFF, 0xFE}, {0x00, 0xD8}, {0xD8, 0x00}, {0x00, 0xDC}, {0xDC, 0x00}, {0xF4, 0x90, 0x80, 0x80},
    {0x00, 0xDE, 0x3D, 0xD8}, {0x00, 0x00, 0x11, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xC3, 0x00},
    {0xC1, 0x81}, {0xE0, 0x81, 0x81}, {0xF0, 0x80, 0x81, 0x81}, {0xF7, 0xBF, 0xBF, 0xBF},  // overlong, too large
};

class TextMaker {
public:
    explicit TextMaker(unsigned seed) : random_(seed) {}

    // A text in encoding: pieces of characters of every length and, unless well_formed,
    // now and then zeros, surrogates, values beyond Unicode and odd bytes too.  A
    // well-formed text holds at least one character.
    Bytes make(long encoding, bool well_formed)
    {
        Bytes text;
        bool big_endian = encoding == STR_UTF16BE;
        if (encoding == STR_UTF16 && below(3) != 0) {
            big_endian = below(2) == 0;
            appendUnit16(&text, 0xFEFF, big_endian);
        }
        const bool clean = well_formed || below(3) == 0;
        for (int pieces = int(between(well_formed ? 1 : 0, 24)); pieces > 0; --pieces)
            appendPiece(&text, encoding, big_endian, clean);
        return text;
    }

private:
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }
    unsigned between(unsigned low, unsigned high)
    {
        return std::uniform_int_distribution<unsigned>(low, high)(random_);
    }

    unsigned plainCharacter(long encoding)
    {
        if (encoding == STR_ASCII)
            return between(1, 0x7F);
        switch (below(4)) {
        case 0:
            return between(0x80, 0x7FF);
        case 1:
            return below(2) ? between(0x800, 0xD7FF) : between(0xE000, 0xFFFF);
        case 2:
            return between(0x10000, 0x10FFFF);
        default:
            return between(1, 0x7F);
        }
    }

    // A plain character of the same UTF-8 length as kind.
    unsigned likeCharacter(unsigned kind, long encoding)
    {
        if (encoding == STR_ASCII || kind < 0x80)
            return between(1, 0x7F);
        if (kind < 0x800)
            return between(0x80, 0x7FF);
        if (kind < 0x10000)
            return below(2) ? between(0x800, 0xD7FF) : between(0xE000, 0xFFFF);
        return between(0x10000, 0x10FFFF);
    }

    unsigned oddCharacter(long encoding)
    {
        switch (below(4)) {
        case 0:
            return 0;
        case 1:
            return between(0xD800, 0xDFFF);
        case 2:
            return encoding == STR_ASCII ? between(0x80, 0xFF) : between(0x110000, 0x1FFFFF);
        default:
            return encoding == STR_UTF32 ? between(0x200000, 0xFFFFFFFF) : 0;
        }
    }

    void appendPiece(Bytes* text, long encoding, bool big_endian, bool clean)
    {
        const unsigned kind = clean ? 0 : below(16);
        if (kind == 1) {
            appendCharacter(text, oddCharacter(encoding), encoding, big_endian);
        } else if (kind == 2) {
            const Bytes& odd = kOddPieces[below(sizeof kOddPieces / sizeof kOddPieces[0])];
            text->insert(text->end(), odd.begin(), odd.end());
        } else if (kind == 3) {
            text->push_back(static_cast<unsigned char>(below(256)));
        } else if (below(3) == 0) {
            for (unsigned n = between(1, 40); n > 0; --n)
                appendCharacter(text, between(0x20, 0x7E), encoding, big_endian);
        } else if (below(2) == 0) {
            // Characters of one kind in a row, as the text of one script has them.
            const unsigned kind = plainCharacter(encoding);
            for (unsigned n = between(1, 12); n > 0; --n)
                appendCharacter(text, likeCharacter(kind, encoding), encoding, big_endian);
        } else {
            for (unsigned n = between(1, 6); n > 0; --n)
                appendCharacter(text, plainCharacter(encoding), encoding, big_endian);
        }
    }

    std::mt19937 random_;
};

// ---- running both engines ----------------------------------------------------------------

// Everything a conversion leaves behind.
struct Outcome {
    long result = 0;
    Bytes destination;
    long error_code = 0;
    std::string error_text;
    std::string error_file;
    long error_line = 0;
};

void resetErrorState()
{
    private_str_set_error(0x12345678, "untouched", -1, "untouched");
}

void recordErrorState(Outcome* outcome)
{
    outcome->error_code = str_error_code();
    outcome->error_text = str_error_text();
    outcome->error_file = str_error_file();
    outcome->error_line = str_error_line();
}

// A block of size bytes that ends where a page without access begins.  Its mapping comes
// from, and goes back to, a few kept mappings of the same length (mapping anew for every
// conversion would cost more than the conversions).
class GuardedBlock {
public:
    explicit GuardedBlock(size_t size) : size_(size), mapped_(pageCeiling(size) + pageSize())
    {
        map_ = takeKept(mapped_);
        if (map_ == nullptr)
            map_ = mapWithGuard(mapped_);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    GuardedBlock(GuardedBlock&& other) noexcept : size_(other.size_), mapped_(other.mapped_), map_(other.map_)
    {
        other.map_ = nullptr;
    }
    ~GuardedBlock()
    {
        if (map_ == nullptr)
            return;
        if (kept().size() < kKeptMappings)
            kept().push_back({mapped_, map_});
        else
            munmap(map_, mapped_);
    }

    unsigned char* get() const { return map_ + mapped_ - pageSize() - size_; }

private:
    struct Mapping {
        size_t length;
        unsigned char* start;
    };
    static const size_t kKeptMappings = 16;

    static size_t pageSize() { return size_t(sysconf(_SC_PAGESIZE)); }
    static size_t pageCeiling(size_t size) { return (size + pageSize() - 1) / pageSize() * pageSize(); }
    static std::vector<Mapping>& kept()
    {
        static std::vector<Mapping> mappings;
        return mappings;
    }

    static unsigned char* takeKept(size_t length)
    {
        std::vector<Mapping>& mappings = kept();
        for (size_t i = 0; i < mappings.size(); ++i) {
            if (mappings[i].length == length) {
                unsigned char* start = mappings[i].start;
                mappings.erase(mappings.begin() + long(i));
                return start;
            }
        }
        return nullptr;
    }

    // length bytes whose last page has no access.
    static unsigned char* mapWithGuard(size_t length)
    {
        void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            throw std::bad_alloc();
        auto* start = static_cast<unsigned char*>(map);
        if (mprotect(start + length - pageSize(), pageSize(), PROT_NONE) != 0) {
            munmap(map, length);
            throw std::bad_alloc();
        }
        return start;
    }

    size_t size_;
    size_t mapped_;
    unsigned char* map_ = nullptr;
};

// The source in a block of exactly its size.
GuardedBlock exactCopy(const Bytes& text)
{
    GuardedBlock copy(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    return copy;
}

typedef long (*Measure)(const void*, long, long, long);
typedef std::function<int(const void*, long, long, void*, long, long)> Convert;

Outcome measureBy(Measure measure, const Bytes& text, long from, long to)
{
    const auto source = exactCopy(text);
    resetErrorState();
    Outcome outcome;
    outcome.result = measure(source.get(), long(text.size()), from, to);
    recordErrorState(&outcome);
    return outcome;
}

// The destination is a block of exactly room bytes, filled with a pattern first (or with
// fill), so that every byte written or left alone is compared.
Outcome convertBy(Convert convert, const Bytes& text, long from, long room, long to,
                  unsigned char fill = 0xA5)
{
    const auto source = exactCopy(text);
    const GuardedBlock destination{size_t(room)};
    std::memset(destination.get(), fill, size_t(room));
    resetErrorState();
    Outcome outcome;
    outcome.result = convert(source.get(), long(text.size()), from, destination.get(), room, to);
    recordErrorState(&outcome);
    outcome.destination.assign(destination.get(), destination.get() + room);
    return outcome;
}

std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

// Empty when the two outcomes are the same, else what differs.
std::string differences(const Outcome& general, const Outcome& fast)
{
    std::string found;
    if (general.result != fast.result)
        found += "result " + std::to_string(general.result) + " / " + std::to_string(fast.result) + "; ";
    if (general.destination != fast.destination)
        found += "destination " + hex(general.destination) + "/ " + hex(fast.destination) + "; ";
    if (general.error_code != fast.error_code || general.error_text != fast.error_text ||
        general.error_file != fast.error_file || general.error_line != fast.error_line)
        found += "error " + general.error_text + " / " + fast.error_text + "; ";
    return found;
}

std::string describe(const Bytes& text, long from, long to)
{
    return "from " + std::to_string(from) + " to " + std::to_string(to) + ": " + hex(text);
}

// Rooms around the measured size and small ones, where conversions stop part-way, and at
// random, one more for every 128 bytes of the text (rooms that end inside a window).
std::vector<long> roomsToTry(long need, long count, std::mt19937& random)
{
    const long base = need > 0 ? need : 4 * count + 8;
    std::vector<long> rooms = {0, 1, 2, 3, 5, base - 3, base - 2, base - 1, base, base + 1, base + 7};
    for (long n = 0; n <= count / 128; ++n)
        rooms.push_back(std::uniform_int_distribution<long>(0, base + 4)(random));
    rooms.erase(std::remove_if(rooms.begin(), rooms.end(), [](long room) { return room < 0; }),
                rooms.end());
    std::sort(rooms.begin(), rooms.end());
    rooms.erase(std::unique(rooms.begin(), rooms.end()), rooms.end());
    return rooms;
}

// The records and TStr convert what they have just measured, trusting the prefix measuring
// proved plain: that way too must give the general engine's result.  Into a new block
// (convert: private_str_encode_into_unfilled) the bytes it leaves unwritten are cleared.
typedef int (*TrustingConvert)(const void*, long, long, void*, long, long, long);

Convert convertTrusting(TrustingConvert convert, long proven)
{
    return [convert, proven](const void* source, long count, long from, void* destination,
                             long room, long to) {
        return convert(source, count, from, destination, room, to, proven);
    };
}

long provenBy(const Bytes& text, long from, long to)
{
    const auto source = exactCopy(text);
    long proven = 0;
    private_str_requires_bytes_proving(source.get(), long(text.size()), from, to, &proven);
    return proven;
}

// Converting into room bytes, checking and trusting the proven bytes that measuring proved,
// gives the general engine's outcome; into a block that holds other bytes, converting what
// was measured the way new blocks are filled leaves what the general engine leaves in a
// zero-filled one.
void compareConversions(const Bytes& text, long from, long to, long room, long proven)
{
    const Outcome general = convertBy(private_str_encode_general, text, from, room, to);
    const Outcome fast = convertBy(str_encode, text, from, room, to);
    ASSERT_EQ("", differences(general, fast)) << "converting into " << room << " bytes " << describe(text, from, to);
    const Outcome trusted = convertBy(convertTrusting(private_str_encode_proven, proven), text, from, room, to);
    ASSERT_EQ("", differences(general, trusted))
        << "converting what was measured into " << room << " bytes " << describe(text, from, to);
    const Outcome zero_filled = convertBy(private_str_encode_general, text, from, room, to, 0);
    const Outcome unfilled =
        convertBy(convertTrusting(private_str_encode_into_unfilled, proven), text, from, room, to);
    ASSERT_EQ("", differences(zero_filled, unfilled))
        << "converting what was measured into a new block of " << room << " bytes " << describe(text, from, to);
}

void compareEngines(const Bytes& text, long from, long to, std::mt19937& random)
{
    const Outcome general_size = measureBy(private_str_requires_bytes_general, text, from, to);
    const Outcome fast_size = measureBy(str_encoding_requires_bytes, text, from, to);
    ASSERT_EQ("", differences(general_size, fast_size)) << "measuring " << describe(text, from, to);
    const long proven = provenBy(text, from, to);
    for (long room : roomsToTry(general_size.result, long(text.size()), random)) {
        compareConversions(text, from, to, room, proven);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// ---- the differential tests, once per level of vector kernels ---------------------------

// The conversions use the level of the test's parameter while it runs; a level the
// processor lacks skips the test.
class AtLevel {
public:
    explicit AtLevel(int level) : level_(level) {}
    ~AtLevel()
    {
        private_str_vector_use_level(private_str_vector_level_for(std::getenv("VESKUTIL_VECTOR_LEVEL"),
                                                                  private_str_vector_machine_level()));
    }
    bool engaged() const { return private_str_vector_use_level(level_) == level_; }
    std::string missing() const
    {
        return level_ == STR_VECTOR_AVX512 ? "this processor lacks AVX-512 (F, BW, VL, VBMI, VBMI2)"
                                           : "this processor lacks AVX2 (with BMI1, BMI2, POPCNT)";
    }

private:
    int level_;
};

const int kLevels[] = {STR_VECTOR_AVX512, STR_VECTOR_AVX2, STR_VECTOR_SCALAR};

std::string levelName(int level)
{
    return private_str_vector_level_name(level);
}

#define SKIP_UNLESS_ENGAGED(at)                    \
    do {                                           \
        if (!(at).engaged())                       \
            GTEST_SKIP() << (at).missing();        \
    } while (0)

class FastPathDifferential : public ::testing::TestWithParam<std::tuple<int, long>> {};

TEST_P(FastPathDifferential, EveryTargetGivesTheGeneralEnginesResult)
{
    const AtLevel at(std::get<0>(GetParam()));
    SKIP_UNLESS_ENGAGED(at);
    const long from = std::get<1>(GetParam());
    TextMaker maker(0x5EED0000u + unsigned(from));
    std::mt19937 rooms(0xC0FFEEu + unsigned(from));
    for (int round = 0; round < 2000; ++round) {
        const Bytes text = maker.make(from, false);
        for (long to : kEncodings) {
            if (to == from)
                continue;
            compareEngines(text, from, to, rooms);
            if (HasFatalFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, FastPathDifferential,
                         ::testing::Combine(::testing::ValuesIn(kLevels), ::testing::ValuesIn(kEncodings)),
                         [](const ::testing::TestParamInfo<std::tuple<int, long>>& info) {
                             return levelName(std::get<0>(info.param)) + "_from" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- long texts: faults and pairs at every offset of a window -------------------------------

// The characters of one script, as the texts of one language have them.
enum Script { kAscii, kLatin, kCyrillic, kCjk, kEmoji, kScripts };

unsigned scriptCharacter(Script script, std::mt19937& random)
{
    const auto any = [&random](unsigned low, unsigned high) {
        return std::uniform_int_distribution<unsigned>(low, high)(random);
    };
    switch (script) {
    case kAscii:
        return any(0x20, 0x7E);
    case kLatin:
        return any(0, 2) == 0 ? any(0xC0, 0x17F) : any(0x61, 0x7A);
    case kCyrillic:
        return any(0, 5) == 0 ? 0x20 : any(0x400, 0x4FF);
    case kCjk:
        return any(0, 7) == 0 ? any(0x3000, 0x303F) : any(0x4E00, 0x9FFF);
    default:
        return any(0, 3) == 0 ? any(0x1F300, 0x1FAFF) : any(0, 9) == 0 ? any(0xE000, 0xFFFD) : any(0x20, 0x7E);
    }
}

// What a plain text must leave to the general engine, in each source encoding.
std::vector<Bytes> faultsOf(long encoding)
{
    switch (encoding) {
    case STR_UTF8:
        return {{0x00}, {0x80}, {0xC3, 'a'}, {0xE2, 0x82}, {0xF0, 0x9F, 0x98}, {0xC0, 0x80}, {0xC1, 0xBF},
                {0xE0, 0x9F, 0xBF}, {0xED, 0xA0, 0x80}, {0xED, 0xBF, 0xBF}, {0xF0, 0x8F, 0xBF, 0xBF},
                {0xF4, 0x90, 0x80, 0x80}, {0xF5, 0x80, 0x80, 0x80}, {0xF8, 0x88, 0x80, 0x80, 0x80},
                {0xFE}, {0xFF}};
    case STR_UTF32:
        return {{0, 0, 0, 0}, {0x00, 0xD8, 0, 0}, {0xFF, 0xDF, 0, 0}, {0x00, 0x00, 0x11, 0x00},
                {0xFF, 0xFF, 0xFF, 0xFF}, {'a', 0, 0}};
    default: {
        const bool big = encoding == STR_UTF16BE;
        std::vector<Bytes> faults(5);
        appendUnit16(&faults[0], 0, big);
        appendUnit16(&faults[1], 0xDC00, big);
        appendUnit16(&faults[2], 0xD800, big);
        appendUnit16(&faults[2], 'a', big);
        appendUnit16(&faults[3], 0xDBFF, big);
        appendUnit16(&faults[3], 0xDBFF, big);
        faults[4].push_back('a');
        return faults;
    }
    }
}

// A text of about size bytes in one script; where fault is not null, it goes in at byte
// fault_at exactly (ASCII letters fill up to it) and the text goes on after it.
Bytes longText(long encoding, Script script, long size, const Bytes* fault, long fault_at,
               std::mt19937& random)
{
    const bool big = encoding == STR_UTF16BE;
    Bytes text;
    if (encoding == STR_UTF16)
        appendUnit16(&text, 0xFEFF, false);
    while (long(text.size()) < size) {
        if (fault != nullptr && long(text.size()) >= fault_at - 4) {
            while (long(text.size()) < fault_at)
                appendCharacter(&text, 'a', encoding, big);
            text.insert(text.end(), fault->begin(), fault->end());
            fault = nullptr;
            continue;
        }
        appendCharacter(&text, scriptCharacter(script, random), encoding, big);
    }
    return text;
}
const long kVectorSources[] = {STR_UTF8, STR_UTF16, STR_UTF16BE, STR_UTF16LE, STR_UTF32};

void compareEnginesToEveryTarget(const Bytes& text, long from, std::mt19937& random)
{
    for (long to : kEncodings) {
        if (to != from)
            compareEngines(text, from, to, random);
    }
}

// Each fault of the source encoding at places byte offsets from first, step bytes apart, in
// texts of size bytes; the scripts take turns.
void compareFaultsAt(long from, long first, long places, long step, long size, std::mt19937& random)
{
    const std::vector<Bytes> faults = faultsOf(from);
    for (size_t f = 0; f < faults.size(); ++f) {
        for (long place = 0; place < places; ++place) {
            const Script script = Script((place + long(f)) % kScripts);
            const Bytes text = longText(from, script, size, &faults[f], first + step * place, random);
            compareEnginesToEveryTarget(text, from, random);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

class LongTexts : public ::testing::TestWithParam<int> {};

TEST_P(LongTexts, AFaultAtEveryOffsetOfAWindowGivesTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x10C4u);
    for (long from : kVectorSources) {
        compareFaultsAt(from, 128, 64, 1, 320, random);
        if (HasFatalFailure())
            return;
    }
}

// About 448 bytes of UTF-8 text of script with fault right after the character that ends
// at or just past byte fault_at.
Bytes utf8WithFaultAfter(Script script, long fault_at, const Bytes& fault, std::mt19937& random)
{
    Bytes text = longText(STR_UTF8, script, fault_at, nullptr, 0, random);
    text.insert(text.end(), fault.begin(), fault.end());
    const Bytes rest = longText(STR_UTF8, script, 448 - long(text.size()), nullptr, 0, random);
    text.insert(text.end(), rest.begin(), rest.end());
    return text;
}

// UTF-8 goes through whole blocks of 64 bytes at fixed steps, each proven with the bytes of
// the block before it: a fault in each of the first three blocks, at every offset of it,
// right after whatever character ends there (emoji-rich text every other time).
TEST_P(LongTexts, AFaultInEachBlockOfUtf8GivesTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0xB10Cu);
    const std::vector<Bytes> faults = faultsOf(STR_UTF8);
    for (long fault_at = 0; fault_at < 3 * 64; ++fault_at) {
        const Script script = fault_at % 2 == 0 ? kEmoji : Script(fault_at / 2 % kScripts);
        const Bytes& fault = faults[size_t(fault_at) % faults.size()];
        compareEnginesToEveryTarget(utf8WithFaultAfter(script, fault_at, fault, random), STR_UTF8, random);
        if (HasFatalFailure())
            return;
    }
}

// A block of UTF-8 holding characters of one and two bytes only is checked by its masks:
// each fault that leaves a block without bytes from E0 up, and the characters of three and
// four bytes cut short, at every offset of the first three blocks of Latin and Cyrillic text,
// into the targets whose kernels check blocks.
TEST_P(LongTexts, AFaultInEachBlockOfUtf8OfOneAndTwoByteCharactersGivesTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x2B7Eu);
    const std::vector<Bytes> faults = {{0x00}, {0x80}, {0xBF, 0xBF}, {0xC3, 'a'}, {0xC0, 0x80}, {0xC1, 'a'},
                                       {0xE2, 0x82}, {0xF0, 0x9F, 0x98}};
    for (size_t f = 0; f < faults.size(); ++f) {
        for (long fault_at = 0; fault_at < 3 * 64; ++fault_at) {
            const Script script = (fault_at + long(f)) % 2 == 0 ? kLatin : kCyrillic;
            const Bytes text = utf8WithFaultAfter(script, fault_at, faults[f], random);
            for (long to : {STR_UTF16LE, STR_UTF32})
                compareEngines(text, STR_UTF8, to, random);
            if (HasFatalFailure())
                return;
        }
    }
}

// Characters of four bytes in UTF-8 are surrogate pairs in UTF-16: shifting the text by one
// character at a time puts them at every offset of a window, split at its edge too.
TEST_P(LongTexts, PairsAtEveryOffsetOfAWindowGiveTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0xE770u);
    for (long from : kVectorSources) {
        for (long shift = 0; shift <= 64; ++shift) {
            Bytes text;
            for (long i = 0; i < shift; ++i)
                appendCharacter(&text, 'a' + unsigned(i % 26), from, from == STR_UTF16BE);
            const Bytes rest = longText(from == STR_UTF16 ? long(STR_UTF16LE) : from, kEmoji, 256, nullptr, 0, random);
            text.insert(text.end(), rest.begin(), rest.end());
            compareEnginesToEveryTarget(text, from, random);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_P(LongTexts, PlainTextsOfEveryScriptGiveTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0xAB0Cu);
    for (long from : kVectorSources) {
        for (int script = 0; script < kScripts; ++script) {
            for (long size : {63L, 64L, 65L, 127L, 128L, 129L, 1000L}) {
                compareEnginesToEveryTarget(longText(from, Script(script), size, nullptr, 0, random), from, random);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// Counts a kernel keeps over many blocks must not overflow: texts of millions of bytes
// whose every character needs the most bytes of its script in the target are measured as
// the general engine measures them.
TEST_P(LongTexts, MeasuringMillionsOfBytesGivesTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x3B17u);
    const struct {
        long from, to;
    } pairs[] = {{STR_UTF8, STR_UTF16LE}, {STR_UTF16LE, STR_UTF8}, {STR_UTF16BE, STR_UTF8}, {STR_UTF32, STR_UTF8}};
    for (const auto& pair : pairs) {
        const Bytes text = longText(pair.from, kCjk, 5L << 19, nullptr, 0, random);
        const Outcome general = measureBy(private_str_requires_bytes_general, text, pair.from, pair.to);
        const Outcome fast = measureBy(str_encoding_requires_bytes, text, pair.from, pair.to);
        EXPECT_EQ("", differences(general, fast)) << "from " << pair.from << " to " << pair.to;
    }
}

struct VectorPair {
    long from;
    long to;
    bool measured;  // whether measuring has a kernel (fixed-width targets are measured by units)
    bool packed;    // whether AVX2 converts windows of any length (characters up to U+FFFF)
};

// Where the machine has vector kernels, they measure plain text whole, the last window
// (shorter than a whole one) included; AVX-512 converts it whole too.  AVX2 converts text
// without characters beyond U+FFFF whole where it packs windows of any length, else all but
// a last window shorter than a whole one; without kernels, nothing is taken.
TEST_P(LongTexts, KernelsTakePlainTextWhole)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    const VectorPair pairs[] = {
        {STR_UTF8, STR_UTF16LE, true, true},    {STR_UTF8, STR_UTF16BE, true, true},
        {STR_UTF8, STR_UTF32, false, true},     {STR_UTF16LE, STR_UTF8, true, true},
        {STR_UTF16BE, STR_UTF8, true, true},    {STR_UTF16LE, STR_UTF32, false, false},
        {STR_UTF16BE, STR_UTF32, false, false}, {STR_UTF32, STR_UTF8, true, true},
        {STR_UTF32, STR_UTF16LE, true, false},  {STR_UTF32, STR_UTF16BE, true, false},
    };
    const bool has_kernels = GetParam() != STR_VECTOR_SCALAR;
    std::mt19937 random(0x7A4Eu);
    for (const VectorPair& pair : pairs) {
        for (int script = 0; script < kScripts; ++script) {
            const Bytes text = longText(pair.from, Script(script), 1000, nullptr, 0, random);
            const std::string where = describe(text, pair.from, pair.to);
            const long count = long(text.size());
            str_conversion measured = {text.data(), count, pair.from, nullptr, 0, pair.to};
            const long size = private_str_measure_vector(&measured);
            const long general_need = private_str_requires_bytes_general(text.data(), count, pair.from, pair.to);
            if (has_kernels && pair.measured) {
                EXPECT_EQ(0, measured.count) << where;
                EXPECT_EQ(general_need, size + str_encode_map[pair.to].terminator_size) << where;
            } else {
                EXPECT_EQ(count, measured.count) << where;
            }
            std::vector<unsigned char> out(static_cast<size_t>(general_need));
            str_conversion converted = {text.data(), count, pair.from, out.data(), long(out.size()), pair.to};
            private_str_encode_vector(&converted, converted.source);
            if (GetParam() == STR_VECTOR_AVX512) {
                EXPECT_EQ(0, converted.count) << where;
            } else if (GetParam() == STR_VECTOR_SCALAR) {
                EXPECT_EQ(count, converted.count) << where;
            } else if (script != kEmoji) {
                if (pair.packed)
                    EXPECT_EQ(0, converted.count) << where;
                else
                    EXPECT_LT(converted.count, 64) << where;  // a last window shorter than a whole one
            }
        }
    }
}

// ---- UTF-32 in blocks ----------------------------------------------------------------------
// AVX-512 takes UTF-32 in blocks of four windows (64 units) before it goes window by
// window, and writes a block of UTF-8 in one of four ways by its highest code point (below
// U+0080, U+0800, U+10000, or any).

const long kUtf32BlockUnits = 64;

TEST_P(LongTexts, AFaultAtEveryUnitOfTwoBlocksOfUtf32GivesTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0xB10Cu);
    compareFaultsAt(STR_UTF32, 0, 2 * kUtf32BlockUnits + 17, 4, 4 * (3 * kUtf32BlockUnits + 9), random);
}

// Code points at the edges of each length, in texts whose highest one is each of them in
// turn (which picks the way a block is written).
TEST_P(LongTexts, EdgesOfEachLengthInBlocksOfUtf32GiveTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    const unsigned edges[] = {1, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    std::mt19937 random(0xED6Eu);
    for (int highest = 0; highest < int(sizeof edges / sizeof edges[0]); ++highest) {
        for (int text_number = 0; text_number < 2; ++text_number) {
            Bytes text;
            for (long i = 0; i < 3 * kUtf32BlockUnits + 7; ++i)
                appendCharacter(&text, edges[std::uniform_int_distribution<int>(0, highest)(random)], STR_UTF32, false);
            compareEnginesToEveryTarget(text, STR_UTF32, random);
            if (HasFatalFailure())
                return;
        }
    }
}

// Rooms that end at every byte of the blocks' results, in every script.
TEST_P(LongTexts, BlocksOfUtf32ConvertIntoEveryRoomAsTheGeneralEngineDoes)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x2003u);
    for (int script = 0; script < kScripts; ++script) {
        const Bytes text = longText(STR_UTF32, Script(script), 4 * (2 * kUtf32BlockUnits + 5), nullptr, 0, random);
        for (long to : {STR_UTF8, STR_UTF16LE, STR_UTF16BE, STR_UTF16}) {
            const long need = measureBy(private_str_requires_bytes_general, text, STR_UTF32, to).result;
            const long proven = provenBy(text, STR_UTF32, to);
            for (long room = 0; room <= need + 1; ++room) {
                compareConversions(text, STR_UTF32, to, room, proven);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// ---- UTF-16 in blocks ----------------------------------------------------------------------
// AVX-512 takes UTF-16 in blocks of 32 units before it goes window by window; a surrogate
// pair split between two blocks is proven by both, and converted to UTF-8 half by each.

const long kUtf16BlockUnits = 32;

TEST_P(LongTexts, AFaultAtEveryUnitOfTwoBlocksOfUtf16GivesTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x16B1u);
    for (long from : {STR_UTF16LE, STR_UTF16BE, STR_UTF16}) {
        compareFaultsAt(from, 0, 2 * kUtf16BlockUnits + 5, 2, 2 * (3 * kUtf16BlockUnits + 9), random);
        if (HasFatalFailure())
            return;
    }
}

// Rooms that end at every byte of the blocks' results, in every script, with a surrogate
// pair split between the first two blocks.
TEST_P(LongTexts, BlocksOfUtf16ConvertIntoEveryRoomAsTheGeneralEngineDoes)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x16F0u);
    for (long from : {STR_UTF16LE, STR_UTF16BE}) {
        Bytes split_pair;
        appendCharacter(&split_pair, 0x1F600, from, from == STR_UTF16BE);
        for (int script = 0; script < kScripts; ++script) {
            const Bytes text = longText(from, Script(script), 2 * (2 * kUtf16BlockUnits + 5), &split_pair,
                                        2 * (kUtf16BlockUnits - 1), random);
            for (long to : {STR_UTF8, STR_UTF32}) {
                const long need = measureBy(private_str_requires_bytes_general, text, from, to).result;
                const long proven = provenBy(text, from, to);
                for (long room = 0; room <= need + 1; ++room) {
                    compareConversions(text, from, to, room, proven);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

// ---- the records and TStr ------------------------------------------------------------------
// The records measure, then convert into blocks taken unfilled or into the buffer they
// hold: their buffers, and the blocks and texts they hand out, must hold what the general
// engine writes into a block of the measured size (zero-filled where the block is new).

// A record whose buffer holds contents (no buffer when contents is empty).
str* recordHolding(const Bytes& contents)
{
    str* s = str_init();
    if (!contents.empty() && private_str_reallocate(s, long(contents.size())))
        std::copy(contents.begin(), contents.end(), s->data);
    return s;
}

// A record's buffer and the error state; result is the buffer's size, -1 without text.
Outcome outcomeOf(const str* s)
{
    Outcome outcome;
    recordErrorState(&outcome);
    outcome.result = s->data == nullptr ? -1 : s->capacity;
    if (s->data != nullptr)
        outcome.destination.assign(s->data, s->data + s->capacity);
    return outcome;
}

// What the general engine leaves in a record whose buffer held old (empty: no buffer) when
// text is set: converted into that buffer where it is large enough, else into a new
// zero-filled one, or, for bytes read from the buffer itself, into a zero-filled scratch
// block copied to its start.
Outcome generalRecord(const Bytes& text, long from, const Bytes& old, bool from_own_buffer)
{
    const auto source = exactCopy(text);
    const long count = long(text.size());
    resetErrorState();
    Outcome outcome;
    const long need = private_str_requires_bytes_general(source.get(), count, from, STR_UTF8);
    const bool kept = need > 0 && need <= long(old.size());
    if (need > 0) {
        Bytes block = kept && !from_own_buffer ? old : Bytes(size_t(need), 0);
        private_str_encode_general(source.get(), count, from, block.data(), long(block.size()),
                                   STR_UTF8);
        outcome.destination = kept ? old : block;
        std::copy(block.begin(), block.end(), outcome.destination.begin());
    }
    outcome.result = need > 0 ? long(outcome.destination.size()) : -1;
    recordErrorState(&outcome);
    return outcome;
}

// str_from, TStr's constructor, and str_set on a record holding a buffer of other bytes
// (larger or smaller than the result) or reading the bytes from its own buffer.
void compareEntries(const Bytes& text, long from, std::mt19937& random)
{
    const std::string where = describe(text, from, STR_UTF8);
    const auto source = exactCopy(text);
    const long count = long(text.size());
    const Outcome general = generalRecord(text, from, Bytes(), false);
    resetErrorState();
    str* made = str_from(source.get(), count, from);
    EXPECT_EQ("", differences(general, outcomeOf(made))) << "str_from " << where;
    str_uninit(made);
    resetErrorState();
    const TStr constructed(source.get(), count, from);
    EXPECT_EQ("", differences(general, outcomeOf(static_cast<const str*>(constructed.handle()))))
        << "TStr " << where;

    const Bytes other(std::uniform_int_distribution<size_t>(1, 2 * text.size() + 16)(random), 0xC7);
    str* kept = recordHolding(other);
    resetErrorState();
    str_set(kept, source.get(), count, from);
    EXPECT_EQ("", differences(generalRecord(text, from, other, false), outcomeOf(kept)))
        << "str_set over " << other.size() << " bytes " << where;
    str_uninit(kept);

    Bytes own(std::uniform_int_distribution<size_t>(0, 40)(random), 0x3C);
    const long at = long(own.size());
    own.insert(own.end(), text.begin(), text.end());
    own.resize(own.size() + std::uniform_int_distribution<size_t>(1, 2 * text.size() + 8)(random),
               0x3C);
    str* self = recordHolding(own);
    resetErrorState();
    str_set(self, self->data + at, count, from);
    EXPECT_EQ("", differences(generalRecord(text, from, own, true), outcomeOf(self)))
        << "str_set from its own " << own.size() << " bytes " << where;
    str_uninit(self);
}

// What the general engine gives for a record's buffer measured whole, its first converted
// bytes then converted into room bytes holding fill, where the size measured fits; result
// is the size measured.
Outcome generalExit(const Bytes& buffer, long converted, long to, long room, unsigned char fill)
{
    const auto source = exactCopy(buffer);
    Outcome outcome;
    outcome.destination.assign(size_t(room), fill);
    resetErrorState();
    outcome.result =
        private_str_requires_bytes_general(source.get(), long(buffer.size()), STR_UTF8, to);
    if (outcome.result <= room)
        private_str_encode_general(source.get(), converted, STR_UTF8, outcome.destination.data(),
                                   room, to);
    recordErrorState(&outcome);
    return outcome;
}

// A record holding text (as stored: well-formed or not) and a terminator: the block
// str_alloc hands out, what str_get writes into rooms of many sizes, and the text
// TStr::asEncoding gives (its text up to the first zero, with a spare zero byte).
void compareExits(const Bytes& text, std::mt19937& random)
{
    Bytes buffer(text);
    buffer.push_back(0);
    const long capacity = long(buffer.size());
    void* record = recordHolding(buffer);
    const TStr value(record);
    const str* s = static_cast<const str*>(value.handle());
    for (long to : kEncodings) {
        const std::string where = describe(text, STR_UTF8, to);
        const long need =
            measureBy(private_str_requires_bytes_general, buffer, STR_UTF8, to).result;
        for (long room : roomsToTry(need, capacity, random)) {
            Outcome general = generalExit(buffer, capacity, to, room, 0xA5);
            general.result = general.result <= room ? general.result : 0;
            Outcome fast = convertBy([s](const void*, long, long, void* out, long size,
                                         long target) { return str_get(s, out, size, target); },
                                     buffer, STR_UTF8, room, to);
            EXPECT_EQ("", differences(general, fast))
                << "str_get into " << room << " bytes " << where;
        }
        resetErrorState();
        void* block = str_alloc(s, to);
        Outcome allocated;
        recordErrorState(&allocated);
        ASSERT_EQ(need > 0, block != nullptr) << "str_alloc " << where;
        if (block != nullptr) {
            allocated.result = need;
            allocated.destination.assign(static_cast<unsigned char*>(block),
                                         static_cast<unsigned char*>(block) + need);
            memory_free(block);
            EXPECT_EQ("", differences(generalExit(buffer, capacity, to, need, 0), allocated))
                << "str_alloc " << where;
        }
        resetErrorState();
        const auto* cached = static_cast<const unsigned char*>(value.asEncoding(to));
        Outcome handed_out;
        recordErrorState(&handed_out);
        ASSERT_NE(nullptr, cached) << "asEncoding " << where;
        handed_out.result = need;
        handed_out.destination.assign(cached, cached + need + 1);
        EXPECT_EQ("", differences(generalExit(buffer, private_str_utf8_len(buffer.data(), capacity),
                                              to, need + 1, 0),
                                  handed_out))
            << "asEncoding " << where;
    }
}

// Texts of every source, short and several windows long with a fault at any offset of them.
TEST_P(LongTexts, RecordsAndTStrGiveTheGeneralEnginesResult)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    std::mt19937 random(0x5EC0u);
    for (long from : kEncodings) {
        TextMaker maker(0x2EC0u + unsigned(from));
        const std::vector<Bytes> faults = faultsOf(from);
        for (int round = 0; round < 300; ++round) {
            const Bytes text =
                round % 4 != 0
                    ? maker.make(from, false)
                    : longText(from, Script(round / 4 % kScripts), 700,
                               &faults[size_t(round / 4) % faults.size()],
                               std::uniform_int_distribution<long>(0, 640)(random), random);
            compareEntries(text, from, random);
            if (from == STR_UTF8)
                compareExits(text, random);
            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LongTexts, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<int>& info) { return levelName(info.param); });

// The units a vector scan passes hold no zero and end before the first zero unit, at a
// unit boundary within the limit.
TEST_P(LongTexts, ScansForZeroUnitsStopBeforeTheFirst)
{
    const AtLevel at(GetParam());
    SKIP_UNLESS_ENGAGED(at);
    for (long unit_size : {1L, 2L, 4L}) {
        for (long zero_at = 0; zero_at <= 300; zero_at += 7 * unit_size) {
            Bytes text(size_t(300 + unit_size), 'a');
            std::fill(text.begin() + zero_at, text.begin() + zero_at + unit_size, 0);
            for (long limit : {long(text.size()), zero_at, zero_at + 63, 70L}) {
                limit = std::min(limit, long(text.size()));
                const auto source = exactCopy(Bytes(text.begin(), text.begin() + limit));
                const long passed = private_str_nonzero_units_vector(source.get(), limit, unit_size);
                EXPECT_EQ(0, passed % unit_size);
                EXPECT_LE(passed, std::min(limit, zero_at)) << "unit " << unit_size << " zero at " << zero_at;
                if (GetParam() == STR_VECTOR_SCALAR)
                    EXPECT_EQ(0, passed);
                else
                    EXPECT_GT(passed, std::min(limit, zero_at) - 64) << "unit " << unit_size << " zero at " << zero_at;
            }
        }
    }
}

// The environment variable lowers the level and never raises it; names it does not know
// leave the machine's level.
TEST(VectorLevel, TheEnvironmentVariableOnlyLowersTheLevel)
{
    struct Case {
        const char* setting;
        int machine;
        int level;
    };
    const Case cases[] = {
        {nullptr, STR_VECTOR_AVX512, STR_VECTOR_AVX512}, {"avx2", STR_VECTOR_AVX512, STR_VECTOR_AVX2},
        {"scalar", STR_VECTOR_AVX512, STR_VECTOR_SCALAR}, {"avx512", STR_VECTOR_AVX2, STR_VECTOR_AVX2},
        {"avx2", STR_VECTOR_SCALAR, STR_VECTOR_SCALAR},   {"AVX2", STR_VECTOR_AVX512, STR_VECTOR_AVX512},
        {"", STR_VECTOR_AVX2, STR_VECTOR_AVX2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.level, private_str_vector_level_for(c.setting, c.machine))
            << (c.setting ? c.setting : "(unset)") << " on " << levelName(c.machine);
}

// ---- the fast paths are engaged where they should be --------------------------------------

struct Pair {
    long from;
    long to;
};

// The pairs whose well-formed text the fast paths take whole, measuring and converting
// (fixed-width targets are measured by the general engine alone, by the source's units).
const Pair kFastPairs[] = {
    {STR_UTF8, STR_UTF16LE}, {STR_UTF8, STR_UTF16BE}, {STR_UTF8, STR_UTF16}, {STR_UTF8, STR_UTF32},
    {STR_UTF8, STR_ASCII},   {STR_UTF16LE, STR_UTF8}, {STR_UTF16BE, STR_UTF8}, {STR_UTF16, STR_UTF8},
    {STR_UTF32, STR_UTF8},   {STR_ASCII, STR_UTF8},   {STR_UTF16LE, STR_UTF32},
};

bool hasFixedWidth(long encoding)
{
    return encoding == STR_ASCII || encoding == STR_UTF32;
}

TEST(FastPath, TakesWellFormedTextWhole)
{
    TextMaker maker(7);
    for (const Pair& pair : kFastPairs) {
        for (int round = 0; round < 200; ++round) {
            const Bytes text = maker.make(pair.from, true);
            const std::string where = describe(text, pair.from, pair.to);
            const long general_need =
                private_str_requires_bytes_general(text.data(), long(text.size()), pair.from, pair.to);
            str_conversion measured = {text.data(), long(text.size()), pair.from, nullptr, 0, pair.to};
            const long size = private_str_measure_fast(&measured);
            if (hasFixedWidth(pair.to)) {
                // Measured by units: what was taken and the rest add up to the whole.
                EXPECT_EQ(general_need, size + private_str_requires_bytes_general(measured.source, measured.count,
                                                                                   measured.from, pair.to))
                    << where;
            } else {
                EXPECT_EQ(0, measured.count) << where;
                EXPECT_EQ(general_need, size + str_encode_map[pair.to].terminator_size) << where;
            }

            // Room for a byte-order mark of the target too, which measuring leaves out.
            std::vector<unsigned char> out(size_t(general_need) + 2);
            str_conversion converted = {text.data(), long(text.size()), pair.from,
                                        out.data(), long(out.size()), pair.to};
            private_str_encode_fast(&converted, 0);
            EXPECT_EQ(0, converted.count) << where;
        }
    }
}

// Where the fast path hands over to the general engine: right before the first character
// that needs its care, after plain ones (a block of ASCII among them).
struct StopCase {
    const char* what;
    long from;
    Bytes odd;
};

TEST(FastPath, StopsRightBeforeTheFirstCharacterNeedingCare)
{
    const StopCase cases[] = {
        {"zero byte", STR_UTF8, {0x00, 'a'}},
        {"cut-off sequence", STR_UTF8, {0xE2, 0x82}},
        {"stray continuation byte", STR_UTF8, {0x80, 'a'}},
        {"overlong zero", STR_UTF8, {0xC0, 0x80, 'a'}},
        {"encoded surrogate", STR_UTF8, {0xED, 0xA0, 0x80}},
        {"five-byte form", STR_UTF8, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {"beyond Unicode", STR_UTF8, {0xF4, 0x90, 0x80, 0x80}},
        {"zero unit", STR_UTF16LE, {0x00, 0x00, 'a', 0x00}},
        {"lone low surrogate", STR_UTF16LE, {0x00, 0xDC, 'a', 0x00}},
        {"high surrogate before a letter", STR_UTF16LE, {0x00, 0xD8, 'a', 0x00}},
        {"half a unit", STR_UTF16LE, {'a'}},
        {"zero unit", STR_UTF32, {0, 0, 0, 0}},
        {"beyond Unicode", STR_UTF32, {0x00, 0x00, 0x11, 0x00}},
    };
    for (const StopCase& c : cases) {
        Bytes text;
        for (const char32_t* p = U"Plain text, déjà vu"; *p != 0; ++p)
            appendCharacter(&text, *p, c.from, false);
        const long plain = long(text.size());
        text.insert(text.end(), c.odd.begin(), c.odd.end());
        for (long to : {STR_UTF16LE, STR_UTF8}) {
            if (to == c.from)
                continue;
            std::vector<unsigned char> out(256);
            str_conversion run = {text.data(), long(text.size()), c.from, out.data(), 256, to};
            private_str_encode_fast(&run, 0);
            EXPECT_EQ(plain, run.source - text.data()) << c.what << " to " << to;
        }
    }
}

TEST(FastPath, StopsBeforeACharacterThatDoesNotFit)
{
    const Bytes text = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE2, 0x82, 0xAC, 'j'};
    for (long room = 0; room <= 24; ++room) {
        std::vector<unsigned char> out(size_t(room) + 1);
        str_conversion run = {text.data(), long(text.size()), STR_UTF8, out.data(), room, STR_UTF16LE};
        private_str_encode_fast(&run, 0);
        // Two bytes for each of the nine letters, then the euro sign and "j".
        const long characters = std::min(room / 2, 11L);
        const long taken = characters <= 9 ? characters : characters == 10 ? 12 : 13;
        EXPECT_EQ(taken, run.source - text.data()) << "room " << room;
        EXPECT_EQ(room - 2 * characters, run.room) << "room " << room;
    }
}

}  // namespace
