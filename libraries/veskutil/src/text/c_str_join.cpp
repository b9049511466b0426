// c_str_join.cpp - joining texts with a separator and splitting them at delimiters or at a
// separator text: str_push, str_unshift, str_shift, str_pop, str_shift_str, str_pop_str,
// str_rstr and str_replace_all.
//
// Records passed in are never taken over; a token or record returned is new and belongs to
// the caller, who releases it with str_uninit.  A missing record, or one without text,
// counts as no text and is left unchanged unless a function says otherwise.  Nothing here
// touches the last-error state.
#include "c_str.h"

#include "c_str_builder_private.h"

#include <cstdint>
#include <cstring>

using namespace veskutil_text;

namespace {

enum class JoinSide { Back, Front };

bool beginsWith(Piece text, Piece prefix)
{
    return text.length >= prefix.length
        && std::memcmp(text.bytes, prefix.bytes, static_cast<size_t>(prefix.length)) == 0;
}

bool endsWith(Piece text, Piece suffix)
{
    return text.length >= suffix.length
        && std::memcmp(text.bytes + text.length - suffix.length, suffix.bytes,
                       static_cast<size_t>(suffix.length)) == 0;
}

// Writes the item and the separator beside the old text of s (old bytes long) in one
// growth; s is unchanged when its buffer cannot grow.
void placeJoined(str* s, long old, Piece item, Piece separator, JoinSide side)
{
    const long total = old + separator.length + item.length;
    if (!reserveText(s, total))
        return;
    char* buffer = s->data;
    if (side == JoinSide::Back) {
        std::memcpy(buffer + old, separator.bytes, static_cast<size_t>(separator.length));
        std::memcpy(buffer + old + separator.length, item.bytes, static_cast<size_t>(item.length));
    } else {
        std::memmove(buffer + item.length + separator.length, buffer, static_cast<size_t>(old));
        std::memcpy(buffer, item.bytes, static_cast<size_t>(item.length));
        std::memcpy(buffer + item.length, separator.bytes, static_cast<size_t>(separator.length));
    }
    buffer[total] = 0;
}

// What goes beside the old text when item joins it: the item, and the separator unless one
// of the two already brings it; when both bring it, the item's copy is dropped.
struct Joint {
    Piece item;
    Piece separator;
};

Joint jointOf(Piece old, Piece item, Piece separator, JoinSide side)
{
    if (separator.length == 0)
        return {item, separator};
    const bool back = side == JoinSide::Back;
    const bool itemBrings = back ? beginsWith(item, separator) : endsWith(item, separator);
    const bool oldBrings = back ? endsWith(old, separator) : beginsWith(old, separator);
    if (itemBrings && oldBrings) {
        item.length -= separator.length;
        if (back)
            item.bytes += separator.length;
    }
    return {item, itemBrings || oldBrings ? Piece{"", 0} : separator};
}

// push and unshift mirror each other: the item goes after (Back) or before (Front) the old
// text, joined as jointOf says.
void join(str* s, const str* item, const str* sep, JoinSide side)
{
    if (str_empty(item))
        return;
    if (!hasText(s)) {
        str_cpy(item, s);
        return;
    }
    if (item == s || sep == s) {
        // The pieces would move while s is rewritten: join copies of them instead.
        Record itemCopy(copyText(item));
        Record sepCopy(copyText(sep));
        if (itemCopy && (sepCopy || !hasText(sep)))
            join(s, itemCopy.get(), sepCopy.get(), side);
        return;
    }
    // The old text is measured once: the measure is a walk over the whole text, the one cost
    // of a push that grows with the text.
    const Piece old = pieceOf(s);
    const Joint joint = jointOf(old, pieceOf(item), pieceOf(sep), side);
    placeJoined(s, old.length, joint.item, joint.separator, side);
}

// The bytes of a set of delimiters, looked up in constant time.
class DelimiterSet {
public:
    explicit DelimiterSet(Piece set)
    {
        for (long i = 0; i < set.length; ++i)
            mIsDelimiter[static_cast<unsigned char>(set.bytes[i])] = true;
        mIsDelimiter[0] = false;
    }
    bool contains(char byte) const { return mIsDelimiter[static_cast<unsigned char>(byte)]; }

private:
    bool mIsDelimiter[256] = {};
};

// Offset of the first byte at or after from that is (want true) or is not (want false) a
// delimiter; text.length when there is none.
long nextWhere(Piece text, long from, const DelimiterSet& set, bool want)
{
    while (from < text.length && set.contains(text.bytes[from]) != want)
        ++from;
    return from;
}

// A copy of the whole text, s then cleared; null (s unchanged) when the copy fails.
str* takeWholeText(str* s)
{
    str* whole = copyText(s);
    if (whole)
        str_clear(s);
    return whole;
}

// Moves the text of s (length bytes) after its first count bytes to the front of the
// buffer; dropping nothing leaves it as it is.
void dropFront(str* s, long length, long count)
{
    if (count == 0)
        return;
    char* text = s->data;
    std::memmove(text, text + count, static_cast<size_t>(length - count));
    text[length - count] = 0;
}

// Which side of a separator str_shift_str and str_pop_str take as their token.
enum class TokenSide { kBefore, kAfter };

// The token beside the separator found at `at` (-1: none) in text, the text of s: the bytes
// before it, s keeping what follows, or the bytes after it, s keeping what precedes.
// Without a separator the whole text, s then cleared; null (s unchanged) when the token
// cannot be had.
str* takeBesideSeparator(str* s, Piece text, long at, long separatorLength, TokenSide side)
{
    if (at < 0)
        return takeWholeText(s);
    const long after = at + separatorLength;
    str* token = side == TokenSide::kBefore
                     ? newText(text.bytes, at, STR_UTF8)
                     : newText(text.bytes + after, text.length - after, STR_UTF8);
    if (!token)
        return nullptr;
    if (side == TokenSide::kBefore)
        dropFront(s, text.length, after);
    else
        std::memset(s->data + at, 0, static_cast<size_t>(s->capacity - at));
    return token;
}

// Offset of the last byte of text that is one of the delimiters, or -1.
long lastDelimiter(Piece text, const DelimiterSet& delimiters)
{
    for (long at = text.length - 1; at >= 0; --at) {
        if (delimiters.contains(text.bytes[at]))
            return at;
    }
    return -1;
}

// The all-ones address that str_rstr returns when there is no occurrence.
char* noOccurrence()
{
    return reinterpret_cast<char*>(~std::uintptr_t{0});
}

}  // namespace

