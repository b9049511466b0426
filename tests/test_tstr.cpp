// Tests of TStr: the four states, ownership, the encoding cache, the operators and the
// forwards to the flat text functions.  Every test ends with the counted memory where it
// started: all its values are destroyed inside the test body.
#include "tstr.h"

#include "c_memory.h"
#include "c_str.h"
#include "growth.h"
#include "str_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using veskutil_test::bytesOf;

namespace {

// NoRecord means a null handle, NoText a record whose data is null, Empty a text whose first byte
// is zero, and Text the rest. The first three all count as empty, but only the first two as null.
enum class State { NoRecord, NoText, Empty, Text };

const char* nameOf(State state)
{
    switch (state) {
    case State::NoRecord: return "no record";
    case State::NoText: return "no text";
    case State::Empty: return "empty text";
    case State::Text: return "text";
    }
    return "?";
}

// Read from the record itself, not through the members under test.
State stateOf(const TStr& value)
{
    // The order of the checks matters: data can be read only when there is a record, and its first
    // byte only when there is data.
    const str* s = static_cast<const str*>(value.handle());
    if (!s)
        return State::NoRecord;
    if (!s->data)
        return State::NoText;
    return s->data[0] ? State::Text : State::Empty;
}

// Takes an explicit length, so zero bytes inside UTF-16 and UTF-32 forms are compared too and do
// not end the text early.
std::string bytesAt(const void* p, size_t n)
{
    return std::string(static_cast<const char*>(p), n);
}

// Exposes the cache field, which is the class's own protected state.
class Inspected : public TStr {
public:
    using TStr::TStr;
    using TStr::operator=;
    // Gives the raw pointer without converting anything, so asking cannot fill the cache. A null
    // pointer means that no converted form is held.
    const void* cache() const { return mEncodingCache; }
};

using TStrTest = veskutil_test::CountedMemoryBalance;

// Every member that changes the value in place, applied with small arguments.
struct Change {
    const char* name;
    std::function<void(TStr&)> apply;
};

const std::vector<Change>& inPlaceChanges()
{
    // Built once and shared by several tests, so an entry must not keep state between calls. The
    // lengths given to the UTF-16 and UTF-32 setters are bytes: 2 for one 16-bit unit and 4 for
    // one 32-bit unit. 0x7800 is 'x' with its bytes swapped, which makes it big-endian in memory
    // on a little-endian machine. A new member that changes the value in place belongs in this
    // list, or the tests of the null value and of the cache will miss it.
    static const std::vector<Change> changes = {
        {"setUtf8", [](TStr& v) { char t[] = "x"; v.setUtf8(t); }},
        {"setUtf16", [](TStr& v) { unsigned short u[] = {'x'}; v.setUtf16(u, 2); }},
        {"setUtf16BE", [](TStr& v) { unsigned short u[] = {0x7800}; v.setUtf16BE(u, 2); }},
        {"setUtf16LE", [](TStr& v) { unsigned short u[] = {'x'}; v.setUtf16LE(u, 2); }},
        {"setUtf32", [](TStr& v) { unsigned int u[] = {'x'}; v.setUtf32(u, 4); }},
        {"setAscii", [](TStr& v) { v.setAscii("x"); }},
        {"push", [](TStr& v) { v.push("x", "/"); }},
        {"unshift", [](TStr& v) { v.unshift("x", "/"); }},
        {"pop", [](TStr& v) { v.pop(","); }},
        {"shift", [](TStr& v) { v.shift(","); }},
        {"popString", [](TStr& v) { v.popString(","); }},
        {"shiftString", [](TStr& v) { v.shiftString(","); }},
        {"cat", [](TStr& v) { v.cat("x"); }},
        {"+= TStr", [](TStr& v) { v += TStr("x"); }},
        {"+= const char*", [](TStr& v) { v += "x"; }},
        {"+= char", [](TStr& v) { v += 'x'; }},
        {"+= code", [](TStr& v) { v += 0x78ul; }},
        {"replace", [](TStr& v) { v.replace("a", "x"); }},
        {"replaceAll", [](TStr& v) { v.replaceAll(",", ";"); }},
        {"truncate", [](TStr& v) { v.truncate(1); }},
        {"clear", [](TStr& v) { v.clear(); }},
    };
    return changes;
}

}  // namespace

// Readable values in failure messages.
void PrintTo(const TStr& value, std::ostream* os)
{
    *os << nameOf(stateOf(value));
    // Only real text is printed; the other three states have no bytes to show and are told apart
    // by name.
    if (stateOf(value) == State::Text)
        *os << " \"" << bytesOf(value) << '"';
}

// ---- states ---------------------------------------------------------------------------

TEST_F(TStrTest, ConstructorsGiveTheFourStates)
{
    struct Case {
        const char* name;
        // A factory and not a stored value, since a copy on the way would spoil the case: copying
        // TStr() gives an empty text instead of no text.
        std::function<TStr()> make;
        State state;
    };
    // A null pointer gives a record without text in every text constructor; only adopting a null
    // record or copying TStr::null gives no record. A zero character, a zero code and a length of
    // 0 all give an empty text, even where bytes such as "abc" were passed.
    const Case cases[] = {
        {"copy of TStr::null", [] { return TStr(TStr::null); }, State::NoRecord},
        {"adopted null record", [] { return TStr(static_cast<void*>(nullptr)); }, State::NoRecord},
        {"TStr()", [] { return TStr(); }, State::NoText},
        {"null UTF-8", [] { return TStr(static_cast<const char*>(nullptr)); }, State::NoText},
        {"null UTF-16", [] { return TStr(static_cast<const unsigned short*>(nullptr)); },
         State::NoText},
        {"null UTF-32", [] { return TStr(static_cast<const unsigned int*>(nullptr)); },
         State::NoText},
        {"null UCS-2", [] { return TStr::fromUcs2(nullptr); }, State::NoText},
        {"copy of TStr()", [] { TStr none; return TStr(none); }, State::Empty},
        {"empty byte text", [] { return TStr(""); }, State::Empty},
        {"char 0", [] { return TStr('\0'); }, State::Empty},
        {"code 0", [] { return TStr(0ul); }, State::Empty},
        {"zero bytes", [] { return TStr("abc", 0, STR_UTF8); }, State::Empty},
        {"text", [] { return TStr("a"); }, State::Text},
    };
    for (const Case& c : cases) {
        const TStr v = c.make();
        EXPECT_EQ(stateOf(v), c.state) << c.name;
        EXPECT_EQ(v.handle() == nullptr, c.state == State::NoRecord) << c.name;
        // isNull() covers the two states without text, isEmpty() adds the empty text, and the
        // conversion to bool is the opposite of isEmpty(). Code that must treat "" and a missing
        // text differently has to use isNull().
        EXPECT_EQ(v.isNull(), c.state == State::NoRecord || c.state == State::NoText) << c.name;
        EXPECT_EQ(v.isEmpty(), c.state != State::Text) << c.name;
        EXPECT_EQ(static_cast<bool>(v), c.state == State::Text) << c.name;
    }
}

