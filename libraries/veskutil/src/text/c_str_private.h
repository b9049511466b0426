// c_str_private.h - what the source files of the c_str module share among themselves.
//
// The conversion engine is driven by one table, str_encode_map, with a row per encoding
// number: the sizes of the encoding and the functions that read one character (decode),
// write one character (encode), measure one character (code_length) and measure a
// terminated text (length).  The engine itself knows nothing of any particular encoding.
// Nothing declared here is exported: the library is built with hidden visibility and none
// of these names carries VESKUTIL_EXPORT.
#ifndef VESKUTIL_C_STR_PRIVATE_H
#define VESKUTIL_C_STR_PRIVATE_H

#include "c_str.h"

extern "C" {

// Reads one character from at most available bytes of source into *code_point; returns
// the bytes consumed, or 0 when no character can be read.  *state belongs to the
// conversion and starts at 0.
typedef long (*str_decode_fn)(const unsigned char* source, long available,
                              unsigned int* code_point, long* state);
// Writes one character into at most room bytes of destination; returns the bytes
// written, or 0 when it does not fit or cannot be written.  *state as for decoding.
typedef long (*str_encode_fn)(unsigned int code_point, unsigned char* destination,
                              long room, long* state);
// Bytes one code point takes in the encoding.
typedef long (*str_code_length_fn)(unsigned int code_point);
// Bytes of a text before its zero unit, looking at no more than limit bytes (a text
// without a zero unit in them measures whole units up to limit).
typedef long (*str_length_fn)(const void* text, long limit);
// For encodings whose input may begin with a byte-order mark: the encoding number whose
// rules apply to the text, and in *mark_size the bytes of the mark (0 when there is none).
typedef long (*str_byte_order_fn)(const unsigned char* source, long count, long* mark_size);

struct str_encoding {
    long id;
    long unit_size;        // bytes of one code unit
    long max_char_size;    // most bytes one character can take
    long terminator_size;  // bytes of the terminating zero unit
    int variable_width;    // 1 when characters take a varying number of units
    str_encode_fn encode;
    str_decode_fn decode;
    str_code_length_fn code_length;  // null for fixed-width encodings
    str_length_fn length;
    str_byte_order_fn byte_order;    // null for encodings without a byte-order mark
};

// One row per encoding number, in number order (STR_ASCII to STR_UTF32).
extern const str_encoding str_encode_map[6];

// Offsets subtracted from the accumulated value of a UTF-8 sequence, by its length.
extern const unsigned int str_utf8_offsets[7];

// The decoders (str_decode_fn).  The UTF-16 ones record STR_ERR_OVERFLOW for input that
// ends inside a character and STR_ERR_BAD_TEXT for unpaired surrogates; the others fail
// quietly.
long private_str_decode_ascii(const unsigned char* source, long available, unsigned int* code_point, long* state);
long private_str_decode_utf8(const unsigned char* source, long available, unsigned int* code_point, long* state);
long private_str_decode_utf16(const unsigned char* source, long available, unsigned int* code_point, long* state);
long private_str_decode_utf16BE(const unsigned char* source, long available, unsigned int* code_point, long* state);
long private_str_decode_utf16LE(const unsigned char* source, long available, unsigned int* code_point, long* state);
long private_str_decode_utf32(const unsigned char* source, long available, unsigned int* code_point, long* state);

// The encoders (str_encode_fn); none records an error.
long private_str_encode_ascii(unsigned int code_point, unsigned char* destination, long room, long* state);
long private_str_encode_utf8(unsigned int code_point, unsigned char* destination, long room, long* state);
long private_str_encode_utf16(unsigned int code_point, unsigned char* destination, long room, long* state);
long private_str_encode_utf16BE(unsigned int code_point, unsigned char* destination, long room, long* state);
long private_str_encode_utf16LE(unsigned int code_point, unsigned char* destination, long room, long* state);
long private_str_encode_utf32(unsigned int code_point, unsigned char* destination, long room, long* state);

// The code lengths of the variable-width encodings (str_code_length_fn).
long private_str_utf8_codelen(unsigned int code_point);
long private_str_utf16_codelen(unsigned int code_point);

// The lengths of terminated text (str_length_fn); 0 for null.
long private_str_ascii_len(const void* text, long limit);
long private_str_utf8_len(const void* text, long limit);
long private_str_utf16_len(const void* text, long limit);
long private_str_utf16be_len(const void* text, long limit);
long private_str_utf16le_len(const void* text, long limit);
long private_str_utf32_len(const void* text, long limit);

// The byte order of UTF-16 with mark (str_byte_order_fn): FE FF big-endian, FF FE
// little-endian, no mark the host order.
long private_str_utf16_byte_order(const unsigned char* source, long count, long* mark_size);

// A conversion under way: the bytes still to read, the room still to write and the
// encodings under which the general engine goes on.
struct str_conversion {
    const unsigned char* source;
    long count;
    long from;
    unsigned char* destination;  // unused when measuring
    long room;
    long to;
};

// The fast paths (c_str_fastpath.cpp) in front of the general engine.  Each takes the
// leading characters that need none of the general engine's care (well-formed, not zero,
// fitting the room), does with them exactly what the general engine would, and advances
// *c past them, settling a byte-order mark on the way (c->from or c->to becomes the byte
// order that goes on).  They record no error and never write past what they convert:
// whatever the general engine then does with the rest gives the result, error state and
// bytes it gives for the whole.
// Measures the characters taken; returns the bytes they need in the target.  For
// fixed-width targets it takes units free of zeros instead (see measureUnits).
long private_str_measure_fast(str_conversion* c);
// Converts the characters taken into c->destination.  The first proven bytes at c->source
// are known to be plain (measuring took them), so the vector kernels need not check them.
void private_str_encode_fast(str_conversion* c, long proven);

// Measuring and converting for callers that convert what they have just measured (the
// records and TStr): as str_encoding_requires_bytes, with *proven set to the bytes at the
// start of source that the fast paths took as plain characters (none for fixed-width
// targets, which are measured by units); and as str_encode, trusting
// that the first proven bytes of source are plain.  Both calls must see the same bytes.
long private_str_requires_bytes_proving(const void* source, long count, long from, long to,
                                        long* proven);
int private_str_encode_proven(const void* source, long count, long from, void* destination,
                              long room, long to, long proven);
// As private_str_encode_proven, into a block of room bytes whose contents do not matter
// (one of veskutil_memory::allocateUnfilled): the bytes the conversion leaves unwritten,
// its terminator and everything after a stop, are zeroed, so the block ends up byte for
// byte as a zero-filled block converted into would.
int private_str_encode_into_unfilled(const void* source, long count, long from,
                                     void* destination, long room, long to, long proven);

// The general engine alone, one character at a time: str_encoding_requires_bytes and
// str_encode without the fast paths (the reference they are tested against).
long private_str_requires_bytes_general(const void* source, long count, long from, long to);
int private_str_encode_general(const void* source, long count, long from, void* destination,
                               long room, long to);

// Bytes of the UTF-8 character at p: the length its lead byte announces, cut short at
// the first zero byte and at limit bytes.  Every walk over stored UTF-8 text steps by
// this, so no walk passes a terminator.
long private_str_utf8_step(const char* p, long limit);
// Walks a UTF-8 text by private_str_utf8_step up to its terminator or limit bytes;
// returns the number of characters and stores the bytes walked in *bytes.
long private_str_utf8_walk(const char* p, long limit, long* bytes);

}  // extern "C"

