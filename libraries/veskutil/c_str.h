/** @file
 * The str text record of the flat interface.
 *
 * A str record owns a UTF-8 buffer that always ends with a zero byte, or no buffer at all.
 * A record is in one of three states, kept apart everywhere: without text (no buffer), an
 * empty text, or a text; a null record pointer reads like a record without text.  Text in
 * the other five encodings (STR_ASCII, STR_UTF16 with a byte-order mark, STR_UTF16BE,
 * STR_UTF16LE, STR_UTF32) is converted on the way in and on the way out by a table-driven
 * engine that measures the result before converting it.  Conversion errors are reported
 * through one process-wide last-error state that is never reset.
 *
 * Ownership: a function documented as returning a new record hands it to the caller, who
 * releases it with str_uninit; blocks returned by the _alloc functions are released with
 * memory_free.  Records passed as arguments are never taken over.
 */
#ifndef VESKUTIL_C_STR_H
#define VESKUTIL_C_STR_H

#include "veskutilExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The text record.  data: the UTF-8 buffer (counted block, owned by the record) or null;
 * capacity: the buffer's size in bytes, terminator included; 0 when data is null. */
struct str {
    char* data;     /**< the UTF-8 text and its terminator, owned; null: no text */
    long capacity;  /**< bytes of data, terminator included */
};
/** The text record goes by its tag name. */
typedef struct str str;

/** Encoding numbers. */
enum {
    STR_ASCII = 0,
    STR_UTF8 = 1,
    STR_UTF16 = 2,   /**< with byte-order mark; written little-endian */
    STR_UTF16BE = 3,
    STR_UTF16LE = 4,
    STR_UTF32 = 5    /**< host byte order */
};

/** Error codes of the last-error state: undecodable text, text that ends inside a character
 * or overruns its buffer, no memory. */
/**@{*/
#define STR_ERR_BAD_TEXT  0x80000001L
#define STR_ERR_OVERFLOW  0x80000002L
#define STR_ERR_NO_MEMORY 0x80000003L
/**@}*/

/* ---- lifecycle and state ------------------------------------------------------------ */

/** New record without text, owned by the caller; null when the allocation fails. */
VESKUTIL_EXPORT str* str_init(void);
/** Releases the record and its buffer; null is ignored. */
VESKUTIL_EXPORT void str_uninit(str* s);
/** Releases the buffer: s becomes a record without text; returns 1 (also for null). */
VESKUTIL_EXPORT int str_clear(str* s);
/** 1 when s is null or has no text. */
VESKUTIL_EXPORT int str_null(const str* s);
/** 1 when s is null, has no text or its text is empty. */
VESKUTIL_EXPORT int str_empty(const str* s);
/** Length of the text in bytes, terminator not counted (0 for null or no text). */
VESKUTIL_EXPORT long str_len(const str* s);
/** Number of UTF-8 characters of the text, counted by lead bytes. */
VESKUTIL_EXPORT long str_utf8_char_count(const str* s);
/** Grows the buffer to n + 1 bytes when its capacity is below n (a failed growth is
 * ignored); returns the buffer, owned by s, which may be null.  A caller that writes over
 * the terminator leaves a text that ends at the buffer's end for every reader. */
VESKUTIL_EXPORT char* str_buffer(str* s, long n);
/** Replaces the buffer by a zero-filled one of n bytes keeping the first min(capacity, n)
 * bytes; 1 on success, 0 on allocation failure with s unchanged. */
VESKUTIL_EXPORT int private_str_reallocate(str* s, long n);
/** Copies the text of src into dst; returns the length now in dst, 0 (dst cleared) when
 * src or dst is null or src has no text, 0 when dst cannot grow. */
VESKUTIL_EXPORT long str_cpy(const str* src, str* dst);
/** New record with the same text (a record without text duplicates into an empty text);
 * null for null. */
VESKUTIL_EXPORT str* str_dup(const str* s);

/* ---- entry conversions -------------------------------------------------------------- */

/** New record holding count bytes of text in encoding (without text when undecodable). */
VESKUTIL_EXPORT str* str_from(const void* bytes, long count, long encoding);
/** New record with the ASCII text p; null p gives a record without text. */
VESKUTIL_EXPORT str* str_from_cstr(const char* p);
/** New record with the UTF-8 text p; null p gives a record without text. */
VESKUTIL_EXPORT str* str_from_utf8(const char* p);
/** Stores count bytes of text in encoding into s; returns 1 in every case. */
VESKUTIL_EXPORT int str_set(str* s, const void* bytes, long count, long encoding);
/** str_set(s, p, strlen(p), STR_UTF8). */
VESKUTIL_EXPORT int str_utf8_set(str* s, const char* p);
/** str_set(s, p, count, STR_ASCII); count -1 means strlen(p). */
VESKUTIL_EXPORT int str_ascii_set(str* s, const char* p, long count);

