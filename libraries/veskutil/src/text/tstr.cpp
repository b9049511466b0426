// tstr.cpp - TStr over one str record.
//
// Every member forwards to the flat function of the same meaning (c_str.h).  What lives
// here is ownership, the encoding cache, and two rules the flat functions do not know:
//   - a value without record reads like a record without text (the flat functions already
//     read a null record that way) and, before an in-place change, first receives a fresh
//     record without text, so it is changed like TStr();
//   - TStr::null is shared by everyone and stays without record: changes to it, assignment
//     included, do nothing.
// The flat functions accept a record as an argument of its own change, so s += s needs no
// care here.
#include "tstr.h"

#include "c_memory.h"
#include "c_str.h"
#include "c_str_builder_private.h"
#include "common/static_order.h"
#include "memory/c_memory_internal.h"

#include <climits>
#include <cstring>
#include <ostream>
#include <string_view>
#include <utility>

namespace {

str* recordOf(const TStr& value);
void releaseContents(const TStr& value);
str* beginChange(const TStr& self, void*& handle);
str* recordToChange(const TStr& self, void*& handle);
TStr adopt(str* record);
TStr plusMade(const TStr& left, const TStr& right, bool hasSource);
str* newRecord(const void* text, long bytes, long encoding);
void* newCacheBlock(const str* s, long encoding);
long cachedEncoding(const void* block);
char* cachedText(void* block);
int compare(const TStr& a, const TStr& b);
bool setEncoded(const TStr& self, void*& handle, const void* text, long bytes, long encoding);

// A copy of value changed in place by change; a copy without record stays unchanged.
template <typename Change>
TStr changedCopy(const TStr& value, Change change)
{
    TStr copy(value);
    if (str* s = recordOf(copy))
        change(s);
    return copy;
}

}  // namespace

// Constructed first among the library's static objects, destroyed last.
TStr TStr::null __attribute__((init_priority(VESKUTIL_INIT_TSTR))) (static_cast<void*>(nullptr));

// ---- construction, assignment, destruction --------------------------------------------

TStr::TStr() : mHandle(str_init()), mEncodingCache(nullptr) {}

TStr::TStr(char c) : mHandle(str_from(&c, 1, STR_ASCII)), mEncodingCache(nullptr) {}

// A code that does not fit one 32-bit unit becomes the largest unit, which reads as "?".
TStr::TStr(unsigned long code) : mEncodingCache(nullptr)
{
    const unsigned int unit = code > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(code);
    mHandle = str_from(&unit, sizeof unit, STR_UTF32);
}

TStr::TStr(const char* utf8) : mHandle(str_from_utf8(utf8)), mEncodingCache(nullptr) {}

TStr::TStr(char* utf8) : TStr(static_cast<const char*>(utf8)) {}

TStr::TStr(const void* bytes, long count, long encoding)
    : mHandle(newRecord(bytes, count, encoding)), mEncodingCache(nullptr)
{
}

// All units up to the zero unit, a leading mark included, so that the mark is read too.
TStr::TStr(const unsigned short* utf16)
    : mHandle(newRecord(utf16, str_utf16le_len(utf16), STR_UTF16)), mEncodingCache(nullptr)
{
}

TStr::TStr(const unsigned short* utf16, long units)
    : mHandle(newRecord(utf16, units * 2, STR_UTF16)), mEncodingCache(nullptr)
{
}

TStr::TStr(const unsigned int* utf32)
    : mHandle(newRecord(utf32, str_utf32_len(utf32), STR_UTF32)), mEncodingCache(nullptr)
{
}

TStr::TStr(const unsigned int* utf32, long units)
    : mHandle(newRecord(utf32, units * 4, STR_UTF32)), mEncodingCache(nullptr)
{
}

TStr::TStr(const TStr& other) : mHandle(str_dup(recordOf(other))), mEncodingCache(nullptr) {}

// The record and its cache change owner; other is left without record, as TStr::null is.
TStr::TStr(TStr&& other) noexcept
    : mHandle(std::exchange(other.mHandle, nullptr)),
      mEncodingCache(std::exchange(other.mEncodingCache, nullptr))
{
}

TStr::TStr(void* const& handle) : mHandle(handle), mEncodingCache(nullptr) {}

TStr TStr::fromUcs2(const unsigned short* units)
{
    return adopt(newRecord(units, str_utf16le_len(units), STR_UTF16LE));
}