namespace veskutil_text {

// Where a run worked on in a local copy has got to, stored back into *run field by field,
// only the fields that move: copying the whole back would move the others through in
// pairs, read in wider pieces than the caller wrote them in, which the processor cannot
// forward to the read.  Measuring moves the source alone, converting both ends.
inline void storeMeasured(str_conversion* run, const str_conversion& local)
{
    run->source = local.source;
    run->count = local.count;
}

inline void storeConverted(str_conversion* run, const str_conversion& local)
{
    storeMeasured(run, local);
    run->destination = local.destination;
    run->room = local.room;
}

// Whether encoding numbers a row of str_encode_map: str_is_encoding_implemented's answer,
// inline for the library's own checks on every conversion.
inline bool isImplementedEncoding(long encoding)
{
    return static_cast<unsigned long>(encoding) <= STR_UTF32;
}

// The code points U+D800 to U+DFFF, which UTF-16 keeps for its surrogate pairs: no encoding
// writes them as characters of their own.
inline bool isSurrogate(unsigned int code_point)
{
    return code_point >= 0xD800 && code_point <= 0xDFFF;
}

}  // namespace veskutil_text

// Where the errors of the c_str module are reported from; stored as str_last_error_file.
#define STR_ERROR_FILE "libraries/veskutil/c_str_encode.cpp"

// Records an error of the c_str module with the reporting line.
#define STR_RAISE_ERROR(code, text) private_str_set_error((code), (text), __LINE__, STR_ERROR_FILE)

#endif