/* ---- exit conversions --------------------------------------------------------------- */

/** Writes the text in encoding with its terminator into out (size bytes); returns the
 * required size, or 0 (encoding not implemented, or size too small: out untouched). */
VESKUTIL_EXPORT int str_get(const str* s, void* out, long size, long encoding);
/** ASCII text into buf; *size is the room in bytes and receives the required size when
 * it is too small; returns the required size, or 0. */
VESKUTIL_EXPORT long str_cstr(const str* s, char* buf, long* size);
/** ASCII text into buf of n bytes; returns buf. */
VESKUTIL_EXPORT char* str_cstrn(const str* s, char* buf, long n);
/** UTF-8 text into buf of n bytes; returns buf. */
VESKUTIL_EXPORT char* str_utf8_cstrn(const str* s, char* buf, long n);
/** New counted block with the ASCII text (release with memory_free), or null. */
VESKUTIL_EXPORT char* str_cstr_alloc(const str* s);
/** New counted block with the text in encoding (release with memory_free), or null; the
 * four below are str_alloc in UTF-8, UTF-16 with mark, UTF-16LE and UTF-16BE. */
/**@{*/
VESKUTIL_EXPORT void* str_alloc(const str* s, long encoding);
VESKUTIL_EXPORT char* str_utf8_alloc(const str* s);
VESKUTIL_EXPORT unsigned short* str_utf16_alloc(const str* s);
VESKUTIL_EXPORT unsigned short* str_utf16le_alloc(const str* s);
VESKUTIL_EXPORT unsigned short* str_utf16be_alloc(const str* s);
/**@}*/

/* ---- last-error state --------------------------------------------------------------- */

/** The last error: code (an STR_ERR_ value), text, source file and line; 0 and null until
 * the first error.  text and file point to static texts that nobody frees. */
/**@{*/
VESKUTIL_EXPORT extern long str_last_error_code;
VESKUTIL_EXPORT extern const char* str_last_error_text;
VESKUTIL_EXPORT extern const char* str_last_error_file;
VESKUTIL_EXPORT extern long str_last_error_line;
/**@}*/

/** The four values above, read through functions. */
/**@{*/
VESKUTIL_EXPORT long str_error_code(void);
VESKUTIL_EXPORT const char* str_error_text(void);
VESKUTIL_EXPORT const char* str_error_file(void);
VESKUTIL_EXPORT long str_error_line(void);
/**@}*/
/** Stores all four values of the last-error state; text and file are not copied. */
VESKUTIL_EXPORT void private_str_set_error(long code, const char* text, long line, const char* file);
/** 1 exactly for the encoding numbers 0 to 5 (compared as unsigned). */
VESKUTIL_EXPORT int str_is_encoding_implemented(long encoding);

/* ---- conversion engine -------------------------------------------------------------- */

/** Bytes needed for the converted text including its terminator; 0 when undecodable. */
VESKUTIL_EXPORT long str_encoding_requires_bytes(const void* source, long count, long from, long to);
/** Converts count bytes of source into destination (room bytes); 1 when the whole source
 * was converted and terminated, 0 otherwise (what was converted stays). */
VESKUTIL_EXPORT int str_encode(const void* source, long count, long from,
                               void* destination, long room, long to);
/** Lengths in bytes of terminated texts, terminator not counted (0 for null); a leading
 * mark is not counted by str_utf16_len. */
/**@{*/
VESKUTIL_EXPORT long str_utf8_len(const char* p);
VESKUTIL_EXPORT long str_utf16_len(const unsigned short* p);
VESKUTIL_EXPORT long str_utf16le_len(const unsigned short* p);
VESKUTIL_EXPORT long str_utf16be_len(const unsigned short* p);
VESKUTIL_EXPORT long str_utf32_len(const unsigned int* p);
/**@}*/
/** Bytes of the UTF-8 character that starts with the lead byte. */
VESKUTIL_EXPORT long private_str_utf8_charlen(unsigned char lead);
/** Number of characters of a terminated UTF-8 text (0 for null). */
VESKUTIL_EXPORT long private_str_utf8_char_count(const char* p);
/** Encoding number of host-order UTF-16: STR_UTF16LE. */
VESKUTIL_EXPORT long private_str_utf16_native_byte_order_encoding(void);

