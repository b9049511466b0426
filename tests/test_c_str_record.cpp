// Tests of the str record: states, lifecycle, entry and exit conversions, error state.
#include "allocation_faults.h"
#include "counted_memory.h"
#include "c_memory.h"
#include "c_str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns a record for the length of a test.
struct Record {
    // Takes over the record and releases it on scope exit. A null record is allowed, since
    // str_uninit accepts null. Copying is disabled because two owners would release the same
    // record twice.
    explicit Record(str* record) : s(record) {}
    ~Record() { str_uninit(s); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    str* s;
};

// Gives "" both for no text and for an empty text, so tests that care about the difference use
// stateOf. The buffer must hold a terminator, because the string is built up to the first zero
// byte.
std::string textOf(const str* s)
{
    return s == nullptr || s->data == nullptr ? std::string() : std::string(s->data);
}

// The bytes of a counted block of the given size.
std::vector<unsigned char> bytesOf(const void* block, size_t size)
{
    // Unlike textOf, this looks past the terminator, which is how the tests see padding and
    // leftovers. The block must have at least size readable bytes.
    const auto* p = static_cast<const unsigned char*>(block);
    return std::vector<unsigned char>(p, p + size);
}

// A record without a buffer and a record holding "" are different states, with capacity 0 and at
// least 1.
enum class State { NoText, Empty, Text };

State stateOf(const str* s)
{
    // The order matters: str_empty also answers 1 for a record without text, so asking it first
    // would report NoText as Empty.
    if (str_null(s))
        return State::NoText;
    return str_empty(s) ? State::Empty : State::Text;
}

}  // namespace

TEST(StrRecord, FreshRecordHasNoText)
{
    Record r(str_init());
    ASSERT_NE(r.s, nullptr);
    EXPECT_EQ(r.s->data, nullptr);
    EXPECT_EQ(r.s->capacity, 0);
    EXPECT_EQ(str_null(r.s), 1);
    EXPECT_EQ(str_empty(r.s), 1);
    EXPECT_EQ(str_len(r.s), 0);
    EXPECT_EQ(str_utf8_char_count(r.s), 0);
}

TEST(StrRecord, NullRecordReadsAsNoText)
{
    EXPECT_EQ(str_null(nullptr), 1);
    EXPECT_EQ(str_empty(nullptr), 1);
    EXPECT_EQ(str_len(nullptr), 0);
    EXPECT_EQ(str_utf8_char_count(nullptr), 0);
    EXPECT_EQ(str_clear(nullptr), 1);
    // A null record gives null here, whereas duplicating a real record without text gives an empty
    // text.
    EXPECT_EQ(str_dup(nullptr), nullptr);
    EXPECT_EQ(str_buffer(nullptr, 4), nullptr);
    EXPECT_EQ(str_alloc(nullptr, STR_UTF8), nullptr);
    str_uninit(nullptr);
}

TEST(StrRecord, StatesAreKeptApart)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers. The record is
        // built when the row is run, and the loop then owns it.
        str* (*make)();
        State state;
        long capacity;
    };
    // A null pointer means no text, while zero bytes mean an empty text whose one-byte buffer
    // holds the terminator. Duplicating no text adds one byte to capacity 0 and so yields Empty.
    // The bytes 00 DC read little-endian are U+DC00, a low surrogate without its partner, so
    // nothing is stored.
    const Case cases[] = {
        {"init", [] { return str_init(); }, State::NoText, 0},
        {"from null utf8", [] { return str_from_utf8(nullptr); }, State::NoText, 0},
        {"from null cstr", [] { return str_from_cstr(nullptr); }, State::NoText, 0},
        {"zero bytes", [] { return str_from("", 0, STR_UTF8); }, State::Empty, 1},
        {"empty utf8", [] { return str_from_utf8(""); }, State::Empty, 1},
        {"dup of no text", [] { Record none(str_init()); return str_dup(none.s); }, State::Empty, 1},
        {"text", [] { return str_from_utf8("ab"); }, State::Text, 3},
        {"undecodable", [] { return str_from("\x00\xDC", 2, STR_UTF16LE); }, State::NoText, 0},
    };
    for (const Case& c : cases) {
        Record r(c.make());
        ASSERT_NE(r.s, nullptr) << c.name;
        EXPECT_EQ(stateOf(r.s), c.state) << c.name;
        EXPECT_EQ(r.s->capacity, c.capacity) << c.name;
    }
}

