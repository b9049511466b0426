// Randomized conversions: thousands of arbitrary inputs (malformed UTF-8, lone and
// reversed surrogates, byte-order marks, odd lengths, embedded zeros) through every pair
// of encodings, by the engine with the measured size as room and by the record functions.
// Every buffer is allocated with its exact size, so the sanitizer build catches any read
// or write outside it; the checks below catch texts left without their terminator.
#include "c_memory.h"
#include "c_str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

const long kEncodings[] = {STR_ASCII, STR_UTF8, STR_UTF16, STR_UTF16BE, STR_UTF16LE, STR_UTF32};

// Pieces that make conversions interesting; inputs are random runs of them and of
// random bytes.
const Bytes kPieces[] = {
    {'a'}, {0}, {0, 0}, {0, 0, 0, 0},
    {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80},   // valid UTF-8
    {0xC3}, {0xE2, 0x82}, {0xF0, 0x9F}, {0x80}, {0xBF},             // cut and stray UTF-8
    {0xF8, 0x88, 0x80, 0x80, 0x80}, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {0xFF},
    {0xED, 0xA0, 0x80}, {0xED, 0xB0, 0x80},                         // encoded surrogates
    {0xFE, 0xFF}, {0xFF, 0xFE},                                     // byte-order marks
    {0x00, 0xD8}, {0xD8, 0x00}, {0x00, 0xDC}, {0xDC, 0x00},         // lone surrogate units
    {0x3D, 0xD8, 0x00, 0xDE}, {0xD8, 0x3D, 0xDE, 0x00},             // pairs
    {0x00, 0xDE, 0x3D, 0xD8}, {0xDE, 0x00, 0xD8, 0x3D},             // reversed pairs
    {0x00, 0x00, 0x11, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF},             // UTF-32 beyond Unicode
};

Bytes randomInput(std::mt19937& random)
{
    std::uniform_int_distribution<int> pieces(0, 12);
    std::uniform_int_distribution<int> choice(0, int(sizeof kPieces / sizeof kPieces[0]));
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes in;
    for (int n = pieces(random); n > 0; --n) {
        const int c = choice(random);
        if (c == int(sizeof kPieces / sizeof kPieces[0]))
            in.push_back(static_cast<unsigned char>(byte(random)));
        else
            in.insert(in.end(), kPieces[c].begin(), kPieces[c].end());
    }
    return in;
}

long unitSize(long encoding)
{
    switch (encoding) {
    case STR_UTF32:
        return 4;
    case STR_UTF16:
    case STR_UTF16BE:
    case STR_UTF16LE:
        return 2;
    default:
        return 1;
    }
}

// True when the size bytes at p hold a zero unit of the encoding at a unit boundary.
bool terminatedWithin(const void* p, long size, long encoding)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    const long unit = unitSize(encoding);
    for (long offset = 0; offset + unit <= size; offset += unit) {
        bool zero = true;
        for (long i = 0; i < unit; ++i)
            zero = zero && bytes[offset + i] == 0;
        if (zero)
            return true;
    }
    return false;
}

// A record's buffer: none with capacity 0, or a zero byte within capacity.
::testing::AssertionResult recordIsSound(const str* s)
{
    if (s->data == nullptr) {
        if (s->capacity == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no buffer but capacity " << s->capacity;
    }
    if (s->capacity >= 1 && std::memchr(s->data, 0, size_t(s->capacity)) != nullptr)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "text not terminated within capacity " << s->capacity;
}

std::string describe(const Bytes& in, long from, long to)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text = "from " + std::to_string(from) + " to " + std::to_string(to) + ":";
    for (unsigned char b : in) {
        text += ' ';
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

// The engine alone, input and output in buffers of their exact sizes.  With the measured
// size as room only output with a byte-order mark may run out of room (its mark is not
// measured when no zero character is met), and a conversion reported complete is
// terminated: after the bytes copied when the encodings are the same, else at a unit
// boundary.
void checkEngine(const Bytes& in, long from, long to)
{
    std::unique_ptr<unsigned char[]> source(new unsigned char[in.size()]);
    if (!in.empty())
        std::memcpy(source.get(), in.data(), in.size());
    const long count = long(in.size());
    const long need = str_encoding_requires_bytes(source.get(), count, from, to);
    ASSERT_GE(need, 0) << describe(in, from, to);
    if (need == 0)
        return;
    std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(need)]);
    private_str_set_error(0, "none", 0, "none");
    const int complete = str_encode(source.get(), count, from, out.get(), need, to);
    if (to != STR_UTF16) {
        EXPECT_STRNE(str_error_text(), "to buffer overflow") << describe(in, from, to);
    }
    if (complete && from == to) {
        EXPECT_TRUE(terminatedWithin(out.get() + count, need - count, to)) << describe(in, from, to);
    } else if (complete) {
        EXPECT_TRUE(terminatedWithin(out.get(), need, to)) << describe(in, from, to);
    }
}