/* ---- joining and splitting ---------------------------------------------------------- */

/** Appends the text of item joined by the separator text of sep (sep may be null).  The
 * buffer grows to exactly the new length, so n pushes may copy the text n times (quadratic
 * in all); for many pushes reserve the final size once with str_buffer first. */
VESKUTIL_EXPORT void str_push(str* s, const str* item, const str* sep);
/** Puts the text of item in front, joined by sep. */
VESKUTIL_EXPORT void str_unshift(str* s, const str* item, const str* sep);
/** Removes the first token before a delimiter byte of set; returns it as a new record;
 * *delim (delim may be null) receives the delimiter. */
VESKUTIL_EXPORT str* str_shift(str* s, const str* set, long* delim);
/** Removes the last token after a delimiter byte of set; returns it as a new record. */
VESKUTIL_EXPORT str* str_pop(str* s, const str* set, long* delim);
/** Removes the text up to the first occurrence of sep; returns what stood before it. */
VESKUTIL_EXPORT str* str_shift_str(str* s, const str* sep);
/** Removes the text from the last occurrence of sep; returns what stood after it. */
VESKUTIL_EXPORT str* str_pop_str(str* s, const str* sep);
/** Address of the last occurrence of needle in text (never at offset 0), or (char*)-1. */
VESKUTIL_EXPORT char* str_rstr(const char* text, const char* needle);
/** New record: the tokens of s between runs of delimiters of set, joined by with. */
VESKUTIL_EXPORT str* str_replace_all(const str* s, const str* set, const str* with);

/* ---- appending ---------------------------------------------------------------------- */

/** Appends the text of t; returns the new length.  The buffer grows to exactly the new
 * length, so n appends may copy the text n times (quadratic in all); for many appends
 * reserve the final size once with str_buffer first (a buffer with room is not grown). */
VESKUTIL_EXPORT long str_cat(str* s, const str* t);
/** Appends the first n characters of the UTF-8 text; returns the new length, 0 when the
 * buffer cannot grow. */
VESKUTIL_EXPORT long str_cat_utf8_limit(str* s, const char* text, long n);
/** Appends the first n characters of the UTF-8 text; returns 0. */
VESKUTIL_EXPORT long str_utf8_cat_limit(str* s, const char* text, long n);

/* ---- positions and pieces ----------------------------------------------------------- */

/** Address of character position n in the text (owned by s), or null. */
VESKUTIL_EXPORT char* private_str_position(const str* s, int n);
/** First byte of the character at character position i, or 0. */
VESKUTIL_EXPORT char str_at(const str* s, int i);
/** New record with the first n characters; the whole text when n is negative or past the
 * end, an empty text when s has none. */
VESKUTIL_EXPORT str* str_left(const str* s, int n);
/** New record with the last n characters; the whole text when n is negative or not below the
 * character count, null when s has no text. */
VESKUTIL_EXPORT str* str_right(const str* s, int n);
/** New record with up to n bytes (n negative: all) from character position start; null when
 * s has no text or start is negative or past the end. */
VESKUTIL_EXPORT str* str_mid(const str* s, int start, int n);
/** Ends the text after n characters; returns the address of the cut, or null. */
VESKUTIL_EXPORT char* str_truncate(str* s, int n);

/* ---- searching and replacing -------------------------------------------------------- */

/** Byte offset of the first occurrence of the needle at or after character position start;
 * -1 when there is none. */
VESKUTIL_EXPORT int str_find(const str* s, const str* needle, long start, int case_sensitive);
/** str_find with the needle as a terminated UTF-8 text. */
VESKUTIL_EXPORT int str_utf8_find(const str* s, const char* needle, long start, int case_sensitive);
/** Replaces every occurrence of the text of find by the text of with. */
VESKUTIL_EXPORT void str_replace(str* s, const str* find, const str* with);
/** Byte offset of the innermost span open...close; *len (len may be null) receives the
 * distance from the opening to the closing text; -1 when there is none. */
VESKUTIL_EXPORT int str_find_span(const str* s, const str* open, const str* close, int* len, int start);

/* ---- case and whitespace ------------------------------------------------------------ */

