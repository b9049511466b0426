/* c_str_edit.cpp - joining, splitting, pieces, searching, replacing, case and whitespace,
 * comparing and hashing of the text of str records.
 *
 * Two measures of place are used and each function keeps to its own: a character position
 * counts UTF-8 characters by their lead bytes (the position equal to the character count is
 * the end of the text), a byte offset counts bytes.  Records passed in are never taken over;
 * a record returned is new and belongs to the caller, who releases it with str_uninit.  A
 * missing record, or one without text, counts as no text and is left unchanged unless a
 * function says otherwise.  Nothing here touches the last-error state.
 */
#include "c_str.h"

#include "c_memory.h"
#include "c_str_edit_private.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

using namespace str_edit;

namespace {

enum class JoinSide { Back, Front };

void join(str* s, const str* item, const str* sep, JoinSide side);
bool pushed(str* s, const str* item, const str* sep);
void place_joined(str* s, Piece item, Piece separator, JoinSide side);
bool reserve_text(str* s, long length);
bool begins_with(Piece text, Piece prefix);
bool ends_with(Piece text, Piece suffix);
str* take_whole_text(str* s);
void drop_front(str* s, long count);
long last_delimiter(const char* text, const char* delimiters);
bool is_delimiter(char byte, const char* delimiters);
long sign_extended(char byte);
char* no_occurrence();
int clamp_position(long position);
long utf8_prefix_bytes(const char* text, long characters);
const char* address_within(const str* s, const char* p);
int find_ignoring_case(const str* s, const char* needle, long start);
long find_from(const char* text, long length, long from, const char* needle);
long last_before(const char* text, long length, long from, const char* needle, long limit);
void change_letters(str* s, char first, char target);
int compare_texts(const char* a, const char* b);
unsigned long little_endian_head(const unsigned char* bytes);
unsigned long sign_extended_bytes(const char* bytes, long count);

}  // namespace

