// c_str_number.cpp - numbers written to and read from str text, and "%1" argument filling.
//
// Integers are written by one writer (str_from_huge) in bases 2 to 36 with lowercase digit
// letters, and read by one reader that accepts the whole signed 64-bit range; floating
// values go through the system's sprintf and strtod, so they follow the process's numeric
// locale.  Every str_arg_ function turns its value into text and hands it to str_arg_str,
// which fills the lowest-numbered placeholder of the format.  Every record returned is new
// and belongs to the caller (str_uninit); formats and values passed in are not changed.
#include "c_str.h"

#include "c_str_builder_private.h"
#include "c_str_number_private.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace veskutil_text;

namespace {

// The placeholder to fill: the lowest placeholder number met and how often it occurs.
struct Placeholder {
    char number;
    int occurrences;
};

const char kDigitAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// Room of the number text: the longest result of the formats built below (the most negative
// finite value with 99 decimals) takes 410 bytes.
constexpr int kNumberTextRoom = 512;

void printfFormatFor(char* out, size_t room, char format, int precision);
bool isFloatingConversion(char format);
float narrowed(double value);
int digitValue(unsigned char byte);
str* argWith(const str* fmt, str* value, int width, char fill);
str* paddedField(const str* value, int width, char fill);
Placeholder lowestPlaceholder(const char* format);
long formatTokenLength(const char* p);
bool isPercentPair(const char* p);
bool isPlaceholderPair(const char* p);
void fillPlaceholder(TextBuilder& out, const char* format, Placeholder placeholder, const str* field);

}  // namespace

