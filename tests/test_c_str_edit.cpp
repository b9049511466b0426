// Tests of joining, splitting, pieces, searching, replacing, case, whitespace, comparing and
// hashing of str text.  Every test checks that the counted memory returns to where it was.
#include "c_str.h"
#include "allocation_faults.h"
#include "growth.h"
#include "str_records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using veskutil_test::AllocationFault;
using veskutil_test::allocationsReachTheFaultHook;
using veskutil_test::kNoFaultInjection;
using veskutil_test::CountedMemoryBalance;
using veskutil_test::hasBufferOfItsText;
using veskutil_test::kNoText;
using veskutil_test::record;
using veskutil_test::StrRecord;
using veskutil_test::takeText;
using veskutil_test::Text;
using veskutil_test::textOf;

namespace {

// Being one character but two bytes, it separates character counts from byte counts: "h" + kE +
// "llo" is five characters and six bytes, so code that mixes up the two units gives a visibly
// different result.
const std::string kE = "\xC3\xA9";  // é, two bytes

// Adds nothing of its own; the tests written with TEST_F below get their set-up and their memory
// check from the base.
class StrEdit : public CountedMemoryBalance {};

// ---- joining ------------------------------------------------------------------------------

struct JoinCase {
    // pushed and unshifted are the texts expected after str_push and str_unshift, each applied to
    // its own copy of text, not one after the other.
    Text text, item, sep, pushed, unshifted;
};

// Exactly one separator ends up at the joint. If one side already has it there, nothing is
// inserted; if both have it, one is dropped; if neither has it, one is added. Only the two ends
// that meet count: unshifting "::b" onto "a::" gives "::b::a::", since neither "b" nor "a" at the
// joint is a separator.
TEST_F(StrEdit, PushAndUnshiftJoinWithOneSeparator)
{
    // Empty text and no text differ as targets: pushing "bin" onto "" gives "/bin", but onto a
    // record without text it gives plain "bin". An item that is empty or has no text changes
    // nothing, and a separator that is empty or has no text means plain concatenation.
    const std::vector<JoinCase> cases = {
        // text     item     sep   push result   unshift result
        {"/usr",   "bin",   "/",  "/usr/bin",   "bin/usr"},
        {"/usr",   "/bin",  "/",  "/usr/bin",   "/bin/usr"},
        {"/usr/",  "bin",   "/",  "/usr/bin",   "bin/usr/"},
        {"/usr/",  "/bin",  "/",  "/usr/bin",   "/bin/usr/"},
        {"/",      "bin",   "/",  "/bin",       "bin/"},
        {"usr",    "bin/",  "/",  "usr/bin/",   "bin/usr"},
        {"/usr",   "bin/",  "/",  "/usr/bin/",  "bin/usr"},
        {"usr",    "bin",   "/",  "usr/bin",    "bin/usr"},
        {"",       "bin",   "/",  "/bin",       "bin/"},
        {kNoText,  "bin",   "/",  "bin",        "bin"},
        {"/usr",   "",      "/",  "/usr",       "/usr"},
        {"/usr",   kNoText, "/",  "/usr",       "/usr"},
        {"a",      "b",     "",   "ab",         "ba"},
        {"a",      "b",     kNoText, "ab",      "ba"},
        {"a::",    "::b",   "::", "a::b",       "::b::a::"},
        {"x" + kE, kE + "y", kE,  "x" + kE + "y", kE + "y" + kE + "x" + kE},
    };
    for (const JoinCase& c : cases) {
        // Both calls edit their first argument in place, so each needs a fresh copy of the text.
        StrRecord pushed = record(c.text), unshifted = record(c.text);
        StrRecord item = record(c.item), sep = record(c.sep);
        str_push(pushed.get(), item.get(), sep.get());
        str_unshift(unshifted.get(), item.get(), sep.get());
        EXPECT_EQ(textOf(pushed.get()), c.pushed) << "push " << c.item.value_or("-") << " onto " << c.text.value_or("-");
        EXPECT_EQ(textOf(unshifted.get()), c.unshifted) << "unshift " << c.item.value_or("-") << " onto " << c.text.value_or("-");
        EXPECT_EQ(textOf(item.get()), c.item) << "the item is not changed";
    }
}

// The item or the separator may be the very record being edited, so its old text has to stay
// readable until the new one is complete.
TEST_F(StrEdit, PushAndUnshiftAcceptNullSeparatorAndTheRecordItself)
{
    StrRecord s = record("ab");
    // The temporary record lives until the end of the full expression, so the pointer from get()
    // is valid for the whole call.
    str_push(s.get(), record("c").get(), nullptr);
    EXPECT_EQ(textOf(s.get()), "abc");
    str_push(s.get(), s.get(), record("/").get());
    EXPECT_EQ(textOf(s.get()), "abc/abc");
    str_unshift(s.get(), s.get(), record("-").get());
    EXPECT_EQ(textOf(s.get()), "abc/abc-abc/abc");
    StrRecord sep = record("a");
    // The text "a" ends with the separator "a" and the item "b" does not start with it, so nothing
    // is inserted and the result is "ab", not "aab".
    str_push(sep.get(), record("b").get(), sep.get());
    EXPECT_EQ(textOf(sep.get()), "ab") << "a separator that is the record itself";
    str_push(nullptr, s.get(), nullptr);  // a missing record is left alone
}

// ---- splitting ----------------------------------------------------------------------------

struct SplitCase {
    // text is split with the delimiter bytes in set; token is what the call returns, delim what it
    // writes through its pointer, and rest what the record holds afterwards. kNoText as the token
    // or rest differs from "", which is a text of length zero.
    Text text;
    const char* set;
    Text token;
    long delim;
    Text rest;
};

// Put into the delimiter variable before each call. It lies outside the range of a single byte, so
// finding it afterwards proves that the call did not write, which is not the same as writing 0 for
// "no delimiter".
constexpr long kUnwritten = 0x5555;

// Runs a token splitter (str_shift or str_pop) over the cases.
void expectSplits(str* (*split)(str*, const str*, long*), const std::vector<SplitCase>& cases)
{
    // delim and the record are checked in statements of their own after the split, since both are
    // changed by that call.
    for (const SplitCase& c : cases) {
        StrRecord s = record(c.text);
        long delim = kUnwritten;
        // The splitters hand back a new record that belongs to the caller, so its text is fetched
        // through takeText, while textOf is used for records the test still owns.
        EXPECT_EQ(takeText(split(s.get(), record(c.set).get(), &delim)), c.token) << c.text.value_or("-");
        EXPECT_EQ(delim, c.delim) << c.text.value_or("-");
        EXPECT_EQ(textOf(s.get()), c.rest) << c.text.value_or("-");
    }
}

// The token ends at the first byte that is in the set; that byte is reported, and the whole run of
// set bytes after it is skipped. "a, b" gives "a" and ',', and the space is skipped too, leaving
// "b". A leading run gives an empty token once: "  x" gives "" and leaves "x".
TEST_F(StrEdit, ShiftTakesTheFirstTokenAndSkipsRepeatedDelimiters)
{
    // Without a delimiter the whole text is taken and the record is left without text, whereas
    // "a," leaves "". That lets a caller tell "nothing followed" from "an empty piece followed".
    // The last row shows that the set holds bytes, not characters: 0xE9 does not match inside the
    // two bytes of kE, and it is reported sign-extended, as -23.
    const std::vector<SplitCase> cases = {
        {"a, b",    " ,", "a",     ',',  "b"},
        {"  x",     " ,", "",      ' ',  "x"},
        {"abc",     " ,", "abc",   0,    kNoText},
        {"a,",      ",",  "a",     ',',  ""},
        {",",       ",",  "",      ',',  ""},
        {"",        ",",  kNoText, 0,    ""},
        {kNoText,   ",",  kNoText, kUnwritten, kNoText},
        {"a b",     "",   "a b",   0,    kNoText},
        {kE + "\xE9" "b", "\xE9", kE,  static_cast<signed char>('\xE9'), "b"},
    };
    expectSplits(str_shift, cases);
}

// The token is what follows the last delimiter, and the whole run before it is cut: "a//b" gives
// "b" and leaves "a". With a trailing run, as in "a/b//", the token is empty and "a/b" remains.
TEST_F(StrEdit, PopTakesTheLastTokenAndCutsRepeatedDelimiters)
{
    // Without a delimiter the record keeps its text, unlike with str_shift: "xy" is returned and
    // also stays. A loop that pops until the text is empty would therefore not end on it. A single
    // byte without a delimiter, "x", gives no token at all, while "" gives an empty one.
    const std::vector<SplitCase> cases = {
        {"a/b//",   "/",  "",      '/',  "a/b"},
        {"a//b",    "/",  "b",     '/',  "a"},
        {"/usr",    "/",  "usr",   '/',  ""},
        {"x",       "/",  kNoText, 0,    "x"},
        {"xy",      "/",  "xy",    0,    "xy"},
        {"",        "/",  "",      0,    ""},
        {kNoText,   "/",  kNoText, kUnwritten, kNoText},
        {"a b,c",   " ,", "c",     ',',  "a b"},
    };
    expectSplits(str_pop, cases);
}

// The shift leaves "b c", so the pop that follows takes "c" and "b" remains.
TEST_F(StrEdit, ShiftAndPopAcceptNullDelimiterOut)
{
    StrRecord s = record("a b c");
    StrRecord set = record(" ");
    EXPECT_EQ(takeText(str_shift(s.get(), set.get(), nullptr)), "a");
    EXPECT_EQ(takeText(str_pop(s.get(), set.get(), nullptr)), "c");
    EXPECT_EQ(textOf(s.get()), "b");
}

// Like SplitCase, but sep is one separator matched as a whole text, and no delimiter is reported
// because the caller already knows it.
struct SeparatorCase {
    Text text;
    Text sep;
    Text token;
    Text rest;
};

// Runs a separator-text splitter (str_shift_str or str_pop_str) over the cases.
void expectSeparatorSplits(str* (*split)(str*, const str*), const std::vector<SeparatorCase>& cases)
{
    // Shared by both directions, as str_shift_str and str_pop_str have the same signature.
    for (const SeparatorCase& c : cases) {
        StrRecord s = record(c.text);
        EXPECT_EQ(takeText(split(s.get(), record(c.sep).get())), c.token) << c.text.value_or("-");
        EXPECT_EQ(textOf(s.get()), c.rest) << c.text.value_or("-");
    }
}

// Only one separator is consumed, so "a//b" leaves "/b" where str_shift would skip both slashes. A
// separator that is empty or has no text matches at the very start: the token is "" and the text
// stays whole.
TEST_F(StrEdit, ShiftStrSplitsAtTheFirstSeparatorText)
{
    // When the separator does not occur, the whole text becomes the token and the record is left
    // without text, as with str_shift.
    const std::vector<SeparatorCase> cases = {
        {"a//b",     "/",     "a",     "/b"},
        {"key::v",   "::",    "key",   "v"},
        {"::v",      "::",    "",      "v"},
        {"abc",      "/",     "abc",   kNoText},
        {"abc",      "",      "",      "abc"},
        {"abc",      kNoText, "",      "abc"},
        {kNoText,    "/",     kNoText, kNoText},
    };
    expectSeparatorSplits(str_shift_str, cases);
}

// A separator at offset 0 does not count, so "/usr" is taken whole and nothing remains, where
// str_pop would give "usr" and leave "". This agrees with str_rstr, which does not match at offset
// 0 either.
TEST_F(StrEdit, PopStrSplitsAtTheLastSeparatorTextButNeverAtTheStart)
{
    const std::vector<SeparatorCase> cases = {
        {"/usr/bin", "/",     "bin",   "/usr"},
        {"/usr",     "/",     "/usr",  kNoText},
        {"a/",       "/",     "",      "a"},
        {"a.tar.gz", ".",     "gz",    "a.tar"},
        {"a::b::c",  "::",    "c",     "a::b"},
        {"abc",      "abc",   "abc",   kNoText},
        {kNoText,    "/",     kNoText, kNoText},
    };
    expectSeparatorSplits(str_pop_str, cases);
}

// Not only the terminator is written at the cut: the rest of the buffer is cleared as well, so no
// bytes of the removed "/lib" stay behind it.
TEST_F(StrEdit, PopStrZeroFillsTheBufferAfterTheCut)
{
    StrRecord s = record("/usr/lib");
    EXPECT_EQ(takeText(str_pop_str(s.get(), record("/").get())), "lib");
    // The remaining "/usr" takes bytes 0 to 3, so the check runs from its terminator to the end of
    // the buffer.
    for (long i = 4; i < s->capacity; ++i)
        EXPECT_EQ(s->data[i], 0) << "byte " << i;
}

// The last match wins, as in "abab", where "ab" is found at 2. A match that exists only at the
// start is reported as missing, so "ab" in "ab" is not found. An empty needle is found at the end
// of the text, at 3 in "abc".
TEST_F(StrEdit, RstrNeverComparesOffsetZero)
{
    struct Case {
        const char* text;
        const char* needle;
        long offset;  // -1: not found
    };
    const Case cases[] = {
        {"/a", "/", -1}, {"a/b/c", "/", 3}, {"abab", "ab", 2}, {"ab", "ab", -1},
        {"a", "ab", -1}, {"", "x", -1},     {"abc", "", 3},
    };
    // A miss is a pointer with all bits set, not null, so a caller that tests the result against
    // nullptr would take a miss for a match.
    const auto notFound = reinterpret_cast<char*>(~std::uintptr_t{0});
    for (const Case& c : cases) {
        char* found = str_rstr(c.text, c.needle);
        // The result points into the text that was passed in, so the expected address is built
        // from that same pointer.
        EXPECT_EQ(found, c.offset < 0 ? notFound : const_cast<char*>(c.text) + c.offset) << c.text << " / " << c.needle;
    }
    EXPECT_EQ(str_rstr(nullptr, "a"), notFound);
}

// set is a set of single bytes, and a run of them counts as one boundary, so "a,,b" has two
// tokens. Runs at either end produce nothing. Tokens are joined by the rule of str_push, so a
// separator already present at a joint is not doubled.
TEST_F(StrEdit, ReplaceAllJoinsTheTokensBetweenDelimiterRuns)
{
    struct Case {
        Text text;
        const char* set;
        Text with;
        Text result;
    };
    // "a;;,;;b" shows the joining: the tokens "a;;" and ";;b" both carry ";;" at the joint, one is
    // dropped, and the result is "a;;b". If no token has any bytes, as in ",,,", the result is a
    // record without text, not an empty one.
    const std::vector<Case> cases = {
        {"a,,b",   ",",  ";",     "a;b"},
        {",a,",    ",",  ";",     "a"},
        {"a, b;c", ", ;", "+",    "a+b+c"},
        {"a,b",    ",",  kNoText, "ab"},
        // A token equal to the separator after a text that ends with it adds nothing.
        {"a,a",    ",",  "a",     "a"},
        {"a/ /",   " ",  "/",     "a/"},
        {"a;;,;;b", ",", ";;",    "a;;b"},
        {",,,",    ",",  ";",     kNoText},
        {"",       ",",  ";",     kNoText},
        {kNoText,  ",",  ";",     kNoText},
    };
    for (const Case& c : cases) {
        StrRecord s = record(c.text);
        EXPECT_EQ(takeText(str_replace_all(s.get(), record(c.set).get(), record(c.with).get())), c.result)
            << c.text.value_or("-");
        EXPECT_EQ(textOf(s.get()), c.text) << "the source is not changed";
    }
}

// One call on ten times the text takes about ten times as long, not a hundred (it took 100 times
// and more): replacing in "a," repeated, and looking for spans and escapes in "x}" repeated,
// a text with many closing texts and no opening before them.
TEST(StrEditGrowth, SingleCallsAreLinearInTheText)
{
    // Made once and only read by the calls, so building them is no part of the repeated work.
    const StrRecord comma = record(","), slash = record("/"), open = record("!{"),
                    close = record("}");
    struct Case {
        const char* name;
        const char* unit;
        std::function<void(str*)> call;
    };
    const Case cases[] = {
        {"str_replace_all", "a,",
         [&](str* s) { str_uninit(str_replace_all(s, comma.get(), slash.get())); }},
        {"str_find_span", "x}",
         [&](str* s) { str_find_span(s, open.get(), close.get(), nullptr, 0); }},
        {"str_expand", "x}", [](str* s) { str_expand(s); }},
    };
    for (const Case& c : cases) {
        // The outer function builds the text and returns a second function that only makes the
        // call, so the cost of building can be kept apart from the cost of the call.
        const double growth = veskutil_test::tenfoldGrowthOfPrepared(
            [&](long units) -> std::function<void()> {
                // The shared_ptr keeps the record alive for as long as some copy of the returned
                // function exists; a plain local would be gone when the outer function returns.
                auto s = std::make_shared<StrRecord>(record(veskutil_test::repeatedText(c.unit, units)));
                return [&c, s] { c.call(s->get()); };
            },
            veskutil_test::kGrowthTextUnits);
        EXPECT_LT(growth, veskutil_test::kMostLinearGrowth) << c.name;
    }
}

// ---- records whose terminator was overwritten through str_buffer --------------------------

namespace {

// A record whose buffer holds exactly the bytes of text and no terminator: the caller wrote
// over the terminator through str_buffer.  Its text ends at the buffer's end.
StrRecord unterminated(const std::string& text)
{
    // Storing all but the last byte gives a buffer of text.size() bytes, and the last byte then
    // replaces the terminator. For "abcd", "abc" is stored in 4 bytes and 'd' goes to index 3.
    // text must not be empty: size() - 1 would wrap around and back() would be undefined.
    StrRecord s = record(text.substr(0, text.size() - 1));
    // The call must not enlarge the buffer, since any spare zero byte would act as a terminator
    // and the case would no longer test anything.
    char* buffer = str_buffer(s.get(), 0);
    buffer[text.size() - 1] = text.back();
    return s;
}

// The text of s as every reader sees it: up to its terminator or its buffer's end.
std::string bytesOf(const str* s)
{
    // The length comes from str_len because building a std::string from the pointer alone would
    // look for a terminator that may not be there.
    return s && s->data ? std::string(s->data, static_cast<size_t>(str_len(s))) : "<no text>";
}

}  // namespace

// Every reader stops at the buffer's end (the sanitizers stop one that reads further), and
// the results are those of the same text with its terminator.
TEST_F(StrEdit, ReadersStopAtTheEndOfABufferWithoutTerminator)
{
    // call returns a string so that edits, searches, comparisons and splits fit into one table.
    struct Case {
        const char* name;
        const char* text;
        std::function<std::string(str*)> call;  // the result, and what s holds afterwards
        const char* expected;
    };
    // The text s holds after edit.
    const auto textAfter = [](std::function<void(str*)> edit) {
        // edit is captured by value because the returned function is stored in the table and
        // outlives the parameter.
        return [edit](str* s) {
            edit(s);
            return bytesOf(s);
        };
    };
    // Joins the piece and the remaining source as "piece|rest", so one string shows both what was
    // returned and what the call did to s. The text is copied before the piece is released, and
    // the piece is released here because the caller owns it.
    const auto token = [](str* s, str* taken) {
        const std::string result = bytesOf(taken) + "|" + bytesOf(s);
        str_uninit(taken);
        return result;
    };
    const StrRecord abcd = record("abcd"), abce = record("abce"), dash = record("-"),
                    plus = record("+"), comma = record(","), slash = record("/");
    // Comparisons other than equality are reduced to "1" for the expected sign, because only the
    // sign of the result matters. For collapse, the comma becomes "!{2c}", its byte value in
    // hexadecimal, and expand turns such an escape back, so "!{41}" becomes "A".
    const Case cases[] = {
        {"find", "xxab", [](str* s) { return std::to_string(str_utf8_find(s, "ab", 0, 1)); }, "2"},
        {"find missing", "xxab",
         [](str* s) { return std::to_string(str_utf8_find(s, "abz", 0, 1)); }, "-1"},
        {"find ignoring case", "xxab",
         [](str* s) { return std::to_string(str_utf8_find(s, "AB", 1, 0)); }, "2"},
        {"cmp equal", "abcd", [&](str* s) { return std::to_string(str_cmp(s, abcd.get())); }, "0"},
        {"cmp below", "abcd", [&](str* s) { return std::to_string(str_cmp(s, abce.get()) < 0); },
         "1"},
        {"cmp longer", "abcd", [](str* s) { return std::to_string(str_utf8_cmp(s, "abc") > 0); },
         "1"},
        {"upper", "abcd", textAfter(str_upper), "ABCD"},
        {"strip", " ab ", textAfter(str_strip_whitespace), "ab"},
        {"strip nothing", "abcd", textAfter(str_strip_whitespace), "abcd"},
        {"simplify", "a  b", textAfter(str_simplify_whitespace), "a b"},
        {"simplify nothing", "abcd", textAfter(str_simplify_whitespace), "abcd"},
        {"replace", "a-b-",
         textAfter([&](str* s) { str_replace(s, dash.get(), plus.get()); }), "a+b+"},
        {"collapse", "a,b", textAfter([&](str* s) { str_collapse(s, comma.get()); }), "a!{2c}b"},
        {"expand", "x!{41}", textAfter(str_expand), "xA"},
        {"expand nothing", "ab}c", textAfter(str_expand), "ab}c"},
        {"mid", "abcd", [&](str* s) { return token(s, str_mid(s, 1, -1)); }, "bcd|abcd"},
        {"mid at the end", "abcd", [&](str* s) { return token(s, str_mid(s, 4, -1)); }, "|abcd"},
        {"shift", "ab,cd", [&](str* s) { return token(s, str_shift(s, comma.get(), nullptr)); },
         "ab|cd"},
        {"pop", "ab,cd", [&](str* s) { return token(s, str_pop(s, comma.get(), nullptr)); },
         "cd|ab"},
        {"shift_str", "ab/cd", [&](str* s) { return token(s, str_shift_str(s, slash.get())); },
         "ab|cd"},
        {"pop_str", "ab/cd", [&](str* s) { return token(s, str_pop_str(s, slash.get())); },
         "cd|ab"},
        {"truncate at the end", "abcd", textAfter([&](str* s) { str_truncate(s, 4); }), "abcd"},
        {"to double", "2.5",
         [](str* s) {
             int ok = 0;
             // The call stands in its own statement because it also writes ok; within the
             // expression below, ok could be read before the call had set it.
             const double value = str_to_double(s, &ok);
             return std::to_string(value) + " " + std::to_string(ok);
         },
         "2.500000 1"},
        {"arg", "<%1>", [&](str* s) { return token(s, str_arg_str(s, abcd.get(), 0, ' ')); },
         "<abcd>|<%1>"},
        {"collapse with such a set", "a,b",
         [](str* s) {
             // Here the second argument lacks its terminator as well, so reading the set must also
             // stop at the end of its buffer.
             StrRecord set = unterminated(";,");
             str_collapse(s, set.get());
             return bytesOf(s);
         },
         "a!{2c}b"},
    };
    for (const Case& c : cases) {
        StrRecord s = unterminated(c.text);
        // Confirms the starting state before the call: all bytes are counted, the one written over
        // the terminator included. A wrong length here would make the result below meaningless.
        ASSERT_EQ(str_len(s.get()), static_cast<long>(std::strlen(c.text))) << c.name;
        EXPECT_EQ(c.call(s.get()), c.expected) << c.name;
    }
}

// ---- appending ----------------------------------------------------------------------------

TEST_F(StrEdit, CatAppendsAndReturnsTheLengthInBytes)
{
    // The return value is the total length after the call, not the number of bytes added: 1 for
    // "a", 2 for kE and 1 for "b" make 4. An item that is null or has no text leaves the text
    // alone and still returns the current length.
    StrRecord s = record("a");
    EXPECT_EQ(str_cat(s.get(), record(kE + "b").get()), 4);
    EXPECT_EQ(textOf(s.get()), "a" + kE + "b");
    EXPECT_EQ(str_cat(s.get(), record(kNoText).get()), 4);
    EXPECT_EQ(str_cat(s.get(), nullptr), 4);
    // The source is the record that grows, so it must be read as it was before the call: 4 bytes
    // become 8, and the copy does not run on into what it has just appended.
    EXPECT_EQ(str_cat(s.get(), s.get()), 8);
    EXPECT_EQ(textOf(s.get()), "a" + kE + "ba" + kE + "b");

    StrRecord fresh(str_init());
    EXPECT_EQ(str_cat(fresh.get(), record("xy").get()), 2);
    EXPECT_EQ(textOf(fresh.get()), "xy");
}

// A buffer grows to exactly the new text and its terminator, and a rebuilt text gets a buffer
// of its size, so UTF-8 handed out of the record needs no more than a freshly stored text.
TEST_F(StrEdit, GrownAndRebuiltTextsHaveBuffersOfTheirSize)
{
    // The arguments are made once and shared by the edits, which only read them.
    StrRecord cd = record("cd"), bin = record("bin"), slash = record("/");
    StrRecord x = record("X"), yy = record("YY");
    struct Edit {
        const char* name;
        const char* text;
        std::function<void(str*)> edit;
        const char* done;
    };
    // "cat limit" takes three of the four characters offered, so its buffer must fit "abcde" and
    // not the whole "cdef". The replacement is longer than what it replaces, so that text has to
    // be rebuilt larger.
    const std::vector<Edit> edits = {
        {"cat", "ab", [&](str* s) { str_cat(s, cd.get()); }, "abcd"},
        {"cat limit", "ab", [](str* s) { str_cat_utf8_limit(s, "cdef", 3); }, "abcde"},
        {"push", "/usr", [&](str* s) { str_push(s, bin.get(), slash.get()); }, "/usr/bin"},
        {"unshift", "usr", [&](str* s) { str_unshift(s, bin.get(), slash.get()); }, "bin/usr"},
        {"replace", "aXbX", [&](str* s) { str_replace(s, x.get(), yy.get()); }, "aYYbYY"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        StrRecord s = record(e.text);
        e.edit(s.get());
        EXPECT_EQ(textOf(s.get()), e.done);
        EXPECT_TRUE(hasBufferOfItsText(s.get())) << "capacity " << s->capacity;
        // The output has room for exactly length + 2 bytes and the call is expected to return that
        // same number, 6 for "abcd". A larger need, caused by spare room in the record's buffer,
        // would show as a different result.
        const long length = str_len(s.get());
        std::string out(static_cast<size_t>(length) + 2, 'Z');
        EXPECT_EQ(str_get(s.get(), out.data(), length + 2, STR_UTF8), length + 2);
    }
}

// Growing a record resizes its one block: many pushes keep the text and the exact capacity,
// the totals follow the capacity, and bytes a buffer gains are zero.
TEST_F(StrEdit, GrowthResizesTheOneBlockAndZeroesWhatItGains)
{
    // All three records exist before the totals are read below, so their own blocks are part of
    // the baseline and only the growth of s shows up in the differences.
    StrRecord s = record("ab"), item = record("cd"), sep = record(",");
    const long blocks = memory_allocated_count();
    const long bytes = memory_allocated();
    const long capacity = s->capacity;
    std::string expected = "ab";
    // Each push adds three bytes, so the text ends at 2 + 900 = 902 bytes and its buffer at 903
    // with the terminator.
    for (int i = 0; i < 300; ++i) {
        str_push(s.get(), item.get(), sep.get());
        expected += ",cd";
    }
    EXPECT_EQ(textOf(s.get()), expected);
    EXPECT_TRUE(hasBufferOfItsText(s.get())) << "capacity " << s->capacity;
    // An unchanged count shows that the old block does not stay behind when the buffer grows; the
    // byte total below then has to rise by exactly the gain in capacity.
    EXPECT_EQ(memory_allocated_count(), blocks);
    EXPECT_EQ(memory_allocated() - bytes, s->capacity - capacity);
    // Asks for more than the record has, so the buffer must grow; the capacity becomes the
    // requested size plus one byte for a terminator.
    const long grown = s->capacity + 1000;
    // The returned pointer is the one to use from here on, since growing may move the block and
    // leave earlier pointers into it dangling.
    const char* buffer = str_buffer(s.get(), grown);
    ASSERT_EQ(s->capacity, grown + 1);
    EXPECT_EQ(std::string(buffer), expected);
    // Starts at the terminator, index 902, and covers both the old end of the text and every byte
    // just gained.
    for (long i = long(expected.size()); i < s->capacity; ++i)
        ASSERT_EQ(buffer[i], 0) << "byte " << i;
}

// n limits the characters taken, while the return value is the total length in bytes: two of the
// three kE appended to "a" give 1 + 4 = 5. An n beyond the end takes everything.
TEST_F(StrEdit, CatLimitCountsCharactersNotBytes)
{
    struct Case {
        Text text;
        const char* appended;
        long n;
        Text result;
        long returned;
    };
    // Must outlive cases, which keeps only the pointers from c_str().
    const std::string eee = kE + kE + kE;
    // On a record without text, an n of 0 still creates a text, the empty one, while on "a" it
    // changes nothing.
    const std::vector<Case> cases = {
        {"a",     eee.c_str(), 2,  "a" + kE + kE, 5},
        {"a",     eee.c_str(), 9,  "a" + eee,     7},
        {"a",     eee.c_str(), 0,  "a",           1},
        {"a",     "",          3,  "a",           1},
        {"a",     nullptr,     3,  "a",           1},
        {"",      "xyz",       2,  "xy",          2},
        {kNoText, eee.c_str(), 1,  kE,            2},  // no buffer: stored, then cut
        {kNoText, "xyz",       0,  "",            0},
        {"a",     "\xC3",      1,  "a\xC3",       2},  // a cut-off character stops at the terminator
    };
    for (const Case& c : cases) {
        StrRecord s = record(c.text);
        EXPECT_EQ(str_cat_utf8_limit(s.get(), c.appended, c.n), c.returned) << c.text.value_or("-") << " n " << c.n;
        EXPECT_EQ(textOf(s.get()), c.result) << c.text.value_or("-") << " n " << c.n;

        // The second function makes the same edit but returns 0 instead of the new length, so the
        // two are not interchangeable where the result is used.
        StrRecord viaCat = record(c.text);
        EXPECT_EQ(str_utf8_cat_limit(viaCat.get(), c.appended, c.n), 0);
        EXPECT_EQ(textOf(viaCat.get()), c.result) << c.text.value_or("-") << " n " << c.n;
    }
}

// The appended pointer lies inside the buffer that has to grow. If the block moved before the
// bytes were copied, the pointer would refer to released memory, so the call has to deal with this
// case itself.
TEST_F(StrEdit, CatLimitAppendsAPieceOfTheRecordsOwnText)
{
    StrRecord s = record("abc");
    EXPECT_EQ(str_cat_utf8_limit(s.get(), s->data + 1, 2), 5);
    EXPECT_EQ(textOf(s.get()), "abcbc");
}

// ---- positions and pieces -----------------------------------------------------------------

TEST_F(StrEdit, PositionsCountCharacters)
{
    // Position 2 follows "h" and the two bytes of kE, hence offset 3. Position 5, just after the
    // last character, is still valid and points at the terminator; position 6 and negative
    // positions give null.
    StrRecord s = record("h" + kE + "llo");  // five characters, six bytes
    EXPECT_EQ(private_str_position(s.get(), 0), s->data);
    EXPECT_EQ(private_str_position(s.get(), 2), s->data + 3);
    EXPECT_EQ(private_str_position(s.get(), 5), s->data + 6);
    EXPECT_EQ(private_str_position(s.get(), 6), nullptr);
    EXPECT_EQ(private_str_position(s.get(), -1), nullptr);
    EXPECT_EQ(private_str_position(record(kNoText).get(), 0), nullptr);
    EXPECT_EQ(private_str_position(nullptr, 0), nullptr);

    // The incomplete sequence counts as one character and ends with the text. Stepping the full
    // three bytes from offset 1 would land on offset 4, beyond the terminator at offset 3.
    StrRecord cutOff = record("a\xE3\x81");  // a lead byte announcing three bytes, two left
    EXPECT_EQ(private_str_position(cutOff.get(), 2), cutOff->data + 3);
    EXPECT_EQ(private_str_position(cutOff.get(), 3), nullptr);
}

// The index counts characters, but the result is a single byte, so a character of several bytes
// gives only its first: 0xC3 for kE. Positions at or beyond the end, negative ones and a null
// record all give 0.
TEST_F(StrEdit, AtGivesTheLeadByteAtACharacterPosition)
{
    struct Case {
        std::string text;
        int i;
        char byte;
    };
    const std::string eee = kE + kE + kE;
    // In three kE, position 2 starts at byte 4. Indexing by bytes would pass for "abc" but fail
    // here.
    const Case cases[] = {
        {"h" + kE + "llo", 1, '\xC3'}, {"h" + kE + "llo", 2, 'l'}, {"h" + kE + "llo", 5, 0},
        {eee, 2, '\xC3'},              {eee, 3, 0},                {eee, 4, 0},
        {"abc", -1, 0},                {"abc", 3, 0},              {"", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str_at(record(c.text).get(), c.i), c.byte) << c.text << " at " << c.i;
    EXPECT_EQ(str_at(nullptr, 0), 0);
}

// str_left and str_right count n in characters. str_mid takes its start in characters but its n in
// bytes, so a start of 1 with n 1 on "h" + kE + "llo" returns only the first byte of kE.
TEST_F(StrEdit, LeftRightAndMidTakePiecesByCharacterPosition)
{
    struct Case {
        Text text;
        // start is used by str_mid alone; n goes to all three calls.
        int start, n;
        Text left, right, mid;
    };
    const std::string hello = "h" + kE + "llo";
    // A negative n means everything, or for mid everything from start on. A start exactly at the
    // end gives an empty piece, while one beyond it gives no text. On a record without text, left
    // gives "" but right and mid give no text.
    const std::vector<Case> cases = {
        // text    start  n    left(n)         right(n)        mid(start, n bytes)
        {"hello",  1,    3,   "hel",          "llo",          "ell"},
        {"hello",  1,   -1,   "hello",        "hello",        "ello"},
        {"hello",  1,    0,   "",             "",             ""},
        {"hello",  9,    9,   "hello",        "hello",        kNoText},
        {"hello",  5,    2,   "he",           "lo",           ""},
        {hello,    1,    2,   "h" + kE,       "lo",           kE},
        {hello,    2,    3,   "h" + kE + "l", "llo",          "llo"},
        {hello,    1,    1,   "h",            "o",            "\xC3"},  // mid counts bytes
        {"",       0,    2,   "",             "",             ""},
        {kNoText,  0,    2,   "",             kNoText,        kNoText},
    };
    for (const Case& c : cases) {
        StrRecord s = record(c.text);
        EXPECT_EQ(takeText(str_left(s.get(), c.n)), c.left) << c.text.value_or("-") << " n " << c.n;
        EXPECT_EQ(takeText(str_right(s.get(), c.n)), c.right) << c.text.value_or("-") << " n " << c.n;
        EXPECT_EQ(takeText(str_mid(s.get(), c.start, c.n)), c.mid) << c.text.value_or("-") << " from " << c.start;
    }
}

// The count is in characters and the result points at the place of the cut: keeping two characters
// of kE + "ab" cuts at byte 3. A count beyond the text gives null and leaves the text as it was.
TEST_F(StrEdit, TruncateCutsAfterCharacters)
{
    StrRecord s = record(kE + "ab");
    EXPECT_EQ(str_truncate(s.get(), 4), nullptr);
    EXPECT_EQ(textOf(s.get()), kE + "ab");
    EXPECT_EQ(str_truncate(s.get(), 2), s->data + 3);
    EXPECT_EQ(textOf(s.get()), kE + "a");
    EXPECT_EQ(str_truncate(s.get(), 0), s->data);
    EXPECT_EQ(textOf(s.get()), "");
    EXPECT_EQ(str_truncate(nullptr, 0), nullptr);
}

// ---- searching and replacing --------------------------------------------------------------

TEST_F(StrEdit, FindStartsAtACharacterPositionAndAnswersAByteOffset)
{
    struct Case {
        Text text;
        std::string needle;
        long start;
        int caseSensitive;
        int offset;
    };
    // The bytes are kE at 0, kE at 2, "a" at 4, kE at 5 and "a" at 7. A search for "a" from
    // character 3 starts at byte 5 and answers 7; taking the 3 as a byte offset would answer 4.
    const std::string eea = kE + kE + "a" + kE + "a";
    // An empty needle is found at start as long as start does not exceed the length: at 5 in
    // "abcde", but not at 6. In a record without text even the empty needle is missing.
    const std::vector<Case> cases = {
        {"Hello", "LL", 0, 1, -1},  {"Hello", "LL", 0, 0, 2},  {"Hello", "ll", 3, 1, -1},
        {"abcde", "", 5, 1, 5},     {"abcde", "", 6, 1, -1},   {"abcde", "c", -1, 1, -1},
        {eea, "a", 0, 1, 4},        {eea, "a", 3, 1, 7},       {eea, "A", 3, 0, 7},
        {eea, kE, 1, 1, 2}, {"", "", 0, 1, 0},         {kNoText, "", 0, 1, -1},
        {kNoText, "", 0, 0, -1},    {"x" + kE + "X", "x" + kE + "x", 0, 0, 0},
        // Many near misses before the needle, and a needle that is not there at all.
        {std::string(3000, 'a') + "aab", "aab", 0, 1, 3000},
        {std::string(3000, 'a'), "aab", 0, 1, -1},
    };
    for (const Case& c : cases) {
        StrRecord s = record(c.text);
        EXPECT_EQ(str_utf8_find(s.get(), c.needle.c_str(), c.start, c.caseSensitive), c.offset)
            << c.text.value_or("-") << " / " << c.needle << " from " << c.start;
        // The same search with the needle held in a record must agree in every row.
        EXPECT_EQ(str_find(s.get(), record(c.needle).get(), c.start, c.caseSensitive), c.offset);
    }
    // A needle without text is not an empty needle: it is not found, where "" would be found at 0.
    EXPECT_EQ(str_find(record("abc").get(), record(kNoText).get(), 0, 1), -1);
    EXPECT_EQ(str_utf8_find(record("abc").get(), nullptr, 0, 1), -1);
}

// Matches are taken from left to right without overlap, so "aaa" with "aa" replaced by "b" becomes
// "ba". Inserted text is not searched again, otherwise replacing "ab" by "abab" would not end.
TEST_F(StrEdit, ReplaceRebuildsTheText)
{
    struct Case {
        Text text, find, with, result;
    };
    // An empty source ends up without text, while "XX" with every "X" removed ends up as the empty
    // text. A search text that is empty or missing leaves the source unchanged.
    const std::vector<Case> cases = {
        {"aXbXc",      "X",     "YY",    "aYYbYYc"},
        {kE + "a",     "a",     "b",     kE + "b"},
        {"aaa",        "aa",    "b",     "ba"},
        {"aXb",        "X",     kNoText, "ab"},
        {"XX",         "X",     "",      ""},
        {"abc",        "",      "z",     "abc"},
        {"abc",        kNoText, "z",     "abc"},
        {"",           "a",     "b",     kNoText},
        {kNoText,      "a",     "b",     kNoText},
        {"abab",       "ab",    "abab",  "abababab"},
    };
    for (const Case& c : cases) {
        StrRecord s = record(c.text);
        str_replace(s.get(), record(c.find).get(), record(c.with).get());
        EXPECT_EQ(textOf(s.get()), c.result) << c.text.value_or("-");
    }
    // Source, search text and replacement are one record, so its text must not be given up before
    // the new one is built.
    StrRecord self = record("ab");
    str_replace(self.get(), self.get(), self.get());
    EXPECT_EQ(textOf(self.get()), "ab");
}

// The search takes the first closing text from start on, then the last opening before it. If there
// is none, it moves on to the next closing text. In "a}b!{4}" the "}" at 1 has no opening, so the
// one at 6 is used with the opening at 3.
TEST_F(StrEdit, FindSpanFindsTheInnermostBracketedSpan)
{
    struct Case {
        Text text;
        const char *open, *close;
        int start;
        // length runs from the opening text up to the closing text without including it: "!{41}"
        // gives 4, not 5.
        int offset, length;  // length -1: not written
    };
    // start counts characters and offset counts bytes, as the row with kE shows. Openings before
    // start are ignored: from 2 in "x!{41}!{42}" the "!{" at 1 is out of reach, so the first "}"
    // has no partner and the second span, at 6, is found.
    const std::vector<Case> cases = {
        {"x!{41}y",        "!{", "}", 0, 1,  4},
        {"!{41}",          "!{", "}", 0, 0,  4},
        {"!{!{41}}",       "!{", "}", 0, 2,  4},
        {"a}b!{4}",        "!{", "}", 0, 3,  3},
        {"}!{41}",         "!{", "}", 0, -1, -1},  // a first closing text at offset 0 ends the search
        {"x!{41}!{42}",    "!{", "}", 2, 6,  4},
        {kE + "!{1}",      "!{", "}", 1, 2,  3},
        {"(a(b)c)",        "(",  ")", 0, 2,  2},
        {"no span",        "(",  ")", 0, -1, -1},
        {"x(1)",           "(",  ")", 9, -1, -1},
        {kNoText,          "(",  ")", 0, -1, -1},
    };
    for (const Case& c : cases) {
        // Preset to a value that is no length, so rows expecting -1 prove that a failed search
        // leaves the variable alone.
        int length = -1;
        EXPECT_EQ(str_find_span(record(c.text).get(), record(c.open).get(), record(c.close).get(), &length, c.start),
                  c.offset) << c.text.value_or("-");
        EXPECT_EQ(length, c.length) << c.text.value_or("-");
    }
    // The length may be declined by passing null; the offset is still returned.
    EXPECT_EQ(str_find_span(record("x(1)").get(), record("(").get(), record(")").get(), nullptr, 0), 1);
}

namespace {

// The span search step by step as its rules say it (ASCII texts: positions are offsets).
int spanByTheRules(const std::string& text, const std::string& open, const std::string& close,
                   size_t start, int* len)
{
    // A first closing text at offset 0 gives up at once, even if a complete span follows, as in
    // "}!{41}".
    size_t closing = text.find(close, start);
    if (closing == std::string::npos || closing == 0)
        return -1;
    // Each round handles one closing text. closing grows by at least one per round, so the loop
    // ends even for an empty closing text, once the search starts beyond the end.
    for (size_t openFrom = start;;) {
        size_t last = std::string::npos;
        // Steps by one byte, not by the length of open, so overlapping openings are also seen and
        // last ends up as the one nearest to closing.
        for (size_t at = text.find(open, openFrom); at != std::string::npos && at < closing;
             at = text.find(open, at + 1))
            last = at;
        if (last != std::string::npos) {
            *len = static_cast<int>(closing - last);
            return static_cast<int>(last);
        }
        // The stretch before this closing text holds no opening, so the next round need only look
        // after it. In "a}b!{4}" the second round starts at 2 and finds the opening at 3.
        openFrom = closing + 1;
        if ((closing = text.find(close, closing + 1)) == std::string::npos)
            return -1;
    }
}

// str_push of item onto result by its joining rule; nullopt is a record without text.
void pushByTheRules(Text& result, const std::string& item, const std::string& sep)
{
    // Comes before the test for a missing result, so empty tokens do not create a text. A text
    // made only of delimiters therefore ends as nullopt, not as "".
    if (item.empty())
        return;
    if (!result) {
        result = item;
        return;
    }
    // The size is tested first because the subtraction below would wrap around for a result
    // shorter than the separator.
    const bool ends = result->size() >= sep.size() &&
                      result->compare(result->size() - sep.size(), sep.size(), sep) == 0;
    // compare stops at the end of a short item, so an item shorter than the separator simply
    // counts as not starting with it.
    const bool starts = item.compare(0, sep.size(), sep) == 0;
    // With the separator on exactly one side the item fits as it is. Otherwise both sides have it
    // and the item loses its copy, or neither has it and one is inserted: "a;;" and ";;b" with
    // ";;" give "a;;b".
    if (sep.empty() || (ends != starts))
        *result += item;
    else
        *result += ends ? item.substr(sep.size()) : sep + item;
}

// str_replace_all as its rules say: tokens shifted off a copy, each pushed onto the result.
Text replaceAllByTheRules(const std::string& text, const std::string& set, const std::string& with)
{
    Text result;
    std::string rest = text;
    // An empty text does not enter the loop and gives nullopt, as str_replace_all does for "".
    while (!rest.empty()) {
        // With an empty set there is no boundary, so the whole remaining text becomes one token.
        const size_t at = set.empty() ? std::string::npos : rest.find_first_of(set);
        pushByTheRules(result, rest.substr(0, at), with);
        // Skips the whole run of delimiters. For ",a," the first round pushes an empty token and
        // leaves "a,"; the second pushes "a", finds only delimiters after it and leaves "", which
        // ends the loop.
        const size_t next = at == std::string::npos ? at : rest.find_first_not_of(set, at);
        rest = next == std::string::npos ? "" : rest.substr(next);
    }
    return result;
}

}  // namespace

// Random texts over the bytes that matter give the results of the rules followed step by step.
TEST_F(StrEdit, SpanSearchAndReplaceAllFollowTheirRulesOnRandomTexts)
{
    // The fixed seed and plain remainders of mt19937, whose sequence the standard defines, give
    // the same texts in every run, so a reported failure can be repeated.
    std::mt19937 random(14);
    // The length runs from 0 to longest inclusive, so empty texts, sets and separators occur too.
    const auto randomText = [&](const char* bytes, size_t longest) {
        std::string text(random() % (longest + 1), ' ');
        for (char& byte : text)
            byte = bytes[random() % std::strlen(bytes)];
        return text;
    };
    // The 8 used in the remainders below has to match the number of entries here. Several needles
    // overlap or contain each other, which is where a faster search is most likely to differ from
    // the plain rules.
    const char* needles[] = {"", "!{", "}", "{", "}}", "!{!", "}!", "!{!{}"};
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText("!{}a", 12);
        const std::string open = needles[random() % 8], close = needles[random() % 8];
        // Reaches one position beyond the end of the text, so a start that is out of range is
        // tested as well.
        const int start = static_cast<int>(random() % (text.size() + 2));
        int length = -1, expectedLength = -1;
        const int found = str_find_span(record(text).get(), record(open).get(), record(close).get(),
                                        &length, start);
        // Evaluating the expected value also fills expectedLength, so the comparison of the
        // lengths has to come after this statement.
        ASSERT_EQ(found, start > static_cast<int>(text.size())
                             ? -1
                             : spanByTheRules(text, open, close, start, &expectedLength))
            << "\"" << text << "\" open \"" << open << "\" close \"" << close << "\" from "
            << start;
        EXPECT_EQ(length, expectedLength) << text;

        const std::string joined = randomText(",;/a", 12), set = randomText(",;", 2),
                          with = randomText(",;/", 3);
        EXPECT_EQ(
            takeText(str_replace_all(record(joined).get(), record(set).get(), record(with).get())),
            replaceAllByTheRules(joined, set, with))
            << "\"" << joined << "\" set \"" << set << "\" with \"" << with << "\"";
    }
}

// ---- case and whitespace ------------------------------------------------------------------

TEST_F(StrEdit, CaseChangesOnlyTheAsciiLetters)
{
    // The lone 0xC3 announces two bytes, so the "b" after it is taken as its second byte and stays
    // lower case. The literal is split after \xC3 because "b09" would otherwise be read as part of
    // the hexadecimal escape.
    StrRecord s = record("aZ" + kE + "\xC3" "b09{");
    str_upper(s.get());
    EXPECT_EQ(textOf(s.get()), "AZ" + kE + "\xC3" "b09{") << "a continuation position is never examined";
    str_lower(s.get());
    EXPECT_EQ(textOf(s.get()), "az" + kE + "\xC3" "b09{");
    str_upper(nullptr);
}

// Strip removes whitespace only at the two ends. Simplify also turns each inner run into one
// space, even a single form feed, and leaves "" where strip keeps a text made only of whitespace.
TEST_F(StrEdit, StripAndSimplifyWhitespace)
{
    struct Case {
        Text text, stripped, simplified;
    };
    const std::vector<Case> cases = {
        {" \r\n ",               " \r\n ",        ""},  // only whitespace: strip keeps it
        {"\tab c \v",            "ab c",          "ab c"},
        {" a \t\n b  ",          "a \t\n b",      "a b"},
        {"a\fb",                 "a\fb",          "a b"},
        {kE + "  " + kE,         kE + "  " + kE,  kE + " " + kE},
        {"",                     "",              ""},
        {kNoText,                kNoText,         kNoText},
    };
    for (const Case& c : cases) {
        // Two copies, because both functions edit in place.
        StrRecord stripped = record(c.text), simplified = record(c.text);
        str_strip_whitespace(stripped.get());
        str_simplify_whitespace(simplified.get());
        EXPECT_EQ(textOf(stripped.get()), c.stripped) << c.text.value_or("-");
        EXPECT_EQ(textOf(simplified.get()), c.simplified) << c.text.value_or("-");
    }
}

// private_str_is_whitespace accepts 0x09 to 0x0D and the space, while str_utf8_is_whitespace
// accepts only tab, newline and space. Exchanging one for the other changes the answer for
// vertical tab, form feed and carriage return.
TEST_F(StrEdit, TheTwoWhitespaceTestsDiffer)
{
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool wide = (byte >= 0x09 && byte <= 0x0D) || byte == ' ';
        const bool narrow = byte == '\t' || byte == '\n' || byte == ' ';
        // The pointer leads to a single char with no terminator after it, so both functions may
        // look at that one byte only.
        EXPECT_EQ(private_str_is_whitespace(&c), wide ? 1 : 0) << byte;
        EXPECT_EQ(str_utf8_is_whitespace(&c), narrow ? 1 : 0) << byte;
    }
    EXPECT_EQ(private_str_is_whitespace(nullptr), 0);
}

// ---- comparing and hashing ----------------------------------------------------------------

TEST_F(StrEdit, CompareSortsNoTextFirstThenByUnsignedBytes)
{
    struct Case {
        Text a, b;
        int sign;
    };
    const std::vector<Case> cases = {
        {kNoText, "",      -1}, {"",      kNoText, 1}, {kNoText, kNoText, 0},
        {"ab",    "abc",   -1}, {"abc",   "ab",    1}, {"ab",    "ab",    0},
        {kE,      "z",     1},  {"z",     kE,      -1}, {"",      "a",     -1},
    };
    // Only the sign of a comparison is relied on, so each result is reduced to -1, 0 or 1.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        StrRecord a = record(c.a), b = record(c.b);
        EXPECT_EQ(sign(str_cmp(a.get(), b.get())), c.sign) << c.a.value_or("-") << " vs " << c.b.value_or("-");
        // For the functions that take a plain pointer, null stands for a record without text.
        const char* p = c.b ? c.b->c_str() : nullptr;
        EXPECT_EQ(sign(str_ascii_cmp(a.get(), p)), c.sign);
        EXPECT_EQ(sign(str_utf8_cmp(a.get(), p)), c.sign);
    }
    EXPECT_EQ(str_cmp(nullptr, nullptr), 0);
}