TEST(StrRecord, LengthsCountBytesAndCharacters)
{
    struct Case {
        const char* text;
        long bytes;
        long characters;
    };
    // A character is counted at its lead byte together with the bytes belonging to it: é takes two
    // of the six bytes in the third row, so five characters remain.
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"h\xC3\xA9llo", 6, 5},
        {"\xF0\x9F\x98\x80!", 5, 2},
        {"\x80\x80", 2, 2},          // stray continuation bytes count one each
        {"a\xE2\x82", 3, 2},         // a lead cut off by the terminator counts what remains
    };
    for (const Case& c : cases) {
        Record r(str_from_utf8(c.text));
        EXPECT_EQ(str_len(r.s), c.bytes) << c.text;
        EXPECT_EQ(str_utf8_char_count(r.s), c.characters) << c.text;
    }
}

TEST(StrRecord, ClearReleasesTheBuffer)
{
    Record r(str_from_utf8("hello"));
    const long bytes = memory_allocated();
    EXPECT_EQ(str_clear(r.s), 1);
    // "hello" and its terminator take 6 bytes, and the counter adds MMWORDSIZE for the block
    // itself. The record stays allocated, so nothing else may go.
    EXPECT_EQ(memory_allocated(), bytes - (6 + MMWORDSIZE));
    EXPECT_EQ(r.s->data, nullptr);
    EXPECT_EQ(r.s->capacity, 0);
}

TEST(StrRecord, UninitReleasesRecordAndBuffer)
{
    // Both counts are taken before the record exists, so the buffer and the record itself must be
    // gone to reach them again.
    const long blocks = memory_allocated_count();
    const long bytes = memory_allocated();
    str_uninit(str_from_utf8("hello"));
    EXPECT_EQ(memory_allocated_count(), blocks);
    EXPECT_EQ(memory_allocated(), bytes);
}

TEST(StrRecord, SetReusesTheBufferAndDropsTheOldTail)
{
    Record r(str_from_utf8("hello world"));
    ASSERT_EQ(r.s->capacity, 12);
    // The capacity stays 12 although "abc" needs 4: storing a shorter text does not shrink the
    // buffer.
    EXPECT_EQ(str_utf8_set(r.s, "abc"), 1);
    EXPECT_EQ(textOf(r.s), "abc");
    EXPECT_EQ(r.s->capacity, 12);
    EXPECT_EQ(str_set(r.s, "x\0yz", 4, STR_UTF8), 1);  // a zero byte ends the text
    EXPECT_EQ(textOf(r.s), "x");
    EXPECT_EQ(str_len(r.s), 1);
}

TEST(StrRecord, SetWithUnknownEncodingChangesNothing)
{
    Record r(str_from_utf8("keep"));
    const char* buffer = r.s->data;
    // The call returns 1 here as well, so its result does not tell that the text was left alone.
    // Comparing the buffer's address also rules out that an equal text was stored anew.
    for (long encoding : {6L, -1L, 100L}) {
        EXPECT_EQ(str_set(r.s, "new", 3, encoding), 1) << encoding;
        EXPECT_EQ(r.s->data, buffer) << encoding;
        EXPECT_EQ(textOf(r.s), "keep") << encoding;
    }
    // The accepted encodings end at 5, so 6 and -1 are the nearest values outside the range.
    EXPECT_EQ(str_is_encoding_implemented(5), 1);
    EXPECT_EQ(str_is_encoding_implemented(6), 0);
    EXPECT_EQ(str_is_encoding_implemented(-1), 0);
}

TEST(StrRecord, SetMayReadFromItsOwnBuffer)
{
    Record r(str_from_utf8("abcdef"));
    // Source and target overlap: "cdef" moves two bytes forward within the same buffer, so a copy
    // that assumes separate blocks could garble it.
    EXPECT_EQ(str_utf8_set(r.s, r.s->data + 2), 1);
    EXPECT_EQ(textOf(r.s), "cdef");
    Record grows(str_from_utf8("ab"));
    // The units "ab" read little-endian are U+6261, three bytes in UTF-8: the buffer grows
    // while the old one is still being read.
    EXPECT_EQ(str_set(grows.s, grows.s->data, 2, STR_UTF16LE), 1);
    EXPECT_EQ(textOf(grows.s), "\xE6\x89\xA1");
    EXPECT_EQ(grows.s->capacity, 4);
}

