// c_str_encode.cpp - the conversion engine of the c_str module.
//
// Text is converted one code point at a time: the source encoding's decoder reads a
// character, the target encoding's encoder writes it.  Every conversion is done in two
// passes: str_encoding_requires_bytes measures the result, str_encode fills a buffer of
// that size.  Both are driven by str_encode_map and know nothing of a particular encoding.
// The engine is lenient: characters a target cannot hold become "?", malformed UTF-8 is
// decoded without complaint; only UTF-16 input is ever rejected (with an error recorded).
//
// Two rules keep every conversion inside its buffers: no decoder reads more than the
// bytes it is given, and no UTF-8 character extends over a zero byte (a zero byte always
// ends UTF-8 text, also where a lead byte announced more bytes).
#include "c_str_private.h"

#include "c_memory.h"
#include "memory/c_memory_internal.h"

#include <climits>
#include <cstring>

using veskutil_text::isImplementedEncoding;
using veskutil_text::isSurrogate;

namespace {

const unsigned int kReplacement = '?';

bool isHighSurrogate(unsigned int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

typedef unsigned int (*ReadUnit)(const unsigned char* unit);
typedef void (*WriteUnit)(unsigned int value, unsigned char* unit);

long bytesBeforeZeroUnit(const void* text, long limit, long unit_size);
unsigned int readBigEndian(const unsigned char* unit);
unsigned int readLittleEndian(const unsigned char* unit);
void writeBigEndian(unsigned int value, unsigned char* unit);
void writeLittleEndian(unsigned int value, unsigned char* unit);
long decodeUtf16(const unsigned char* source, long available, unsigned int* code_point,
                 ReadUnit read, const char* short_input_message);
long encodeUtf16(unsigned int code_point, unsigned char* destination, long room, WriteUnit write);
long measureByCharacters(const unsigned char* source, long count, const str_encoding& from,
                         const str_encoding& to);
long measureByUnits(const unsigned char* source, long count, const str_encoding& from,
                    const str_encoding& to);
long withTerminator(long count, long terminator_size);
int copyUnchanged(const unsigned char* source, long count, unsigned char* destination,
                  long room, long terminator_size, unsigned char** end);
int transcode(const unsigned char* source, long count, const str_encoding& from,
              unsigned char* destination, long room, const str_encoding& to, unsigned char** end);
int encodeGeneral(const void* source, long count, long from, void* destination, long room,
                  long to, unsigned char** end);
int encodeProven(const void* source, long count, long from, void* destination, long room,
                 long to, long proven, unsigned char** end);

}  // namespace

extern "C" {

const unsigned int str_utf8_offsets[7] = {
    0, 0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080,
};

const str_encoding str_encode_map[6] = {
    {STR_ASCII, 1, 1, 1, 0, private_str_encode_ascii, private_str_decode_ascii,
     nullptr, private_str_ascii_len, nullptr},
    {STR_UTF8, 1, 6, 1, 1, private_str_encode_utf8, private_str_decode_utf8,
     private_str_utf8_codelen, private_str_utf8_len, nullptr},
    {STR_UTF16, 2, 4, 2, 1, private_str_encode_utf16, private_str_decode_utf16,
     private_str_utf16_codelen, private_str_utf16_len, private_str_utf16_byte_order},
    {STR_UTF16BE, 2, 4, 2, 1, private_str_encode_utf16BE, private_str_decode_utf16BE,
     private_str_utf16_codelen, private_str_utf16be_len, nullptr},
    {STR_UTF16LE, 2, 4, 2, 1, private_str_encode_utf16LE, private_str_decode_utf16LE,
     private_str_utf16_codelen, private_str_utf16le_len, nullptr},
    {STR_UTF32, 4, 4, 4, 0, private_str_encode_utf32, private_str_decode_utf32,
     nullptr, private_str_utf32_len, nullptr},
};

// ---- the engine ---------------------------------------------------------------------

// The fast paths (c_str_fastpath.cpp) take the leading characters that need none of the
// general engine's care; the general engine goes on from where they stopped, which gives
// the result it gives for the whole text.
long str_encoding_requires_bytes(const void* source, long count, long from, long to)
{
    long proven = 0;
    return private_str_requires_bytes_proving(source, count, from, to, &proven);
}

// The exported conversion proves everything again itself: its caller may have changed the
// bytes since it measured them, or never measured them.
int str_encode(const void* source, long count, long from, void* destination, long room, long to)
{
    return private_str_encode_proven(source, count, from, destination, room, to, 0);
}

long private_str_requires_bytes_proving(const void* source, long count, long from, long to,
                                        long* proven)
{
    str_conversion rest = {static_cast<const unsigned char*>(source), count, from, nullptr, 0, to};
    const long measured = private_str_measure_fast(&rest);
    // Units counted for a fixed-width target are no proof of plain characters.
    const bool measures_characters = isImplementedEncoding(to) && str_encode_map[to].variable_width;
    *proven = measures_characters ? rest.source - static_cast<const unsigned char*>(source) : 0;
    const long rest_size = private_str_requires_bytes_general(rest.source, rest.count, rest.from,
                                                               rest.to);
    return rest_size == 0 ? 0 : measured + rest_size;
}

int private_str_encode_proven(const void* source, long count, long from, void* destination,
                              long room, long to, long proven)
{
    unsigned char* end = nullptr;
    return encodeProven(source, count, from, destination, room, to, proven, &end);
}

// Every conversion writes its characters one after the other from the start of destination
// and nothing beyond the last of them but its terminator, so clearing from there on leaves
// the bytes a zero-filled block would hold.
int private_str_encode_into_unfilled(const void* source, long count, long from,
                                     void* destination, long room, long to, long proven)
{
    unsigned char* end = nullptr;
    const int converted = encodeProven(source, count, from, destination, room, to, proven, &end);
    if (destination != nullptr && room > 0) {
        const long written = end == nullptr ? 0 : end - static_cast<unsigned char*>(destination);
        std::memset(end == nullptr ? destination : end, 0, static_cast<size_t>(room - written));
    }
    return converted;
}

// A null source reads as no bytes.  A negative count, or an encoding number outside the
// table, cannot be measured: 0.
long private_str_requires_bytes_general(const void* source, long count, long from, long to)
{
    if (count < 0 || !isImplementedEncoding(from) || !isImplementedEncoding(to))
        return 0;
    const auto* in = static_cast<const unsigned char*>(source);
    if (in == nullptr)
        count = 0;
    const str_encoding& target = str_encode_map[to];
    if (from == to)
        return withTerminator(count, target.terminator_size);
    const str_encoding* origin = &str_encode_map[from];
    if (origin->byte_order != nullptr) {
        long mark_size = 0;
        origin = &str_encode_map[origin->byte_order(in, count, &mark_size)];
        in += mark_size;
        count -= mark_size;
        if (origin->id == to)
            return withTerminator(count, target.terminator_size);
    }
    return target.variable_width ? measureByCharacters(in, count, *origin, target)
                                 : measureByUnits(in, count, *origin, target);
}

int private_str_encode_general(const void* source, long count, long from, void* destination,
                               long room, long to)
{
    unsigned char* end = nullptr;
    return encodeGeneral(source, count, from, destination, room, to, &end);
}

// ---- lengths of terminated text -------------------------------------------------------

long str_utf8_len(const char* p)
{
    return private_str_utf8_len(p, LONG_MAX);
}

long str_utf16_len(const unsigned short* p)
{
    return private_str_utf16_len(p, LONG_MAX);
}

long str_utf16le_len(const unsigned short* p)
{
    return private_str_utf16le_len(p, LONG_MAX);
}

long str_utf16be_len(const unsigned short* p)
{
    return private_str_utf16be_len(p, LONG_MAX);
}

long str_utf32_len(const unsigned int* p)
{
    return private_str_utf32_len(p, LONG_MAX);
}

// ---- UTF-8 walking --------------------------------------------------------------------

long private_str_utf8_charlen(unsigned char lead)
{
    if ((lead & 0xFC) == 0xFC)
        return 6;
    if ((lead & 0xF8) == 0xF8)
        return 5;
    if ((lead & 0xF0) == 0xF0)
        return 4;
    if ((lead & 0xE0) == 0xE0)
        return 3;
    if ((lead & 0xC0) == 0xC0)
        return 2;
    return 1;
}

long private_str_utf8_step(const char* p, long limit)
{
    long size = private_str_utf8_charlen(static_cast<unsigned char>(p[0]));
    if (size > limit)
        size = limit;
    for (long i = 1; i < size; ++i) {
        if (p[i] == 0)
            return i;
    }
    return size;
}

long private_str_utf8_walk(const char* p, long limit, long* bytes)
{
    long characters = 0;
    long offset = 0;
    if (p != nullptr) {
        while (offset < limit && p[offset] != 0) {
            offset += private_str_utf8_step(p + offset, limit - offset);
            ++characters;
        }
    }
    *bytes = offset;
    return characters;
}

long private_str_utf8_char_count(const char* p)
{
    long bytes = 0;
    return private_str_utf8_walk(p, LONG_MAX, &bytes);
}

long private_str_utf16_native_byte_order_encoding(void)
{
    static const long native = [] {
        const unsigned short probe = 1;
        unsigned char first = 0;
        std::memcpy(&first, &probe, 1);
        return first == 1 ? long(STR_UTF16LE) : long(STR_UTF16BE);
    }();
    return native;
}

// ---- the codecs -------------------------------------------------------------------------

long private_str_ascii_len(const void* text, long limit)
{
    return bytesBeforeZeroUnit(text, limit, 1);
}

// The walk by private_str_utf8_step never steps over a zero byte, so it ends at the first
// zero byte within limit, which strnlen finds a word at a time.
long private_str_utf8_len(const void* text, long limit)
{
    if (text == nullptr || limit <= 0)
        return 0;
    return long(strnlen(static_cast<const char*>(text), static_cast<size_t>(limit)));
}

// A leading byte-order mark is skipped and not counted.
long private_str_utf16_len(const void* text, long limit)
{
    if (text == nullptr)
        return 0;
    long mark_size = 0;
    private_str_utf16_byte_order(static_cast<const unsigned char*>(text), limit, &mark_size);
    return bytesBeforeZeroUnit(static_cast<const unsigned char*>(text) + mark_size,
                               limit - mark_size, 2);
}

long private_str_utf16be_len(const void* text, long limit)
{
    return bytesBeforeZeroUnit(text, limit, 2);
}

long private_str_utf16le_len(const void* text, long limit)
{
    return bytesBeforeZeroUnit(text, limit, 2);
}

long private_str_utf32_len(const void* text, long limit)
{
    return bytesBeforeZeroUnit(text, limit, 4);
}

// FE FF selects big-endian, FF FE little-endian; without a mark the host order applies.
long private_str_utf16_byte_order(const unsigned char* source, long count, long* mark_size)
{
    *mark_size = 0;
    if (count >= 2 && source[0] == 0xFE && source[1] == 0xFF) {
        *mark_size = 2;
        return STR_UTF16BE;
    }
    if (count >= 2 && source[0] == 0xFF && source[1] == 0xFE) {
        *mark_size = 2;
        return STR_UTF16LE;
    }
    return private_str_utf16_native_byte_order_encoding();
}

long private_str_utf8_codelen(unsigned int code_point)
{
    if (code_point < 0x80)
        return 1;
    if (code_point < 0x800)
        return 2;
    if (code_point < 0x10000)
        return 3;
    if (code_point < 0x200000)
        return 4;
    return 1;
}

// Surrogate code points cannot be written (0); code points beyond Unicode become "?".
long private_str_utf16_codelen(unsigned int code_point)
{
    if (code_point <= 0xFFFF)
        return isSurrogate(code_point) ? 0 : 2;
    return code_point < 0x110000 ? 4 : 2;
}

// Bytes of 0x80 and above are no ASCII characters: they yield a value outside Unicode
// (the byte sign-extended) that every encoder but UTF-32 writes as "?".
long private_str_decode_ascii(const unsigned char* source, long available,
                              unsigned int* code_point, long*)
{
    if (available < 1)
        return 0;
    *code_point = static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(source[0])));
    return 1;
}