// Up to eight bytes are folded from left to right, each step shifting by 8 bits and or-ing in the
// next byte, so "AB" gives 0x4142. The expected value for eight characters needs an unsigned long
// of 64 bits.
TEST_F(StrEdit, HashFoldsShortTextsAndReadsTheHeadOfLongOnes)
{
    EXPECT_EQ(str_hash(record("A").get()), 0x41ul);
    EXPECT_EQ(str_hash(record("AB").get()), (0x41ul << 8) | 0x42ul);
    EXPECT_EQ(str_hash(record("12345678").get()), 0x3132333435363738ul);
    // As a signed char 0xE9 widens to a value with all higher bits set, and or-ing it in covers
    // the 0x61 of "a". Other texts that end in this byte thus share the hash.
    EXPECT_EQ(str_hash(record("a\xE9").get()), ~0xFFul | 0xE9ul) << "0xE9 sign-extends over the earlier byte";
    EXPECT_EQ(str_hash(record("").get()), 0ul);
    EXPECT_EQ(str_hash(record(kNoText).get()), 0ul);
    EXPECT_EQ(str_hash(nullptr), 0ul);

    const char nine[] = "abcdefghi";
    unsigned long head = 0;
    // For longer texts the first character ends up in the lowest byte, the opposite order of the
    // short fold: "a" is or-ed in last and "h" sits at the top.
    for (int i = 7; i >= 0; --i)
        head = (head << 8) | static_cast<unsigned char>(nine[i]);
    EXPECT_EQ(str_hash(record(nine).get()), head);
    EXPECT_EQ(str_hash(record("abcdefghZZZ").get()), head) << "only the first eight bytes count";
}