// A buffer large enough for the result is kept, and a result longer than its source still
// reads every unit before it is overwritten: "abcd" is U+6261 U+6463.  The scalar level
// converts one character at a time, where an overlap shows (a vector window reads its
// units before it writes); the level is chosen at this process's first conversion.
TEST(StrRecord, SetFromItsOwnKeptBufferReadsEveryUnitFirst)
{
    ::setenv("VESKUTIL_VECTOR_LEVEL", "scalar", 1);
    Record roomy(str_init());
    // Room for 32 characters is far more than the six bytes of the result, so nothing has to be
    // reallocated. The copy below takes 5 bytes to bring the terminator along.
    char* buffer = str_buffer(roomy.s, 32);
    std::memcpy(buffer, "abcd", 5);
    // The first unit, "ab", becomes three bytes. Written straight to the front of the buffer, they
    // would replace the 'c' at index 2 before the second unit, "cd", had been read.
    EXPECT_EQ(str_set(roomy.s, buffer, 4, STR_UTF16LE), 1);
    EXPECT_EQ(textOf(roomy.s), "\xE6\x89\xA1\xE6\x91\xA3");
    EXPECT_EQ(roomy.s->data, buffer);
}

// The record is filled with "old" again before the second and third call, so NoText must come from
// the call under test and not from the one before.
TEST(StrRecord, NullTextsAndNegativeCountsStoreNoText)
{
    Record r(str_from_utf8("old"));
    EXPECT_EQ(str_utf8_set(r.s, nullptr), 1);
    EXPECT_EQ(stateOf(r.s), State::NoText);
    str_utf8_set(r.s, "old");
    EXPECT_EQ(str_ascii_set(r.s, nullptr, -1), 1);
    EXPECT_EQ(stateOf(r.s), State::NoText);
    str_utf8_set(r.s, "old");
    EXPECT_EQ(str_set(r.s, "abc", -5, STR_UTF8), 1);
    EXPECT_EQ(stateOf(r.s), State::NoText);
}

TEST(StrRecord, AsciiInputTurnsHighBytesIntoQuestionMarks)
{
    // The literal is split because a hex escape takes in as many hex digits as follow, and "B"
    // would become part of it.
    Record r(str_from_cstr("A\xE9" "B"));
    EXPECT_EQ(textOf(r.s), "A?B");
    Record counted(str_init());
    EXPECT_EQ(str_ascii_set(counted.s, "xyz\xFF", 2), 1);
    EXPECT_EQ(textOf(counted.s), "xy");
    // A count of -1 makes str_ascii_set read up to the terminator. In str_set a negative count
    // stores no text instead, so the two must not be treated alike.
    EXPECT_EQ(str_ascii_set(counted.s, "xyz\xFF", -1), 1);
    EXPECT_EQ(textOf(counted.s), "xyz?");
}

TEST(StrRecord, DupIsOneByteLarger)
{
    Record r(str_from_utf8("abc"));
    Record copy(str_dup(r.s));
    EXPECT_EQ(textOf(copy.s), "abc");
    // "abc" has capacity 4 and its copy 5. A copy of the copy would get 6, so capacity is no
    // measure of the text's length.
    EXPECT_EQ(copy.s->capacity, r.s->capacity + 1);
    EXPECT_NE(copy.s->data, r.s->data);
}