// The copy of a record always has text, so a copy that is missing or without text means
// memory ran out: the value then stays as it was.
TStr& TStr::operator=(const TStr& other)
{
    if (this == &other || this == &null)
        return *this;
    str* copy = str_dup(recordOf(other));
    if (recordOf(other) && str_null(copy)) {
        str_uninit(copy);
        return *this;
    }
    releaseContents(*this);
    mHandle = copy;
    return *this;
}

// As the copy, assigning to TStr::null does nothing (other keeps its text then).
TStr& TStr::operator=(TStr&& other) noexcept
{
    if (this == &other || this == &null)
        return *this;
    releaseContents(*this);
    mHandle = std::exchange(other.mHandle, nullptr);
    mEncodingCache = std::exchange(other.mEncodingCache, nullptr);
    return *this;
}

TStr::~TStr()
{
    releaseContents(*this);
}

void TStr::clear()
{
    str_clear(beginChange(*this, mHandle));
}

// ---- reading --------------------------------------------------------------------------

void* TStr::handle() const { return mHandle; }

long TStr::length() const { return str_len(recordOf(*this)); }

long TStr::utf8CharCount() const { return str_utf8_char_count(recordOf(*this)); }

bool TStr::isNull() const { return str_null(recordOf(*this)) != 0; }

bool TStr::isEmpty() const { return str_empty(recordOf(*this)) != 0; }

TStr::operator bool() const { return !isEmpty(); }

char TStr::at(int i) const { return str_at(recordOf(*this), i); }

char TStr::operator[](int i) const { return at(i); }

unsigned long TStr::hash() const { return str_hash(recordOf(*this)); }

// A null needle is a needle without text: it finds nothing.
int TStr::find(const char* needle, long start, bool caseSensitive) const
{
    return needle ? str_utf8_find(recordOf(*this), needle, start, caseSensitive) : -1;
}

int TStr::find(const TStr& needle, long start, bool caseSensitive) const
{
    return str_find(recordOf(*this), recordOf(needle), start, caseSensitive);
}

int TStr::find(char c, long start, bool caseSensitive) const
{
    const char needle[2] = {c, 0};
    return find(needle, start, caseSensitive);
}

int TStr::findSpan(const TStr& open, const TStr& close, int* len, int start) const
{
    return str_find_span(recordOf(*this), recordOf(open), recordOf(close), len, start);
}

int TStr::toInt(bool* ok, int base) const
{
    int flag = 0;
    const int value = str_to_int(recordOf(*this), &flag, base);
    veskutil_text::storeFlag(ok, flag);
    return value;
}

long TStr::toLong(bool* ok, int base) const
{
    int flag = 0;
    const long value = str_to_long(recordOf(*this), &flag, base);
    veskutil_text::storeFlag(ok, flag);
    return value;
}

float TStr::toFloat(bool* ok) const
{
    int flag = 0;
    const float value = str_to_float(recordOf(*this), &flag);
    veskutil_text::storeFlag(ok, flag);
    return value;
}

double TStr::toDouble(bool* ok) const
{
    int flag = 0;
    const double value = str_to_double(recordOf(*this), &flag);
    veskutil_text::storeFlag(ok, flag);
    return value;
}

// ---- handing text out -----------------------------------------------------------------

// The text in encoding, owned by the cache: valid until another encoding is asked for, the
// cache is released, or the value changes in place, is assigned or is destroyed.  Null for
// a value without record and for an encoding that is not implemented.
const void* TStr::asEncoding(long encoding) const
{
    const str* s = recordOf(*this);
    if (!s)
        return nullptr;
    if (mEncodingCache && cachedEncoding(mEncodingCache) == encoding)
        return cachedText(mEncodingCache);
    clearCachedEncoding();
    if (!str_is_encoding_implemented(encoding))
        return nullptr;
    mEncodingCache = newCacheBlock(s, encoding);
    return mEncodingCache ? cachedText(mEncodingCache) : nullptr;
}

TStr::operator const char*() const { return latin1(); }

const char* TStr::latin1() const { return static_cast<const char*>(asEncoding(STR_ASCII)); }

const char* TStr::toUtf8() const { return static_cast<const char*>(asEncoding(STR_UTF8)); }

const unsigned short* TStr::toUtf16() const
{
    return static_cast<const unsigned short*>(asEncoding(STR_UTF16));
}

const unsigned short* TStr::toUtf16BE() const
{
    return static_cast<const unsigned short*>(asEncoding(STR_UTF16BE));
}

const unsigned short* TStr::toUtf16LE() const
{
    return static_cast<const unsigned short*>(asEncoding(STR_UTF16LE));
}