// Continuation bytes are not checked.  A sequence cut off by the end of the input gives 0
// (no error); one cut short by a zero byte is one "?" of the bytes before that zero.
long private_str_decode_utf8(const unsigned char* source, long available,
                             unsigned int* code_point, long*)
{
    if (available < 1)
        return 0;
    const long size = private_str_utf8_charlen(source[0]);
    const long present = private_str_utf8_step(reinterpret_cast<const char*>(source), available);
    if (present < size) {
        if (present == available)
            return 0;
        *code_point = kReplacement;
        return present;
    }
    if (size > 4) {
        *code_point = kReplacement;
        return size;
    }
    long value = 0;
    for (long i = 0; i < size; ++i)
        value = (value << 6) + source[i];
    value -= long(str_utf8_offsets[size]);
    *code_point = (value < 0 || value > 0x7FFFFFFF) ? kReplacement : static_cast<unsigned int>(value);
    return size;
}

long private_str_decode_utf16BE(const unsigned char* source, long available,
                                unsigned int* code_point, long*)
{
    return decodeUtf16(source, available, code_point, readBigEndian,
                       "from buffer overflow in private_str_decode_utf16BE");
}

long private_str_decode_utf16LE(const unsigned char* source, long available,
                                unsigned int* code_point, long*)
{
    return decodeUtf16(source, available, code_point, readLittleEndian,
                       "from buffer overflow in private_str_decode_utf16LE");
}

