// c_str_record.cpp - the str record: lifecycle, entry and exit conversions, error state.
//
// A record owns its buffer (a counted block); the buffer holds UTF-8 text ending with a
// zero byte, and capacity is its size.  The three states are kept apart: no buffer (no
// text), a buffer whose first byte is zero (empty text), and a text.  A null record reads
// like a record without text.  Text in other encodings goes through the conversion engine
// on the way in (measure, then convert into a buffer of exactly that size) and on the way
// out; what leaves is measured from the whole buffer (capacity bytes), as callers expect
// of the required sizes reported.
#include "c_str_private.h"

#include "c_memory.h"
#include "memory/c_memory_internal.h"

#include <climits>
#include <cstdint>
#include <cstring>

using veskutil_text::isImplementedEncoding;

namespace {

const char* textOf(const str* s)
{
    return s == nullptr ? nullptr : s->data;
}

long capacityOf(const str* s)
{
    return s == nullptr ? 0 : s->capacity;
}

bool takeBuffer(str* s, long size);
bool liesInBuffer(const str* s, const void* bytes);
void convertThroughScratch(str* s, const void* bytes, long count, long encoding, long need,
                           long proven);
str* fromTerminated(const char* p, long encoding);
int setTerminated(str* s, const char* p, long count, long encoding);
long exitSize(const str* s, long encoding, long* proven);
int exitConvert(const str* s, void* destination, long room, long encoding, long proven);
void* exitBlock(const str* s, long need, long encoding, long proven);
long cstrInto(const str* s, char* buf, long* size, long encoding);

}  // namespace

