// Tests of the str record: states, lifecycle, entry and exit conversions, error state.
#include "c_memory.h"
#include "c_str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns a record for the length of a test.
struct Record {
    explicit Record(str* record) : s(record) {}
    ~Record() { str_uninit(s); }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    str* s;
};

std::string textOf(const str* s)
{
    return s == nullptr || s->data == nullptr ? std::string() : std::string(s->data);
}

// The bytes of a counted block of the given size.
std::vector<unsigned char> bytesOf(const void* block, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(block);
    return std::vector<unsigned char>(p, p + size);
}

enum class State { NoText, Empty, Text };

State stateOf(const str* s)
{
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
    EXPECT_EQ(str_dup(nullptr), nullptr);
    EXPECT_EQ(str_buffer(nullptr, 4), nullptr);
    EXPECT_EQ(str_alloc(nullptr, STR_UTF8), nullptr);
    str_uninit(nullptr);
}

TEST(StrRecord, StatesAreKeptApart)
{
    struct Case {
        const char* name;
        str* (*make)();
        State state;
        long capacity;
    };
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
    EXPECT_EQ(memory_allocated(), bytes - (6 + MMWORDSIZE));
    EXPECT_EQ(r.s->data, nullptr);
    EXPECT_EQ(r.s->capacity, 0);
}

TEST(StrRecord, UninitReleasesRecordAndBuffer)
{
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
    for (long encoding : {6L, -1L, 100L}) {
        EXPECT_EQ(str_set(r.s, "new", 3, encoding), 1) << encoding;
        EXPECT_EQ(r.s->data, buffer) << encoding;
        EXPECT_EQ(textOf(r.s), "keep") << encoding;
    }
    EXPECT_EQ(str_is_encoding_implemented(5), 1);
    EXPECT_EQ(str_is_encoding_implemented(6), 0);
    EXPECT_EQ(str_is_encoding_implemented(-1), 0);
}

TEST(StrRecord, SetMayReadFromItsOwnBuffer)
{
    Record r(str_from_utf8("abcdef"));
    EXPECT_EQ(str_utf8_set(r.s, r.s->data + 2), 1);
    EXPECT_EQ(textOf(r.s), "cdef");
    Record grows(str_from_utf8("ab"));
    // The units "ab" read little-endian are U+6261, three bytes in UTF-8: the buffer grows
    // while the old one is still being read.
    EXPECT_EQ(str_set(grows.s, grows.s->data, 2, STR_UTF16LE), 1);
    EXPECT_EQ(textOf(grows.s), "\xE6\x89\xA1");
    EXPECT_EQ(grows.s->capacity, 4);
}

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
    Record r(str_from_cstr("A\xE9" "B"));
    EXPECT_EQ(textOf(r.s), "A?B");
    Record counted(str_init());
    EXPECT_EQ(str_ascii_set(counted.s, "xyz\xFF", 2), 1);
    EXPECT_EQ(textOf(counted.s), "xy");
    EXPECT_EQ(str_ascii_set(counted.s, "xyz\xFF", -1), 1);
    EXPECT_EQ(textOf(counted.s), "xyz?");
}

TEST(StrRecord, DupIsOneByteLarger)
{
    Record r(str_from_utf8("abc"));
    Record copy(str_dup(r.s));
    EXPECT_EQ(textOf(copy.s), "abc");
    EXPECT_EQ(copy.s->capacity, r.s->capacity + 1);
    EXPECT_NE(copy.s->data, r.s->data);
}

TEST(StrRecord, CpyCopiesTheWholeBuffer)
{
    Record src(str_from_utf8("abc"));
    Record dst(str_from_utf8("a much longer text"));
    const long capacity = dst.s->capacity;
    EXPECT_EQ(str_cpy(src.s, dst.s), 3);
    EXPECT_EQ(textOf(dst.s), "abc");
    EXPECT_EQ(dst.s->capacity, capacity);

    Record small(str_from_utf8("x"));
    EXPECT_EQ(str_cpy(src.s, small.s), 3);
    EXPECT_EQ(small.s->capacity, src.s->capacity + 1);
    EXPECT_EQ(textOf(small.s), "abc");

    EXPECT_EQ(str_cpy(src.s, src.s), 3);
    EXPECT_EQ(textOf(src.s), "abc");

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
    char* p = str_buffer(r.s, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(r.s->capacity, 11);
    EXPECT_EQ(textOf(r.s), "ab");
    EXPECT_EQ(str_buffer(r.s, 5), p);  // large enough already
    EXPECT_EQ(r.s->capacity, 11);

    Record none(str_init());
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
    EXPECT_EQ(str_len(r.s), 4);
    EXPECT_EQ(str_utf8_char_count(r.s), 4);
}

TEST(StrRecord, ReallocateKeepsAPrefixAndTerminatesWhenShrinking)
{
    Record r(str_from_utf8("abcdef"));
    EXPECT_EQ(private_str_reallocate(r.s, 4), 1);
    EXPECT_EQ(r.s->capacity, 4);
    EXPECT_EQ(textOf(r.s), "abc");
    EXPECT_EQ(private_str_reallocate(r.s, 8), 1);
    EXPECT_EQ(r.s->capacity, 8);
    EXPECT_EQ(bytesOf(r.s->data, 8), (std::vector<unsigned char>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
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
    EXPECT_EQ(str_buffer(r.s, (1L << 62)), p);  // a failed growth is ignored
}
