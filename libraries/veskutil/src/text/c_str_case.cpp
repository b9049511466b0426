// c_str_case.cpp - letter case and whitespace of the text of a str record: str_upper,
// str_lower, str_strip_whitespace, str_simplify_whitespace and the whitespace tests.
//
// Only the ASCII letters change case; every change is made in place, in the buffer the
// record already has.  Nothing here touches the last-error state.
#include "c_str.h"

#include "c_str_builder_private.h"

#include <cstring>

using namespace veskutil_text;

namespace {

// Walks the text by lead bytes and moves the 26 letters from first on to target on.
void changeLetters(str* s, char first, char target)
{
    const Piece text = pieceOf(s);
    for (long at = 0; at < text.length; at += utf8StepIn(text, at)) {
        char& letter = s->data[at];
        if (letter >= first && letter < first + 26)
            letter = static_cast<char>(letter - first + target);
    }
}

}  // namespace

extern "C" {

VESKUTIL_EXPORT void str_upper(str* s)
{
    changeLetters(s, 'a', 'A');
}

VESKUTIL_EXPORT void str_lower(str* s)
{
    changeLetters(s, 'A', 'a');
}

// A text made only of whitespace is left as it is.
VESKUTIL_EXPORT void str_strip_whitespace(str* s)
{
    if (!hasText(s)) {
        str_clear(s);
        return;
    }
    char* text = s->data;
    const long length = str_len(s);
    long first = 0;
    while (first < length && private_str_is_whitespace(text + first))
        ++first;
    if (first == length)
        return;
    long end = length;
    while (private_str_is_whitespace(text + end - 1))
        --end;
    if (first == 0 && end == length)
        return;  // nothing to strip (and a text filling its buffer has no room for a zero)
    std::memmove(text, text + first, static_cast<size_t>(end - first));
    text[end - first] = 0;
}

// Compacts in place; a text made only of whitespace becomes an empty text.
VESKUTIL_EXPORT void str_simplify_whitespace(str* s)
{
    if (str_empty(s))
        return;
    char* text = s->data;
    const long length = str_len(s);
    long written = 0;
    bool gap = false;
    for (long at = 0; at < length; ++at) {
        if (private_str_is_whitespace(text + at)) {
            gap = written > 0;
            continue;
        }
        if (gap)
            text[written++] = ' ';
        gap = false;
        text[written++] = text[at];
    }
    if (written < s->capacity)  // a text that filled its buffer and kept its length has none
        text[written] = 0;
}

VESKUTIL_EXPORT int private_str_is_whitespace(const char* p)
{
    return p && ((*p >= 0x09 && *p <= 0x0D) || *p == ' ');
}

VESKUTIL_EXPORT int str_utf8_is_whitespace(const char* p)
{
    return p && (*p == '\t' || *p == '\n' || *p == ' ');
}

}  // extern "C"
