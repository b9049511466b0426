/// @file
/// TStr, the text value of the library's classes.
///
/// A TStr owns one str record (c_str.h), so its text is UTF-8, and nearly every member
/// forwards to one flat function.  The class adds ownership (copies duplicate the record,
/// destruction releases it), operators, and a cache that keeps the last text handed out in
/// another encoding alive until the value changes or another encoding is asked for.
///
/// Four states: no record (TStr::null), a record without text (TStr()), an empty text, a
/// text.  isNull() is true for the first two, isEmpty() for the first three, operator bool()
/// only for the last.  A value without record reads like one without text.
///
/// @example text_conversion.cpp
/// A text converted between UTF-8, UTF-16 and ASCII, printed, and used as a key.
#ifndef VESKUTIL_TSTR_H
#define VESKUTIL_TSTR_H

#include "veskutilExport.h"

#include <cstddef>
#include <functional>
#include <iosfwd>

/// The text value of the library's classes: owns one str record and the cache of its last
/// converted form.
class VESKUTIL_EXPORT TStr {
public:
    /// The value with no record at all; made first among the library's static objects.
    static TStr null;

    // ---- construction, assignment, destruction ----
    TStr();                                            ///< a record without text
    TStr(char c);                                      ///< one ASCII character ("?" above 0x7F)
    TStr(unsigned long code);                          ///< one character of that code point
    TStr(const char* utf8);                            ///< UTF-8 bytes as they are; null: no text
    TStr(char* utf8);                                  ///< as the const char* form
    TStr(const void* bytes, long count, long encoding);  ///< count in bytes
    TStr(const unsigned short* utf16);                 ///< terminated, optional mark
    TStr(const unsigned short* utf16, long units);     ///< units counted, optional mark
    TStr(const unsigned int* utf32);                   ///< terminated
    TStr(const unsigned int* utf32, long units);       ///< units counted
    TStr(const TStr& other);                           ///< duplicates the record
    TStr(TStr&& other) noexcept;                       ///< takes other's record; other holds none
    TStr(void* const& handle);                         ///< adopts a str record (may be null)
    static TStr fromUcs2(const unsigned short* units); ///< little-endian units, no mark handling
    TStr& operator=(const TStr& other);                ///< copies the text (kept without memory)
    TStr& operator=(TStr&& other) noexcept;            ///< takes other's record; other holds none
    virtual ~TStr();
    void clear();                                      ///< becomes a record without text

