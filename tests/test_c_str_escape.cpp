// Tests of the escape form: collapsing chosen bytes into "!{hex}" and expanding escapes back.
// Every test checks that the counted memory returns to where it was.
#include "c_str.h"
#include "str_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using veskutil_test::CountedMemoryBalance;
using veskutil_test::hasBufferOfItsText;
using veskutil_test::kNoText;
using veskutil_test::record;
using veskutil_test::StrRecord;
using veskutil_test::Text;
using veskutil_test::textOf;

namespace {

// Checks both directions of the escape form on string records. The helpers load a text into a new
// record, run str_collapse or str_expand on it in place and read the result back, keeping "no
// text" distinct from an empty one. Tables fix the exact results first, then the round-trip tests
// feed the output of one direction into the other. Those use sets of seven-bit bytes only, because
// a higher byte collapses to a negative value, which expands to "?" and not to the byte.
class StrEscape : public CountedMemoryBalance {};

Text collapsed(const Text& text, const Text& set)
{
    StrRecord s = record(text);
    // The record of the set is a temporary that lives until the end of this statement, long enough
    // for the call to read it.
    str_collapse(s.get(), record(set).get());
    return textOf(s.get());
}

Text expanded(const Text& text)
{
    StrRecord s = record(text);
    str_expand(s.get());
    return textOf(s.get());
}

// The escape of a byte written independently: its value sign-extended, in lowercase hex.
std::string escapeOf(unsigned char byte)
{
    const int value = static_cast<signed char>(byte);
    char text[16];
    // The minus sign is written by hand because %x would print a negative value as a large
    // unsigned one. For example, 0xE9 is -23 and gives "!{-17}".
    std::snprintf(text, sizeof text, value < 0 ? "!{-%x}" : "!{%x}", value < 0 ? -value : value);
    return text;
}

TEST_F(StrEscape, CollapseEscapesTheSetAndTheEscapeCharacters)
{
    struct Case {
        Text text, set, result;
    };
    // The characters "!", "{" and "}" are escaped even with an empty or absent set, or expanding
    // could mistake them for an escape. Digits are not padded, so a newline is "!{a}", and an
    // empty text ends up as no text.
    const std::vector<Case> cases = {
        {"a,b;c",   ",;",    "a!{2c}b!{3b}c"},
        {"a,,b",    ",",     "a!{2c}!{2c}b"},
        {",a,",     ",",     "!{2c}a!{2c}"},
        {"x!y",     "",      "x!{21}y"},
        {"{x}",     kNoText, "!{7b}x!{7d}"},
        {"a\nb",    "\n",    "a!{a}b"},
        {"\xE9",    "\xE9",  "!{-17}"},
        {"\xC3\xA9", "",     "\xC3\xA9"},
        {"",        ",",     kNoText},
        {kNoText,   ",",     kNoText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collapsed(c.text, c.set), c.result) << c.text.value_or("-");
    str_collapse(nullptr, nullptr);
}

// The rebuilt text gets a buffer of its size, as a freshly stored text has.
TEST_F(StrEscape, CollapsedAndExpandedTextsHaveBuffersOfTheirSize)
{
    StrRecord s = record("a,b");
    str_collapse(s.get(), record(",").get());
    EXPECT_EQ(textOf(s.get()), "a!{2c}b");
    EXPECT_TRUE(hasBufferOfItsText(s.get())) << "capacity " << s->capacity;
    // Expanding shortens the text from seven characters back to three, so the buffer has to follow
    // in both directions.
    str_expand(s.get());
    EXPECT_EQ(textOf(s.get()), "a,b");
    EXPECT_TRUE(hasBufferOfItsText(s.get())) << "capacity " << s->capacity;
}

TEST_F(StrEscape, EveryByteCollapsesToItsSignExtendedHexValue)
{
    // Starts at 1 because a zero byte would end the text.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(collapsed(one, one), escapeOf(static_cast<unsigned char>(byte))) << byte;
    }
}

TEST_F(StrEscape, ExpandTurnsEscapesIntoCharacters)
{
    struct Case {
        Text text, result;
    };
    // The number is a code point written out as UTF-8, so e9 gives two bytes. Escapes without a
    // usable number vanish, while values below zero or above 1fffff become "?". Expanded output is
    // not scanned again: "!{!{41}}" stops at "!{A}", which would otherwise turn into a newline.
    const std::vector<Case> cases = {
        {"a!{41}b!{42}c",    "aAbBc"},
        {"!{41}",            "A"},
        {"!{!{41}}",         "!{A}"},
        {"plain",            "plain"},
        {"a!{zz}b",          "ab"},
        {"a!{}b",            "ab"},
        {"!{}",              ""},
        {"!{e9}",            "\xC3\xA9"},
        {"!{E9}",            "\xC3\xA9"},
        {"!{-17}",           "?"},
        {"!{ +41\t}",        "A"},
        {"!{1f600}",         "\xF0\x9F\x98\x80"},
        {"!{1fffff}",        "\xF7\xBF\xBF\xBF"},
        {"!{200000}",        "?"},
        {"!{10000000000}",   "?"},
        {"a!{41",            "a!{41"},
        {"a}b!{41}",         "a}bA"},
        {"}!{41}",           "}!{41}"},       // a rest that begins with "}" holds no escape
        {"!{41}}!{42}",      "A}!{42}"},
        {"",                 kNoText},
        {kNoText,            kNoText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expanded(c.text), c.result) << c.text.value_or("-");
    str_expand(nullptr);
}

TEST_F(StrEscape, EverySingleSevenBitSetRoundTripsEveryByte)
{
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    // Stops before 128, yet the text still holds the higher bytes, which must pass through both
    // directions unescaped.
    for (int byte = 1; byte < 128; ++byte) {
        const Text once = collapsed(everyByte, std::string(1, static_cast<char>(byte)));
        ASSERT_TRUE(once);
        EXPECT_EQ(expanded(once), everyByte) << "set of byte " << byte;
    }
}

TEST_F(StrEscape, RandomTextsRoundTripThroughRandomSevenBitSets)
{
    std::mt19937 random(20261222);
    // Texts have at least one byte because an empty one collapses to no text, which the assertion
    // below would reject. Sets may be empty or repeat a byte.
    std::uniform_int_distribution<int> anyByte(1, 255), sevenBit(1, 127), length(1, 64), setSize(0, 127);
    for (int round = 0; round < 3000; ++round) {
        std::string set;
        for (int n = setSize(random); n > 0; --n)
            set += static_cast<char>(sevenBit(random));
        std::string text;
        for (int n = length(random); n > 0; --n) {
            // Half of the bytes come from the set (or the escape's own characters).
            const bool fromSet = random() % 2 == 0;
            // The three fixed characters keep the pool from being empty, so the modulo below has a
            // nonzero divisor even for an empty set.
            const std::string pool = "!{}" + set;
            text += fromSet ? pool[random() % pool.size()] : static_cast<char>(anyByte(random));
        }
        const Text once = collapsed(text, set);
        ASSERT_TRUE(once);
        // Outside the escapes the escape's own characters never remain.
        std::string outsideEscapes;
        for (size_t i = 0; i < once->size(); ++i) {
            // Moves to the closing brace, and the loop's own step then passes it: "a!{2c}b" leaves
            // "ab".
            if (once->compare(i, 2, "!{") == 0)
                i = once->find('}', i);
            else
                outsideEscapes += (*once)[i];
        }
        EXPECT_EQ(outsideEscapes.find_first_of("!{}"), std::string::npos) << *once;
        ASSERT_EQ(expanded(once), text) << "set \"" << set << "\" text \"" << text << "\"";
    }
}

}  // namespace