void TStr::clearCachedEncoding() const
{
    memory_free(mEncodingCache);
    mEncodingCache = nullptr;
}

bool TStr::get(void* out, long size, long encoding) const
{
    return str_get(recordOf(*this), out, size, encoding) > 0;
}

bool TStr::ascii(char* out, long size) const { return get(out, size, STR_ASCII); }

bool TStr::utf8(char* out, long size) const { return get(out, size, STR_UTF8); }

bool TStr::utf16(unsigned short* out, long size) const { return get(out, size, STR_UTF16); }

bool TStr::utf16be(unsigned short* out, long size) const { return get(out, size, STR_UTF16BE); }

bool TStr::utf16le(unsigned short* out, long size) const { return get(out, size, STR_UTF16LE); }

bool TStr::utf32(unsigned int* out, long size) const { return get(out, size, STR_UTF32); }

long TStr::cstr(char* buf, long* size) const { return str_cstr(recordOf(*this), buf, size); }

char* TStr::cstrn(char* buf, long n) const { return str_cstrn(recordOf(*this), buf, n); }

char* TStr::utf8_cstrn(char* buf, long n) const
{
    return str_utf8_cstrn(recordOf(*this), buf, n);
}

char* TStr::cstr_alloc() const { return str_cstr_alloc(recordOf(*this)); }

char* TStr::utf8_alloc() const { return str_utf8_alloc(recordOf(*this)); }

unsigned short* TStr::utf16_alloc() const { return str_utf16_alloc(recordOf(*this)); }

unsigned short* TStr::utf16le_alloc() const { return str_utf16le_alloc(recordOf(*this)); }

unsigned short* TStr::utf16be_alloc() const { return str_utf16be_alloc(recordOf(*this)); }

// Writing through the buffer bypasses the cache on purpose: it is not released.
char* TStr::buffer(long n)
{
    str* s = recordToChange(*this, mHandle);
    return s ? str_buffer(s, n) : nullptr;
}

// ---- changing the value in place ------------------------------------------------------

// A null pointer stores no text, as the constructors read it.
bool TStr::setUtf8(char* utf8)
{
    if (str* s = beginChange(*this, mHandle)) {
        if (utf8)
            str_utf8_set(s, utf8);
        else
            str_clear(s);
    }
    return true;
}

bool TStr::setUtf16(unsigned short* utf16, long bytes)
{
    return setEncoded(*this, mHandle, utf16, bytes, STR_UTF16);
}

bool TStr::setUtf16BE(unsigned short* utf16, long bytes)
{
    return setEncoded(*this, mHandle, utf16, bytes, STR_UTF16BE);
}

bool TStr::setUtf16LE(unsigned short* utf16, long bytes)
{
    return setEncoded(*this, mHandle, utf16, bytes, STR_UTF16LE);
}

bool TStr::setUtf32(unsigned int* utf32, long bytes)
{
    return setEncoded(*this, mHandle, utf32, bytes, STR_UTF32);
}

TStr& TStr::setAscii(const char* ascii, int n)
{
    if (str* s = beginChange(*this, mHandle)) {
        if (ascii)
            str_ascii_set(s, ascii, n);
        else
            str_clear(s);
    }
    return *this;
}

TStr& TStr::push(const TStr& item, const TStr& sep)
{
    if (str* s = beginChange(*this, mHandle))
        str_push(s, recordOf(item), recordOf(sep));
    return *this;
}

TStr& TStr::unshift(const TStr& item, const TStr& sep)
{
    if (str* s = beginChange(*this, mHandle))
        str_unshift(s, recordOf(item), recordOf(sep));
    return *this;
}

TStr TStr::pop(const TStr& set)
{
    str* s = beginChange(*this, mHandle);
    return adopt(s ? str_pop(s, recordOf(set), nullptr) : nullptr);
}

TStr TStr::shift(const TStr& set)
{
    str* s = beginChange(*this, mHandle);
    return adopt(s ? str_shift(s, recordOf(set), nullptr) : nullptr);
}

TStr TStr::popString(const TStr& sep)
{
    str* s = beginChange(*this, mHandle);
    return adopt(s ? str_pop_str(s, recordOf(sep)) : nullptr);
}

TStr TStr::shiftString(const TStr& sep)
{
    str* s = beginChange(*this, mHandle);
    return adopt(s ? str_shift_str(s, recordOf(sep)) : nullptr);
}

long TStr::cat(const TStr& t)
{
    str* s = beginChange(*this, mHandle);
    return s ? str_cat(s, recordOf(t)) : 0;
}