/** Change the ASCII letters of the text in place; other bytes stay. */
/**@{*/
VESKUTIL_EXPORT void str_upper(str* s);
VESKUTIL_EXPORT void str_lower(str* s);
/**@}*/
/** Removes leading and trailing whitespace in place; a text of whitespace only stays as it
 * is, a record without text stays without. */
VESKUTIL_EXPORT void str_strip_whitespace(str* s);
/** Drops leading and trailing whitespace and turns every inner run into one space, in place. */
VESKUTIL_EXPORT void str_simplify_whitespace(str* s);
/** 1 for the bytes 0x09 to 0x0D and 0x20. */
VESKUTIL_EXPORT int private_str_is_whitespace(const char* p);
/** 1 for the bytes 0x09, 0x0A and 0x20. */
VESKUTIL_EXPORT int str_utf8_is_whitespace(const char* p);

/* ---- comparing and hashing ---------------------------------------------------------- */

/** strcmp of the texts (as unsigned bytes); a missing text sorts before every text and
 * equals another missing one. */
/**@{*/
VESKUTIL_EXPORT int str_cmp(const str* a, const str* b);
VESKUTIL_EXPORT int str_ascii_cmp(const str* s, const char* p);
VESKUTIL_EXPORT int str_utf8_cmp(const str* s, const char* p);
/**@}*/
/** The first 8 bytes read little-endian for a text longer than 8 bytes, else its bytes folded
 * in order, each sign-extended; 0 for an empty text or none. */
VESKUTIL_EXPORT unsigned long str_hash(const str* s);

/* ---- numbers ------------------------------------------------------------------------ */

/** New records with value written in base (2 to 36, else 10). */
/**@{*/
VESKUTIL_EXPORT str* str_from_huge(long value, int base);
VESKUTIL_EXPORT str* str_from_long(long value, int base);
VESKUTIL_EXPORT str* str_from_int(int value, int base);
/**@}*/
/** New records with value formatted by sprintf with format (e E f F g G, else f) and
 * precision (negative: the default). */
/**@{*/
VESKUTIL_EXPORT str* str_from_double(char format, int precision, double value);
VESKUTIL_EXPORT str* str_from_float(char format, int precision, float value);
/**@}*/
/** Values of the whole text; *ok (ok may be null) receives 1 or 0. */
/**@{*/
VESKUTIL_EXPORT long str_to_huge(const str* s, int* ok, int base);
VESKUTIL_EXPORT long str_to_long(const str* s, int* ok, int base);
VESKUTIL_EXPORT int str_to_int(const str* s, int* ok, int base);
VESKUTIL_EXPORT double str_to_double(const str* s, int* ok);
VESKUTIL_EXPORT float str_to_float(const str* s, int* ok);
/**@}*/
/** 1 when the byte at p is "0" to "9" (0 for null). */
VESKUTIL_EXPORT int str_utf8_is_digit(const char* p);
/** The value of that digit, or -1. */
VESKUTIL_EXPORT int str_utf8_digit_value(const char* p);
/** 1 when the byte at p is a digit of base: decimals below the base, then letters from "a"
 * and "A" (0 for null). */
VESKUTIL_EXPORT int private_str_ok_in_base(const char* p, int base);

/* ---- argument filling --------------------------------------------------------------- */

/** New records: fmt with its lowest %1..%9 placeholder filled by the value, padded to
 * |width| with fill (0: space), right-aligned for a positive width. */
/**@{*/
VESKUTIL_EXPORT str* str_arg_str(const str* fmt, const str* value, int width, char fill);
VESKUTIL_EXPORT str* str_arg_char(const str* fmt, char c, int width, char fill);
VESKUTIL_EXPORT str* str_arg_long(const str* fmt, long v, int width, int base, char fill);
VESKUTIL_EXPORT str* str_arg_int(const str* fmt, int v, int width, int base, char fill);
VESKUTIL_EXPORT str* str_arg_float(const str* fmt, int width, char format, int precision, char fill, float v);
VESKUTIL_EXPORT str* str_arg_double(const str* fmt, int width, char format, int precision, char fill, double v);
/**@}*/
/** New record: the text of s repeated to n characters. */
VESKUTIL_EXPORT str* str_pad(const str* s, int n);

/* ---- escape form -------------------------------------------------------------------- */

/** Replaces every byte of "!{}" + set by its escape "!{hex}". */
VESKUTIL_EXPORT void str_collapse(str* s, const str* set);
/** Replaces every escape "!{hex}" by the character of that code point. */
VESKUTIL_EXPORT void str_expand(str* s);

#ifdef __cplusplus
}
#endif

#endif
