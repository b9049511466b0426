// c_str_search.cpp - finding and replacing text in a str record: str_find, str_utf8_find,
// str_replace and str_find_span.
//
// Starts are character positions, results byte offsets from the beginning of the text, -1
// when nothing is found.  Nothing here touches the last-error state.
#include "c_str.h"

#include "c_str_builder_private.h"

#include <climits>
#include <cstring>

using namespace veskutil_text;

namespace {

// Both texts are upper-cased (ASCII letters only), so byte offsets stay those of s.
int findIgnoringCase(const str* s, const char* needle, long start)
{
    Record text(copyText(s));
    Record pattern(newText(needle, static_cast<long>(std::strlen(needle)), STR_UTF8));
    if (!text || !pattern)
        return -1;
    str_upper(text.get());
    str_upper(pattern.get());
    return str_utf8_find(text.get(), pattern->data, start, 1);
}

}  // namespace

extern "C" {

VESKUTIL_EXPORT int str_find(const str* s, const str* needle, long start, int case_sensitive)
{
    if (!hasText(needle))
        return -1;
    return str_utf8_find(s, needle->data, start, case_sensitive);
}

// The result is a byte offset from the beginning of the text, not from start.
VESKUTIL_EXPORT int str_utf8_find(const str* s, const char* needle, long start, int case_sensitive)
{
    if (!hasText(s) || !needle)
        return -1;
    if (!case_sensitive)
        return findIgnoringCase(s, needle, start);
    if (start < 0 || start > INT_MAX)
        return -1;
    const char* from = private_str_position(s, static_cast<int>(start));
    if (!from)
        return -1;
    return static_cast<int>(findIn(pieceOf(s), from - s->data, pieceOfText(needle)));
}

// The new text is built beside the old one and then replaces it, so find and with may be s
// itself.  Occurrences do not overlap; an empty text becomes a record without text.
VESKUTIL_EXPORT void str_replace(str* s, const str* find, const str* with)
{
    if (!hasText(s) || str_empty(find))
        return;
    if (*s->data == 0) {
        str_clear(s);
        return;
    }
    const Piece text = pieceOf(s);
    const Piece pattern = pieceOf(find);
    TextBuilder rebuilt;
    long rest = 0;
    for (long found; (found = findIn(text, rest, pattern)) >= 0; rest = found + pattern.length) {
        rebuilt.append(text.bytes + rest, found - rest);
        rebuilt.append(with);
    }
    rebuilt.append(text.bytes + rest, text.length - rest);
    rebuilt.storeIn(s);
}

VESKUTIL_EXPORT int str_find_span(const str* s, const str* open, const str* close, int* len, int start)
{
    if (!hasText(open) || !hasText(close))
        return -1;
    const char* from = private_str_position(s, start);
    if (!from)
        return -1;
    long length = 0;
    const long at = findSpanIn(pieceOf(s), from - s->data, pieceOf(open), pieceOf(close), &length);
    if (at >= 0 && len)
        *len = static_cast<int>(length);
    return static_cast<int>(at);
}

}  // extern "C"
