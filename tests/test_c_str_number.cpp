// Tests of numbers written to and read from str text, and of "%1" argument filling.  Every
// test checks that the counted memory returns to where it was.
#include "c_str.h"
#include "str_records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using veskutil_test::CountedMemoryBalance;
using veskutil_test::hasBufferOfItsText;
using veskutil_test::kNoText;
using veskutil_test::record;
using veskutil_test::StrRecord;
using veskutil_test::takeText;
using veskutil_test::Text;
using veskutil_test::textOf;

namespace {

const std::string kE = "\xC3\xA9";  // é, two bytes

class StrNumber : public CountedMemoryBalance {};

// Gives the text the C library's own snprintf writes, so expected values follow the same rounding
// and the same spelling of infinity. A longer result would be cut silently; the longest used here,
// "%.99f" of -DBL_MAX, has 410 characters and fits.
std::string printed(const char* pattern, double value)
{
    char text[1024];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// ---- writing numbers ----------------------------------------------------------------------

TEST_F(StrNumber, FromHugeWritesLowercaseDigitsInEveryBase)
{
    // LONG_MIN has no positive counterpart in a long, so a conversion that simply negates its
    // input would overflow on it. 35 and -36 lie at the digit edge of base 36, where they read "z"
    // and "-10".
    const long values[] = {0, 1, -1, 35, -36, 123456789, LONG_MAX, LONG_MIN, LONG_MIN + 1};
    for (int base = 2; base <= 36; ++base) {
        for (long value : values) {
            const Text text = takeText(str_from_huge(value, base));
            ASSERT_TRUE(text) << value << " in base " << base;
            // strtol also accepts capitals, a plus sign and leading zeros, so reading the value
            // back does not prove the spelling. The two checks below pin that down.
            EXPECT_EQ(std::strtol(text->c_str(), nullptr, base), value) << *text << " in base " << base;
            EXPECT_EQ(text->find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ+"), std::string::npos) << *text;
            // Index of the first digit, past the minus sign if there is one. Zero is exempt from
            // the check because "0" is its proper text.
            const size_t first = value < 0 ? 1 : 0;
            EXPECT_TRUE(value == 0 || (*text)[first] != '0') << "no leading zero: " << *text;
        }
    }
}

TEST_F(StrNumber, FromHugeEdgeCases)
{
    struct Case {
        long value;
        int base;
        std::string text;
    };
    // Bases 1, 37 and -2 fall back to ten, so 10 still gives "10". The last two rows assume a
    // 64-bit long: LONG_MIN in base 2 is a sign, a one and 63 zeros, which makes 65 characters.
    const std::vector<Case> cases = {
        {255, 16, "ff"},   {-255, 16, "-ff"}, {0, 10, "0"},  {-1, 2, "-1"},
        {10, 1, "10"},     {10, 37, "10"},    {10, -2, "10"}, {35, 36, "z"},
        {LONG_MIN, 10, std::to_string(LONG_MIN)},
        {LONG_MIN, 2, "-1" + std::string(63, '0')},
        {LONG_MAX, 2, std::string(63, '1')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(takeText(str_from_huge(c.value, c.base)), c.text) << c.value << " base " << c.base;
        EXPECT_EQ(takeText(str_from_long(c.value, c.base)), c.text) << c.value << " base " << c.base;
    }
    // Negative values are written as a sign and a magnitude in base 16 too, not as the two's
    // complement pattern "80000000" without a sign.
    EXPECT_EQ(takeText(str_from_int(INT_MIN, 16)), "-80000000");
    EXPECT_EQ(takeText(str_from_int(INT_MAX, 10)), std::to_string(INT_MAX));
}

TEST_F(StrNumber, FromDoubleBuildsAPrintfFormat)
{
    struct Case {
        char format;
        int precision;
        double value;
        const char* pattern;  // the format the library is expected to build
    };
    // An unknown letter such as 'x' or a zero byte falls back to 'f'. A precision of -1 leaves the
    // precision out, so 1.5 gives "1.500000", and 150 is cut to 99.
    const Case cases[] = {
        {'f', 2, 3.14159, "%.2f"},  {'x', -1, 1.5, "%f"},        {'g', -1, 1e-7, "%g"},
        {'G', 3, 1e-7, "%.3G"},     {'e', 0, 12345.678, "%.0e"}, {'E', 4, -0.5, "%.4E"},
        {'F', 1, INFINITY, "%.1F"}, {'f', 150, 1.0 / 3, "%.99f"}, {'\0', 5, 2.0, "%.5f"},
        {'f', 99, -DBL_MAX, "%.99f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(takeText(str_from_double(c.format, c.precision, c.value)), printed(c.pattern, c.value))
            << c.pattern;
    }
    // 2.5 is exact in binary, so widening the float to a double cannot change the printed digits.
    EXPECT_EQ(takeText(str_from_float('f', 2, 2.5f)), "2.50");
}

TEST_F(StrNumber, TheLongestNumberTextFitsItsBuffer)
{
    // The longest text any accepted format gives: the most negative finite value with 99
    // decimals (a sign, 309 digits, the point, 99 decimals).
    const Text text = takeText(str_from_double('f', 1000, -DBL_MAX));
    // The asked precision of 1000 is cut to 99. With the terminator, a buffer for this text needs
    // 411 bytes; raising the precision limit means raising that size as well.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 410u);
    EXPECT_EQ(*text, printed("%.99f", -DBL_MAX));
}

// ---- reading numbers ----------------------------------------------------------------------

struct ReadCase {
    // One text to read and what must come back. In the rows that fail, value is 0 along with ok 0,
    // so a failed integer read does not hand out the digits it got through.
    Text text;
    int base;
    long value;
    int ok;
};

TEST_F(StrNumber, ToHugeReadsTheWholeTextWithinTheSignedRange)
{
    // Sixty-three zeros. Behind a "1" they spell 2 to the 63rd in base 2, one more than LONG_MAX,
    // while "-1" in front gives exactly LONG_MIN.
    const std::string ones63 = std::string(63, '0');
    // Spaces, tabs and newlines may surround the number, but a carriage return makes it fail. A
    // sign must touch its digits, and "0x" is no accepted prefix. The range is lopsided:
    // 8000000000000000 in base 16 fails without a minus sign and is LONG_MIN with one.
    const std::vector<ReadCase> cases = {
        {" -42 ", 10, -42, 1},       {"12 3", 10, 0, 0},         {"+", 10, 0, 0},
        {"\r5", 10, 0, 0},           {"5\r", 10, 0, 0},          {"\t\n 7 \t\n", 10, 7, 1},
        {"+7", 10, 7, 1},            {"- 7", 10, 0, 0},          {"7-", 10, 0, 0},
        {"--7", 10, 0, 0},           {"", 10, 0, 0},             {"   ", 10, 0, 0},
        {kNoText, 10, 0, 0},         {"007", 10, 7, 1},          {"1" + kE, 10, 0, 0},
        {"9223372036854775807", 10, LONG_MAX, 1},   {"9223372036854775808", 10, 0, 0},
        {"-9223372036854775808", 10, LONG_MIN, 1},  {"-9223372036854775809", 10, 0, 0},
        {"99999999999999999999", 10, 0, 0},
        {"ff", 16, 255, 1},          {"FF", 16, 255, 1},         {"0x1A", 16, 0, 0},
        {"g", 16, 0, 0},             {"z", 36, 35, 1},           {"Z", 36, 35, 1},
        {"8", 8, 0, 0},              {"777", 8, 511, 1},
        {"7fffffffffffffff", 16, LONG_MAX, 1},      {"8000000000000000", 16, 0, 0},
        {"-8000000000000000", 16, LONG_MIN, 1},     {"-8000000000000001", 16, 0, 0},
        {"-1" + ones63, 2, LONG_MIN, 1},            {"1" + ones63, 2, 0, 0},
        {"1y2p0ij32e8e7", 36, LONG_MAX, 1},         {"1y2p0ij32e8e8", 36, 0, 0},
        {"-1y2p0ij32e8e8", 36, LONG_MIN, 1},
    };
    for (const ReadCase& c : cases) {
        // Neither 0 nor 1, so a call that forgets to set the flag is noticed.
        int ok = -1;
        EXPECT_EQ(str_to_huge(record(c.text).get(), &ok, c.base), c.value) << c.text.value_or("-") << " base " << c.base;
        EXPECT_EQ(ok, c.ok) << c.text.value_or("-") << " base " << c.base;
        // The flag pointer may be null when the caller does not want the outcome.
        EXPECT_EQ(str_to_long(record(c.text).get(), nullptr, c.base), c.value);
    }
    int ok = -1;
    EXPECT_EQ(str_to_huge(nullptr, &ok, 10), 0);
    EXPECT_EQ(ok, 0);
}

TEST_F(StrNumber, ToHugeKeepsTheDigitRuleForBasesOutsideTwoToThirtySix)
{
    // Digit values run on past the letters: '{' follows 'z' and '[' follows 'Z', so both count 36
    // when the base is above 36. "-z{" in base 40 is therefore -(35 * 40 + 36), or -1436. Base 1
    // knows the digit 0 alone, and bases 0 and below accept no digit.
    const std::vector<ReadCase> cases = {
        {"000", 1, 0, 1},  {"1", 1, 0, 0},   {"0", 0, 0, 0},    {"1", -5, 0, 0},
        {"10", 37, 37, 1}, {"{", 37, 36, 1}, {"|", 37, 0, 0},   {"[", 40, 36, 1},
        {"-z{", 40, -(35 * 40 + 36), 1},
    };
    for (const ReadCase& c : cases) {
        int ok = -1;
        EXPECT_EQ(str_to_huge(record(c.text).get(), &ok, c.base), c.value) << c.text.value_or("-") << " base " << c.base;
        EXPECT_EQ(ok, c.ok) << c.text.value_or("-") << " base " << c.base;
    }
}

TEST_F(StrNumber, ToIntRejectsValuesOutsideTheIntRange)
{
    // 2147483648 fits a long, so the narrower range needs a check of its own. A plain cast to int
    // would typically turn it into INT_MIN instead of reporting failure.
    const std::vector<ReadCase> cases = {
        {"2147483647", 10, INT_MAX, 1},  {"2147483648", 10, 0, 0},
        {"-2147483648", 10, INT_MIN, 1}, {"-2147483649", 10, 0, 0},
        {"7fffffff", 16, INT_MAX, 1},    {"x", 10, 0, 0},
    };
    for (const ReadCase& c : cases) {
        int ok = -1;
        EXPECT_EQ(str_to_int(record(c.text).get(), &ok, c.base), c.value) << c.text.value_or("-");
        EXPECT_EQ(ok, c.ok) << c.text.value_or("-");
    }
}

TEST_F(StrNumber, ToDoubleNeedsTheWholeTextButReturnsWhatWasRead)
{
    struct Case {
        Text text;
        double value;
        int ok;
    };
    // Leading white space is accepted but trailing white space is not, unlike in the integer
    // readers. A partial read also differs from them: "2x" returns 2.0 with ok 0, so the value
    // alone does not show success.
    const std::vector<Case> cases = {
        {"1.5", 1.5, 1},  {" 1.5", 1.5, 1}, {"1.5 ", 1.5, 0}, {"", 0.0, 0},  {kNoText, 0.0, 0},
        {"1e3", 1e3, 1},  {"-2.5e-3", -2.5e-3, 1},            {"abc", 0.0, 0}, {"2x", 2.0, 0},
        {"inf", INFINITY, 1},
    };
    for (const Case& c : cases) {
        int ok = -1;
        EXPECT_EQ(str_to_double(record(c.text).get(), &ok), c.value) << c.text.value_or("-");
        EXPECT_EQ(ok, c.ok) << c.text.value_or("-");
        EXPECT_EQ(str_to_float(record(c.text).get(), nullptr), static_cast<float>(c.value));
    }
    // 1e300 is a valid double that overflows on narrowing to float. The whole text was read, so ok
    // stays 1 and callers must test for infinity themselves.
    int ok = -1;
    EXPECT_EQ(str_to_float(record("1e300").get(), &ok), HUGE_VALF) << "beyond the float range: infinity";
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(str_to_float(record("-1e300").get(), &ok), -HUGE_VALF);
}

TEST_F(StrNumber, DigitsAndDigitsOfABase)
{
    for (int byte = 1; byte < 256; ++byte) {
        // Bytes from 128 up become negative where char is signed, which exposes comparisons or
        // table lookups that forget the sign. The byte stands alone without a terminator, so the
        // functions must decide from it without reading further.
        const char c = static_cast<char>(byte);
        const bool digit = byte >= '0' && byte <= '9';
        EXPECT_EQ(str_utf8_is_digit(&c), digit ? 1 : 0) << byte;
        EXPECT_EQ(str_utf8_digit_value(&c), digit ? byte - '0' : -1) << byte;
    }
    struct Case {
        char byte;
        int base;
        int ok;
    };
    // A digit's value must be below the base: 'b' is 11, so it fails in base 11, and 'B' passes in
    // base 12. '{' is 36 and passes from base 37 on.
    const Case cases[] = {
        {'9', 9, 0},  {'9', 10, 1}, {'a', 10, 0}, {'a', 11, 1},  {'b', 11, 0},      {'B', 12, 1},
        {'z', 36, 1}, {'Z', 36, 1}, {'{', 36, 0}, {'{', 37, 1},  {'0', 1, 1},       {'0', 0, 0},
        {'5', 16, 1}, {'F', 16, 1}, {'G', 16, 0}, {'0', -3, 0},  {'\xE9', 36, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(private_str_ok_in_base(&c.byte, c.base), c.ok) << c.byte << " in base " << c.base;
    EXPECT_EQ(private_str_ok_in_base(nullptr, 10), 0);
}

// ---- argument filling ---------------------------------------------------------------------

TEST_F(StrNumber, PadRepeatsTheTextToNCharacters)
{
    struct Case {
        Text text;
        int n;
        Text padded;
    };
    // A count below the text's length cuts it, 0 empties it, and -1 leaves it as it is. A record
    // without text comes back as an empty text, not as no text. For the two-byte é and n = 3, two
    // copies already give four bytes; they are just two characters, so nothing is cut.
    const std::vector<Case> cases = {
        {"ab", 3, "aba"},  {"x", 4, "xxxx"},  {"ab", 4, "abab"}, {"abc", 2, "ab"},
        {"ab", 0, ""},     {"ab", -1, "ab"},  {"", 3, ""},       {kNoText, 3, ""},
        {kNoText, -1, ""}, {kE, 3, kE + kE},  // grown by bytes, cut by characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(takeText(str_pad(record(c.text).get(), c.n)), c.padded) << c.text.value_or("-") << " to " << c.n;
}

// Filled formats and padding are new records with buffers of their size, as str_from makes.
TEST_F(StrNumber, ArgAndPadResultsHaveBuffersOfTheirSize)
{
    StrRecord format = record("<%1>");
    // The last row matters most: "ab" has to be repeated to "abab" before it is cut to "aba", and
    // the buffer must match the cut text rather than the longer one.
    const StrRecord made[] = {
        StrRecord(str_arg_str(format.get(), record("bin").get(), 5, '.')),
        StrRecord(str_arg_long(format.get(), -255, 0, 16, 0)),
        StrRecord(str_pad(record("x").get(), 4)),
        StrRecord(str_pad(record("ab").get(), 3)),
    };
    for (const StrRecord& s : made)
        EXPECT_TRUE(hasBufferOfItsText(s.get())) << textOf(s.get()).value_or("-") << " capacity " << s->capacity;
}

TEST_F(StrNumber, ArgFillsTheLowestPlaceholder)
{
    struct Case {
        Text format, value;
        int width;
        char fill;
        Text filled;
    };
    // The lowest number present is filled wherever it occurs. Up to its last occurrence, other
    // placeholders lose their percent sign and "%%" becomes "%"; what follows is copied untouched,
    // so "%1%%" gives "x%%". Without a placeholder to fill, as in "%%1" or "%0", the format comes
    // back unchanged. A positive width pads on the left, a negative one on the right, and a fill
    // of 0 means a space.
    const std::vector<Case> cases = {
        {"%1 and %1", "x",   0,  0,   "x and x"},
        {"%1",        "7",   3,  '0', "007"},
        {"%1",        "7",   -3, 0,   "7  "},
        {"%1",        "7",   3,  0,   "  7"},
        {"%1",        "123", 2,  0,   "123"},
        {"%1",        "7",   4,  '\xE9', "???7"},
        {"100%% %1",  "x",   0,  0,   "100% x"},
        {"%1%",       "x",   0,  0,   "x%"},
        {"%1%%",      "x",   0,  0,   "x%%"},
        {"%%%1",      "x",   0,  0,   "%x"},
        {"%2 %1",     "a",   0,  0,   "2 a"},
        {"%1 %2 %1",  "a",   0,  0,   "a 2 a"},
        {"%3%2%1",    "a",   0,  0,   "32a"},
        {"%0",        "a",   0,  0,   "%0"},
        {"%",         "a",   0,  0,   "%"},
        {"%%1",       "a",   0,  0,   "%%1"},
        {"none",      "a",   0,  0,   "none"},
        {kE + "%1",   "x",   0,  0,   kE + "x"},
        {"\xC3%1",    "x",   0,  0,   "\xC3%1"},  // the lead byte takes the "%" along
        {"%1",        kNoText, 2, 0,  "  "},
        {kNoText,     "a",   0,  0,   kNoText},
    };
    for (const Case& c : cases) {
        StrRecord format = record(c.format), value = record(c.value);
        EXPECT_EQ(takeText(str_arg_str(format.get(), value.get(), c.width, c.fill)), c.filled)
            << c.format.value_or("-") << " with " << c.value.value_or("-");
        EXPECT_EQ(textOf(format.get()), c.format) << "the format is not changed";
    }
}

TEST_F(StrNumber, ArgFillsOnePlaceholderPerCall)
{
    // "%2" lies behind the last filled "%1" and so keeps its percent sign, which makes it the
    // lowest placeholder for the next call. The format record is a temporary that is gone after
    // this statement, so the result must hold its own text.
    StrRecord once(str_arg_long(record("/%1%2").get(), 1000, 0, 10, 0));
    EXPECT_EQ(textOf(once.get()), "/1000%2");
    EXPECT_EQ(takeText(str_arg_str(once.get(), record("settings.xml").get(), 0, 0)), "/1000settings.xml");
}

TEST_F(StrNumber, ArgVariantsFillTheirValueAsText)
{
    StrRecord format = record("[%1]");
    // The character is padded like a text of length one. A byte above 127 is not valid UTF-8 by
    // itself and is filled in as "?".
    EXPECT_EQ(takeText(str_arg_char(format.get(), 'A', 3, '*')), "[**A]");
    EXPECT_EQ(takeText(str_arg_char(format.get(), '\xE9', 0, 0)), "[?]");
    EXPECT_EQ(takeText(str_arg_long(format.get(), -255, 0, 16, 0)), "[-ff]");
    EXPECT_EQ(takeText(str_arg_long(format.get(), LONG_MIN, 0, 10, 0)), "[" + std::to_string(LONG_MIN) + "]");
    EXPECT_EQ(takeText(str_arg_int(format.get(), 42, -5, 10, '.')), "[42...]");
    EXPECT_EQ(takeText(str_arg_int(format.get(), 5, 0, 2, 0)), "[101]");
    // The order here is width, format letter, precision, fill, value, while the integer variants
    // take the value first. The expected text applies the width of 8 in printf itself, which pads
    // "3.14" with four spaces on the left.
    EXPECT_EQ(takeText(str_arg_double(format.get(), 8, 'f', 2, 0, 3.14159)), "[" + printed("%8.2f", 3.14159) + "]");
    EXPECT_EQ(takeText(str_arg_float(format.get(), 0, 'e', 1, 0, 1.5f)), "[" + printed("%.1e", 1.5) + "]");
}

}  // namespace
