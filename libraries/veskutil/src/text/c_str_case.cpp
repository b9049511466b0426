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
    if (!hasText(s))
        return;
    for (char* p = s->data; *p; p += utf8Step(p)) {
        if (*p >= first && *p < first + 26)
            *p = static_cast<char>(*p - first + target);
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
    const long length = static_cast<long>(std::strlen(text));
    long first = 0;
    while (first < length && private_str_is_whitespace(text + first))
        ++first;
    if (first == length)
        return;
    long end = length;
    while (private_str_is_whitespace(text + end - 1))
        --end;
    std::memmove(text, text + first, static_cast<size_t>(end - first));
    text[end - first] = 0;
}

// Compacts in place; a text made only of whitespace becomes an empty text.
VESKUTIL_EXPORT void str_simplify_whitespace(str* s)
{
    if (str_empty(s))
        return;
    char* text = s->data;
    long written = 0;
    bool gap = false;
    for (const char* p = text; *p; ++p) {
        if (private_str_is_whitespace(p)) {
            gap = written > 0;
            continue;
        }
        if (gap)
            text[written++] = ' ';
        gap = false;
        text[written++] = *p;
    }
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