TStr& TStr::operator+=(const TStr& t)
{
    cat(t);
    return *this;
}

TStr& TStr::operator+=(const char* utf8) { return *this += TStr(utf8); }

TStr& TStr::operator+=(char c)
{
    const char utf8[2] = {c, 0};
    return *this += utf8;
}

TStr& TStr::operator+=(unsigned long code) { return *this += TStr(code); }

TStr& TStr::replace(const TStr& find, const TStr& with)
{
    if (str* s = beginChange(*this, mHandle))
        str_replace(s, recordOf(find), recordOf(with));
    return *this;
}

// The joined text is built from the unchanged value, then copied into the value's own
// record, which stays the record that handle() gave out.  Without memory for the joined
// text the value keeps its text.
TStr& TStr::replaceAll(const TStr& set, const TStr& with)
{
    str* s = beginChange(*this, mHandle);
    str* joined = s ? str_replace_all(s, recordOf(set), recordOf(with)) : nullptr;
    if (joined)
        str_cpy(joined, s);
    str_uninit(joined);
    return *this;
}

bool TStr::truncate(int n)
{
    str* s = beginChange(*this, mHandle);
    return s && str_truncate(s, n) != nullptr;
}

// ---- new values -----------------------------------------------------------------------

// Out of memory gives a value without record, never a part of the sum: the copy of this
// value and the append can each fail, and either failure shows in the length.
TStr TStr::operator+(const TStr& t) const
{
    TStr sum(*this);
    sum += t;
    if (str_len(recordOf(sum)) != str_len(recordOf(*this)) + str_len(recordOf(t)))
        return adopt(nullptr);
    return sum;
}

TStr TStr::operator+(const char* utf8) const
{
    return plusMade(*this, TStr(utf8), utf8 != nullptr);
}

TStr TStr::operator+(char c) const
{
    return plusMade(*this, TStr(c), true);
}

TStr TStr::operator+(unsigned long code) const
{
    return plusMade(*this, TStr(code), true);
}

TStr TStr::mid(int start, int n) const { return adopt(str_mid(recordOf(*this), start, n)); }

TStr TStr::left(int n) const { return adopt(str_left(recordOf(*this), n)); }

TStr TStr::right(int n) const { return adopt(str_right(recordOf(*this), n)); }

TStr TStr::upper() const { return changedCopy(*this, str_upper); }

TStr TStr::lower() const { return changedCopy(*this, str_lower); }

TStr TStr::stripWhiteSpace() const { return changedCopy(*this, str_strip_whitespace); }

TStr TStr::simplifyWhiteSpace() const { return changedCopy(*this, str_simplify_whitespace); }

TStr TStr::collapse(const TStr& set) const
{
    return changedCopy(*this, [&set](str* s) { str_collapse(s, recordOf(set)); });
}

TStr TStr::expand() const { return changedCopy(*this, str_expand); }

TStr TStr::arg(const TStr& a, int width, char fill) const
{
    return adopt(str_arg_str(recordOf(*this), recordOf(a), width, fill));
}

TStr TStr::arg(char c, int width, char fill) const
{
    return adopt(str_arg_char(recordOf(*this), c, width, fill));
}

TStr TStr::arg(int v, int width, int base, char fill) const
{
    return adopt(str_arg_int(recordOf(*this), v, width, base, fill));
}

TStr TStr::arg(long v, int width, int base, char fill) const
{
    return adopt(str_arg_long(recordOf(*this), v, width, base, fill));
}

TStr TStr::arg(double v, int width, char format, int precision, char fill) const
{
    return adopt(str_arg_double(recordOf(*this), width, format, precision, fill, v));
}

TStr TStr::arg(float v, int width, char format, int precision, char fill) const
{
    return adopt(str_arg_float(recordOf(*this), width, format, precision, fill, v));
}

TStr TStr::number(long v, int base) { return adopt(str_from_long(v, base)); }

TStr TStr::number(double v, char format, int precision)
{
    return adopt(str_from_double(format, precision, v));
}

// ---- comparison -----------------------------------------------------------------------

bool TStr::operator==(const TStr& o) const { return compare(*this, o) == 0; }
bool TStr::operator!=(const TStr& o) const { return compare(*this, o) != 0; }
bool TStr::operator<(const TStr& o) const { return compare(*this, o) < 0; }
bool TStr::operator<=(const TStr& o) const { return compare(*this, o) <= 0; }
bool TStr::operator>(const TStr& o) const { return compare(*this, o) > 0; }
bool TStr::operator>=(const TStr& o) const { return compare(*this, o) >= 0; }

