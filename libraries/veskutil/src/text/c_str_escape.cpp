// c_str_escape.cpp - the reversible escape form of str text.
//
// str_collapse replaces every byte of a chosen set, and always the escape's own bytes "!",
// "{" and "}", by "!{" + the byte's sign-extended value in lowercase hexadecimal + "}"; so
// its output holds no "}" other than those that end escapes, and str_expand, which turns
// every escape back into the character of its code point, restores any text collapsed with
// a set of 7-bit characters exactly.  Both rebuild the record they are given in place.
#include "c_str.h"

#include "c_str_builder_private.h"
#include "c_str_number_private.h"

#include <array>

using namespace veskutil_text;

namespace {

// The escapes of the set in effect, one record per byte value, each made by filling the
// format "!{%1}" through str_arg_long.
class EscapeTable {
public:
    explicit EscapeTable(const str* set);
    // False when an escape could not be made.
    bool complete() const { return mComplete; }
    // The escape of byte (owned by the table), or null when the byte is not escaped.
    const str* escapeOf(char byte) const { return mEscapes[static_cast<unsigned char>(byte)].get(); }

private:
    void add(const str* format, Piece bytes);

    std::array<Record, 256> mEscapes;
    bool mComplete = true;
};

const char kEscapedAlways[] = "!{}";
const char kEscapeFormat[] = "!{%1}";
const Piece kEscapeOpen{"!{", 2};
const Piece kEscapeClose{"}", 1};

void appendCodePoint(TextBuilder& out, long value);

}  // namespace

extern "C" {

// A record without text, or an empty text, ends as a record without text.
VESKUTIL_EXPORT void str_collapse(str* s, const str* set)
{
    if (str_empty(s)) {
        str_clear(s);
        return;
    }
    const EscapeTable escapes(set);
    if (!escapes.complete())
        return;
    const Piece text = pieceOf(s);
    TextBuilder collapsed;
    for (long at = 0; at < text.length; ++at) {
        const str* escape = escapes.escapeOf(text.bytes[at]);
        if (escape)
            collapsed.append(escape);
        else
            collapsed.append(text.bytes[at]);
    }
    collapsed.storeIn(s);
}

// Each escape is the first "}" of the unprocessed rest with the nearest "!{" before it; its
// digits are read as a base-16 integer (not a number: 0, which writes nothing).  A rest that
// begins with "}" holds no escape and is kept as it stands.
VESKUTIL_EXPORT void str_expand(str* s)
{
    if (str_empty(s)) {
        str_clear(s);
        return;
    }
    TextBuilder expanded;
    Piece rest = pieceOf(s);
    long length = 0;
    for (long at; (at = findSpanIn(rest, 0, kEscapeOpen, kEscapeClose, &length)) >= 0;) {
        expanded.append(rest.bytes, at);
        const char* digits = rest.bytes + at + kEscapeOpen.length;
        appendCodePoint(expanded, readInteger(digits, rest.bytes + at + length, 16, nullptr));
        rest.bytes += at + length + 1;
        rest.length -= at + length + 1;
    }
    expanded.append(rest);
    expanded.storeIn(s);
}

}  // extern "C"

namespace {

EscapeTable::EscapeTable(const str* set)
{
    Record format(newText(kEscapeFormat, sizeof kEscapeFormat - 1, STR_ASCII));
    mComplete = format != nullptr;
    add(format.get(), pieceOfText(kEscapedAlways));
    add(format.get(), pieceOf(set));
}

void EscapeTable::add(const str* format, Piece bytes)
{
    for (long at = 0; at < bytes.length && mComplete; ++at) {
        Record& escape = mEscapes[static_cast<unsigned char>(bytes.bytes[at])];
        if (!escape)
            escape.reset(str_arg_long(format, signExtended(bytes.bytes[at]), 0, 16, 0));
        mComplete = hasText(escape.get());
    }
}

// Written by the engine's UTF-8 encoder; 0 writes nothing, and negative values and values
// above 0x1FFFFF (beyond what UTF-8 writes) write "?".
void appendCodePoint(TextBuilder& out, long value)
{
    if (value == 0)
        return;
    const unsigned int code = value < 0 || value > 0x1FFFFF ? '?' : static_cast<unsigned int>(value);
    unsigned char utf8[6];
    long state = 0;
    const long written = private_str_encode_utf8(code, utf8, sizeof utf8, &state);
    out.append(reinterpret_cast<const char*>(utf8), written);
}

}  // namespace