// ---- running out of memory ----------------------------------------------------------------

// Each operation runs with its 1st, 2nd, ... allocation failing until it needs no more.  A
// failed allocation never gives a wrong text: an edit is either done or leaves the text as it
// was, an operation that makes a new record gives either its result or null (an allocation the
// conversion engine can do without, such as its scratch block, may fail harmlessly), and no
// run leaks.
TEST_F(StrEdit, OperationsThatCannotAllocateChangeNothing)
{
    // Without a working hook no fault would fire, and the loops below would pass on their first
    // round without having tested a failure.
    ASSERT_TRUE(allocationsReachTheFaultHook([] { str_uninit(str_init()); })) << kNoFaultInjection;
    // Made before any fault is armed, so only allocations of the operation under test can fail.
    StrRecord bin = record("bin"), slash = record("/"), x = record("X"), yy = record("YY");
    StrRecord comma = record(","), format = record("<%1>");
    // done is the text after a complete run; text is the other result allowed when an allocation
    // fails.
    struct Edit {
        const char* name;
        Text text;
        std::function<void(str*)> edit;
        Text done;
    };
    // Each entry has to allocate at least once, as the loop below demands. "find ignoring case" is
    // no edit, so its text is the same before and after; it is listed because it allocates.
    const std::vector<Edit> edits = {
        {"push", "/usr", [&](str* s) { str_push(s, bin.get(), slash.get()); }, "/usr/bin"},
        {"unshift", "usr", [&](str* s) { str_unshift(s, bin.get(), slash.get()); }, "bin/usr"},
        {"push itself", "ab", [](str* s) { str_push(s, s, nullptr); }, "abab"},
        {"push onto no text", kNoText, [&](str* s) { str_push(s, bin.get(), slash.get()); }, "bin"},
        {"cat", "ab", [&](str* s) { str_cat(s, bin.get()); }, "abbin"},
        {"cat limit", "ab", [](str* s) { str_cat_utf8_limit(s, "cdef", 3); }, "abcde"},
        {"replace", "aXbX", [&](str* s) { str_replace(s, x.get(), yy.get()); }, "aYYbYY"},
        {"collapse", "a,b", [&](str* s) { str_collapse(s, comma.get()); }, "a!{2c}b"},
        {"expand", "a!{41}b", [](str* s) { str_expand(s); }, "aAb"},
        {"shift", "a,b", [&](str* s) { str_uninit(str_shift(s, comma.get(), nullptr)); }, "b"},
        {"pop", "a,b", [&](str* s) { str_uninit(str_pop(s, comma.get(), nullptr)); }, "a"},
        {"shift str", "a/b", [&](str* s) { str_uninit(str_shift_str(s, slash.get())); }, "b"},
        {"pop str", "a/b", [&](str* s) { str_uninit(str_pop_str(s, slash.get())); }, "a"},
        {"find ignoring case", "aXb", [](str* s) { str_utf8_find(s, "x", 0, 0); }, "aXb"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // This loop has no bound of its own. It ends in the first round where the operation needs
        // fewer than nth allocations, so that the fault does not fire and the complete result can
        // be checked.
        for (long nth = 1;; ++nth) {
            StrRecord s = record(e.text);
            // Armed after the record is stored, or the failing allocation would be counted among
            // those of record() and not of the edit.
            AllocationFault fault(nth);
            e.edit(s.get());
            if (!fault.fired()) {
                EXPECT_EQ(textOf(s.get()), e.done);
                EXPECT_GT(nth, 1) << "no allocation was made to fail";
                break;
            }
            // Anything between the two is an error: a failed push of "bin" onto "/usr" may leave
            // "/usr" or "/usr/bin", but not "/usr/".
            const Text after = textOf(s.get());
            EXPECT_TRUE(after == e.text || after == e.done) << "allocation " << nth << " failed: " << after.value_or("-");
        }
    }

    StrRecord source = record("a,b,,c");
    struct Make {
        const char* name;
        std::function<str*()> make;
        Text made;
    };
    // The arguments are chosen so that results show more than a copy: padding repeats "bin" up to
    // 7 characters, a width of -4 puts the space after "-ff", and LONG_MIN has no positive
    // counterpart in a long, so its digits cannot come from simple negation. That last row expects
    // a 64-bit long.
    const std::vector<Make> makes = {
        {"left", [&] { return str_left(source.get(), 2); }, "a,"},
        {"right", [&] { return str_right(source.get(), 2); }, ",c"},
        {"mid", [&] { return str_mid(source.get(), 1, 3); }, ",b,"},
        {"replace all", [&] { return str_replace_all(source.get(), comma.get(), slash.get()); }, "a/b/c"},
        {"pad", [&] { return str_pad(bin.get(), 7); }, "binbinb"},
        {"arg", [&] { return str_arg_str(format.get(), bin.get(), 5, '.'); }, "<..bin>"},
        {"arg long", [&] { return str_arg_long(format.get(), -255, -4, 16, 0); }, "<-ff >"},
        {"arg double", [&] { return str_arg_double(format.get(), 0, 'f', 1, 0, 2.3); }, "<2.3>"},
        {"number", [] { return str_from_huge(LONG_MIN, 16); }, "-8000000000000000"},
    };
    for (const Make& m : makes) {
        SCOPED_TRACE(m.name);
        for (long nth = 1;; ++nth) {
            AllocationFault fault(nth);
            // Takes ownership of the result at once, null included, so each round releases what it
            // made.
            StrRecord made(m.make());
            if (!fault.fired()) {
                EXPECT_EQ(textOf(made.get()), m.made);
                EXPECT_GT(nth, 1) << "no allocation was made to fail";
                break;
            }
            // The test for null must come first. A record that exists must hold the full result,
            // so a half-built one, or one left without text, fails here.
            EXPECT_TRUE(!made || textOf(made.get()) == m.made)
                << "allocation " << nth << " failed: " << textOf(made.get()).value_or("-");
        }
        // Checked after all the failing rounds of an operation, since none of them may have
        // touched the shared source.
        EXPECT_EQ(textOf(source.get()), "a,b,,c");
    }
}

}  // namespace