// Every exit conversion of a record into an exactly sized buffer is terminated.
void checkExits(const str* s, const Bytes& in, long from)
{
    for (long to : kEncodings) {
        const long need = str_encoding_requires_bytes(s->data, s->capacity, STR_UTF8, to);
        ASSERT_GT(need, 0) << describe(in, from, to);
        std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(need)]);
        EXPECT_EQ(str_get(s, out.get(), need, to), need) << describe(in, from, to);
        EXPECT_TRUE(terminatedWithin(out.get(), need, to)) << describe(in, from, to);

        void* block = str_alloc(s, to);
        ASSERT_NE(block, nullptr) << describe(in, from, to);
        EXPECT_TRUE(terminatedWithin(block, need, to)) << describe(in, from, to);
        memory_free(block);
    }
    const long ascii = str_encoding_requires_bytes(s->data, s->capacity, STR_UTF8, STR_ASCII);
    long size = ascii + 1;
    std::unique_ptr<char[]> buf(new char[size_t(size)]);
    if (str_null(s)) {
        EXPECT_EQ(str_cstr(s, buf.get(), &size), 0);
    } else {
        EXPECT_EQ(str_cstr(s, buf.get(), &size), ascii) << describe(in, from, STR_ASCII);
        EXPECT_NE(std::memchr(buf.get(), 0, size_t(size)), nullptr) << describe(in, from, STR_ASCII);
    }
}

// Entry into a fresh record and into one reused from earlier inputs (whose buffer holds
// stale bytes after its terminator), then every exit conversion of both.
void checkRecords(str* reused, const Bytes& in, long from)
{
    std::unique_ptr<unsigned char[]> source(new unsigned char[in.size()]);
    if (!in.empty())
        std::memcpy(source.get(), in.data(), in.size());
    str* fresh = str_from(source.get(), long(in.size()), from);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(recordIsSound(fresh)) << describe(in, from, STR_UTF8);
    if (from == STR_UTF8) {
        const size_t text = std::find(in.begin(), in.end(), 0) - in.begin();
        EXPECT_EQ(std::string(fresh->data), std::string(in.begin(), in.begin() + long(text)));
    }
    checkExits(fresh, in, from);
    str* copy = str_dup(fresh);
    EXPECT_TRUE(recordIsSound(copy)) << describe(in, from, STR_UTF8);
    str_uninit(copy);
    str_uninit(fresh);

    EXPECT_EQ(str_set(reused, source.get(), long(in.size()), from), 1);
    EXPECT_TRUE(recordIsSound(reused)) << describe(in, from, STR_UTF8);
    checkExits(reused, in, from);
}

}  // namespace

TEST(StrFuzz, EveryPairOfEncodingsStaysInsideItsBuffers)
{
    const long blocks = memory_allocated_count();
    std::mt19937 random(20261222);
    str* reused = str_from_utf8("a longer text that leaves stale bytes behind it");
    ASSERT_NE(reused, nullptr);
    for (int i = 0; i < 4000 && !::testing::Test::HasFailure(); ++i) {
        const Bytes in = randomInput(random);
        for (long from : kEncodings) {
            for (long to : kEncodings)
                checkEngine(in, from, to);
            checkRecords(reused, in, from);
        }
    }
    str_uninit(reused);
    EXPECT_EQ(memory_allocated_count(), blocks);
}