TEST_F(TStrTest, NoTextAndEmptyTextDifferAndNoTextSortsFirst)
{
    const TStr none;
    const TStr empty("");
    // The order is no text, then the empty text, then the rest, so a missing value and an empty
    // one are separate keys in a sorted container.
    EXPECT_FALSE(none == empty);
    EXPECT_TRUE(none != empty);
    EXPECT_TRUE(none < empty);
    EXPECT_TRUE(empty > none);
    // Copying is not neutral here: the copy of a value without text compares unequal to its
    // source.
    const TStr copy(none);
    EXPECT_TRUE(copy != none) << "a copy of TStr() is an empty text";
    EXPECT_TRUE(copy == empty);
}

TEST_F(TStrTest, NoRecordReadsLikeNoText)
{
    const TStr& n = TStr::null;
    const TStr none;
    EXPECT_EQ(n.length(), 0);
    EXPECT_EQ(n.utf8CharCount(), 0);
    EXPECT_EQ(n.at(0), 0);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n.hash(), 0u);
    EXPECT_EQ(hash(n), 0u);
    EXPECT_EQ(n.find("", 0), -1);
    EXPECT_EQ(n.find(TStr("a")), -1);
    EXPECT_TRUE(n == none);
    EXPECT_TRUE(n == static_cast<const char*>(nullptr));
    EXPECT_TRUE(n < "");
    EXPECT_TRUE(n < TStr(""));
    // Starts as true, so the false checked below must have been written by toInt().
    bool ok = true;
    EXPECT_EQ(n.toInt(&ok), 0);
    EXPECT_FALSE(ok);
    // The two buffers start with different letters, so equal first bytes can only come from both
    // calls writing, not from both leaving their buffer alone.
    char fromNull[4] = {'x', 'x', 'x', 'x'};
    char fromNone[4] = {'y', 'y', 'y', 'y'};
    EXPECT_EQ(n.utf8(fromNull, 4), none.utf8(fromNone, 4));
    EXPECT_EQ(fromNull[0], fromNone[0]);
    EXPECT_EQ(n.cstr_alloc(), nullptr);
    // Relies on the encoding numbers being consecutive from STR_ASCII to STR_UTF32. Without a
    // record each of them gives a null pointer, whereas a record without text hands out an empty
    // converted text.
    for (long encoding = STR_ASCII; encoding <= STR_UTF32; ++encoding)
        EXPECT_EQ(n.asEncoding(encoding), nullptr) << "encoding " << encoding;
    EXPECT_EQ(static_cast<const char*>(n), nullptr);
    // Having no record carries over to copies and derived values, unlike having no text, which a
    // copy turns into an empty text.
    EXPECT_EQ(stateOf(TStr(n)), State::NoRecord);
    EXPECT_EQ(stateOf(n.mid(0)), State::NoRecord);
    EXPECT_EQ(stateOf(n.upper()), State::NoRecord);
    EXPECT_EQ(stateOf(n.expand()), State::NoRecord);
}

// ---- changes to a value without record --------------------------------------------------

TEST_F(TStrTest, NullStaysWithoutRecordWhateverIsDone)
{
    for (const Change& change : inPlaceChanges()) {
        // TStr::null is one shared, changeable object that others copy and compare with. If any
        // change gave it a record, every later use of it in the process would see that text.
        change.apply(TStr::null);
        EXPECT_EQ(TStr::null.handle(), nullptr) << change.name;
    }
    // Even assignment is ignored by the shared value; an ordinary value would take the text.
    TStr::null = TStr("x");
    EXPECT_EQ(TStr::null.handle(), nullptr) << "assignment";
    // The shared value hands out no buffer, so a caller must check the pointer before writing
    // through it.
    EXPECT_EQ(TStr::null.buffer(8), nullptr);
    EXPECT_EQ(TStr::null.handle(), nullptr) << "buffer";
    EXPECT_EQ(stateOf(TStr::null.pop(",")), State::NoRecord);
    EXPECT_EQ(TStr::null.cat("x"), 0);
    EXPECT_FALSE(TStr::null.truncate(0));
}

TEST_F(TStrTest, ValueWithoutRecordChangesLikeRecordWithoutText)
{
    for (const Change& change : inPlaceChanges()) {
        // The copy of TStr::null is an ordinary value: unlike its source it gets a record as soon
        // as a change needs one. Both values then have to end in the same state with the same
        // bytes, whichever change is applied.
        TStr withoutRecord(TStr::null);
        TStr withoutText;
        change.apply(withoutRecord);
        change.apply(withoutText);
        EXPECT_EQ(stateOf(withoutRecord), stateOf(withoutText)) << change.name;
        EXPECT_EQ(bytesOf(withoutRecord), bytesOf(withoutText)) << change.name;
    }
    TStr sum(TStr::null);
    sum += "ab";
    EXPECT_EQ(bytesOf(sum), "ab");
    EXPECT_EQ(bytesOf(TStr::null + "cd"), "cd");
    TStr raw(TStr::null);
    // strcpy below writes 4 bytes, so a buffer requested for 3 has to leave room for the
    // terminator as well.
    char* buffer = raw.buffer(3);
    ASSERT_NE(buffer, nullptr);
    std::strcpy(buffer, "xyz");
    EXPECT_EQ(bytesOf(raw), "xyz");
}

// ---- construction, copies, assignment, adoption --------------------------------------

