// Tests of the conversion engine: exact bytes of every encoding, measuring, the errors
// and their messages, lengths of terminated text.
#include "c_str.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives str_encode and str_encoding_requires_bytes through tables of byte sequences and compares
// the results byte for byte. convert() measures first and then encodes into a buffer prefilled
// with 0xAA, so the expected bytes show both what was written and what was left alone. Failures
// come in two kinds: some set the error state that the str_error functions report, others only
// return 0. Tests tell them apart by planting a marker with markErrorState() before the call. The
// last tests cover byte lengths of terminated text and UTF-8 character sizes.
typedef std::vector<unsigned char> Bytes;

// A conversion measured first and then made into a buffer of exactly the measured size.
struct Conversion {
    long need;
    // Stays 0 when the measuring gave nothing, so a test that expects 1 also proves that a size
    // was found.
    int result;
    Bytes out;
};

Conversion convert(const Bytes& in, long from, long to)
{
    Conversion c{str_encoding_requires_bytes(in.data(), long(in.size()), from, to), 0, {}};
    if (c.need <= 0)
        return c;
    std::unique_ptr<unsigned char[]> room(new unsigned char[size_t(c.need)]);
    // The filler must differ from zero, or a missing terminator would look like a written one.
    std::memset(room.get(), 0xAA, size_t(c.need));
    c.result = str_encode(in.data(), long(in.size()), from, room.get(), c.need, to);
    // Takes the whole buffer, not just the converted part, so expected values must list the
    // untouched 0xAA tail as well.
    c.out.assign(room.get(), room.get() + c.need);
    return c;
}

// Marks the error state so that a test sees whether a conversion touched it.
void markErrorState()
{
    private_str_set_error(0x1234, "marker", 7, "marker file");
}

// All four parts are compared, since a conversion that replaced only the line or the file would
// otherwise go unnoticed.
bool errorStateUntouched()
{
    return str_error_code() == 0x1234 && std::strcmp(str_error_text(), "marker") == 0 &&
           str_error_line() == 7 && std::strcmp(str_error_file(), "marker file") == 0;
}

// The zero is part of the counted input. Measuring counts it as a character and adds a terminator
// too, so UTF-16LE output needs 2 + 2 + 2 = 6 bytes, of which the last two stay 0xAA.
const Bytes kA = {'A', 0};
// In UTF-16 this becomes a pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give 0xD800 +
// 0x3D = 0xD83D and whose lower ten give 0xDC00 + 0x200 = 0xDE00.
const Bytes kGrin = {0xF0, 0x9F, 0x98, 0x80, 0};  // U+1F600

}  // namespace