extern "C" {

// ---- writing numbers ----------------------------------------------------------------

// The last digit is split off while the value is still signed, so that the most negative
// value, whose magnitude has no signed 64-bit form, is written like any other.
VESKUTIL_EXPORT str* str_from_huge(long value, int base)
{
    if (base < 2 || base > 36)
        base = 10;
    char digits[66];  // a sign and up to 64 binary digits, written from the end
    char* first = digits + sizeof digits;
    *--first = kDigitAlphabet[std::labs(value % base)];
    for (long rest = std::labs(value / base); rest > 0; rest /= base)
        *--first = kDigitAlphabet[rest % base];
    if (value < 0)
        *--first = '-';
    return newText(first, digits + sizeof digits - first, STR_ASCII);
}

VESKUTIL_EXPORT str* str_from_long(long value, int base)
{
    return str_from_huge(value, base);
}

VESKUTIL_EXPORT str* str_from_int(int value, int base)
{
    return str_from_huge(value, base);
}

// snprintf never writes past the number text's room; a result that did not fit would be
// cut there, not overrun it.
VESKUTIL_EXPORT str* str_from_double(char format, int precision, double value)
{
    char pattern[16];
    printfFormatFor(pattern, sizeof pattern, format, precision);
    char text[kNumberTextRoom];
    const int written = std::snprintf(text, sizeof text, pattern, value);
    const long length = std::clamp<long>(written, 0, kNumberTextRoom - 1);
    return newText(text, length, STR_ASCII);
}

VESKUTIL_EXPORT str* str_from_float(char format, int precision, float value)
{
    return str_from_double(format, precision, value);
}

// ---- reading numbers ----------------------------------------------------------------

VESKUTIL_EXPORT long str_to_huge(const str* s, int* ok, int base)
{
    if (str_empty(s)) {
        storeFlag(ok, 0);
        return 0;
    }
    return readInteger(s->data, s->data + str_len(s), base, ok);
}

VESKUTIL_EXPORT long str_to_long(const str* s, int* ok, int base)
{
    return str_to_huge(s, ok, base);
}

VESKUTIL_EXPORT int str_to_int(const str* s, int* ok, int base)
{
    int read = 0;
    const long value = str_to_huge(s, &read, base);
    const bool fits = value >= INT_MIN && value <= INT_MAX;
    storeFlag(ok, read && fits);
    return read && fits ? static_cast<int>(value) : 0;
}

// The value strtod produced is returned even when text follows it.
VESKUTIL_EXPORT double str_to_double(const str* s, int* ok)
{
    if (!hasText(s)) {
        storeFlag(ok, 0);
        return 0.0;
    }
    Record keeper;
    const char* text = terminatedText(s, keeper);
    if (!text) {
        storeFlag(ok, 0);
        return 0.0;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    storeFlag(ok, *text != 0 && *end == 0);
    return value;
}

VESKUTIL_EXPORT float str_to_float(const str* s, int* ok)
{
    return narrowed(str_to_double(s, ok));
}

VESKUTIL_EXPORT int str_utf8_is_digit(const char* p)
{
    return p && *p >= '0' && *p <= '9';
}

VESKUTIL_EXPORT int str_utf8_digit_value(const char* p)
{
    return str_utf8_is_digit(p) ? *p - '0' : -1;
}

// Above base 10 the letters run from "a" and "A" for base - 10 bytes, past "z" and "Z" for
// bases above 36; bases below 2 accept "0" at most.
VESKUTIL_EXPORT int private_str_ok_in_base(const char* p, int base)
{
    if (!p)
        return 0;
    const unsigned char byte = static_cast<unsigned char>(*p);
    const bool decimal = byte >= '0' && byte <= '9';
    if (base <= 10)
        return decimal && byte - '0' < base;
    const long letters = static_cast<long>(base) - 10;
    return decimal || (byte >= 'a' && byte - 'a' < letters) || (byte >= 'A' && byte - 'A' < letters);
}

// ---- argument filling ---------------------------------------------------------------

// Each call fills the lowest-numbered placeholder; "%" before any other byte is dropped and
// the byte kept, until the last occurrence of the lowest placeholder has been filled.
VESKUTIL_EXPORT str* str_arg_str(const str* fmt, const str* value, int width, char fill)
{
    Record keeper;
    const char* format = terminatedText(fmt, keeper);
    if (hasText(fmt) && !format)
        return nullptr;
    const Placeholder lowest = lowestPlaceholder(format ? format : "");
    if (lowest.occurrences == 0)
        return copyText(fmt);
    Record field(paddedField(value, width, fill));
    if (!field)
        return nullptr;
    TextBuilder filled;
    fillPlaceholder(filled, format, lowest, field.get());
    return filled.take();
}

// The byte is read as ASCII: 0x80 and above become "?".
VESKUTIL_EXPORT str* str_arg_char(const str* fmt, char c, int width, char fill)
{
    return argWith(fmt, newText(&c, 1, STR_ASCII), width, fill);
}

VESKUTIL_EXPORT str* str_arg_long(const str* fmt, long v, int width, int base, char fill)
{
    return argWith(fmt, str_from_long(v, base), width, fill);
}

VESKUTIL_EXPORT str* str_arg_int(const str* fmt, int v, int width, int base, char fill)
{
    return argWith(fmt, str_from_int(v, base), width, fill);
}

VESKUTIL_EXPORT str* str_arg_float(const str* fmt, int width, char format, int precision, char fill, float v)
{
    return argWith(fmt, str_from_float(format, precision, v), width, fill);
}

VESKUTIL_EXPORT str* str_arg_double(const str* fmt, int width, char format, int precision, char fill, double v)
{
    return argWith(fmt, str_from_double(format, precision, v), width, fill);
}

// The text is repeated while it is shorter than n bytes, then cut to n characters.
VESKUTIL_EXPORT str* str_pad(const str* s, int n)
{
    if (str_empty(s) || n == 0)
        return newText("", 0, STR_UTF8);
    if (n < 0)
        return copyText(s);
    TextBuilder repeated;
    for (long length = 0; length < n; length += str_len(s))
        repeated.append(s);
    Record padded(repeated.take());
    if (!padded || str_len(padded.get()) <= n)
        return padded.release();
    return str_left(padded.get(), n);
}

}  // extern "C"

// ---- integer reading, shared with the escape file -----------------------------------

namespace veskutil_text {

// The digits accumulate as a magnitude that may reach 2^63 for a negative number, so the
// whole signed range is read in every base.
long readInteger(const char* begin, const char* end, int base, int* ok)
{
    const char* p = begin;
    while (p < end && str_utf8_is_whitespace(p))
        ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    if (p == end || !private_str_ok_in_base(p, base)) {
        storeFlag(ok, 0);
        return 0;
    }
    const unsigned long radix = static_cast<unsigned long>(base);
    const unsigned long most = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    unsigned long magnitude = 0;
    for (; p < end && private_str_ok_in_base(p, base); ++p) {
        const unsigned long digit = static_cast<unsigned long>(digitValue(static_cast<unsigned char>(*p)));
        if (magnitude > (most - digit) / radix) {
            storeFlag(ok, 0);
            return 0;
        }
        magnitude = magnitude * radix + digit;
    }
    while (p < end && str_utf8_is_whitespace(p))
        ++p;
    storeFlag(ok, p == end);
    if (p != end)
        return 0;
    return negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
}

}  // namespace veskutil_text

// ---- helpers ------------------------------------------------------------------------

namespace {

// "%", then "." and at most two digits of precision when it is not negative, then "l" and
// the conversion: f with 2 gives "%.2lf", g with -1 gives "%lg".
void printfFormatFor(char* out, size_t room, char format, int precision)
{
    const char conversion = isFloatingConversion(format) ? format : 'f';
    if (precision < 0)
        std::snprintf(out, room, "%%l%c", conversion);
    else
        std::snprintf(out, room, "%%.%dl%c", std::min(precision, 99), conversion);
}

bool isFloatingConversion(char format)
{
    return format != 0 && std::strchr("eEfFgG", format) != nullptr;
}

// Finite values beyond the float range become infinities instead of undefined casts.
float narrowed(double value)
{
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return std::signbit(value) ? -HUGE_VALF : HUGE_VALF;
    return static_cast<float>(value);
}

// Value of a byte accepted by private_str_ok_in_base: decimal digits, then letters counted
// from "a" or "A" as 10.
int digitValue(unsigned char byte)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    return byte >= 'a' ? byte - 'a' + 10 : byte - 'A' + 10;
}

// Fills the placeholder with value, a new record that is released here; null when value
// is null (it could not be made).
str* argWith(const str* fmt, str* value, int width, char fill)
{
    Record owned(value);
    return owned ? str_arg_str(fmt, owned.get(), width, fill) : nullptr;
}

// The value's text padded with the fill text to |width| bytes: in front for a positive
// width, after it for a negative one; a longer value is never cut.
str* paddedField(const str* value, int width, char fill)
{
    const char fillByte = fill != 0 ? fill : ' ';
    const Piece text = pieceOf(value);
    const long field = std::labs(static_cast<long>(width));
    if (field <= text.length)
        return copyText(value);
    Record fillText(newText(&fillByte, 1, STR_ASCII));
    Record pad(str_pad(fillText.get(), static_cast<int>(std::min<long>(field - text.length, INT_MAX))));
    if (!fillText || !pad)
        return nullptr;
    TextBuilder padded;
    if (width < 0)
        padded.append(text);
    padded.append(pad.get());
    if (width > 0)
        padded.append(text);
    return padded.take();
}

Placeholder lowestPlaceholder(const char* format)
{
    Placeholder lowest{0, 0};
    for (const char* p = format; *p; p += formatTokenLength(p)) {
        if (!isPlaceholderPair(p))
            continue;
        if (lowest.occurrences == 0 || p[1] < lowest.number)
            lowest = Placeholder{p[1], 0};
        if (p[1] == lowest.number)
            ++lowest.occurrences;
    }
    return lowest;
}

// The format is walked character by character; "%" takes the byte after it along,
// whatever it is, unless the "%" is the last character.
long formatTokenLength(const char* p)
{
    return isPercentPair(p) ? 2 : utf8Step(p);
}

bool isPercentPair(const char* p)
{
    return p[0] == '%' && p[1] != 0;
}

bool isPlaceholderPair(const char* p)
{
    return isPercentPair(p) && p[1] >= '1' && p[1] <= '9';
}

void fillPlaceholder(TextBuilder& out, const char* format, Placeholder placeholder, const str* field)
{
    int remaining = placeholder.occurrences;
    for (const char* p = format; *p;) {
        const long length = formatTokenLength(p);
        if (isPercentPair(p)) {
            if (p[1] != placeholder.number) {
                out.append(p[1]);
            } else {
                out.append(field);
                if (--remaining == 0) {
                    out.append(p + 2);
                    return;
                }
            }
        } else {
            out.append(p, length);
        }
        p += length;
    }
}

}  // namespace