TEST_F(TStrTest, ConstructorsFromEachEncoding)
{
    const unsigned short markLE[] = {0xFEFF, 'A', 'B', 0};
    // Built from bytes, because unit values written as numbers would take the machine's own byte
    // order. Copying them with memcpy also gives the array the alignment its type needs.
    const unsigned char markBEBytes[] = {0xFE, 0xFF, 0x00, 'A', 0x00, 'B', 0, 0};
    unsigned short markBE[4];
    std::memcpy(markBE, markBEBytes, sizeof markBE);
    const unsigned short noMark[] = {'A', 'B', 0};
    const unsigned int utf32[] = {0x1F600, 'A', 0};
    const unsigned short ucs2[] = {0xFEFF, 'A', 0};
    struct Case {
        const char* name;
        std::function<TStr()> make;
        std::string bytes;
    };
    // A single char above 0x7F has no meaning by itself and becomes "?", while a byte text is
    // taken over unchecked, even the lone "\xE9". The code 0x100000041 must give "?" too: cut to
    // 32 bits it would be 0x41 and wrongly come out as "A". A UTF-16 mark selects the byte order
    // and disappears; fromUcs2() keeps it as a character, the bytes EF BB BF.
    const Case cases[] = {
        {"char", [] { return TStr('A'); }, "A"},
        {"char above 0x7F", [] { return TStr(static_cast<char>(0xE9)); }, "?"},
        {"code point", [] { return TStr(0x1F600ul); }, "\xF0\x9F\x98\x80"},
        {"code beyond 32 bits", [] { return TStr(0x100000041ul); }, "?"},
        {"UTF-8 bytes as they are", [] { return TStr("a\xE9"); }, "a\xE9"},
        {"char* UTF-8", [] { char t[] = "\xC3\xA9"; return TStr(t); }, "\xC3\xA9"},
        {"bytes in ASCII", [] { return TStr("A\xE9", 2, STR_ASCII); }, "A?"},
        {"UTF-16 little-endian mark", [&] { return TStr(markLE); }, "AB"},
        {"UTF-16 big-endian mark", [&] { return TStr(markBE); }, "AB"},
        {"UTF-16 without mark", [&] { return TStr(noMark); }, "AB"},
        {"UTF-16 counted units", [&] { return TStr(noMark, 1); }, "A"},
        {"UTF-32", [&] { return TStr(utf32); }, "\xF0\x9F\x98\x80" "A"},
        {"UTF-32 counted units", [&] { return TStr(utf32, 1); }, "\xF0\x9F\x98\x80"},
        {"UCS-2 keeps the mark", [&] { return TStr::fromUcs2(ucs2); }, "\xEF\xBB\xBF" "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(c.make()), c.bytes) << c.name;
    // One character, but four bytes: utf8CharCount() and length() agree only for ASCII text.
    EXPECT_EQ(TStr(0x1F600ul).utf8CharCount(), 1);
    EXPECT_EQ(TStr(0x1F600ul).length(), 4);
}

TEST_F(TStrTest, CopiesOwnTheirRecord)
{
    const TStr original("abc");
    const TStr copy(original);
    // Separate records, so changing or destroying one value cannot reach the other.
    EXPECT_NE(copy.handle(), original.handle());
    EXPECT_EQ(bytesOf(copy), "abc");
    TStr assigned("longer text");
    assigned = original;
    EXPECT_NE(assigned.handle(), original.handle());
    EXPECT_EQ(bytesOf(assigned), "abc");
    // Assigning a value without record takes the record away, rather than leaving one with an
    // empty text.
    assigned = TStr::null;
    EXPECT_EQ(stateOf(assigned), State::NoRecord);
}

TEST_F(TStrTest, SelfAssignmentKeepsTheValue)
{
    Inspected v("abc");
    const void* record = v.handle();
    const char* text = v.toUtf8();
    const TStr& same = v;
    // If assignment released the old record before reading the source, the source would be gone
    // here, since both are the same object.
    v = same;
    EXPECT_EQ(v.handle(), record);
    EXPECT_EQ(bytesOf(v), "abc");
    // The same pointer as before, so a text handed out earlier stays valid across self-assignment.
    EXPECT_EQ(v.toUtf8(), text) << "the cache survives self-assignment";
}

TEST_F(TStrTest, AssignmentReleasesTheCache)
{
    Inspected v("abc");
    // Fills the cache first; otherwise the null pointer checked below would prove nothing.
    v.toUtf16();
    v = TStr("xy");
    EXPECT_EQ(v.cache(), nullptr);
    EXPECT_EQ(bytesOf(v), "xy");
}

TEST_F(TStrTest, AdoptsARecordAndReleasesItOnDestruction)
{
    void* record = str_from_utf8("adopted");
    {
        const TStr v(record);
        // The same pointer: the record is taken over, so nobody else may release it.
        EXPECT_EQ(v.handle(), record);
        EXPECT_EQ(bytesOf(v), "adopted");
    }
    // The fixture checks that the record and its buffer were released with the value.
}

// ---- the encoding cache ---------------------------------------------------------------

TEST_F(TStrTest, SameEncodingReturnsTheSamePointerUntilTheValueChanges)
{
    TStr v("\xC3\xA9");
    const char* first = v.toUtf8();
    EXPECT_EQ(v.toUtf8(), first);
    EXPECT_STREQ(first, "\xC3\xA9");
    // The change may release the block that first points to. From here on first must not be read,
    // so only the new text is compared and not the pointers.
    v.cat("x");
    EXPECT_STREQ(v.toUtf8(), "\xC3\xA9x") << "a change converts again";
}

TEST_F(TStrTest, CacheBlockHoldsEncodingNumberThenText)
{
    Inspected v("A");
    // Taken after the value was built, so the difference below is the cache block alone.
    const long before = memory_allocated();
    const void* text = v.toUtf16();
    // "A" and its terminator measure 2 + 2 + 2 = 6 bytes of UTF-16 with mark.
    EXPECT_EQ(memory_allocated() - before, 6 + 9 + MMWORDSIZE);
    ASSERT_NE(v.cache(), nullptr);
    // The first 8 bytes hold the encoding number as a long and the text follows directly. The
    // pointer handed out thus lies inside the block and must not be released by the caller.
    EXPECT_EQ(text, static_cast<const char*>(v.cache()) + 8);
    long encoding = -1;
    std::memcpy(&encoding, v.cache(), sizeof encoding);
    EXPECT_EQ(encoding, STR_UTF16);
    // The mark FF FE, then 'A' as 41 00, then a two-byte terminator.
    EXPECT_EQ(bytesAt(text, 6), bytesAt("\xFF\xFE\x41\x00\x00\x00", 6));
}

// UTF-16 cannot hold the encoded surrogate, so the conversion stops after "A"; the rest of
// the block, as measured with one spare byte, holds zeros.
TEST_F(TStrTest, CacheBlockOfAConversionThatStopsShortHoldsZerosBehindIt)
{
    // The bytes ED A0 80 would decode to a surrogate. The literal is split before "BC" because B
    // and C are hexadecimal digits and would otherwise be read as part of the escape.
    const TStr v("A\xED\xA0\x80" "BC");
    const str* s = static_cast<const str*>(v.handle());
    // Measured over the record's capacity and not only the text's length, with the spare byte
    // added, to arrive at the size of the text part of the block.
    const long room = str_encoding_requires_bytes(s->data, s->capacity, STR_UTF8, STR_UTF16LE) + 1;
    // The 8 extra bytes are the encoding number in front of the text. Soiling blocks of exactly
    // this size means that zeros found behind the text were written by the conversion and not left
    // over.
    veskutil_test::soilBlocksOf(static_cast<unsigned long>(room + 8));
    // The length 2 takes in the literal's own terminator, which gives 41 00, the little-endian
    // form of 'A'. The resize then fills the rest of the room with the expected zeros.
    std::string expected("A", 2);
    expected.resize(size_t(room), '\0');
    EXPECT_EQ(bytesAt(v.toUtf16LE(), size_t(room)), expected);
}

TEST_F(TStrTest, EachEncodingHandsOutItsForm)
{
    const TStr a("A\xC3\xA9");
    EXPECT_STREQ(static_cast<const char*>(a), "A?");
    // latin1() gives the ASCII form: the accented letter becomes "?" although Latin-1 has a code
    // for it.
    EXPECT_STREQ(a.latin1(), "A?");
    EXPECT_STREQ(a.toUtf8(), "A\xC3\xA9");
    // The forms with a fixed byte order carry no mark, unlike toUtf16(); neither does UTF-32.
    EXPECT_EQ(bytesAt(a.toUtf16BE(), 6), bytesAt("\x00\x41\x00\xE9\x00\x00", 6));
    EXPECT_EQ(bytesAt(a.toUtf16LE(), 6), bytesAt("\x41\x00\xE9\x00\x00\x00", 6));
    EXPECT_EQ(bytesAt(a.asEncoding(STR_UTF32), 12),
              bytesAt("\x41\0\0\0\xE9\0\0\0\0\0\0\0", 12));
    const TStr none;
    EXPECT_STREQ(none.toUtf8(), "") << "a record without text hands out an empty text";
    // The first unit is already the terminator, so a record without text gets no mark either.
    EXPECT_EQ(none.toUtf16()[0], 0);
}

TEST_F(TStrTest, AnotherEncodingReleasesThePreviousBlock)
{
    const TStr v("abc");
    const long before = memory_allocated();
    v.toUtf8();
    // A value holds at most one converted form. Changing to UTF-16 and back must therefore end at
    // this amount, and a pointer from toUtf8() is no longer valid once another encoding has been
    // asked for.
    const long oneUtf8Block = memory_allocated() - before;
    v.toUtf16();
    v.toUtf8();
    EXPECT_EQ(memory_allocated() - before, oneUtf8Block);
    v.clearCachedEncoding();
    EXPECT_EQ(memory_allocated(), before);
}

TEST_F(TStrTest, UnimplementedEncodingGivesNullAndReleasesTheCache)
{
    Inspected v("abc");
    // Gives the failing calls something to release. Even a request that returns null drops the
    // block held before, so earlier pointers are lost with it.
    v.toUtf8();
    EXPECT_EQ(v.asEncoding(6), nullptr);
    EXPECT_EQ(v.asEncoding(-1), nullptr);
    EXPECT_EQ(v.cache(), nullptr);
}

TEST_F(TStrTest, EveryInPlaceChangeReleasesTheCache)
{
    for (const Change& change : inPlaceChanges()) {
        // "a,b" contains everything the changes look for, the "a" and the comma, so each of them
        // really alters the text.
        Inspected v("a,b");
        v.toUtf16();
        // Without a filled cache the null pointer below would pass for any change.
        ASSERT_NE(v.cache(), nullptr);
        change.apply(v);
        EXPECT_EQ(v.cache(), nullptr) << change.name;
    }
}

TEST_F(TStrTest, BufferAndHandleLeaveTheCacheAlone)
{
    Inspected v("abc");
    const char* cached = v.toUtf8();
    // Writing through buffer() or the record goes past the value, which cannot notice it. The text
    // is now "xyc", yet toUtf8() keeps handing out "abc" until clearCachedEncoding() is called;
    // code that writes this way has to make that call itself.
    char* raw = v.buffer(3);
    ASSERT_NE(raw, nullptr);
    raw[0] = 'x';
    static_cast<str*>(v.handle())->data[1] = 'y';
    EXPECT_EQ(bytesOf(v), "xyc");
    EXPECT_EQ(v.toUtf8(), cached);
    EXPECT_STREQ(v.toUtf8(), "abc") << "the older text until the cache is released";
    v.clearCachedEncoding();
    EXPECT_STREQ(v.toUtf8(), "xyc");
}

// The cache block is measured over the whole buffer and filled from the text alone: a text
// ending inside a character still comes out terminated inside the block.
TEST_F(TStrTest, TextEndingInsideACharacterComesOutTerminated)
{
    // F0 announces a character of four bytes, but the text ends right after it. The result has to
    // equal that of "ab" alone.
    const TStr cut("ab\xF0");
    const TStr whole("ab");
    struct Form {
        long encoding;
        size_t bytes;  // of "ab" and the terminator
    };
    // The sizes follow from two characters and a terminator: 3 bytes in ASCII, 6 in UTF-16 with a
    // fixed byte order, 8 with the mark in front, and 12 in UTF-32.
    const Form forms[] = {{STR_ASCII, 3}, {STR_UTF16, 8}, {STR_UTF16BE, 6},
                          {STR_UTF16LE, 6}, {STR_UTF32, 12}};
    for (const Form& f : forms) {
        const void* converted = cut.asEncoding(f.encoding);
        ASSERT_NE(converted, nullptr) << "encoding " << f.encoding;
        EXPECT_EQ(bytesAt(converted, f.bytes), bytesAt(whole.asEncoding(f.encoding), f.bytes))
            << "encoding " << f.encoding;
    }
}

// ---- operators ------------------------------------------------------------------------

TEST_F(TStrTest, PlusConvertsLikeTheConstructorsWhilePlusEqualsKeepsTheByte)
{
    const TStr a('A');
    struct Case {
        const char* name;
        TStr sum;
        std::string bytes;
    };
    // The right side is first made into text by the matching constructor: the char 0xE9 becomes
    // "?", the code 0xE9 becomes the two bytes C3 A9, and a byte text keeps its raw E9.
    const Case cases[] = {
        {"+ char", a + 'B', "AB"},
        {"+ char above 0x7F", a + static_cast<char>(0xE9), "A?"},
        {"+ code point", a + 0xE9ul, "A\xC3\xA9"},
        {"+ UTF-8 bytes", a + "\xE9", "A\xE9"},
        {"+ TStr", a + TStr("bc"), "Abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(c.sum), c.bytes) << c.name;
    EXPECT_EQ(bytesOf(a), "A") << "operator+ leaves its left side unchanged";

    TStr v('A');
    // Unlike a + char, this appends the byte itself, so a text can be built byte by byte; a
    // character from C3 and A9 survives it.
    v += static_cast<char>(0xE9);
    EXPECT_EQ(bytesOf(v), "A\xE9");
    v += '\0';
    EXPECT_EQ(bytesOf(v), "A\xE9") << "a zero byte appends nothing";
    // The type of the argument decides: an unsigned long is a code point and is added as its UTF-8
    // bytes, here four.
    v += 0x1F600ul;
    EXPECT_EQ(bytesOf(v), "A\xE9\xF0\x9F\x98\x80");
}

TEST_F(TStrTest, ComparisonsWithByteTextsAgreeWithComparisonsOfValues)
{
    struct Case {
        const char* name;
        TStr value;
        const char* text;
        int sign;  // of value against text
    };
    // Bytes compare as unsigned: C3 is 195 and sorts after 'z' with 122, while as a signed char it
    // would be -61 and sort before it. A null pointer equals both a value without text and one
    // without record, and sorts before the empty text.
    const Case cases[] = {
        {"equal", TStr("abc"), "abc", 0},
        {"prefix first", TStr("ab"), "abc", -1},
        {"longer after", TStr("abc"), "ab", 1},
        {"bytes unsigned", TStr("\xC3\xA9"), "z", 1},
        {"raw byte unchanged", TStr("\xE9"), "\xE9", 0},
        {"no text against null", TStr(), nullptr, 0},
        {"no text against empty", TStr(), "", -1},
        {"empty against null", TStr(""), nullptr, 1},
        {"no record against null", TStr(TStr::null), nullptr, 0},
        {"no record against text", TStr(TStr::null), "a", -1},
    };
    for (const Case& c : cases) {
        // Built from the same pointer, so null becomes a value without text and both groups of
        // comparisons must give the same sign.
        const TStr other(c.text);
        // All six operators are checked in every row because they have to agree: exactly one of
        // less, equal and greater may hold.
        EXPECT_EQ(c.value == c.text, c.sign == 0) << c.name;
        EXPECT_EQ(c.value != c.text, c.sign != 0) << c.name;
        EXPECT_EQ(c.value < c.text, c.sign < 0) << c.name;
        EXPECT_EQ(c.value <= c.text, c.sign <= 0) << c.name;
        EXPECT_EQ(c.value > c.text, c.sign > 0) << c.name;
        EXPECT_EQ(c.value >= c.text, c.sign >= 0) << c.name;
        EXPECT_EQ(c.text == c.value, c.sign == 0) << c.name;
        EXPECT_EQ(c.text != c.value, c.sign != 0) << c.name;
        EXPECT_EQ(c.value == other, c.sign == 0) << c.name;
        EXPECT_EQ(c.value != other, c.sign != 0) << c.name;
        EXPECT_EQ(c.value < other, c.sign < 0) << c.name;
        EXPECT_EQ(c.value <= other, c.sign <= 0) << c.name;
        EXPECT_EQ(c.value > other, c.sign > 0) << c.name;
        EXPECT_EQ(c.value >= other, c.sign >= 0) << c.name;
    }
}

TEST_F(TStrTest, ValueAsArgumentOfItsOwnChange)
{
    TStr doubled("ab");
    // The source is the very buffer that may have to grow. Reading it after a reallocation, or up
    // to a terminator that has already been overwritten, would give wrong text.
    doubled += doubled;
    EXPECT_EQ(bytesOf(doubled), "abab");
    // Returns the new length in bytes, here 4 + 4.
    EXPECT_EQ(doubled.cat(doubled), 8);
    EXPECT_EQ(bytesOf(doubled), "abababab");

    TStr joined("a");
    joined.push(joined, "/");
    EXPECT_EQ(bytesOf(joined), "a/a");
    // The separator belongs to the single call: the value "a/a" is put in front of itself with
    // "-", which gives "a/a-a/a".
    joined.unshift(joined, "-");
    EXPECT_EQ(bytesOf(joined), "a/a-a/a");

    TStr replaced("abc");
    // The searched text is the value's own buffer, which must stay readable until the replacement
    // is done.
    replaced.replace(replaced, "x");
    EXPECT_EQ(bytesOf(replaced), "x");
}

// ---- reading --------------------------------------------------------------------------

TEST_F(TStrTest, NumbersAndTheirFlag)
{
    struct Case {
        const char* text;
        int base;
        long value;
        bool ok;
    };
    // Spaces on both sides are accepted, but one foreign character makes the whole number fail
    // with 0, not with the 12 read so far. The smallest int is included because its magnitude does
    // not fit into an int.
    const Case cases[] = {
        {" 12 ", 10, 12, true},
        {"12a", 10, 0, false},
        {"", 10, 0, false},
        {"-2147483648", 10, -2147483648L, true},
        {"ff", 16, 255, true},
    };
    for (const Case& c : cases) {
        // Preset to the opposite of what is expected, so a call that leaves the flag alone fails
        // the check.
        bool ok = !c.ok;
        EXPECT_EQ(TStr(c.text).toInt(&ok, c.base), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        ok = !c.ok;
        EXPECT_EQ(TStr(c.text).toLong(&ok, c.base), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    bool ok = true;
    // One more than the largest int: toInt() gives 0 and clears the flag instead of wrapping
    // round, while toLong() can still hold the value.
    EXPECT_EQ(TStr("2147483648").toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TStr("2147483648").toLong(&ok), 2147483648L);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TStr(" 12 ").toInt(), 12) << "ok may be left out";
    EXPECT_DOUBLE_EQ(TStr("1.5").toDouble(&ok), 1.5);
    EXPECT_TRUE(ok);
    // Stricter about the flag than the integer forms: a trailing space clears it, although 1.5 is
    // still returned. A caller who needs the whole text to be a number has to look at the flag.
    EXPECT_DOUBLE_EQ(TStr("1.5 ").toDouble(&ok), 1.5);
    EXPECT_FALSE(ok);
    EXPECT_FLOAT_EQ(TStr("0.25").toFloat(&ok), 0.25f);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(TStr("x").toFloat(&ok), 0.0f);
    EXPECT_FALSE(ok);
}

TEST_F(TStrTest, PositionsAndSearches)
{
    // Six bytes but five characters, because the second character takes the two bytes C3 A9. This
    // is what makes byte offsets and character positions differ in the checks below.
    const TStr word("h\xC3\xA9llo");
    EXPECT_EQ(word.length(), 6);
    EXPECT_EQ(word.utf8CharCount(), 5);
    EXPECT_EQ(word.at(1), static_cast<char>(0xC3));
    // The index counts characters: position 2 is the first 'l', while byte 2 would be A9. Position
    // 5 is therefore past the end and gives 0, although byte 5 is the 'o'.
    EXPECT_EQ(word[2], 'l');
    EXPECT_EQ(word.at(5), 0);
    EXPECT_EQ(word.find('l'), 3) << "byte offset";
    // The start counts characters but the result counts bytes: character 3 is the second 'l',
    // which lies at byte 4. Passing a result back as the next start is therefore right only for
    // ASCII text.
    EXPECT_EQ(word.find("lo", 3), 4) << "start is a character position";
    EXPECT_EQ(TStr("Hello").find("LL"), -1);
    EXPECT_EQ(TStr("Hello").find("LL", 0, false), 2);
    EXPECT_EQ(TStr("Hello").find(TStr("lo")), 3);
    EXPECT_EQ(TStr("Hello").find(static_cast<const char*>(nullptr)), -1);
    int len = 0;
    // The opening mark is at offset 1. The length 4 is one less than the 5 bytes of "!{41}".
    EXPECT_EQ(TStr("x!{41}y").findSpan("!{", "}", &len), 1);
    EXPECT_EQ(len, 4);
    // Each byte moves the earlier ones up by 8 bits: 0x41, then 0x4142.
    EXPECT_EQ(TStr("AB").hash(), 0x4142u);
    EXPECT_EQ(hash(TStr("A")), 0x41u);
}

TEST_F(TStrTest, FreeHashFunctions)
{
    EXPECT_EQ(hash(-2L), static_cast<unsigned long>(-2L));
    // Negative numbers are widened with their sign, so -1 has all 64 bits set. The char 0x80 is
    // negative as well where char is signed, hence the leading F digits.
    EXPECT_EQ(hash(-1), 0xFFFFFFFFFFFFFFFFul);
    EXPECT_EQ(hash(7), 7ul);
    EXPECT_EQ(hash(static_cast<char>(0x80)), 0xFFFFFFFFFFFFFF80ul);
    EXPECT_EQ(hash('A'), 0x41ul);
}

// ---- copying text out -------------------------------------------------------------------

TEST_F(TStrTest, CopiesIntoCallerBuffers)
{
    const TStr abc("abc");
    // Four bytes would hold "abc" and its terminator, but the copy asks for one byte more and
    // refuses. On refusal the buffer is not touched, not even to end it with a zero.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(abc.utf8(small, 4));
    EXPECT_EQ(bytesAt(small, 4), "xxxx") << "untouched";
    char fits[5] = {};
    EXPECT_TRUE(abc.utf8(fits, 5));
    EXPECT_STREQ(fits, "abc");

    const TStr e("A\xC3\xA9");
    char ascii[8] = {};
    EXPECT_TRUE(e.ascii(ascii, sizeof ascii));
    EXPECT_STREQ(ascii, "A?");
    // The 8 bytes are used up exactly by the mark, two characters and the terminator; the forms
    // without mark need 6 of them. Sizes are passed in bytes, not in units.
    unsigned short units[4] = {};
    EXPECT_TRUE(e.utf16(units, sizeof units));
    EXPECT_EQ(bytesAt(units, 8), bytesAt("\xFF\xFE\x41\x00\xE9\x00\x00\x00", 8));
    EXPECT_TRUE(e.utf16be(units, sizeof units));
    EXPECT_EQ(bytesAt(units, 6), bytesAt("\x00\x41\x00\xE9\x00\x00", 6));
    EXPECT_TRUE(e.utf16le(units, sizeof units));
    EXPECT_EQ(bytesAt(units, 6), bytesAt("\x41\x00\xE9\x00\x00\x00", 6));
    unsigned int wide[4] = {};  // measured as one unit per byte of UTF-8, plus the terminator
    EXPECT_TRUE(e.utf32(wide, sizeof wide));
    EXPECT_EQ(wide[0], 0x41u);
    EXPECT_EQ(wide[1], 0xE9u);
    EXPECT_EQ(wide[2], 0u);
    EXPECT_FALSE(e.get(wide, sizeof wide, 6)) << "encoding not implemented";

    // Goes in as the room available and comes back as the room required. With 2 the call copies
    // nothing and returns 0, so a caller can provide the 5 bytes and try again.
    long size = 2;
    char out[8] = {'x', 0};
    EXPECT_EQ(e.cstr(out, &size), 0);
    EXPECT_EQ(size, 5) << "the required size: length 3, terminator and one byte more";
    EXPECT_EQ(out[0], 'x');
    // Returns the caller's own buffer, so the result can be used directly in an expression;
    // nothing is allocated.
    EXPECT_EQ(e.cstrn(out, sizeof out), out);
    EXPECT_STREQ(out, "A?");
    EXPECT_EQ(e.utf8_cstrn(out, sizeof out), out);
    EXPECT_STREQ(out, "A\xC3\xA9");
}

TEST_F(TStrTest, AllocatedCopiesBelongToTheCaller)
{
    const TStr e("A\xC3\xA9");
    char* ascii = e.cstr_alloc();
    ASSERT_NE(ascii, nullptr);
    EXPECT_STREQ(ascii, "A?");
    // The copy is independent of the value and its cache, so the caller has to release it with
    // memory_free. One left out would show as a difference in the counted memory at the end of the
    // test.
    memory_free(ascii);
    char* utf8 = e.utf8_alloc();
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "A\xC3\xA9");
    memory_free(utf8);
    // Begins with the mark FF FE and so takes 8 bytes; the two forms with a fixed byte order below
    // take 6.
    unsigned short* marked = e.utf16_alloc();
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(bytesAt(marked, 8), bytesAt("\xFF\xFE\x41\x00\xE9\x00\x00\x00", 8));
    memory_free(marked);
    unsigned short* little = e.utf16le_alloc();
    ASSERT_NE(little, nullptr);
    EXPECT_EQ(bytesAt(little, 6), bytesAt("\x41\x00\xE9\x00\x00\x00", 6));
    memory_free(little);
    unsigned short* big = e.utf16be_alloc();
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(bytesAt(big, 6), bytesAt("\x00\x41\x00\xE9\x00\x00", 6));
    memory_free(big);
}

// ---- changing in place ----------------------------------------------------------------

TEST_F(TStrTest, SettersStoreTextInEachEncoding)
{
    TStr v("previous");
    // The arrays passed to the setters have no terminator. The byte count alone marks the end: two
    // units are 4 bytes.
    unsigned short little[] = {'A', 0xE9};
    EXPECT_TRUE(v.setUtf16LE(little, 4));
    EXPECT_EQ(bytesOf(v), "A\xC3\xA9");
    const unsigned char bigBytes[] = {0x00, 'B', 0x00, 'c'};
    unsigned short big[2];
    std::memcpy(big, bigBytes, sizeof big);
    EXPECT_TRUE(v.setUtf16BE(big, 4));
    EXPECT_EQ(bytesOf(v), "Bc");
    // setUtf16() reads the byte order from the mark FE FF and drops the mark from the stored text.
    const unsigned char markedBytes[] = {0xFE, 0xFF, 0x00, 'D'};
    unsigned short marked[2];
    std::memcpy(marked, markedBytes, sizeof marked);
    EXPECT_TRUE(v.setUtf16(marked, 4));
    EXPECT_EQ(bytesOf(v), "D");
    unsigned int wide[] = {0x1F600};
    EXPECT_TRUE(v.setUtf32(wide, 4));
    EXPECT_EQ(bytesOf(v), "\xF0\x9F\x98\x80");
    char utf8[] = "\xE9x";
    EXPECT_TRUE(v.setUtf8(utf8));
    EXPECT_EQ(bytesOf(v), "\xE9x") << "UTF-8 bytes as they are";
    EXPECT_EQ(bytesOf(v.setAscii("A\xE9z")), "A?z");
    EXPECT_EQ(bytesOf(v.setAscii("abc", 2)), "ab");
    // A null pointer is not an error: the call succeeds and removes the text, while the record
    // stays.
    EXPECT_TRUE(v.setUtf8(nullptr));
    EXPECT_EQ(stateOf(v), State::NoText);
    // Gives the value text again; otherwise the NoText state from the step before would already
    // satisfy the next check.
    v.setAscii("abc");
    EXPECT_EQ(stateOf(v.setAscii(nullptr)), State::NoText);
    // A null pointer with a length of 4: the pointer decides, and nothing is read.
    unsigned int* noUnits = nullptr;
    v.setAscii("abc");
    EXPECT_TRUE(v.setUtf32(noUnits, 4));
    EXPECT_EQ(stateOf(v), State::NoText);
}

TEST_F(TStrTest, UndecodableInputLeavesNoTextAndTheErrorState)
{
    TStr v("previous");
    // 0xDC00 is the second half of a surrogate pair and means nothing without the first.
    unsigned short lone[] = {0xDC00};
    // Returns true although the text could not be decoded, and "previous" is lost. A caller
    // notices the failure only through the missing text or str_error_code().
    EXPECT_TRUE(v.setUtf16LE(lone, 2));
    EXPECT_EQ(stateOf(v), State::NoText);
    EXPECT_EQ(str_error_code(), STR_ERR_BAD_TEXT);
    EXPECT_STREQ(str_error_text(), "unpaired low surrogate");
}

TEST_F(TStrTest, JoiningAndSplitting)
{
    TStr path("");
    path.push("bin", "/");
    EXPECT_EQ(bytesOf(path), "/bin") << "an empty text receives a leading separator";
    // Holds no text, so the first piece is taken without a separator. Start from TStr() to build a
    // relative path and from TStr("") for one that begins with the separator.
    TStr bare;
    bare.push("bin", "/");
    EXPECT_EQ(bytesOf(bare), "bin");
    bare.unshift("usr", "/");
    EXPECT_EQ(bytesOf(bare), "usr/bin");

    TStr empty("");
    // The two ends differ on an empty text: pop() gives an empty value, shift() one without
    // record. A loop that ends on isNull() therefore works with shift() but would not end with
    // pop().
    EXPECT_EQ(stateOf(empty.pop(",")), State::Empty);
    EXPECT_EQ(stateOf(empty.shift(",")), State::NoRecord);

    TStr list("a,b,,c");
    // pop() treats the run ",," as one separator: "c" is taken and "a,b" remains, without a comma
    // left at its end.
    EXPECT_EQ(bytesOf(list.pop(",")), "c");
    EXPECT_EQ(bytesOf(list), "a,b");
    EXPECT_EQ(bytesOf(list.shift(",")), "a");
    EXPECT_EQ(bytesOf(list), "b");

    TStr usr("/usr/bin");
    EXPECT_EQ(bytesOf(usr.popString("/")), "bin");
    EXPECT_EQ(bytesOf(usr), "/usr");
    TStr slashes("a//b");
    // Takes exactly one separator, so the second one stays at the front of the rest, giving "/b".
    // shift() and pop() are the forms to use where runs should count as one.
    EXPECT_EQ(bytesOf(slashes.shiftString("/")), "a");
    EXPECT_EQ(bytesOf(slashes), "/b");
}

TEST_F(TStrTest, ReplacingAndCutting)
{
    TStr list("a,,b");
    const void* record = list.handle();
    // Works on pieces and not on single matches: "a,,b" has the pieces "a" and "b", which are
    // joined by one ";". Empty pieces vanish, so a list with meaningful gaps would lose them.
    EXPECT_EQ(bytesOf(list.replaceAll(",", ";")), "a;b");
    EXPECT_EQ(list.handle(), record) << "the value keeps its record";
    // Nothing but separators leaves no piece at all, and the value ends without text rather than
    // as an empty text.
    TStr only(",,");
    EXPECT_EQ(stateOf(only.replaceAll(",", ";")), State::NoText);
    // A plain substitution would give "usr////lib"; joining the pieces keeps a single separator
    // where they already bring their own.
    TStr path("usr/ / lib");
    EXPECT_EQ(bytesOf(path.replaceAll(" ", "/")), "usr/lib");

    TStr x("aXbXc");
    // Exchanges each match by itself, without the joining rules of replaceAll(), and copes with a
    // replacement longer than the match: 5 bytes become 7.
    EXPECT_EQ(bytesOf(x.replace("X", "YY")), "aYYbYYc");

    TStr word("h\xC3\xA9llo");
    // Counts characters: two of them are three bytes here, so the accented letter is not cut in
    // half.
    EXPECT_TRUE(word.truncate(2));
    EXPECT_EQ(bytesOf(word), "h\xC3\xA9");
    // A length beyond the end is refused with false and the text stays as it was.
    EXPECT_FALSE(word.truncate(9));
    EXPECT_EQ(bytesOf(word), "h\xC3\xA9");

    TStr letters("abcdef");
    EXPECT_EQ(letters.cat("gh"), 8) << "the new length";
}

// ---- new values -----------------------------------------------------------------------

TEST_F(TStrTest, PiecesAndChangedCopies)
{
    const TStr hello("hello");
    EXPECT_EQ(bytesOf(hello.mid(1, 3)), "ell");
    EXPECT_EQ(bytesOf(hello.mid(1)), "ello");
    // A length of 0 inside the text gives an empty text, while a start past the end gives no
    // record. isNull() thus tells a caller whether the position existed.
    EXPECT_EQ(stateOf(hello.mid(1, 0)), State::Empty);
    EXPECT_EQ(stateOf(hello.mid(9)), State::NoRecord);
    EXPECT_EQ(bytesOf(hello.left(2)), "he");
    EXPECT_EQ(bytesOf(hello.right(2)), "lo");

    const TStr mixed(" \tMiXed\xC3\xA9  text\n");
    // Only the ASCII letters change case; the bytes C3 A9 pass through, so the length in bytes
    // stays the same.
    EXPECT_EQ(bytesOf(mixed.upper()), " \tMIXED\xC3\xA9  TEXT\n");
    EXPECT_EQ(bytesOf(mixed.lower()), " \tmixed\xC3\xA9  text\n");
    // Cuts white space at the two ends only. simplifyWhiteSpace() also turns the inner run of two
    // spaces into one.
    EXPECT_EQ(bytesOf(mixed.stripWhiteSpace()), "MiXed\xC3\xA9  text");
    EXPECT_EQ(bytesOf(mixed.simplifyWhiteSpace()), "MiXed\xC3\xA9 text");
    EXPECT_EQ(bytesOf(mixed), " \tMiXed\xC3\xA9  text\n") << "the value itself is unchanged";

    const TStr plain("a,b;c");
    const TStr collapsed = plain.collapse(",;");
    // Each listed character becomes its hexadecimal byte code between "!{" and "}": the comma is
    // 2c and the semicolon 3b. expand() needs no list, since the marks themselves tell what to
    // turn back.
    EXPECT_EQ(bytesOf(collapsed), "a!{2c}b!{3b}c");
    EXPECT_EQ(bytesOf(collapsed.expand()), "a,b;c");
}

TEST_F(TStrTest, ArgumentFillingAndNumbers)
{
    const TStr one("<%1>");
    // The width is a minimum and its sign picks the side: 3 fills in front, giving "007", and -3
    // fills behind, giving "7  ".
    EXPECT_EQ(bytesOf(one.arg(TStr("7"), 3, '0')), "<007>");
    EXPECT_EQ(bytesOf(one.arg(TStr("7"), -3)), "<7  >");
    EXPECT_EQ(bytesOf(one.arg('x', 3, '.')), "<..x>");
    EXPECT_EQ(bytesOf(one.arg(255, 4, 16, '0')), "<00ff>");
    // A negative number in another base is written as a sign and its magnitude, not as the bit
    // pattern of a long.
    EXPECT_EQ(bytesOf(one.arg(-255L, 0, 16)), "<-ff>");
    EXPECT_EQ(bytesOf(one.arg(3.14159, 6, 'f', 2, '0')), "<003.14>");
    EXPECT_EQ(bytesOf(one.arg(0.5f, 0, 'e', 1)), "<5.0e-01>");
    // The calls are chained: the first fills %1 with 1000, and the second finds %2 as the marker
    // still left.
    EXPECT_EQ(bytesOf(TStr("/%1%2").arg(1000).arg(TStr("settings.xml"))),
              "/1000settings.xml");
    EXPECT_EQ(bytesOf(TStr::number(255L, 16)), "ff");
    // Written as a subtraction because 9223372036854775808 does not fit into a long, so the
    // smallest value cannot be written as one literal.
    EXPECT_EQ(bytesOf(TStr::number(-9223372036854775807L - 1)), "-9223372036854775808");
    EXPECT_EQ(bytesOf(TStr::number(1.5, 'f', 2)), "1.50");
    EXPECT_EQ(bytesOf(TStr::number(0.1)), "0.1");
}

// One call on ten times the text takes about ten times as long, not a hundred (it took 100 times
// and more): replaceAll on "a," repeated, findSpan and expand on "x}" repeated.
TEST(TStrGrowth, SingleCallsAreLinearInTheText)
{
    // The unit is the piece of text repeated to reach the wanted size. call takes the value as
    // changeable because replaceAll() works in place.
    struct Case {
        const char* name;
        const char* unit;
        std::function<void(TStr&)> call;
    };
    // "x}" repeated offers closing marks everywhere but never the opening "!{". A search that
    // started again from each position would show up here as quadratic growth.
    const Case cases[] = {
        {"replaceAll", "a,", [](TStr& v) { v.replaceAll(",", "/"); }},
        {"findSpan", "x}", [](TStr& v) { v.findSpan("!{", "}"); }},
        {"expand", "x}", [](TStr& v) { v.expand(); }},
    };
    for (const Case& c : cases) {
        const double growth = veskutil_test::tenfoldGrowthOfPrepared(
            [&](long units) -> std::function<void()> {
                // Built apart from the returned call, with a new value for each size. replaceAll()
                // uses up the commas, so a value that had been processed before would leave it
                // nothing to do. The shared pointer keeps the value alive for as long as the
                // returned function exists and lets that function be copied, as std::function
                // requires.
                auto value = std::make_shared<TStr>(veskutil_test::repeatedText(c.unit, units).c_str());
                return [&c, value] { c.call(*value); };
            },
            veskutil_test::kGrowthTextUnits);
        EXPECT_LT(growth, veskutil_test::kMostLinearGrowth) << c.name;
    }
}