// The first character settles the byte order (*state becomes the encoding number of it)
// and takes a leading mark along; the bytes consumed include the mark.
long private_str_decode_utf16(const unsigned char* source, long available,
                              unsigned int* code_point, long* state)
{
    if (*state != 0)
        return str_encode_map[*state].decode(source, available, code_point, state);
    if (available < 2)
        return 0;
    long mark_size = 0;
    *state = private_str_utf16_byte_order(source, available, &mark_size);
    const long used = str_encode_map[*state].decode(source + mark_size, available - mark_size,
                                                    code_point, state);
    return used == 0 ? 0 : used + mark_size;
}

// The unit in host byte order is the code point, without any range check.
long private_str_decode_utf32(const unsigned char* source, long available,
                              unsigned int* code_point, long*)
{
    if (available < 4)
        return 0;
    std::memcpy(code_point, source, 4);
    return 4;
}

long private_str_encode_ascii(unsigned int code_point, unsigned char* destination, long room, long*)
{
    if (room < 1)
        return 0;
    destination[0] = static_cast<unsigned char>(code_point <= 0x7F ? code_point : kReplacement);
    return 1;
}

// Up to 0x1FFFFF in one to four bytes (surrogate code points like any other); larger
// values are the single byte "?".
long private_str_encode_utf8(unsigned int code_point, unsigned char* destination, long room, long*)
{
    static const unsigned char kLeadBits[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    const long size = private_str_utf8_codelen(code_point);
    if (room < size)
        return 0;
    if (code_point > 0x1FFFFF)
        code_point = kReplacement;
    if (size == 1) {
        destination[0] = static_cast<unsigned char>(code_point);
        return 1;
    }
    for (long i = size - 1; i > 0; --i) {
        destination[i] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        code_point >>= 6;
    }
    destination[0] = static_cast<unsigned char>(kLeadBits[size] | code_point);
    return size;
}

// Little-endian units; the first character is preceded by the mark U+FEFF, which the
// bytes written include.
long private_str_encode_utf16(unsigned int code_point, unsigned char* destination, long room,
                              long* state)
{
    if (*state != 0)
        return private_str_encode_utf16LE(code_point, destination, room, state);
    if (room < 4)
        return 0;
    const long written = private_str_encode_utf16LE(code_point, destination + 2, room - 2, state);
    if (written == 0)
        return 0;
    writeLittleEndian(0xFEFF, destination);
    *state = 1;
    return written + 2;
}

long private_str_encode_utf16BE(unsigned int code_point, unsigned char* destination, long room, long*)
{
    return encodeUtf16(code_point, destination, room, writeBigEndian);
}

long private_str_encode_utf16LE(unsigned int code_point, unsigned char* destination, long room, long*)
{
    return encodeUtf16(code_point, destination, room, writeLittleEndian);
}

long private_str_encode_utf32(unsigned int code_point, unsigned char* destination, long room, long*)
{
    if (room < 4)
        return 0;
    std::memcpy(destination, &code_point, 4);
    return 4;
}

}  // extern "C"