extern "C" {

long str_last_error_code = 0;
const char* str_last_error_text = nullptr;
const char* str_last_error_file = nullptr;
long str_last_error_line = 0;

// ---- lifecycle and state ------------------------------------------------------------

// A record without text: data null, capacity 0.
str* str_init(void)
{
    auto* s = static_cast<str*>(veskutil_memory::allocateUnfilled(sizeof(str)));
    if (s != nullptr) {
        s->data = nullptr;
        s->capacity = 0;
    }
    return s;
}

void str_uninit(str* s)
{
    if (s == nullptr)
        return;
    memory_free(s->data);
    memory_free(s);
}

int str_clear(str* s)
{
    if (s != nullptr) {
        memory_free(s->data);
        s->data = nullptr;
        s->capacity = 0;
    }
    return 1;
}

int str_null(const str* s)
{
    return textOf(s) == nullptr;
}

int str_empty(const str* s)
{
    return str_null(s) || s->data[0] == 0;
}

// Measured within the buffer, so a text whose terminator a caller overwrote through
// str_buffer ends at the buffer's end.
long str_len(const str* s)
{
    return private_str_utf8_len(textOf(s), capacityOf(s));
}

long str_utf8_char_count(const str* s)
{
    long bytes = 0;
    return private_str_utf8_walk(textOf(s), capacityOf(s), &bytes);
}

char* str_buffer(str* s, long n)
{
    if (s == nullptr)
        return nullptr;
    if (s->capacity < n && n < LONG_MAX)
        private_str_reallocate(s, n + 1);
    return s->data;
}

// A size of 0 or less leaves no buffer: s becomes a record without text (a buffer
// always has room for at least the terminator).  The buffer grows in place where it can
// (see resizeBlock), so a text appended to step by step is not copied at every step.
int private_str_reallocate(str* s, long n)
{
    if (s == nullptr)
        return 0;
    if (n <= 0)
        return str_clear(s);
    auto* block =
        static_cast<char*>(veskutil_memory::resizeBlock(s->data, static_cast<unsigned long>(n)));
    if (block == nullptr)
        return 0;
    if (n < s->capacity)
        block[n - 1] = 0;
    s->data = block;
    s->capacity = n;
    return 1;
}

// The whole buffer of src is copied, terminator included; src and dst may be the same.
long str_cpy(const str* src, str* dst)
{
    if (dst == nullptr)
        return 0;
    if (str_null(src)) {
        str_clear(dst);
        return 0;
    }
    const long bytes = src->capacity;
    if (dst->capacity <= bytes && !private_str_reallocate(dst, bytes + 1))
        return 0;
    std::memmove(dst->data, src->data, static_cast<size_t>(bytes));
    return str_len(dst);
}

str* str_dup(const str* s)
{
    if (s == nullptr)
        return nullptr;
    return str_from(s->data, s->capacity, STR_UTF8);
}

// ---- entry conversions --------------------------------------------------------------

str* str_from(const void* bytes, long count, long encoding)
{
    str* s = str_init();
    if (s != nullptr)
        str_set(s, bytes, count, encoding);
    return s;
}

str* str_from_cstr(const char* p)
{
    return fromTerminated(p, STR_ASCII);
}

str* str_from_utf8(const char* p)
{
    return fromTerminated(p, STR_UTF8);
}

// The converted text is written into a new buffer before the old one is released, so
// bytes taken from s's own buffer stay readable; where the buffer is kept and the bytes lie
// in it, the text is converted beside it first, since a result longer than its source would
// overwrite bytes not yet read.  Undecodable input (need 0) and a negative count leave s
// without text, as does running out of memory.
int str_set(str* s, const void* bytes, long count, long encoding)
{
    if (s == nullptr || !isImplementedEncoding(encoding))
        return 1;
    long proven = 0;
    const long need = private_str_requires_bytes_proving(bytes, count, encoding, STR_UTF8, &proven);
    if (need <= 0) {
        str_clear(s);
        return 1;
    }
    if (need <= s->capacity && liesInBuffer(s, bytes)) {
        convertThroughScratch(s, bytes, count, encoding, need, proven);
        return 1;
    }
    if (need <= s->capacity) {
        private_str_encode_proven(bytes, count, encoding, s->data, s->capacity, STR_UTF8, proven);
        return 1;
    }
    char* old = s->data;
    s->data = nullptr;
    if (takeBuffer(s, need))
        private_str_encode_into_unfilled(bytes, count, encoding, s->data, need, STR_UTF8, proven);
    memory_free(old);
    return 1;
}

int str_utf8_set(str* s, const char* p)
{
    return setTerminated(s, p, -1, STR_UTF8);
}

int str_ascii_set(str* s, const char* p, long count)
{
    return setTerminated(s, p, count, STR_ASCII);
}

// ---- exit conversions ---------------------------------------------------------------

int str_get(const str* s, void* out, long size, long encoding)
{
    if (!isImplementedEncoding(encoding))
        return 0;
    long proven = 0;
    const long need = exitSize(s, encoding, &proven);
    if (need > size)
        return 0;
    exitConvert(s, out, size, encoding, proven);
    return static_cast<int>(need);
}

long str_cstr(const str* s, char* buf, long* size)
{
    return cstrInto(s, buf, size, STR_ASCII);
}

char* str_cstrn(const str* s, char* buf, long n)
{
    cstrInto(s, buf, &n, STR_ASCII);
    return buf;
}

char* str_utf8_cstrn(const str* s, char* buf, long n)
{
    cstrInto(s, buf, &n, STR_UTF8);
    return buf;
}

char* str_cstr_alloc(const str* s)
{
    return static_cast<char*>(str_alloc(s, STR_ASCII));
}

// The block is handed out even when the conversion stopped short: everything after what
// was converted is zero, so the text is terminated.
void* str_alloc(const str* s, long encoding)
{
    if (s == nullptr || !isImplementedEncoding(encoding))
        return nullptr;
    long proven = 0;
    const long need = exitSize(s, encoding, &proven);
    if (need <= 0)
        return nullptr;
    return exitBlock(s, need, encoding, proven);
}

char* str_utf8_alloc(const str* s)
{
    return static_cast<char*>(str_alloc(s, STR_UTF8));
}

unsigned short* str_utf16_alloc(const str* s)
{
    return static_cast<unsigned short*>(str_alloc(s, STR_UTF16));
}

unsigned short* str_utf16le_alloc(const str* s)
{
    return static_cast<unsigned short*>(str_alloc(s, STR_UTF16LE));
}

unsigned short* str_utf16be_alloc(const str* s)
{
    return static_cast<unsigned short*>(str_alloc(s, STR_UTF16BE));
}

// ---- error state ----------------------------------------------------------------------

long str_error_code(void)
{
    return str_last_error_code;
}

const char* str_error_text(void)
{
    return str_last_error_text;
}

const char* str_error_file(void)
{
    return str_last_error_file;
}

long str_error_line(void)
{
    return str_last_error_line;
}

void private_str_set_error(long code, const char* text, long line, const char* file)
{
    str_last_error_code = code;
    str_last_error_text = text;
    str_last_error_line = line;
    str_last_error_file = file;
}

int str_is_encoding_implemented(long encoding)
{
    return isImplementedEncoding(encoding);
}

}  // extern "C"