extern "C" {

/* ---- joining and splitting ---------------------------------------------------------- */

VESKUTIL_EXPORT void str_push(str* s, const str* item, const str* sep)
{
    join(s, item, sep, JoinSide::Back);
}

VESKUTIL_EXPORT void str_unshift(str* s, const str* item, const str* sep)
{
    join(s, item, sep, JoinSide::Front);
}

/* The token ends at the first delimiter byte; that delimiter and the ones directly after it
 * are dropped.  Without a delimiter the whole text is the token and s is cleared. */
VESKUTIL_EXPORT str* str_shift(str* s, const str* set, long* delim)
{
    if (!has_text(s))
        return nullptr;
    const char* text = s->data;
    if (*text == 0) {
        if (delim)
            *delim = 0;
        return nullptr;
    }
    const char* delimiters = piece_of(set).bytes;
    const long at = static_cast<long>(std::strcspn(text, delimiters));
    if (text[at] == 0) {
        str* whole = take_whole_text(s);
        if (whole && delim)
            *delim = 0;
        return whole;
    }
    str* token = new_text(text, at, STR_UTF8);
    if (!token)
        return nullptr;
    if (delim)
        *delim = sign_extended(text[at]);
    drop_front(s, at + static_cast<long>(std::strspn(text + at, delimiters)));
    return token;
}

/* The token starts after the last delimiter byte; s is cut at that delimiter and at the
 * delimiters directly before it.  Without a delimiter s is kept, and a one-byte text gives
 * no token at all. */
VESKUTIL_EXPORT str* str_pop(str* s, const str* set, long* delim)
{
    if (!has_text(s))
        return nullptr;
    char* text = s->data;
    const char* delimiters = piece_of(set).bytes;
    const long at = *text ? last_delimiter(text, delimiters) : -1;
    if (at < 0) {
        if (delim)
            *delim = 0;
        return str_len(s) == 1 ? nullptr : copy_text(s);
    }
    str* token = new_text(text + at + 1, static_cast<long>(std::strlen(text + at + 1)), STR_UTF8);
    if (!token)
        return nullptr;
    if (delim)
        *delim = sign_extended(text[at]);
    long cut = at;
    while (cut > 0 && is_delimiter(text[cut - 1], delimiters))
        --cut;
    text[cut] = 0;
    return token;
}

/* Repeated separators are not skipped; an empty separator is found at the start. */
VESKUTIL_EXPORT str* str_shift_str(str* s, const str* sep)
{
    if (!has_text(s))
        return nullptr;
    const Piece separator = piece_of(sep);
    const char* found = std::strstr(s->data, separator.bytes);
    if (!found)
        return take_whole_text(s);
    const long at = found - s->data;
    str* token = new_text(s->data, at, STR_UTF8);
    if (token)
        drop_front(s, at + separator.length);
    return token;
}

/* Occurrences at offset 0 are never found (see str_rstr), so a text that only starts with
 * the separator is returned whole. */
VESKUTIL_EXPORT str* str_pop_str(str* s, const str* sep)
{
    if (!has_text(s))
        return nullptr;
    const Piece separator = piece_of(sep);
    char* found = str_rstr(s->data, separator.bytes);
    if (found == no_occurrence())
        return take_whole_text(s);
    const char* after = found + separator.length;
    str* token = new_text(after, static_cast<long>(std::strlen(after)), STR_UTF8);
    if (token)
        std::memset(found, 0, static_cast<size_t>(s->capacity - (found - s->data)));
    return token;
}

/* Compares from the last possible offset down to offset 1; offset 0 is never compared. */
VESKUTIL_EXPORT char* str_rstr(const char* text, const char* needle)
{
    if (!text || !needle)
        return no_occurrence();
    const long length = static_cast<long>(std::strlen(text));
    const long needleLength = static_cast<long>(std::strlen(needle));
    for (long at = length - needleLength; at >= 1; --at) {
        if (std::memcmp(text + at, needle, static_cast<size_t>(needleLength)) == 0)
            return const_cast<char*>(text + at);
    }
    return no_occurrence();
}

/* Tokens are shifted off a copy and pushed onto the result, so empty tokens (leading,
 * trailing and repeated delimiters) vanish.  Null when memory runs out on the way. */
VESKUTIL_EXPORT str* str_replace_all(const str* s, const str* set, const str* with)
{
    Record rest(copy_text(s));
    Record joined(str_init());
    if (!joined || (has_text(s) && !rest))
        return nullptr;
    while (!str_empty(rest.get())) {
        Record token(str_shift(rest.get(), set, nullptr));
        if (!token || !pushed(joined.get(), token.get(), with))
            return nullptr;
    }
    return joined.release();
}

/* ---- appending ---------------------------------------------------------------------- */

VESKUTIL_EXPORT long str_cat(str* s, const str* t)
{
    if (has_text(t))
        str_cat_utf8_limit(s, t->data, str_utf8_char_count(t));
    return str_len(s);
}

/* The text may lie inside the buffer of s (appending a record to itself): it is found again
 * in the grown buffer. */
VESKUTIL_EXPORT long str_cat_utf8_limit(str* s, const char* text, long n)
{
    if (!s)
        return 0;
    if (!text)
        return str_len(s);
    if (s->capacity == 0) {
        str_utf8_set(s, text);
        str_truncate(s, clamp_position(n));
        return str_len(s);
    }
    const long old = str_len(s);
    if (*text == 0 || n == 0)
        return old;
    const long count = utf8_prefix_bytes(text, n);
    const char* inside = address_within(s, text);
    const long offset = inside ? inside - s->data : 0;
    if (!reserve_text(s, old + count))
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

/* ---- positions and pieces ----------------------------------------------------------- */

VESKUTIL_EXPORT char* private_str_position(const str* s, int n)
{
    if (!has_text(s) || n < 0)
        return nullptr;
    const char* p = s->data;
    for (int i = 0; i < n; ++i) {
        if (*p == 0)
            return nullptr;
        p += utf8_step(p);
    }
    return const_cast<char*>(p);
}

/* The position is a character position, but it is checked against the length in bytes. */
VESKUTIL_EXPORT char str_at(const str* s, int i)
{
    if (i >= str_len(s))
        return 0;
    const char* p = private_str_position(s, i);
    return p ? *p : 0;
}

VESKUTIL_EXPORT str* str_left(const str* s, int n)
{
    if (!has_text(s))
        return new_text("", 0, STR_UTF8);
    const char* end = private_str_position(s, n);
    return end ? new_text(s->data, end - s->data, STR_UTF8) : copy_text(s);
}

VESKUTIL_EXPORT str* str_right(const str* s, int n)
{
    if (!has_text(s))
        return nullptr;
    const long count = str_utf8_char_count(s);
    if (n < 0 || n >= count)
        return copy_text(s);
    const char* from = private_str_position(s, clamp_position(count - n));
    return new_text(from, static_cast<long>(std::strlen(from)), STR_UTF8);
}

/* n counts bytes, not characters. */
VESKUTIL_EXPORT str* str_mid(const str* s, int start, int n)
{
    const char* from = private_str_position(s, start);
    if (!from)
        return nullptr;
    const long rest = static_cast<long>(std::strlen(from));
    return new_text(from, n < 0 ? rest : std::min<long>(n, rest), STR_UTF8);
}

VESKUTIL_EXPORT char* str_truncate(str* s, int n)
{
    char* cut = private_str_position(s, n);
    if (cut)
        *cut = 0;
    return cut;
}

/* ---- searching and replacing -------------------------------------------------------- */

VESKUTIL_EXPORT int str_find(const str* s, const str* needle, long start, int case_sensitive)
{
    if (!has_text(needle))
        return -1;
    return str_utf8_find(s, needle->data, start, case_sensitive);
}

/* The result is a byte offset from the beginning of the text, not from start. */
VESKUTIL_EXPORT int str_utf8_find(const str* s, const char* needle, long start, int case_sensitive)
{
    if (!has_text(s) || !needle)
        return -1;
    if (!case_sensitive)
        return find_ignoring_case(s, needle, start);
    if (start < 0 || start > INT_MAX)
        return -1;
    const char* from = private_str_position(s, static_cast<int>(start));
    if (!from)
        return -1;
    const char* found = std::strstr(from, needle);
    return found ? static_cast<int>(found - s->data) : -1;
}

/* The new text is built beside the old one and then replaces it, so find and with may be s
 * itself.  Occurrences do not overlap; an empty text becomes a record without text. */
VESKUTIL_EXPORT void str_replace(str* s, const str* find, const str* with)
{
    if (!has_text(s) || str_empty(find))
        return;
    if (*s->data == 0) {
        str_clear(s);
        return;
    }
    const Piece pattern = piece_of(find);
    TextBuilder rebuilt;
    const char* rest = s->data;
    for (const char* found; (found = std::strstr(rest, pattern.bytes)); rest = found + pattern.length) {
        rebuilt.append(rest, found - rest);
        rebuilt.append(with);
    }
    rebuilt.append(rest);
    rebuilt.store_in(s);
}

VESKUTIL_EXPORT int str_find_span(const str* s, const str* open, const str* close, int* len, int start)
{
    if (!has_text(open) || !has_text(close))
        return -1;
    const char* from = private_str_position(s, start);
    if (!from)
        return -1;
    long length = 0;
    const long at = find_span_in(s->data, str_len(s), from - s->data, open->data, close->data, &length);
    if (at >= 0 && len)
        *len = static_cast<int>(length);
    return static_cast<int>(at);
}

/* ---- case and whitespace ------------------------------------------------------------ */

VESKUTIL_EXPORT void str_upper(str* s)
{
    change_letters(s, 'a', 'A');
}

VESKUTIL_EXPORT void str_lower(str* s)
{
    change_letters(s, 'A', 'a');
}

/* A text made only of whitespace is left as it is. */
VESKUTIL_EXPORT void str_strip_whitespace(str* s)
{
    if (!has_text(s)) {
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

/* Compacts in place; a text made only of whitespace becomes an empty text. */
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

/* ---- comparing and hashing ---------------------------------------------------------- */

VESKUTIL_EXPORT int str_cmp(const str* a, const str* b)
{
    return compare_texts(text_of(a), text_of(b));
}

VESKUTIL_EXPORT int str_ascii_cmp(const str* s, const char* p)
{
    return compare_texts(text_of(s), p);
}

VESKUTIL_EXPORT int str_utf8_cmp(const str* s, const char* p)
{
    return compare_texts(text_of(s), p);
}

/* Texts longer than 8 bytes hash to their first 8 bytes read little-endian; shorter ones
 * fold their bytes in order, each sign-extended. */
VESKUTIL_EXPORT unsigned long str_hash(const str* s)
{
    const long length = str_len(s);
    if (length == 0)
        return 0;
    if (length > 8)
        return little_endian_head(reinterpret_cast<const unsigned char*>(s->data));
    return sign_extended_bytes(s->data, length);
}

}  // extern "C"

/* ---- helpers shared with the number and escape files -------------------------------- */

namespace str_edit {

str* new_text(const void* bytes, long count, long encoding)
{
    Record made(str_from(bytes, count, encoding));
    return has_text(made.get()) ? made.release() : nullptr;
}

str* copy_text(const str* s)
{
    return has_text(s) ? new_text(s->data, str_len(s), STR_UTF8) : str_init();
}

TextBuilder::TextBuilder() : mText(str_init()), mLength(0), mFailed(mText == nullptr) {}

TextBuilder::~TextBuilder()
{
    str_uninit(mText);
}

void TextBuilder::append(const char* bytes, long count)
{
    if (mFailed || count <= 0)
        return;
    if (!reserve(mLength + count)) {
        mFailed = true;
        return;
    }
    std::memcpy(mText->data + mLength, bytes, static_cast<size_t>(count));
    mLength += count;
    mText->data[mLength] = 0;
}

/* The buffer handed on is exactly the text's size, as a text stored by str_from has; when
 * that smaller buffer cannot be had, the text stays in the larger one it was built in. */
str* TextBuilder::take()
{
    if (mFailed || !reserve(mLength))
        return nullptr;
    if (mText->capacity > mLength + 1)
        private_str_reallocate(mText, mLength + 1);
    str* built = mText;
    mText = nullptr;
    mFailed = true;
    return built;
}

/* The old buffer of s is released only once the new text is complete. */
void TextBuilder::store_in(str* s)
{
    if (!s)
        return;
    str* built = take();
    if (!built)
        return;
    memory_free(s->data);
    s->data = built->data;
    s->capacity = built->capacity;
    built->data = nullptr;
    built->capacity = 0;
    str_uninit(built);
}

/* Doubles the buffer, so that building a text by many small appends stays linear. */
bool TextBuilder::reserve(long length)
{
    if (mText->capacity > length)
        return true;
    const long grown = std::max({length + 1, 2 * mText->capacity, 32L});
    return private_str_reallocate(mText, grown) == 1;
}

/* Each search after the first starts one byte after the previous find. */
long find_span_in(const char* text, long length, long from, const char* open,
                  const char* close, long* len)
{
    long closing = find_from(text, length, from, close);
    if (closing <= 0)
        return -1;
    long openFrom = from;
    for (;;) {
        const long opening = last_before(text, length, openFrom, open, closing);
        if (opening >= 0) {
            *len = closing - opening;
            return opening;
        }
        openFrom = closing + 1;
        closing = find_from(text, length, closing + 1, close);
        if (closing < 0)
            return -1;
    }
}

}  // namespace str_edit

/* ---- helpers of this file ----------------------------------------------------------- */

namespace {

/* push and unshift mirror each other: the item goes after (Back) or before (Front) the old
 * text, with the separator between them unless one of the two already brings it; when both
 * bring it, the item's copy is dropped. */
void join(str* s, const str* item, const str* sep, JoinSide side)
{
    if (str_empty(item))
        return;
    if (!has_text(s)) {
        str_cpy(item, s);
        return;
    }
    if (item == s || sep == s) {
        // The pieces would move while s is rewritten: join copies of them instead.
        Record itemCopy(copy_text(item));
        Record sepCopy(copy_text(sep));
        if (itemCopy && (sepCopy || !has_text(sep)))
            join(s, itemCopy.get(), sepCopy.get(), side);
        return;
    }
    const Piece separator = piece_of(sep);
    Piece joined = piece_of(item);
    if (separator.length == 0) {
        place_joined(s, joined, separator, side);
        return;
    }
    const Piece old = piece_of(s);
    const bool back = side == JoinSide::Back;
    const bool itemBrings = back ? begins_with(joined, separator) : ends_with(joined, separator);
    const bool oldBrings = back ? ends_with(old, separator) : begins_with(old, separator);
    if (itemBrings && oldBrings) {
        joined.length -= separator.length;
        if (back)
            joined.bytes += separator.length;
    }
    place_joined(s, joined, itemBrings || oldBrings ? Piece{"", 0} : separator, side);
}

/* str_push, telling whether it did its part: false when a non-empty item was not added
 * because the buffer of s could not grow. */
bool pushed(str* s, const str* item, const str* sep)
{
    const long before = str_len(s);
    str_push(s, item, sep);
    return str_empty(item) || str_len(s) > before;
}

/* Writes the item and the separator beside the old text of s in one growth; s is unchanged
 * when its buffer cannot grow. */
void place_joined(str* s, Piece item, Piece separator, JoinSide side)
{
    const long old = str_len(s);
    const long total = old + separator.length + item.length;
    if (!reserve_text(s, total))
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

/* Grows the buffer of s to exactly a text of length bytes and its terminator, when it is
 * smaller; false when it cannot grow, s then unchanged. */
bool reserve_text(str* s, long length)
{
    if (s->capacity <= length)
        private_str_reallocate(s, length + 1);
    return s->capacity > length;
}

bool begins_with(Piece text, Piece prefix)
{
    return text.length >= prefix.length
        && std::memcmp(text.bytes, prefix.bytes, static_cast<size_t>(prefix.length)) == 0;
}

bool ends_with(Piece text, Piece suffix)
{
    return text.length >= suffix.length
        && std::memcmp(text.bytes + text.length - suffix.length, suffix.bytes,
                       static_cast<size_t>(suffix.length)) == 0;
}

/* A copy of the whole text, s then cleared; null (s unchanged) when the copy fails. */
str* take_whole_text(str* s)
{
    str* whole = copy_text(s);
    if (whole)
        str_clear(s);
    return whole;
}

/* Moves the text after the first count bytes to the front of the buffer. */
void drop_front(str* s, long count)
{
    char* text = s->data;
    std::memmove(text, text + count, std::strlen(text + count) + 1);
}

/* Offset of the last byte of text that is one of the delimiters, or -1. */
long last_delimiter(const char* text, const char* delimiters)
{
    for (long at = static_cast<long>(std::strlen(text)) - 1; at >= 0; --at) {
        if (is_delimiter(text[at], delimiters))
            return at;
    }
    return -1;
}

bool is_delimiter(char byte, const char* delimiters)
{
    return byte != 0 && std::strchr(delimiters, byte) != nullptr;
}

/* Delimiters are reported as their byte sign-extended to 64 bits. */
long sign_extended(char byte)
{
    return static_cast<signed char>(byte);
}

/* The all-ones address that str_rstr returns when there is no occurrence. */
char* no_occurrence()
{
    return reinterpret_cast<char*>(~std::uintptr_t{0});
}

/* Character counts beyond the 32-bit range name positions that cannot exist. */
int clamp_position(long position)
{
    return static_cast<int>(std::clamp<long>(position, -1, INT_MAX));
}

/* Bytes of the first characters of text, stopping at its terminator. */
long utf8_prefix_bytes(const char* text, long characters)
{
    const char* p = text;
    for (long i = 0; i < characters && *p; ++i)
        p += utf8_step(p);
    return p - text;
}

/* p when it points into the buffer of s, else null. */
const char* address_within(const str* s, const char* p)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(s->data);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return at >= begin && at - begin < static_cast<std::uintptr_t>(s->capacity) ? p : nullptr;
}

/* Both texts are upper-cased (ASCII letters only), so byte offsets stay those of s. */
int find_ignoring_case(const str* s, const char* needle, long start)
{
    Record text(copy_text(s));
    Record pattern(new_text(needle, static_cast<long>(std::strlen(needle)), STR_UTF8));
    if (!text || !pattern)
        return -1;
    str_upper(text.get());
    str_upper(pattern.get());
    return str_utf8_find(text.get(), pattern->data, start, 1);
}

/* Byte offset of the first needle in text at or after byte offset from, or -1. */
long find_from(const char* text, long length, long from, const char* needle)
{
    if (from > length)
        return -1;
    const char* found = std::strstr(text + from, needle);
    return found ? found - text : -1;
}

/* Offset of the last needle that starts at or after from and before limit, or -1; each
 * search after the first starts one byte after the previous find. */
long last_before(const char* text, long length, long from, const char* needle, long limit)
{
    long last = find_from(text, length, from, needle);
    if (last < 0 || last >= limit)
        return -1;
    for (long next; (next = find_from(text, length, last + 1, needle)) >= 0 && next < limit;)
        last = next;
    return last;
}

/* Walks the text by lead bytes and moves the 26 letters from first on to target on. */
void change_letters(str* s, char first, char target)
{
    if (!has_text(s))
        return;
    for (char* p = s->data; *p; p += utf8_step(p)) {
        if (*p >= first && *p < first + 26)
            *p = static_cast<char>(*p - first + target);
    }
}

/* Null is no text, which sorts before every text; texts compare as unsigned bytes. */
int compare_texts(const char* a, const char* b)
{
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    return std::strcmp(a, b);
}

unsigned long little_endian_head(const unsigned char* bytes)
{
    unsigned long head = 0;
    for (int i = 7; i >= 0; --i)
        head = (head << 8) | bytes[i];
    return head;
}

unsigned long sign_extended_bytes(const char* bytes, long count)
{
    unsigned long folded = 0;
    for (long i = 0; i < count; ++i)
        folded = (folded << 8) | static_cast<unsigned long>(sign_extended(bytes[i]));
    return folded;
}

}  // namespace