extern "C" {

VESKUTIL_EXPORT void str_push(str* s, const str* item, const str* sep)
{
    join(s, item, sep, JoinSide::Back);
}

VESKUTIL_EXPORT void str_unshift(str* s, const str* item, const str* sep)
{
    join(s, item, sep, JoinSide::Front);
}

// The token ends at the first delimiter byte; that delimiter and the ones directly after it
// are dropped.  Without a delimiter the whole text is the token and s is cleared.
VESKUTIL_EXPORT str* str_shift(str* s, const str* set, long* delim)
{
    if (!hasText(s))
        return nullptr;
    const Piece text = pieceOf(s);
    if (text.length == 0) {
        if (delim)
            *delim = 0;
        return nullptr;
    }
    const DelimiterSet delimiters(pieceOf(set));
    const long at = nextWhere(text, 0, delimiters, true);
    if (at == text.length) {
        str* whole = takeWholeText(s);
        if (whole && delim)
            *delim = 0;
        return whole;
    }
    str* token = newText(text.bytes, at, STR_UTF8);
    if (!token)
        return nullptr;
    if (delim)
        *delim = signExtended(text.bytes[at]);
    dropFront(s, text.length, nextWhere(text, at, delimiters, false));
    return token;
}

// The token starts after the last delimiter byte; s is cut at that delimiter and at the
// delimiters directly before it.  Without a delimiter s is kept, and a one-byte text gives
// no token at all.
VESKUTIL_EXPORT str* str_pop(str* s, const str* set, long* delim)
{
    if (!hasText(s))
        return nullptr;
    const Piece text = pieceOf(s);
    const DelimiterSet delimiters(pieceOf(set));
    const long at = lastDelimiter(text, delimiters);
    if (at < 0) {
        if (delim)
            *delim = 0;
        return text.length == 1 ? nullptr : copyText(s);
    }
    str* token = newText(text.bytes + at + 1, text.length - at - 1, STR_UTF8);
    if (!token)
        return nullptr;
    if (delim)
        *delim = signExtended(text.bytes[at]);
    long cut = at;
    while (cut > 0 && delimiters.contains(text.bytes[cut - 1]))
        --cut;
    s->data[cut] = 0;
    return token;
}

// Repeated separators are not skipped; an empty separator is found at the start.
VESKUTIL_EXPORT str* str_shift_str(str* s, const str* sep)
{
    if (!hasText(s))
        return nullptr;
    const Piece text = pieceOf(s);
    const Piece separator = pieceOf(sep);
    return takeBesideSeparator(s, text, findIn(text, 0, separator), separator.length,
                               TokenSide::kBefore);
}

// Occurrences at offset 0 are never found (see str_rstr), so a text that only starts with
// the separator is returned whole.
VESKUTIL_EXPORT str* str_pop_str(str* s, const str* sep)
{
    if (!hasText(s))
        return nullptr;
    const Piece text = pieceOf(s);
    const Piece separator = pieceOf(sep);
    return takeBesideSeparator(s, text, findLastIn(text, separator), separator.length,
                               TokenSide::kAfter);
}

// Compares from the last possible offset down to offset 1; offset 0 is never compared.
VESKUTIL_EXPORT char* str_rstr(const char* text, const char* needle)
{
    if (!text || !needle)
        return noOccurrence();
    const long at = findLastIn(pieceOfText(text), pieceOfText(needle));
    return at < 0 ? noOccurrence() : const_cast<char*>(text + at);
}

// The result is what shifting each token off a copy of s and pushing it onto a record
// without text gives (empty tokens from leading, trailing and repeated delimiters vanish,
// and tokens are joined by the rule of str_push), built in one pass over s.  Without tokens
// it holds no text.  Null when memory runs out on the way.
VESKUTIL_EXPORT str* str_replace_all(const str* s, const str* set, const str* with)
{
    const Piece text = pieceOf(s);
    const DelimiterSet delimiters(pieceOf(set));
    const Piece separator = pieceOf(with);
    TextBuilder joined;
    bool anyToken = false;
    for (long at = nextWhere(text, 0, delimiters, false); at < text.length;) {
        const long end = nextWhere(text, at, delimiters, true);
        const Piece token{text.bytes + at, end - at};
        const Joint joint = anyToken ? jointOf(joined.text(), token, separator, JoinSide::Back)
                                     : Joint{token, Piece{"", 0}};
        joined.append(joint.separator);
        joined.append(joint.item);
        anyToken = true;
        at = nextWhere(text, end, delimiters, false);
    }
    return anyToken ? joined.take() : str_init();
}

}  // extern "C"