bool TStr::operator==(const char* o) const { return str_utf8_cmp(recordOf(*this), o) == 0; }
bool TStr::operator!=(const char* o) const { return str_utf8_cmp(recordOf(*this), o) != 0; }
bool TStr::operator<(const char* o) const { return *this < TStr(o); }
bool TStr::operator<=(const char* o) const { return *this <= TStr(o); }
bool TStr::operator>(const char* o) const { return *this > TStr(o); }
bool TStr::operator>=(const char* o) const { return *this >= TStr(o); }

bool operator==(const char* a, const TStr& b) { return b == a; }
bool operator!=(const char* a, const TStr& b) { return b != a; }

// The record's own bytes, so that printing never replaces a cached text a caller holds.
std::ostream& operator<<(std::ostream& out, const TStr& s)
{
    const str* record = recordOf(s);
    const char* text = record && record->data ? record->data : "";
    return out << std::string_view(text, static_cast<std::size_t>(s.length()));
}

// ---- hash values ----------------------------------------------------------------------

unsigned long hash(const TStr& s) { return s.hash(); }
unsigned long hash(long v) { return static_cast<unsigned long>(v); }
unsigned long hash(int v) { return static_cast<unsigned long>(static_cast<long>(v)); }
unsigned long hash(char v)
{
    return static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(v)));
}

// ---- helpers --------------------------------------------------------------------------

namespace {

// Size of the encoding number in front of the cached text.
constexpr long kCacheHeaderBytes = sizeof(long);

// The record a value owns, or null; still owned by the value.
str* recordOf(const TStr& value)
{
    return static_cast<str*>(value.handle());
}

// Releases value's cache and record; the caller then gives value its next record.
void releaseContents(const TStr& value)
{
    value.clearCachedEncoding();
    str_uninit(recordOf(value));
}

// The record an in-place change of self works on, after the cache was released; handle is
// self's own record field.  Null only for TStr::null (or when no record can be made).
str* beginChange(const TStr& self, void*& handle)
{
    self.clearCachedEncoding();
    return recordToChange(self, handle);
}

// Self's record, made first (without text) for a value without record other than
// TStr::null, which must stay without record for everyone.
str* recordToChange(const TStr& self, void*& handle)
{
    if (!handle && &self != &TStr::null)
        handle = str_init();
    return static_cast<str*>(handle);
}

// The value that owns record from now on (no record for null).
TStr adopt(str* record)
{
    void* handle = record;
    return TStr(handle);
}

// left + right for a right operand just made from a text, a byte or a code point (hasSource:
// there was one to make it from): made without text, it had no memory for its text, and the
// sum then has no record either.
TStr plusMade(const TStr& left, const TStr& right, bool hasSource)
{
    return hasSource && right.isNull() ? adopt(nullptr) : left + right;
}

// New record with bytes bytes of text in encoding; a null text gives a record without text.
str* newRecord(const void* text, long bytes, long encoding)
{
    return text ? str_from(text, bytes, encoding) : str_init();
}

// New counted block (memory_free): the encoding number, then the text of s converted to
// encoding, measured over the whole buffer and so always terminated inside the block, with
// one spare zero byte; null when no memory is left.
void* newCacheBlock(const str* s, long encoding)
{
    long proven = 0;
    const long need = private_str_requires_bytes_proving(s->data, s->capacity, STR_UTF8, encoding, &proven);
    void* block = veskutil_memory::allocateUnfilled(kCacheHeaderBytes + need + 1);
    if (!block)
        return nullptr;
    std::memcpy(block, &encoding, sizeof encoding);
    private_str_encode_into_unfilled(s->data, str_len(s), STR_UTF8, cachedText(block), need + 1,
                                     encoding, proven);
    return block;
}

long cachedEncoding(const void* block)
{
    long encoding;
    std::memcpy(&encoding, block, sizeof encoding);
    return encoding;
}

char* cachedText(void* block)
{
    return static_cast<char*>(block) + kCacheHeaderBytes;
}

int compare(const TStr& a, const TStr& b)
{
    return str_cmp(recordOf(a), recordOf(b));
}

// Stores bytes bytes of text in encoding into self's record (handle is self's own record
// field); a null text stores no text.  Always true, as the flat setter.
bool setEncoded(const TStr& self, void*& handle, const void* text, long bytes, long encoding)
{
    if (str* s = beginChange(self, handle)) {
        if (text)
            str_set(s, text, bytes, encoding);
        else
            str_clear(s);
    }
    return true;
}

}  // namespace