    // ---- reading ----
    void* handle() const;                              ///< the owned record, still owned by this
    long length() const;                               ///< bytes
    long utf8CharCount() const;                        ///< characters, counted by lead bytes
    bool isNull() const;                               ///< no record, or no text
    bool isEmpty() const;                              ///< no record, no text or the empty text
    operator bool() const;                             ///< !isEmpty()
    char at(int i) const;                              ///< first byte of character i, or 0
    char operator[](int i) const;                      ///< at(i)
    unsigned long hash() const;                        ///< str_hash of the text
    /// Byte offset of the first match at or after character start, or -1.
    ///@{
    int find(const char* needle, long start = 0, bool caseSensitive = true) const;
    int find(const TStr& needle, long start = 0, bool caseSensitive = true) const;
    int find(char c, long start = 0, bool caseSensitive = true) const;
    ///@}
    /// As str_find_span: byte offset of the innermost span, or -1.
    int findSpan(const TStr& open, const TStr& close, int* len = nullptr, int start = 0) const;
    /// The value of the whole text; *ok (when given) tells whether it could be read.
    ///@{
    int toInt(bool* ok = nullptr, int base = 10) const;
    long toLong(bool* ok = nullptr, int base = 10) const;
    float toFloat(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    ///@}

    // ---- handing text out: pointers owned by this value's cache ----
    /// Null without record or for an unknown encoding.
    const void* asEncoding(long encoding) const;
    operator const char*() const;                      ///< latin1()
    const char* latin1() const;                        ///< ASCII, "?" for every other character
    const char* toUtf8() const;                        ///< UTF-8, as stored
    const unsigned short* toUtf16() const;             ///< UTF-16 with a mark, little-endian
    const unsigned short* toUtf16BE() const;           ///< UTF-16 big-endian, no mark
    const unsigned short* toUtf16LE() const;           ///< UTF-16 little-endian, no mark
    void clearCachedEncoding() const;                  ///< releases the cached text
    /// Copies into caller buffers, in encoding or the one the name says; sizes in bytes;
    /// true when the text fitted.
    ///@{
    bool get(void* out, long size, long encoding) const;
    bool ascii(char* out, long size) const;
    bool utf8(char* out, long size) const;
    bool utf16(unsigned short* out, long size) const;
    bool utf16be(unsigned short* out, long size) const;
    bool utf16le(unsigned short* out, long size) const;
    bool utf32(unsigned int* out, long size) const;
    ///@}
    /// As str_cstr, str_cstrn and str_utf8_cstrn on the record; the last two return buf.
    ///@{
    long cstr(char* buf, long* size) const;
    char* cstrn(char* buf, long n) const;
    char* utf8_cstrn(char* buf, long n) const;
    ///@}
    /// New counted blocks owned by the caller (release with memory_free): the text in ASCII,
    /// UTF-8, UTF-16 with a mark, UTF-16LE, UTF-16BE.
    ///@{
    char* cstr_alloc() const;
    char* utf8_alloc() const;
    unsigned short* utf16_alloc() const;
    unsigned short* utf16le_alloc() const;
    unsigned short* utf16be_alloc() const;
    ///@}
    /// The raw UTF-8 buffer, grown to at least n bytes; does not release the cache.
    char* buffer(long n);

    // ---- changing the value in place: each releases the cache first ----
    /// The text becomes the given one (bytes counted in bytes); always true.  Undecodable
    /// input leaves a record without text.
    ///@{
    bool setUtf8(char* utf8);
    bool setUtf16(unsigned short* utf16, long bytes);
    bool setUtf16BE(unsigned short* utf16, long bytes);
    bool setUtf16LE(unsigned short* utf16, long bytes);
    bool setUtf32(unsigned int* utf32, long bytes);
    ///@}
    TStr& setAscii(const char* ascii, int n = -1);     ///< n -1: up to the terminator
    TStr& push(const TStr& item, const TStr& sep);     ///< appends item, joined by sep
    TStr& unshift(const TStr& item, const TStr& sep);  ///< puts item in front, joined by sep
    TStr pop(const TStr& set);                         ///< the token taken off (see str_pop)
    TStr shift(const TStr& set);                       ///< the token taken off (see str_shift)
    TStr popString(const TStr& sep);                   ///< what stood after the last sep
    TStr shiftString(const TStr& sep);                 ///< what stood before the first sep
    long cat(const TStr& t);                           ///< the new length; 0 for TStr::null
    /// Appends t's text.  The buffer grows to exactly the new length, so n appends (+=,
    /// cat, push) may copy the text n times, quadratic in all; for many appends reserve the
    /// final size once with buffer(n) first, or build the text elsewhere and set it once.
    TStr& operator+=(const TStr& t);
    TStr& operator+=(const char* utf8);                ///< appends the UTF-8 text
    TStr& operator+=(char c);                          ///< the byte itself, even above 0x7F
    TStr& operator+=(unsigned long code);              ///< appends the character of that code
    TStr& replace(const TStr& find, const TStr& with); ///< every occurrence of find by with
    /// The tokens between runs of set's bytes, joined by with (in this value's own record).
    TStr& replaceAll(const TStr& set, const TStr& with);
    bool truncate(int n);                              ///< false when n is negative or past the end

    // ---- new values ----
    TStr operator+(const TStr& t) const;               ///< this text followed by t's
    TStr operator+(const char* utf8) const;            ///< this text followed by the UTF-8 text
    TStr operator+(char c) const;                      ///< as TStr(char): "?" above 0x7F
    TStr operator+(unsigned long code) const;          ///< followed by that code's character
    TStr mid(int start, int n = -1) const;             ///< up to n bytes (-1: all) from char start
    TStr left(int n) const;                            ///< the first n characters
    TStr right(int n) const;                           ///< the last n characters
    TStr upper() const;                                ///< ASCII letters in upper case
    TStr lower() const;                                ///< ASCII letters in lower case
    TStr stripWhiteSpace() const;                      ///< without white space at either end
    TStr simplifyWhiteSpace() const;                   ///< stripped, inner runs as one blank
    TStr collapse(const TStr& set) const;              ///< the escape form (str_collapse)
    TStr expand() const;                               ///< the escape form read back (str_expand)
    /// The text with its lowest placeholder %1 to %9 filled by the argument, padded to |width|
    /// with fill, right-aligned for a positive width.
    ///@{
    TStr arg(const TStr& a, int width = 0, char fill = ' ') const;
    TStr arg(char c, int width = 0, char fill = ' ') const;
    TStr arg(int v, int width = 0, int base = 10, char fill = ' ') const;
    TStr arg(long v, int width = 0, int base = 10, char fill = ' ') const;
    TStr arg(double v, int width = 0, char format = 'g', int precision = -1, char fill = ' ') const;
    TStr arg(float v, int width = 0, char format = 'g', int precision = -1, char fill = ' ') const;
    ///@}
    /// The number written in base, or in printf's format with precision (-1: the default).
    ///@{
    static TStr number(long v, int base = 10);
    static TStr number(double v, char format = 'g', int precision = -1);
    ///@}

    // ---- comparison ----
    /// Byte-wise comparison of the UTF-8 texts; a value without text sorts first.
    ///@{
    bool operator==(const TStr& o) const;
    bool operator!=(const TStr& o) const;
    bool operator<(const TStr& o) const;
    bool operator<=(const TStr& o) const;
    bool operator>(const TStr& o) const;
    bool operator>=(const TStr& o) const;
    bool operator==(const char* o) const;
    bool operator!=(const char* o) const;
    bool operator<(const char* o) const;
    bool operator<=(const char* o) const;
    bool operator>(const char* o) const;
    bool operator>=(const char* o) const;
    ///@}

protected:
    void* mHandle;                  ///< the owned str record, or null
    mutable void* mEncodingCache;   ///< counted block: encoding number, then the converted text
};

/// b == a and b != a: the UTF-8 comparisons with the plain text on the left.
///@{
VESKUTIL_EXPORT bool operator==(const char* a, const TStr& b);
VESKUTIL_EXPORT bool operator!=(const char* a, const TStr& b);
///@}

/// Hash values for keyed containers: the text's str_hash, an integer's value sign-extended.
///@{
VESKUTIL_EXPORT unsigned long hash(const TStr& s);
VESKUTIL_EXPORT unsigned long hash(long v);
VESKUTIL_EXPORT unsigned long hash(int v);
VESKUTIL_EXPORT unsigned long hash(char v);
///@}

/// Writes the text as UTF-8 (nothing for a value without text), honouring the stream's
/// width and fill; the encoding cache is left alone.
VESKUTIL_EXPORT std::ostream& operator<<(std::ostream& out, const TStr& s);

namespace std {
/// TStr as a key of the unordered containers: equal values have equal hashes.
template <>
struct hash<TStr> {
    /// TStr::hash() of the value.
    size_t operator()(const TStr& s) const noexcept { return s.hash(); }
};
}  // namespace std

#endif