TEST(StrEncode, ExactBytesOfEveryTarget)
{
    struct Case {
        const char* name;
        Bytes in;
        long from;
        long to;
        Bytes out;
    };
    // UTF-32 and ASCII targets are measured by input bytes before the zero, not by characters: the
    // four bytes of kGrin give (4 + 1) * 4 = 20 bytes for UTF-32, though only 8 are written. ASCII
    // input is sign-extended, so 0xE9 becomes 0xFFFFFFE9, which UTF-32 keeps and UTF-8 turns into
    // "?". UTF-8 output goes up to 0x1FFFFF, the most four bytes can hold, while UTF-16 output
    // gives "?" from 0x110000 on.
    const Case cases[] = {
        {"A to ASCII", kA, STR_UTF8, STR_ASCII, {'A', 0}},
        {"A to UTF-16 with mark", kA, STR_UTF8, STR_UTF16, {0xFF, 0xFE, 'A', 0, 0, 0}},
        {"A to UTF-16BE", kA, STR_UTF8, STR_UTF16BE, {0, 'A', 0, 0, 0xAA, 0xAA}},
        {"A to UTF-16LE", kA, STR_UTF8, STR_UTF16LE, {'A', 0, 0, 0, 0xAA, 0xAA}},
        {"A to UTF-32", kA, STR_UTF8, STR_UTF32, {'A', 0, 0, 0, 0, 0, 0, 0}},
        {"pair big-endian", kGrin, STR_UTF8, STR_UTF16BE, {0xD8, 0x3D, 0xDE, 0x00, 0, 0, 0xAA, 0xAA}},
        {"pair little-endian", kGrin, STR_UTF8, STR_UTF16LE, {0x3D, 0xD8, 0x00, 0xDE, 0, 0, 0xAA, 0xAA}},
        {"pair after mark", kGrin, STR_UTF8, STR_UTF16, {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"grin to UTF-32", kGrin, STR_UTF8, STR_UTF32,
         {0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
          0xAA, 0xAA, 0xAA, 0xAA}},
        {"a e-acute to ASCII", {'a', 0xC3, 0xA9, 0}, STR_UTF8, STR_ASCII, {'a', '?', 0, 0xAA}},
        {"ASCII E9 to UTF-8", {0xE9}, STR_ASCII, STR_UTF8, {'?', 0}},
        {"ASCII E9 to UTF-32", {0xE9}, STR_ASCII, STR_UTF32, {0xE9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"big-endian pair back", {0xD8, 0x3D, 0xDE, 0x00}, STR_UTF16BE, STR_UTF8, {0xF0, 0x9F, 0x98, 0x80, 0}},
        {"little-endian pair back", {0x3D, 0xD8, 0x00, 0xDE}, STR_UTF16LE, STR_UTF8, {0xF0, 0x9F, 0x98, 0x80, 0}},
        {"mark FE FF reads big-endian", {0xFE, 0xFF, 0x00, 'A', 0x00, 'B'}, STR_UTF16, STR_UTF8, {'A', 'B', 0}},
        {"mark FF FE reads little-endian", {0xFF, 0xFE, 'A', 0x00, 'B', 0x00}, STR_UTF16, STR_UTF8, {'A', 'B', 0}},
        {"no mark reads little-endian", {'A', 0x00, 'B', 0x00}, STR_UTF16, STR_UTF8, {'A', 'B', 0}},
        {"five-byte sequence is one ?", {0xF8, 0x88, 0x80, 0x80, 0x80, 'A'}, STR_UTF8, STR_UTF16LE,
         {'?', 0, 'A', 0, 0, 0}},
        {"six-byte sequence is one ?", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, STR_UTF8, STR_ASCII,
         {'?', 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"stray continuation byte", {0x80}, STR_UTF8, STR_UTF16BE, {0x00, 0x80, 0, 0}},
        {"beyond Unicode to UTF-16", {0x00, 0x00, 0x11, 0x00}, STR_UTF32, STR_UTF16LE, {'?', 0, 0, 0}},
        {"beyond Unicode to UTF-8", {0x00, 0x00, 0x11, 0x00}, STR_UTF32, STR_UTF8, {0xF4, 0x90, 0x80, 0x80, 0}},
        {"largest four-byte UTF-8", {0xFF, 0xFF, 0x1F, 0x00}, STR_UTF32, STR_UTF8, {0xF7, 0xBF, 0xBF, 0xBF, 0}},
        {"beyond four UTF-8 bytes", {0x00, 0x00, 0x20, 0x00}, STR_UTF32, STR_UTF8, {'?', 0}},
        {"UTF-32 keeps any value", {0xE9, 0xFF, 0xFF, 0xFF}, STR_UTF32, STR_UTF32, {0xE9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"zero inside the count ends the text", {'a', 0, 'b'}, STR_UTF8, STR_UTF16LE, {'a', 0, 0, 0, 0xAA, 0xAA}},
        {"zero byte cuts a UTF-8 sequence", {'a', 0xE2, 0x82, 0, 'z'}, STR_UTF8, STR_UTF16LE,
         {'a', 0, '?', 0, 0, 0, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        const Conversion got = convert(c.in, c.from, c.to);
        EXPECT_EQ(got.result, 1) << c.name;
        EXPECT_EQ(got.out, c.out) << c.name;
    }
}

TEST(StrEncode, MeasuredSizes)
{
    struct Case {
        const char* name;
        Bytes in;
        long from;
        long to;
        long need;
    };
    // Output with a mark gets no extra room for it: "A" alone measures 2 + 2 = 4 bytes, which the
    // mark and the letter fill, leaving none for a terminator. Input that carries its own zero
    // measures 6 and fits whole. A cut-off UTF-8 sequence makes the entire measurement 0, even
    // though the "a" before it is valid.
    const Case cases[] = {
        {"abc to UTF-32", {'a', 'b', 'c'}, STR_UTF8, STR_UTF32, 16},
        {"abc to ASCII", {'a', 'b', 'c'}, STR_UTF8, STR_ASCII, 4},
        {"abc to UTF-8", {'a', 'b', 'c'}, STR_UTF8, STR_UTF8, 4},
        {"A and terminator to UTF-16 with mark", kA, STR_UTF8, STR_UTF16, 6},
        {"A alone to UTF-16 with mark", {'A'}, STR_UTF8, STR_UTF16, 4},
        {"surrogate takes nothing in UTF-16", {'a', 0xED, 0xA0, 0x80, 'b'}, STR_UTF8, STR_UTF16LE, 6},
        {"beyond Unicode takes one unit", {0, 0, 0x11, 0}, STR_UTF32, STR_UTF16BE, 4},
        {"the mark is not measured", {0xFF, 0xFE, 'A', 0, 'B', 0}, STR_UTF16, STR_UTF8, 3},
        {"marked input in its own byte order", {0xFE, 0xFF, 0, 'A'}, STR_UTF16, STR_UTF16BE, 4},
        {"same UTF-16 encoding", {'A', 0, 'B', 0}, STR_UTF16LE, STR_UTF16LE, 6},
        {"same UTF-32 encoding", {'A', 0, 0, 0}, STR_UTF32, STR_UTF32, 8},
        {"UTF-16 units to ASCII", {'A', 0, 'B', 0, 0, 0, 'C', 0}, STR_UTF16LE, STR_ASCII, 3},
        {"UTF-32 units to ASCII, partial unit dropped", {'A', 0, 0, 0, 'B'}, STR_UTF32, STR_ASCII, 2},
        {"UTF-8 to UTF-32 stops at the count", {'a', 'b', 'c', 'd'}, STR_UTF8, STR_UTF32, 20},
        {"nothing to UTF-16 with mark", {}, STR_UTF8, STR_UTF16, 2},
        {"cut-off sequence", {'a', 0xC3}, STR_UTF8, STR_UTF16LE, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str_encoding_requires_bytes(c.in.data(), long(c.in.size()), c.from, c.to), c.need) << c.name;
}

TEST(StrEncode, DecoderErrorsNameTheirCause)
{
    struct Case {
        const char* name;
        Bytes in;
        long from;
        long code;
        const char* text;
    };
    // A high surrogate followed by a wrong unit is bad text, but one with fewer than two bytes
    // after it is an overflow of the source, because the decoder would have to read past the count
    // to judge it. In the reversed pair the low half comes first, so that half is the one
    // reported.
    const Case cases[] = {
        {"lone low surrogate", {0x00, 0xDC}, STR_UTF16LE, STR_ERR_BAD_TEXT, "unpaired low surrogate"},
        {"high surrogate then A", {0x00, 0xD8, 'A', 0x00}, STR_UTF16LE, STR_ERR_BAD_TEXT, "unpaired high surrogate"},
        {"reversed pair", {0xDE, 0x00, 0xD8, 0x3D}, STR_UTF16BE, STR_ERR_BAD_TEXT, "unpaired low surrogate"},
        {"high surrogate at the end", {'A', 0x00, 0x00, 0xD8}, STR_UTF16LE, STR_ERR_OVERFLOW, "from buffer overflow"},
        {"high surrogate and one byte", {0xD8, 0x00, 0x00}, STR_UTF16BE, STR_ERR_OVERFLOW, "from buffer overflow"},
        {"odd little-endian count", {'A', 0x00, 'B'}, STR_UTF16LE, STR_ERR_OVERFLOW,
         "from buffer overflow in private_str_decode_utf16LE"},
        {"odd big-endian count", {0x00, 'A', 0x00}, STR_UTF16BE, STR_ERR_OVERFLOW,
         "from buffer overflow in private_str_decode_utf16BE"},
        {"mark then a lone low surrogate", {0xFE, 0xFF, 0xDC, 0x00}, STR_UTF16, STR_ERR_BAD_TEXT, "unpaired low surrogate"},
    };
    for (const Case& c : cases) {
        // Planted anew for each case, so values left by the previous case cannot satisfy the
        // checks below.
        markErrorState();
        EXPECT_EQ(str_encoding_requires_bytes(c.in.data(), long(c.in.size()), c.from, STR_UTF8), 0) << c.name;
        EXPECT_EQ(str_error_code(), c.code) << c.name;
        EXPECT_STREQ(str_error_text(), c.text) << c.name;
        EXPECT_STREQ(str_error_file(), "libraries/veskutil/c_str_encode.cpp") << c.name;
        EXPECT_GT(str_error_line(), 0) << c.name;
        EXPECT_EQ(str_last_error_code, c.code) << c.name;
        // On C strings EXPECT_EQ compares addresses, not characters: both ways of reading the
        // error must lead to the same storage.
        EXPECT_EQ(str_last_error_text, str_error_text()) << c.name;
    }
}

TEST(StrEncode, QuietFailuresLeaveTheErrorState)
{
    struct Case {
        const char* name;
        Bytes in;
        long from;
        long to;
        long room;
    };
    // The room is chosen to fall just short: a pair needs 4 bytes and gets 3, and so do a mark and
    // one unit. In the last case the bytes C3 A9 are read as the single unit 0xA9C3, which takes
    // three bytes in UTF-8 and finds one.
    const Case cases[] = {
        {"UTF-8 cut off by the count", {0xC3}, STR_UTF8, STR_UTF16LE, 8},
        {"UTF-32 shorter than a unit", {'A', 0, 0}, STR_UTF32, STR_UTF8, 8},
        {"marked input shorter than a unit", {'A'}, STR_UTF16, STR_UTF8, 8},
        {"surrogate code point to UTF-16", {0xED, 0xA0, 0x80}, STR_UTF8, STR_UTF16BE, 8},
        {"pair without room for both units", {0xF0, 0x9F, 0x98, 0x80}, STR_UTF8, STR_UTF16LE, 3},
        {"mark without room for a character", {'A'}, STR_UTF8, STR_UTF16, 3},
        {"UTF-8 character without room", {0xC3, 0xA9}, STR_UTF16LE, STR_UTF8, 1},
    };
    for (const Case& c : cases) {
        markErrorState();
        std::unique_ptr<unsigned char[]> out(new unsigned char[size_t(c.room)]);
        EXPECT_EQ(str_encode(c.in.data(), long(c.in.size()), c.from, out.get(), c.room, c.to), 0) << c.name;
        EXPECT_TRUE(errorStateUntouched()) << c.name << ": " << str_error_text();
    }
}

TEST(StrEncode, FullDestinationIsToBufferOverflow)
{
    struct Case {
        const char* name;
        Bytes in;
        long to;
        long room;
        Bytes out;
    };
    // Unlike the quiet cases, here the destination is used up or the terminator does not fit. What
    // was already converted stays in place: with room 3, "a" takes two bytes and the one left over
    // is not touched, since half a zero unit would terminate nothing.
    const Case cases[] = {
        {"no room at all", {'a'}, STR_UTF16LE, 0, {}},
        {"no room for the terminator", {'a', 'b'}, STR_ASCII, 2, {'a', 'b'}},
        {"half a terminator", {'a'}, STR_UTF16LE, 3, {'a', 0, 0xAA}},
        {"mark and text measured without a zero", {'A'}, STR_UTF16, 4, {0xFF, 0xFE, 'A', 0}},
    };
    for (const Case& c : cases) {
        markErrorState();
        // Sized to the room exactly, so for room 0 the vector is empty and nothing may be written.
        Bytes out(size_t(c.room), 0xAA);
        EXPECT_EQ(str_encode(c.in.data(), long(c.in.size()), STR_UTF8, out.data(), c.room, c.to), 0) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(str_error_code(), STR_ERR_OVERFLOW) << c.name;
        EXPECT_STREQ(str_error_text(), "to buffer overflow") << c.name;
    }
}

TEST(StrEncode, StoppedConversionKeepsWhatWasWrittenTerminated)
{
    const Bytes in = {'a', 0xED, 0xA0, 0x80, 'b'};  // an encoded surrogate between a and b
    // Measuring passes over the surrogate, so the size is 2 for "a", 2 for "b" and 2 for the
    // terminator. The conversion stops at the surrogate, which is why "b" is absent and its place
    // holds the zero unit.
    const Conversion got = convert(in, STR_UTF8, STR_UTF16LE);
    EXPECT_EQ(got.need, 6);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.out, (Bytes{'a', 0, 0, 0, 0xAA, 0xAA}));

    Bytes out(8, 0xAA);
    const Bytes surrogateFirst = {0xED, 0xA0, 0x80};
    // The mark is written together with the first character, so a conversion that fails on that
    // character leaves only a terminator at the start of the buffer.
    EXPECT_EQ(str_encode(surrogateFirst.data(), 3, STR_UTF8, out.data(), 8, STR_UTF16), 0);
    EXPECT_EQ(out, (Bytes{0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));  // no mark without a character
}

TEST(StrEncode, SameEncodingIsACopy)
{
    // Neither 0xFF nor the cut-off 0xC3 would survive decoding, so getting them back unchanged
    // shows that the decoder is not involved.
    const Bytes malformed = {0xFF, 0xC3, 'x'};
    Conversion got = convert(malformed, STR_UTF8, STR_UTF8);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.out, (Bytes{0xFF, 0xC3, 'x', 0}));

    Bytes out(2, 0xAA);
    // A copy that is cut short still returns 1, so that result does not promise a terminator here;
    // the caller must compare the room with the measured size.
    EXPECT_EQ(str_encode(malformed.data(), 3, STR_UTF8, out.data(), 2, STR_UTF8), 1);
    EXPECT_EQ(out, (Bytes{0xFF, 0xC3}));  // truncated, no room for a terminator

    const Bytes units = {0x00, 0xDC, 'A', 0};  // copied, not validated
    got = convert(units, STR_UTF16LE, STR_UTF16LE);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.out, (Bytes{0x00, 0xDC, 'A', 0, 0, 0}));
    Bytes odd(5, 0xAA);
    EXPECT_EQ(str_encode(units.data(), 4, STR_UTF16LE, odd.data(), 5, STR_UTF16LE), 1);
    EXPECT_EQ(odd, (Bytes{0x00, 0xDC, 'A', 0, 0xAA}));  // a zero unit is written whole or not at all
}

// The text is already little-endian, yet STR_UTF16 and STR_UTF16LE count as different encodings.
// The input is therefore decoded and its mark dropped, where a plain copy would have kept FF FE at
// the front.
TEST(StrEncode, MarkedInputConvertsIntoItsOwnByteOrder)
{
    const Bytes in = {0xFF, 0xFE, 'A', 0, 'B', 0};
    const Conversion got = convert(in, STR_UTF16, STR_UTF16LE);
    EXPECT_EQ(got.need, 6);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(got.out, (Bytes{'A', 0, 'B', 0, 0, 0}));
}

TEST(StrEncode, RejectsWhatItCannotMeasure)
{
    const Bytes in = {'a', 'b'};
    unsigned char out[8];
    EXPECT_EQ(str_encoding_requires_bytes(in.data(), -1, STR_UTF8, STR_UTF16), 0);
    EXPECT_EQ(str_encoding_requires_bytes(in.data(), 2, 6, STR_UTF8), 0);
    EXPECT_EQ(str_encoding_requires_bytes(in.data(), 2, STR_UTF8, -1), 0);
    EXPECT_EQ(str_encode(in.data(), -1, STR_UTF8, out, 8, STR_UTF16), 0);
    EXPECT_EQ(str_encode(in.data(), 2, STR_UTF8, out, -1, STR_UTF16), 0);
    EXPECT_EQ(str_encode(in.data(), 2, 9, out, 8, STR_UTF8), 0);
    // A null source is treated as empty text whatever the count says, leaving just one UTF-32
    // terminator of 4 bytes.
    EXPECT_EQ(str_encoding_requires_bytes(nullptr, 5, STR_UTF8, STR_UTF32), 4);  // no bytes
    EXPECT_EQ(str_encode(in.data(), 2, STR_UTF8, nullptr, 8, STR_UTF16LE), 0);   // no room
}

// Copying into the same encoding measures count plus the terminator: a count whose sum does
// not fit a long is refused (0) instead of overflowing into a negative size.
TEST(StrEncode, SameEncodingSizesNearLongMax)
{
    // Two bytes are enough although the counts are enormous, because measuring a copy must work
    // from the count alone. Reading the text up to the count would run far outside this vector.
    const Bytes in = {'a', 'b'};
    struct Case {
        long encoding;
        long count;
        long need;
    };
    // The terminator is one unit, so the largest accepted count is LONG_MAX minus 1, 2 or 4. For
    // UTF-32, LONG_MAX - 4 gives exactly LONG_MAX, and one more byte is refused.
    const Case cases[] = {
        {STR_UTF8, LONG_MAX, 0},
        {STR_UTF8, LONG_MAX - 1, LONG_MAX},
        {STR_ASCII, LONG_MAX, 0},
        {STR_UTF16BE, LONG_MAX - 1, 0},
        {STR_UTF16BE, LONG_MAX - 2, LONG_MAX},
        {STR_UTF32, LONG_MAX - 3, 0},
        {STR_UTF32, LONG_MAX - 4, LONG_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str_encoding_requires_bytes(in.data(), c.count, c.encoding, c.encoding), c.need)
            << "encoding " << c.encoding << ", count LONG_MAX - " << LONG_MAX - c.count;
}

TEST(StrEncode, LengthsOfTerminatedText)
{
    // Lengths are in bytes and leave out the terminator. str_utf16_len also leaves out the mark,
    // giving 4 here, while str_utf16le_len counts it as an ordinary unit and gives 6.
    const unsigned short marked_le[] = {0xFEFF, 'A', 'B', 0};
    const unsigned char marked_be[] = {0xFE, 0xFF, 0, 'A', 0, 0};
    const unsigned short plain[] = {'A', 'B', 'C', 0};
    const unsigned int wide[] = {0x1F600, 'x', 0};
    unsigned short be_units[3];
    // The big-endian bytes are copied into an array of units so that they are properly aligned for
    // the call.
    std::memcpy(be_units, marked_be, sizeof marked_be);

    EXPECT_EQ(str_utf16_len(marked_le), 4);
    EXPECT_EQ(str_utf16_len(be_units), 2);
    EXPECT_EQ(str_utf16_len(plain), 6);
    EXPECT_EQ(str_utf16le_len(marked_le), 6);
    // Native units serve for the big-endian function too, since a zero unit looks the same in
    // either byte order.
    EXPECT_EQ(str_utf16be_len(plain), 6);
    EXPECT_EQ(str_utf32_len(wide), 8);
    EXPECT_EQ(str_utf8_len("h\xC3\xA9"), 3);
    EXPECT_EQ(str_utf8_len("a\xF0\x9F"), 3);  // a lead cut off by the terminator
    EXPECT_EQ(str_utf8_len(nullptr), 0);
    EXPECT_EQ(str_utf16_len(nullptr), 0);
    EXPECT_EQ(str_utf16le_len(nullptr), 0);
    EXPECT_EQ(str_utf16be_len(nullptr), 0);
    EXPECT_EQ(str_utf32_len(nullptr), 0);
}

TEST(StrEncode, Utf8CharacterLengthsAndCounts)
{
    struct Case {
        unsigned char lead;
        long size;
    };
    // The values sit on both sides of each change of length. Continuation bytes, 0x80 to 0xBF,
    // count as one byte, so a walk over malformed text still advances.
    const Case cases[] = {
        {0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(private_str_utf8_charlen(c.lead), c.size) << int(c.lead);
    EXPECT_EQ(private_str_utf8_char_count("h\xC3\xA9llo"), 5);
    EXPECT_EQ(private_str_utf8_char_count("\xF0\x9F\x98\x80\xBF"), 2);
    // The lead asks for six bytes but the terminator follows at once, so counting must stop there
    // and not skip ahead by the full length.
    EXPECT_EQ(private_str_utf8_char_count("\xFC"), 1);
    EXPECT_EQ(private_str_utf8_char_count(nullptr), 0);
    // Ties the suite to little-endian machines, as do the unit arrays with a 0xFEFF mark in the
    // length test.
    EXPECT_EQ(private_str_utf16_native_byte_order_encoding(), STR_UTF16LE);
}
