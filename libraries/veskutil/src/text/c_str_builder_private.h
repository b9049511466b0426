// c_str_builder_private.h - the layer the text family's editing files build on.
//
// Pieces of text, an owning holder for str records, the making and copying of records, a
// builder that assembles a new text in a record of its own (so that the text it is built
// from may be the one it replaces), and the raw-text core of the span search, which
// str_expand runs on the unprocessed rest of its text.  Two measures of place are used
// across these files and each function keeps to its own: a character position counts UTF-8
// characters by their lead bytes, a byte offset counts bytes.  Internal to the text family:
// nothing here is exported.
#ifndef VESKUTIL_C_STR_BUILDER_PRIVATE_H
#define VESKUTIL_C_STR_BUILDER_PRIVATE_H

#include "c_str.h"
#include "c_str_private.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace veskutil_text {

// The text of s (owned by s), or null when s is null or has no text.
inline const char* textOf(const str* s)
{
    return s ? s->data : nullptr;
}

inline bool hasText(const str* s)
{
    return textOf(s) != nullptr;
}

// A run of bytes inside some text, not owned.
struct Piece {
    const char* bytes;
    long length;
};

// The text of s as a piece; an empty piece when s is null or has no text.
inline Piece pieceOf(const str* s)
{
    return hasText(s) ? Piece{s->data, str_len(s)} : Piece{"", 0};
}

// A terminated byte text as a piece.
inline Piece pieceOfText(const char* text)
{
    return Piece{text, static_cast<long>(std::strlen(text))};
}

// Bytes of the UTF-8 character at p inside a terminated text, never passing the terminator.
inline long utf8Step(const char* p)
{
    return private_str_utf8_step(p, LONG_MAX);
}

// Bytes of the UTF-8 character at byte offset at of text, never passing its end.
inline long utf8StepIn(Piece text, long at)
{
    return private_str_utf8_step(text.bytes + at, text.length - at);
}

// The searches below read no byte beyond text.length, so they also serve a record whose
// terminator its caller overwrote through str_buffer (pieceOf stops at the buffer's end).

// Byte offset of character position n (UTF-8 characters counted by lead bytes), or -1 when
// the text ends before it; the position equal to the character count is text.length.
long offsetOfPosition(Piece text, long n);

// Byte offset of the first needle at or after byte offset from, or -1; an empty needle is
// found at from.
long findIn(Piece text, long from, Piece needle);

// Byte offset of the last needle in text, comparing from the last possible offset down to
// offset 1 (an occurrence at offset 0 is never found), or -1.
long findLastIn(Piece text, Piece needle);

// Hands a success flag of the flat interface (1 or 0) to the caller's *ok, as an int or a
// bool, when ok is given.
template <typename Flag>
void storeFlag(Flag* ok, int flag)
{
    if (ok)
        *ok = static_cast<Flag>(flag == 1);
}

// Bytes reported as numbers (delimiters, hashed bytes) are sign-extended to 64 bits.
inline long signExtended(char byte)
{
    return static_cast<signed char>(byte);
}

// Character counts beyond the 32-bit range name positions that cannot exist.
inline int clampPosition(long position)
{
    return static_cast<int>(std::clamp<long>(position, -1, INT_MAX));
}

// Owns a str record and releases it with str_uninit.
struct RecordRelease {
    void operator()(str* s) const { str_uninit(s); }
};
using Record = std::unique_ptr<str, RecordRelease>;

// New record holding count bytes of text in encoding; null when the record or its buffer
// cannot be allocated (where str_from would hand out a record without text).
str* newText(const void* bytes, long count, long encoding);

// New record with a copy of the whole text of s; a record without text when s has none;
// null when the allocation fails.
str* copyText(const str* s);

// The text of s for code that walks to a zero byte: s's own buffer when a terminator lies
// inside it, else (the caller overwrote it through str_buffer) a terminated copy that keeper
// holds from then on.  Null when s has no text or the copy cannot be made.
const char* terminatedText(const str* s, Record& keeper);

// Grows the buffer of s to exactly a text of length bytes and its terminator, when it is
// smaller; false when it cannot grow, s then unchanged.
bool reserveText(str* s, long length);

// Assembles a new text by appending pieces to a record of its own, doubling the buffer as
// it grows.  The record belongs to the builder until take() or storeIn() hands it on; the
// first failed growth makes the builder fail, and then neither hands anything on.
class TextBuilder {
public:
    TextBuilder();
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void append(const char* bytes, long count);
    void append(const char* text) { append(text, static_cast<long>(std::strlen(text))); }
    void append(Piece piece) { append(piece.bytes, piece.length); }
    void append(const str* s) { append(pieceOf(s)); }
    void append(char byte) { append(&byte, 1); }

    // The text built so far, owned by the builder; empty when nothing was appended.
    Piece text() const;

    // The built text as a new record owned by the caller, its buffer exactly the text's size
    // (an empty text when nothing was appended); null when the builder failed.
    str* take();
    // s gives up its buffer and holds the built text instead; s is unchanged when the
    // builder failed or s is null.
    void storeIn(str* s);

private:
    bool reserve(long length);

    str* mText;
    long mLength;
    bool mFailed;
};

// Byte offset in text of the innermost span open...close found from byte offset from on:
// the first closing text at an offset above 0 and the opening text nearest before it.
// *len receives the distance from the opening to the closing text; -1 when there is no such
// span (also when the first closing text stands at offset 0).  Linear in the text's length.
long findSpanIn(Piece text, long from, Piece open, Piece close, long* len);

}  // namespace veskutil_text

#endif
