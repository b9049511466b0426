// c_str_builder.cpp - making, copying and growing str records for the text family's
// editing files: newText, copyText, reserveText, the TextBuilder and the span search.
//
// Every record made here belongs to the caller (str_uninit); texts passed in are only read.
#include "c_str_builder_private.h"

#include "c_memory.h"

using veskutil_text::Piece;

namespace {

// Candidates that may turn out not to be the needle before a search hands the rest of its
// range to memmem.
const int kFalseCandidates = 32;

// The first needle lying wholly in [begin, end), or null.  The needle's first byte is looked
// for with memchr, which skips the bytes between candidates fastest, and the rest compared
// at each candidate; once kFalseCandidates candidates were not the needle, the rest goes to
// memmem, which stays linear whatever the text and the needle.
const char* findInRange(const char* begin, const char* end, Piece needle)
{
    if (needle.length == 0)
        return begin;
    const char* last = end - needle.length;  // the last place the needle fits
    int falseCandidates = 0;
    for (const char* at = begin; at <= last; ++at, ++falseCandidates) {
        if (falseCandidates == kFalseCandidates)
            return static_cast<const char*>(::memmem(at, static_cast<size_t>(end - at),
                                                     needle.bytes,
                                                     static_cast<size_t>(needle.length)));
        const size_t candidates = static_cast<size_t>(last - at + 1);
        at = static_cast<const char*>(std::memchr(at, needle.bytes[0], candidates));
        if (at == nullptr)
            return nullptr;
        if (std::memcmp(at + 1, needle.bytes + 1, static_cast<size_t>(needle.length - 1)) == 0)
            return at;
    }
    return nullptr;
}

// Byte offset of the first needle that starts at or after from and before limit, or -1.
// The search never reads beyond the text's length bytes; an empty needle is found at from.
long findBetween(Piece text, long from, long limit, Piece needle)
{
    if (from > text.length || from >= limit)
        return -1;
    const long end = std::min(text.length, limit - 1 + needle.length);
    if (end - from < needle.length)
        return -1;
    const char* found = findInRange(text.bytes + from, text.bytes + end, needle);
    return found ? found - text.bytes : -1;
}

// Offset of the last needle that starts before limit, searching on from first, an occurrence
// known to start before limit; each search after it starts one byte after the previous find.
long lastBefore(Piece text, long first, Piece needle, long limit)
{
    long last = first;
    for (long next; (next = findBetween(text, last + 1, limit, needle)) >= 0;)
        last = next;
    return last;
}

}  // namespace

namespace veskutil_text {

long offsetOfPosition(Piece text, long n)
{
    long at = 0;
    for (long i = 0; i < n; ++i) {
        if (at == text.length)
            return -1;
        at += utf8StepIn(text, at);
    }
    return at;
}

long findIn(Piece text, long from, Piece needle)
{
    return findBetween(text, from, text.length + 1, needle);
}

long findLastIn(Piece text, Piece needle)
{
    for (long at = text.length - needle.length; at >= 1; --at) {
        if (std::memcmp(text.bytes + at, needle.bytes, static_cast<size_t>(needle.length)) == 0)
            return at;
    }
    return -1;
}

str* newText(const void* bytes, long count, long encoding)
{
    Record made(str_from(bytes, count, encoding));
    return hasText(made.get()) ? made.release() : nullptr;
}

str* copyText(const str* s)
{
    return hasText(s) ? newText(s->data, str_len(s), STR_UTF8) : str_init();
}

const char* terminatedText(const str* s, Record& keeper)
{
    if (!hasText(s) || str_len(s) < s->capacity)
        return textOf(s);
    keeper.reset(copyText(s));
    return textOf(keeper.get());
}

bool reserveText(str* s, long length)
{
    if (s->capacity <= length)
        private_str_reallocate(s, length + 1);
    return s->capacity > length;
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

Piece TextBuilder::text() const
{
    return mText && mLength > 0 ? Piece{mText->data, mLength} : Piece{"", 0};
}

// The buffer handed on is exactly the text's size, as a text stored by str_from has; when
// that smaller buffer cannot be had, the text stays in the larger one it was built in.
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

// The old buffer of s is released only once the new text is complete.
void TextBuilder::storeIn(str* s)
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

// Doubles the buffer, so that building a text by many small appends stays linear.
bool TextBuilder::reserve(long length)
{
    if (mText->capacity > length)
        return true;
    const long grown = std::max({length + 1, 2 * mText->capacity, 32L});
    return private_str_reallocate(mText, grown) == 1;
}

// The search for the opening text goes on from openFrom, which only moves on past each
// closing text without a span; the first opening at or after it is remembered until openFrom
// passes it, so a text with many closing texts and no opening before them is scanned once.
// No opening at all further on means no span, whatever closing texts follow.
long findSpanIn(Piece text, long from, Piece open, Piece close, long* len)
{
    long closing = findIn(text, from, close);
    if (closing <= 0)
        return -1;
    long nextOpen = findIn(text, from, open);
    for (;;) {
        if (nextOpen < 0)
            return -1;
        if (nextOpen < closing) {
            const long opening = lastBefore(text, nextOpen, open, closing);
            *len = closing - opening;
            return opening;
        }
        const long openFrom = closing + 1;
        closing = findIn(text, closing + 1, close);
        if (closing < 0)
            return -1;
        if (nextOpen < openFrom)
            nextOpen = findIn(text, openFrom, open);
    }
}

}  // namespace veskutil_text
