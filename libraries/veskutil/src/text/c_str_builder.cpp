// c_str_builder.cpp - making, copying and growing str records for the text family's
// editing files: newText, copyText, reserveText, the TextBuilder and the span search.
//
// Every record made here belongs to the caller (str_uninit); texts passed in are only read.
#include "c_str_builder_private.h"

#include "c_memory.h"

namespace {

// Byte offset of the first needle in text at or after byte offset from, or -1.
long findFrom(const char* text, long length, long from, const char* needle)
{
    if (from > length)
        return -1;
    const char* found = std::strstr(text + from, needle);
    return found ? found - text : -1;
}

// Offset of the last needle that starts at or after from and before limit, or -1; each
// search after the first starts one byte after the previous find.
long lastBefore(const char* text, long length, long from, const char* needle, long limit)
{
    long last = findFrom(text, length, from, needle);
    if (last < 0 || last >= limit)
        return -1;
    for (long next; (next = findFrom(text, length, last + 1, needle)) >= 0 && next < limit;)
        last = next;
    return last;
}

}  // namespace

namespace veskutil_text {

str* newText(const void* bytes, long count, long encoding)
{
    Record made(str_from(bytes, count, encoding));
    return hasText(made.get()) ? made.release() : nullptr;
}

str* copyText(const str* s)
{
    return hasText(s) ? newText(s->data, str_len(s), STR_UTF8) : str_init();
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

// Each search after the first starts one byte after the previous find.
long findSpanIn(const char* text, long length, long from, const char* open,
                const char* close, long* len)
{
    long closing = findFrom(text, length, from, close);
    if (closing <= 0)
        return -1;
    long openFrom = from;
    for (;;) {
        const long opening = lastBefore(text, length, openFrom, open, closing);
        if (opening >= 0) {
            *len = closing - opening;
            return opening;
        }
        openFrom = closing + 1;
        closing = findFrom(text, length, closing + 1, close);
        if (closing < 0)
            return -1;
    }
}

}  // namespace veskutil_text
