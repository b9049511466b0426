// c_str_piece.cpp - characters and pieces of the text of a str record by character
// position: private_str_position, str_at, str_left, str_right, str_mid and str_truncate.
//
// A character position counts UTF-8 characters by their lead bytes; the position equal to
// the character count is the end of the text.  A piece returned is a new record that
// belongs to the caller (str_uninit).  Nothing here touches the last-error state.
#include "c_str.h"

#include "c_str_builder_private.h"

#include <algorithm>
#include <cstring>

using namespace veskutil_text;

extern "C" {

// Walks the text within its buffer: after an overwritten terminator the end of the text is
// the end of the buffer.
VESKUTIL_EXPORT char* private_str_position(const str* s, int n)
{
    if (!hasText(s) || n < 0)
        return nullptr;
    const long at = offsetOfPosition(pieceOf(s), n);
    return at < 0 ? nullptr : s->data + at;
}

// The position is a character position, but it is checked against the length in bytes.
VESKUTIL_EXPORT char str_at(const str* s, int i)
{
    if (i >= str_len(s))
        return 0;
    const char* p = private_str_position(s, i);
    return p ? *p : 0;
}

VESKUTIL_EXPORT str* str_left(const str* s, int n)
{
    if (!hasText(s))
        return newText("", 0, STR_UTF8);
    const char* end = private_str_position(s, n);
    return end ? newText(s->data, end - s->data, STR_UTF8) : copyText(s);
}

VESKUTIL_EXPORT str* str_right(const str* s, int n)
{
    if (!hasText(s))
        return nullptr;
    const long count = str_utf8_char_count(s);
    if (n < 0 || n >= count)
        return copyText(s);
    const char* from = private_str_position(s, clampPosition(count - n));
    return newText(from, str_len(s) - (from - s->data), STR_UTF8);
}

// n counts bytes, not characters.
VESKUTIL_EXPORT str* str_mid(const str* s, int start, int n)
{
    const char* from = private_str_position(s, start);
    if (!from)
        return nullptr;
    const long rest = str_len(s) - (from - s->data);
    return newText(from, n < 0 ? rest : std::min<long>(n, rest), STR_UTF8);
}

// A text that fills its whole buffer (its terminator overwritten) has nowhere to put one at
// its end, and there is nothing to cut.
VESKUTIL_EXPORT char* str_truncate(str* s, int n)
{
    char* cut = private_str_position(s, n);
    if (cut && cut - s->data < s->capacity)
        *cut = 0;
    return cut;
}

}  // extern "C"