TEST(StrRecord, CpyCopiesTheWholeBuffer)
{
    Record src(str_from_utf8("abc"));
    Record dst(str_from_utf8("a much longer text"));
    const long capacity = dst.s->capacity;
    // The source comes first, the reverse of strcpy. The result is the length of the copied text,
    // and a large enough target keeps its buffer.
    EXPECT_EQ(str_cpy(src.s, dst.s), 3);
    EXPECT_EQ(textOf(dst.s), "abc");
    EXPECT_EQ(dst.s->capacity, capacity);

    // "x" has room for 2 bytes and the source needs 4, so the target gets a new buffer, one byte
    // larger than the source's as with str_dup.
    Record small(str_from_utf8("x"));
    EXPECT_EQ(str_cpy(src.s, small.s), 3);
    EXPECT_EQ(small.s->capacity, src.s->capacity + 1);
    EXPECT_EQ(textOf(small.s), "abc");

    // Copying a record onto itself must not release or clear the buffer it is about to read.
    EXPECT_EQ(str_cpy(src.s, src.s), 3);
    EXPECT_EQ(textOf(src.s), "abc");

    // A source without text, or a null one, clears the target and returns 0. A failed allocation
    // returns 0 too but leaves the target as it was, so the result alone does not tell the two
    // apart.
    Record none(str_init());
    EXPECT_EQ(str_cpy(none.s, dst.s), 0);
    EXPECT_EQ(stateOf(dst.s), State::NoText);
    str_utf8_set(small.s, "x");
    EXPECT_EQ(str_cpy(nullptr, small.s), 0);
    EXPECT_EQ(stateOf(small.s), State::NoText);
    EXPECT_EQ(str_cpy(src.s, nullptr), 0);
}

TEST(StrRecord, BufferGrowsToOneMoreThanAskedAndKeepsTheText)
{
    Record r(str_from_utf8("ab"));
    // The argument counts text bytes and the terminator comes on top, hence 11. Pointers taken
    // before such a growth may be stale afterwards.
    char* p = str_buffer(r.s, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r.s->capacity, 11);
    EXPECT_EQ(textOf(r.s), "ab");
    EXPECT_EQ(str_buffer(r.s, 5), p);  // large enough already
    EXPECT_EQ(r.s->capacity, 11);

    Record none(str_init());
    // Asking for 0 bytes leaves a record without text as it is, with a null pointer. Asking for 3
    // gives it a buffer that already holds a terminator, which turns NoText into Empty.
    EXPECT_EQ(str_buffer(none.s, 0), nullptr);
    ASSERT_NE(str_buffer(none.s, 3), nullptr);
    EXPECT_EQ(stateOf(none.s), State::Empty);
    EXPECT_EQ(none.s->capacity, 4);
}

TEST(StrRecord, LengthStaysInsideABufferWithoutTerminator)
{
    Record r(str_init());
    char* p = str_buffer(r.s, 3);
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', size_t(r.s->capacity));  // the caller overwrote the terminator
    // With no zero byte left, counting has to stop at the capacity of 4, which is one more than
    // the 3 bytes asked for.
    EXPECT_EQ(str_len(r.s), 4);
    EXPECT_EQ(str_utf8_char_count(r.s), 4);
}