namespace {

// Gives s a fresh buffer of size bytes, unfilled: the conversion into it clears what it
// leaves unwritten.  On failure s has no text.
bool takeBuffer(str* s, long size)
{
    s->data = static_cast<char*>(veskutil_memory::allocateUnfilled(static_cast<unsigned long>(size)));
    s->capacity = s->data == nullptr ? 0 : size;
    return s->data != nullptr;
}

// Whether bytes point into s's buffer (compared as addresses: the pointers may belong to
// unrelated blocks).
bool liesInBuffer(const str* s, const void* bytes)
{
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(s->data);
    return s->data != nullptr && at >= start && at - start < static_cast<std::uintptr_t>(s->capacity);
}

// Converts bytes from s's own buffer into a scratch block of need bytes and copies the
// result back, so the buffer (and its capacity) stays; without memory s is left without text.
void convertThroughScratch(str* s, const void* bytes, long count, long encoding, long need,
                           long proven)
{
    auto* scratch = static_cast<char*>(veskutil_memory::allocateUnfilled(static_cast<unsigned long>(need)));
    if (scratch == nullptr) {
        str_clear(s);
        return;
    }
    private_str_encode_into_unfilled(bytes, count, encoding, scratch, need, STR_UTF8, proven);
    std::memcpy(s->data, scratch, static_cast<size_t>(need));
    memory_free(scratch);
}

// A null text is no text: a new record without text.
str* fromTerminated(const char* p, long encoding)
{
    if (p == nullptr)
        return str_init();
    return str_from(p, long(std::strlen(p)), encoding);
}

// A count of -1 means up to the terminator.  A null text is no text: s is cleared.
int setTerminated(str* s, const char* p, long count, long encoding)
{
    if (p == nullptr)
        return str_clear(s);
    if (count == -1)
        count = long(std::strlen(p));
    return str_set(s, p, count, encoding);
}

// Every exit conversion measures and converts the whole buffer (capacity bytes), at once:
// converting trusts the prefix that measuring proved plain (*proven bytes).
long exitSize(const str* s, long encoding, long* proven)
{
    return private_str_requires_bytes_proving(textOf(s), capacityOf(s), STR_UTF8, encoding, proven);
}

int exitConvert(const str* s, void* destination, long room, long encoding, long proven)
{
    return private_str_encode_proven(textOf(s), capacityOf(s), STR_UTF8, destination, room,
                                     encoding, proven);
}

// A new block of exactly need bytes holding the text converted (null without memory).
void* exitBlock(const str* s, long need, long encoding, long proven)
{
    void* block = veskutil_memory::allocateUnfilled(static_cast<unsigned long>(need));
    if (block != nullptr)
        private_str_encode_into_unfilled(textOf(s), capacityOf(s), STR_UTF8, block, need, encoding,
                                         proven);
    return block;
}

// The room must exceed the required size by one byte; a smaller *size is raised to that
// and nothing is written.  A record without text writes an empty text where it fits.
long cstrInto(const str* s, char* buf, long* size, long encoding)
{
    if (size == nullptr)
        return 0;
    if (str_null(s)) {
        if (buf != nullptr && *size > 0)
            buf[0] = 0;
        return 0;
    }
    long proven = 0;
    const long need = exitSize(s, encoding, &proven);
    if (need + 1 > *size) {
        *size = need + 1;
        return 0;
    }
    return exitConvert(s, buf, *size, encoding, proven) ? need : 0;
}

}  // namespace
