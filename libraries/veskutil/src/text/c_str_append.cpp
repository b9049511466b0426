// c_str_append.cpp - appending text to a str record: str_cat, str_cat_utf8_limit and
// str_utf8_cat_limit.
//
// Limits count UTF-8 characters by their lead bytes.  The record appended to keeps its
// text when its buffer cannot grow; texts appended are only read.  Nothing here touches the
// last-error state.
#include "c_str.h"

#include "c_str_builder_private.h"

#include <cstdint>
#include <cstring>

using namespace veskutil_text;

namespace {

// Bytes of the first characters of text, stopping at its terminator.
long utf8PrefixBytes(const char* text, long characters)
{
    const char* p = text;
    for (long i = 0; i < characters && *p; ++i)
        p += utf8Step(p);
    return p - text;
}

// p when it points into the buffer of s, else null.
const char* addressWithin(const str* s, const char* p)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(s->data);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= begin && at - begin < static_cast<std::uintptr_t>(s->capacity) ? p : nullptr;
}

}  // namespace

extern "C" {

VESKUTIL_EXPORT long str_cat(str* s, const str* t)
{
    if (hasText(t))
        str_cat_utf8_limit(s, t->data, str_utf8_char_count(t));
    return str_len(s);
}

// The text may lie inside the buffer of s (appending a record to itself): it is found again
// in the grown buffer.
VESKUTIL_EXPORT long str_cat_utf8_limit(str* s, const char* text, long n)
{
    if (!s)
        return 0;
    if (!text)
        return str_len(s);
    if (s->capacity == 0) {
        str_utf8_set(s, text);
        str_truncate(s, clampPosition(n));
        return str_len(s);
    }
    const long old = str_len(s);
    if (*text == 0 || n == 0)
        return old;
    const long count = utf8PrefixBytes(text, n);
    const char* inside = addressWithin(s, text);
    const long offset = inside ? inside - s->data : 0;
    if (!reserveText(s, old + count))
        return 0;
    std::memmove(s->data + old, inside ? s->data + offset : text, static_cast<size_t>(count));
    s->data[old + count] = 0;
    return old + count;
}

VESKUTIL_EXPORT long str_utf8_cat_limit(str* s, const char* text, long n)
{
    Record piece(str_init());
    str_cat_utf8_limit(piece.get(), text, n);
    str_cat(s, piece.get());
    return 0;
}

}  // extern "C"