TEST(StrRecord, ReallocateKeepsAPrefixAndTerminatesWhenShrinking)
{
    Record r(str_from_utf8("abcdef"));
    // The size here is the exact capacity, terminator included, unlike in str_buffer. Four bytes
    // therefore keep "abc" and a zero in place of the 'd'.
    EXPECT_EQ(private_str_reallocate(r.s, 4), 1);
    EXPECT_EQ(r.s->capacity, 4);
    EXPECT_EQ(textOf(r.s), "abc");
    EXPECT_EQ(private_str_reallocate(r.s, 8), 1);
    EXPECT_EQ(r.s->capacity, 8);
    // Growth fills the added bytes with zeros, so no stray memory content follows the kept text.
    EXPECT_EQ(bytesOf(r.s->data, 8), (std::vector<unsigned char>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    // A size of 0 releases the buffer and counts as success; a null record counts as failure.
    EXPECT_EQ(private_str_reallocate(r.s, 0), 1);
    EXPECT_EQ(stateOf(r.s), State::NoText);
    EXPECT_EQ(private_str_reallocate(nullptr, 4), 0);
}

TEST(StrRecord, FailedReallocationLeavesTheRecord)
{
    Record r(str_from_utf8("abc"));
    char* p = r.s->data;
    EXPECT_EQ(private_str_reallocate(r.s, (1L << 62)), 0);
    EXPECT_EQ(r.s->data, p);
    EXPECT_EQ(r.s->capacity, 4);
    // The pointer is not null although the room was not gained, so a caller that needs the room
    // has to look at the capacity as well.
    EXPECT_EQ(str_buffer(r.s, (1L << 62)), p);  // a failed growth is ignored
}

TEST(StrExit, GetNeedsTheMeasuredSize)
{
    Record r(str_from_utf8("abc"));  // capacity 4: UTF-8 output is measured as 5 bytes
    unsigned char out[8];
    std::memset(out, 0xAA, sizeof out);
    // Four bytes would hold "abc" and its terminator, yet the call refuses because the measured
    // size is 5. The 0xAA filling shows that nothing is written in that case.
    EXPECT_EQ(str_get(r.s, out, 4, STR_UTF8), 0);
    EXPECT_EQ(bytesOf(out, 8), std::vector<unsigned char>(8, 0xAA));
    EXPECT_EQ(str_get(r.s, out, 5, STR_UTF8), 5);
    EXPECT_EQ(bytesOf(out, 5), (std::vector<unsigned char>{'a', 'b', 'c', 0, 0}));
    EXPECT_EQ(str_get(r.s, out, 8, 6), 0);
    EXPECT_EQ(str_get(r.s, out, 8, -2), 0);
}

TEST(StrExit, GetWritesEveryEncoding)
{
    struct Case {
        long encoding;
        // Both the room offered and the number returned. It is the measured size, not the bytes
        // written: the ASCII row writes three bytes, returns 4 and leaves the last 0xAA in place.
        int need;
        std::vector<unsigned char> out;
    };
    // Plain STR_UTF16 starts with the byte order mark FF FE and writes little-endian units. The LE
    // and BE forms leave the mark out but are measured at 8 bytes as well, so two bytes stay
    // untouched.
    const Case cases[] = {
        {STR_ASCII, 4, {'A', '?', 0, 0xAA}},  // one unit per UTF-8 byte
        {STR_UTF8, 5, {'A', 0xC3, 0xA9, 0, 0}},
        {STR_UTF16, 8, {0xFF, 0xFE, 'A', 0, 0xE9, 0, 0, 0}},
        {STR_UTF16BE, 8, {0, 'A', 0, 0xE9, 0, 0, 0xAA, 0xAA}},
        {STR_UTF16LE, 8, {'A', 0, 0xE9, 0, 0, 0, 0xAA, 0xAA}},
        {STR_UTF32, 16, {'A', 0, 0, 0, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}},
    };
    Record r(str_from_utf8("A\xC3\xA9"));
    for (const Case& c : cases) {
        std::vector<unsigned char> out(size_t(c.need), 0xAA);
        EXPECT_EQ(str_get(r.s, out.data(), c.need, c.encoding), c.need) << c.encoding;
        EXPECT_EQ(out, c.out) << c.encoding;
    }
}

TEST(StrExit, CstrReportsTheRequiredSize)
{
    // ASCII output is measured as one byte per UTF-8 byte plus the terminator (4), and
    // the room must exceed that by one.
    Record r(str_from_utf8("h\xC3\xA9"));
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Read as the room in the buffer and, when that is too small, overwritten with the room
    // needed. The next call passes the corrected 5 and succeeds.
    long size = 4;
    EXPECT_EQ(str_cstr(r.s, buf, &size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(buf, 8), std::string(8, 'x'));
    EXPECT_EQ(str_cstr(r.s, buf, &size), 4);
    EXPECT_STREQ(buf, "h?");

    EXPECT_STREQ(str_cstrn(r.s, buf, sizeof buf), "h?");
    EXPECT_STREQ(str_utf8_cstrn(r.s, buf, 6), "h\xC3\xA9");  // needs capacity + 2
    std::memset(buf, 'x', sizeof buf);
    // The buffer is returned on failure as well, so the untouched first byte is what shows that
    // nothing was written.
    EXPECT_EQ(str_utf8_cstrn(r.s, buf, 5), buf);
    EXPECT_EQ(buf[0], 'x');
}

TEST(StrExit, CstrOfNoTextIsAnEmptyText)
{
    Record none(str_init());
    // The casts give both entries the same type, which the braced list needs. A record without
    // text and a null record must behave alike.
    for (const str* s : {static_cast<const str*>(none.s), static_cast<const str*>(nullptr)}) {
        char buf[4] = {'x', 'x', 'x', 'x'};
        long size = sizeof buf;
        // A return of 0 also stands for too little room. Here the size stays 4 and the buffer gets
        // a terminator, while a refused call raises the size and writes nothing.
        EXPECT_EQ(str_cstr(s, buf, &size), 0);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(size, 4);
        buf[0] = 'x';
        EXPECT_EQ(str_cstrn(s, buf, 0), buf);  // no room: nothing written
        EXPECT_EQ(buf[0], 'x');
        // Without a size the room is unknown, so not even the terminator is written.
        EXPECT_EQ(str_cstr(s, buf, nullptr), 0);
        EXPECT_EQ(buf[0], 'x');
    }
}

TEST(StrExit, AllocHandsOutExactlySizedBlocks)
{
    struct Case {
        const char* name;
        const char* text;  // null: a record without text
        void* (*alloc)(const str*);
        std::vector<unsigned char> block;
    };
    // The blocks have the measured size, often more than the text needs: "A" in UTF-16LE needs 4
    // bytes with its terminator and gets 6, the rest zeros. A record without text gives one zero
    // unit in these rows, and an empty text gets no byte order mark in UTF-16.
    const Case cases[] = {
        {"ascii", "A\xC3\xA9", [](const str* s) -> void* { return str_cstr_alloc(s); }, {'A', '?', 0, 0}},
        {"utf8", "abc", [](const str* s) -> void* { return str_utf8_alloc(s); }, {'a', 'b', 'c', 0, 0}},
        {"utf16", "A", [](const str* s) -> void* { return str_utf16_alloc(s); }, {0xFF, 0xFE, 'A', 0, 0, 0}},
        {"utf16le", "A", [](const str* s) -> void* { return str_utf16le_alloc(s); }, {'A', 0, 0, 0, 0, 0}},
        {"utf16be", "A", [](const str* s) -> void* { return str_utf16be_alloc(s); }, {0, 'A', 0, 0, 0, 0}},
        {"utf32", "A", [](const str* s) -> void* { return str_alloc(s, STR_UTF32); }, {'A', 0, 0, 0, 0, 0, 0, 0}},
        {"utf16 of no text", nullptr, [](const str* s) -> void* { return str_utf16_alloc(s); }, {0, 0}},
        {"utf8 of no text", nullptr, [](const str* s) -> void* { return str_utf8_alloc(s); }, {0}},
        {"utf16 of an empty text", "", [](const str* s) -> void* { return str_utf16_alloc(s); }, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A null text creates a record without text, which the "of no text" rows rely on.
        Record r(str_from_utf8(c.text));
        const long bytes = memory_allocated();
        void* block = c.alloc(r.s);
        ASSERT_NE(block, nullptr) << c.name;
        // The exact size is read from the memory counter, which adds MMWORDSIZE per block. The
        // byte count must be taken after the record is made, or the record's own blocks would be
        // included.
        EXPECT_EQ(memory_allocated() - bytes, long(c.block.size()) + MMWORDSIZE) << c.name;
        EXPECT_EQ(bytesOf(block, c.block.size()), c.block) << c.name;
        // The caller owns the block and gives it back with memory_free; the record does not keep
        // track of it.
        memory_free(block);
    }
    Record r(str_from_utf8("abc"));
    EXPECT_EQ(str_alloc(r.s, 6), nullptr);
    EXPECT_EQ(str_cstr_alloc(nullptr), nullptr);
}

namespace {

// The bytes written, then zeros up to size bytes.
std::vector<unsigned char> zeroPadded(std::vector<unsigned char> written, long size)
{
    // The size must not be below the number of bytes given, because resize would then cut them off
    // instead of adding zeros.
    written.resize(size_t(size), 0);
    return written;
}

}  // namespace

// A conversion into a new block of the measured size that stops short of it (at an encoded
// surrogate, which UTF-16 cannot hold, or at a zero unit, after which the characters
// measure no more) leaves zeros behind what it wrote, up to the block's end.
TEST(StrExit, ConversionsThatStopShortLeaveZerosBehind)
{
    // ED A0 80 spells the surrogate U+D800 in UTF-8 form. The literal is split so that "BC" is not
    // taken as more hex digits of the escape.
    Record surrogate(str_from_utf8("A\xED\xA0\x80" "BC"));
    // Measured over the capacity, terminator included, because that is what the exit conversion
    // measures; the counter check below confirms that the sizes agree.
    const long exit_size =
        str_encoding_requires_bytes(surrogate.s->data, surrogate.s->capacity, STR_UTF8, STR_UTF16LE);
    veskutil_test::soilBlocksOf(static_cast<unsigned long>(exit_size));
    const long bytes = memory_allocated();
    unsigned short* units = str_utf16le_alloc(surrogate.s);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(memory_allocated() - bytes, exit_size + MMWORDSIZE);
    // Just the unit for 'A' is written. "BC" behind the surrogate must not appear, and the block
    // keeps its full measured size.
    EXPECT_EQ(bytesOf(units, size_t(exit_size)), zeroPadded({'A', 0}, exit_size));
    memory_free(units);

    const unsigned char zero_inside[] = {'A', 0, 0, 0, 'B', 0};
    const long entry_size =
        str_encoding_requires_bytes(zero_inside, sizeof zero_inside, STR_UTF16LE, STR_UTF8);
    veskutil_test::soilBlocksOf(static_cast<unsigned long>(entry_size));
    Record entered(str_from(zero_inside, sizeof zero_inside, STR_UTF16LE));
    // Must hold before the next line, which reads entry_size bytes from the buffer.
    ASSERT_EQ(entered.s->capacity, entry_size);
    EXPECT_EQ(bytesOf(entered.s->data, size_t(entry_size)), zeroPadded({'A'}, entry_size));

    // From the record's own buffer, through a block beside it that is copied back whole.
    Record own(str_from_utf8("AxB"));
    // Turns the text into 'A', a zero byte and 'B'. The conversion ends at the zero, so the 'B'
    // that was in the buffer must be replaced by a zero too.
    own.s->data[1] = 0;
    veskutil_test::soilBlocksOf(3);
    EXPECT_EQ(str_set(own.s, own.s->data, 3, STR_ASCII), 1);
    ASSERT_EQ(own.s->capacity, 4);
    EXPECT_EQ(bytesOf(own.s->data, 4), zeroPadded({'A'}, 4));
}

TEST(StrExit, EntryRejectsUndecodableTextWithTheCause)
{
    Record r(str_from_utf8("kept before"));
    const unsigned char lone[] = {'A', 0, 0x00, 0xDC};
    // The result is 1 although the text was refused. Callers learn of it from the missing text and
    // the error state, and the previous text is lost.
    EXPECT_EQ(str_set(r.s, lone, sizeof lone, STR_UTF16LE), 1);
    EXPECT_EQ(stateOf(r.s), State::NoText);
    EXPECT_EQ(str_error_code(), STR_ERR_BAD_TEXT);
    EXPECT_STREQ(str_error_text(), "unpaired low surrogate");
}

TEST(StrExit, MarkAloneIsAnEmptyText)
{
    // FE FF marks big-endian order. It is taken off before decoding, and zero characters behind it
    // are a valid empty text, not a failure.
    const unsigned char mark[] = {0xFE, 0xFF};
    Record r(str_from(mark, sizeof mark, STR_UTF16));
    EXPECT_EQ(stateOf(r.s), State::Empty);
}

TEST(StrExit, StaleBytesAfterTheTerminatorNeverLeave)
{
    // The text ends with a lead byte whose sequence would reach over the terminator into
    // what is left of the older, longer text.
    Record r(str_from_utf8("hello world"));
    str_utf8_set(r.s, "ab\xE2");
    char* ascii = str_cstr_alloc(r.s);
    ASSERT_NE(ascii, nullptr);
    EXPECT_STREQ(ascii, "ab?");
    memory_free(ascii);
    unsigned short* units = str_utf16le_alloc(r.s);
    ASSERT_NE(units, nullptr);
    // The length is in bytes: three units of two bytes, one of them for the cut-off lead.
    EXPECT_EQ(str_utf16le_len(units), 6);
    memory_free(units);
}

namespace {

bool allocationFaultsWork()
{
    // Probes with a harmless create and release whether injected failures can reach the library's
    // allocations. If they cannot, the tests below would prove nothing, so they stop at once with
    // an explanation.
    return veskutil_test::allocationsReachTheFaultHook([] { str_uninit(str_init()); });
}

}  // namespace

TEST(StrOutOfMemory, EntryConversionsLeaveSoundRecords)
{
    ASSERT_TRUE(allocationFaultsWork()) << veskutil_test::kNoFaultInjection;
    // 'a' followed by the surrogate pair D83D DE00, which is U+1F600 and takes four bytes in
    // UTF-8. A pair makes half-converted results visible.
    const unsigned char units[] = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE};
    const int failures = veskutil_test::forEachAllocationFailure([&](const veskutil_test::AllocationFault& fault) {
        const long blocks = memory_allocated_count();
        str* s = str_from(units, sizeof units, STR_UTF16LE);
        // Either the whole text or, when its buffer could not be had, no text at all.
        if (s != nullptr) {
            // A complete text is accepted even when a fault fired, because losing the measuring
            // scratch does not stop the conversion. A missing text is accepted when a fault
            // explains it.
            const bool complete = textOf(s) == "a\xF0\x9F\x98\x80";
            EXPECT_TRUE(complete || (s->data == nullptr && s->capacity == 0));
            EXPECT_TRUE(complete || fault.fired());
        }
        str_uninit(s);
        EXPECT_EQ(memory_allocated_count(), blocks);
    });
    // The count pins the number of allocations in this path, so a change that adds or saves one
    // has to change it too.
    EXPECT_EQ(failures, 3);  // the record, the measuring scratch, the buffer
}

TEST(StrOutOfMemory, GrowingAStoredTextLeavesNoText)
{
    ASSERT_TRUE(allocationFaultsWork()) << veskutil_test::kNoFaultInjection;
    // Created before the fault is armed, so that its own allocations do not use the fault up.
    Record r(str_from_utf8("ab"));
    veskutil_test::AllocationFault fault(1);
    // "ab" has capacity 3 and the new text needs 14, so a new buffer is required. When that fails
    // the old text is gone as well, yet the call returns 1; str_buffer, by contrast, keeps the
    // text when it cannot grow.
    EXPECT_EQ(str_utf8_set(r.s, "a longer text"), 1);
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(stateOf(r.s), State::NoText);
    EXPECT_EQ(r.s->capacity, 0);
}

TEST(StrOutOfMemory, ExitConversionsAndCopiesReportFailure)
{
    ASSERT_TRUE(allocationFaultsWork()) << veskutil_test::kNoFaultInjection;
    Record r(str_from_utf8("abc"));
    {
        // The inner scope ends this fault before the next one is armed.
        veskutil_test::AllocationFault fault(1);
        EXPECT_EQ(str_utf8_alloc(r.s), nullptr);  // a same-encoding copy needs no scratch
        EXPECT_TRUE(fault.fired());
    }
    {
        Record small(str_from_utf8("x"));
        char* before = small.s->data;
        veskutil_test::AllocationFault fault(1);
        // Unlike a failed str_utf8_set, a failed copy leaves the target's text and buffer in
        // place, so the new block must be obtained before the old one is given up.
        EXPECT_EQ(str_cpy(r.s, small.s), 0);
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(small.s->data, before);
        EXPECT_EQ(textOf(small.s), "x");
    }
    veskutil_test::AllocationFault fault(1);
    EXPECT_EQ(str_init(), nullptr);
    EXPECT_TRUE(fault.fired());
}

TEST(StrOutOfMemory, MeasuringWithoutScratchGoesOn)
{
    ASSERT_TRUE(allocationFaultsWork()) << veskutil_test::kNoFaultInjection;
    const char text[] = "A";
    veskutil_test::AllocationFault fault(1);
    // The 2 bytes are 'A' and its terminator, which become two units of two bytes plus the mark,
    // or 6. The size is right in spite of the failure, so the error state is where the caller can
    // learn of it.
    EXPECT_EQ(str_encoding_requires_bytes(text, 2, STR_UTF8, STR_UTF16), 6);
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(str_error_code(), STR_ERR_NO_MEMORY);
    EXPECT_STREQ(str_error_text(), "could not allocate a buffer to test character width");
}