namespace {

bool isZeroUnit(const unsigned char* unit, long unit_size)
{
    for (long i = 0; i < unit_size; ++i) {
        if (unit[i] != 0)
            return false;
    }
    return true;
}

// Bytes of the whole units of unit_size bytes before the first zero unit, within limit.
long bytesBeforeZeroUnit(const void* text, long limit, long unit_size)
{
    const auto* p = static_cast<const unsigned char*>(text);
    long offset = 0;
    if (p != nullptr) {
        while (limit - offset >= unit_size && !isZeroUnit(p + offset, unit_size))
            offset += unit_size;
    }
    return offset;
}

unsigned int readBigEndian(const unsigned char* unit)
{
    return (unsigned int)(unit[0]) << 8 | unit[1];
}

unsigned int readLittleEndian(const unsigned char* unit)
{
    return (unsigned int)(unit[1]) << 8 | unit[0];
}

void writeBigEndian(unsigned int value, unsigned char* unit)
{
    unit[0] = static_cast<unsigned char>(value >> 8);
    unit[1] = static_cast<unsigned char>(value);
}

void writeLittleEndian(unsigned int value, unsigned char* unit)
{
    unit[0] = static_cast<unsigned char>(value);
    unit[1] = static_cast<unsigned char>(value >> 8);
}

// One UTF-16 character in either byte order; short_input_message names the decoder.
long decodeUtf16(const unsigned char* source, long available, unsigned int* code_point,
                 ReadUnit read, const char* short_input_message)
{
    if (available < 2) {
        STR_RAISE_ERROR(STR_ERR_OVERFLOW, short_input_message);
        return 0;
    }
    const unsigned int first = read(source);
    if (isLowSurrogate(first)) {
        STR_RAISE_ERROR(STR_ERR_BAD_TEXT, "unpaired low surrogate");
        return 0;
    }
    if (!isHighSurrogate(first)) {
        *code_point = first;
        return 2;
    }
    if (available < 4) {
        STR_RAISE_ERROR(STR_ERR_OVERFLOW, "from buffer overflow");
        return 0;
    }
    const unsigned int second = read(source + 2);
    if (!isLowSurrogate(second)) {
        STR_RAISE_ERROR(STR_ERR_BAD_TEXT, "unpaired high surrogate");
        return 0;
    }
    *code_point = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    return 4;
}

// One UTF-16 character in either byte order: one unit, or a surrogate pair high first.
long encodeUtf16(unsigned int code_point, unsigned char* destination, long room, WriteUnit write)
{
    if (isSurrogate(code_point))
        return 0;
    if (code_point > 0x10FFFF)
        code_point = kReplacement;
    if (code_point <= 0xFFFF) {
        if (room < 2)
            return 0;
        write(code_point, destination);
        return 2;
    }
    if (room < 4)
        return 0;
    const unsigned int offset = code_point - 0x10000;
    write((offset >> 10) + 0xD800, destination);
    write((offset & 0x3FF) + 0xDC00, destination + 2);
    return 4;
}

// Memory for one character of the target is taken and given back before measuring, so
// that a host out of memory is told so (measuring goes on regardless).  Nothing is written
// to it, so it is not filled either.
void reserveCharacterScratch(long max_char_size)
{
    void* scratch = veskutil_memory::allocateUnfilled(static_cast<unsigned long>(max_char_size));
    if (scratch == nullptr)
        STR_RAISE_ERROR(STR_ERR_NO_MEMORY, "could not allocate a buffer to test character width");
    memory_free(scratch);
}

// Variable-width targets: every character is decoded and its code length added up.  A
// zero code point ends the text but is measured too, which leaves room for a mark.
long measureByCharacters(const unsigned char* source, long count, const str_encoding& from,
                         const str_encoding& to)
{
    reserveCharacterScratch(to.max_char_size);
    long total = to.terminator_size;
    long state = 0;
    while (count > 0) {
        unsigned int code_point = 0;
        const long used = from.decode(source, count, &code_point, &state);
        if (used == 0)
            return 0;
        source += used;
        count -= used;
        total += to.code_length(code_point);
        if (code_point == 0)
            break;
    }
    return total;
}

// Fixed-width targets: one target unit per source unit of the text, plus the terminator.
long measureByUnits(const unsigned char* source, long count, const str_encoding& from,
                    const str_encoding& to)
{
    const long bytes = from.variable_width ? from.length(source, count) : count;
    return (bytes / from.unit_size + 1) * to.unit_size;
}

int writeTerminator(unsigned char* destination, long room, long terminator_size)
{
    if (room < terminator_size) {
        STR_RAISE_ERROR(STR_ERR_OVERFLOW, "to buffer overflow");
        return 0;
    }
    std::memset(destination, 0, static_cast<size_t>(terminator_size));
    return 1;
}

void terminateIfFits(unsigned char* destination, long room, long terminator_size)
{
    if (room >= terminator_size)
        std::memset(destination, 0, static_cast<size_t>(terminator_size));
}

// Same encoding: the bytes as they are (at most room of them), then a zero unit where it
// fits.  memmove, because a caller may store a record's text into its own buffer.
// The size of count bytes copied unchanged with their terminator; 0 (cannot be measured)
// when that size does not fit a long.
long withTerminator(long count, long terminator_size)
{
    return count > LONG_MAX - terminator_size ? 0 : count + terminator_size;
}

int copyUnchanged(const unsigned char* source, long count, unsigned char* destination,
                  long room, long terminator_size, unsigned char** end)
{
    const long copied = count < room ? count : room;
    if (copied > 0)
        std::memmove(destination, source, static_cast<size_t>(copied));
    *end = destination == nullptr ? nullptr : destination + copied;
    terminateIfFits(destination + copied, room - copied, terminator_size);
    return 1;
}

// *end is where the characters written end (the terminator goes there).
int transcode(const unsigned char* source, long count, const str_encoding& from,
              unsigned char* destination, long room, const str_encoding& to, unsigned char** end)
{
    long decoder_state = 0;
    long encoder_state = 0;
    *end = destination;
    for (;;) {
        if (count == 0)
            return writeTerminator(destination, room, to.terminator_size);
        if (room == 0) {
            STR_RAISE_ERROR(STR_ERR_OVERFLOW, "to buffer overflow");
            return 0;
        }
        unsigned int code_point = 0;
        const long used = from.decode(source, count, &code_point, &decoder_state);
        if (used == 0)
            break;
        source += used;
        count -= used;
        if (code_point == 0)
            return writeTerminator(destination, room, to.terminator_size);
        const long written = to.encode(code_point, destination, room, &encoder_state);
        if (written == 0)
            break;
        destination += written;
        room -= written;
        *end = destination;
    }
    terminateIfFits(destination, room, to.terminator_size);
    return 0;
}

// The general engine; *end is where the characters it wrote end (null: none written, or
// the conversion refused before writing).  What was converted before a failure stays in
// destination, terminated where the terminator fits.  A null destination has no room.
int encodeGeneral(const void* source, long count, long from, void* destination, long room,
                  long to, unsigned char** end)
{
    *end = nullptr;
    if (count < 0 || room < 0 || !isImplementedEncoding(from) ||
        !isImplementedEncoding(to))
        return 0;
    const auto* in = static_cast<const unsigned char*>(source);
    auto* out = static_cast<unsigned char*>(destination);
    if (in == nullptr)
        count = 0;
    if (out == nullptr)
        room = 0;
    if (from == to)
        return copyUnchanged(in, count, out, room, str_encode_map[to].terminator_size, end);
    return transcode(in, count, str_encode_map[from], out, room, str_encode_map[to], end);
}

// The fast paths, then the general engine from where they stopped; *end as for encodeGeneral.
int encodeProven(const void* source, long count, long from, void* destination, long room,
                 long to, long proven, unsigned char** end)
{
    str_conversion rest = {static_cast<const unsigned char*>(source), count, from,
                           static_cast<unsigned char*>(destination), room, to};
    private_str_encode_fast(&rest, proven);
    return encodeGeneral(rest.source, rest.count, rest.from, rest.destination, rest.room,
                         rest.to, end);
}

}  // namespace
