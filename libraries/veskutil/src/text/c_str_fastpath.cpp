// c_str_fastpath.cpp - the fast paths in front of the conversion engine.
//
// The general engine (c_str_encode.cpp) reads and writes every character through two calls
// of its encoding table, which holds it far below the speed of memory.  The fast paths
// here take the common case with the codecs inlined, one function per pair of encodings:
// runs of ASCII go through a block of eight characters at a time, every other well-formed
// character is decoded and encoded directly.  They stop at the first character that needs
// the general engine's care (a zero, malformed or cut-off input, a surrogate code point, a
// value beyond Unicode, a character that does not fit the room) and the general engine
// goes on from there, so every result, error and stop point is the general engine's own.
// Vector kernels (c_str_vector_*.cpp) go in front of them where the processor has them.
// The differential test (tests/fastpath) holds them all to that.
#include "c_str_private.h"
#include "c_str_vector_private.h"

#include <cstdint>
#include <cstring>

using veskutil_text::isImplementedEncoding;
using veskutil_text::isSurrogate;

namespace {

typedef long (*MeasureRun)(str_conversion* run);
typedef void (*ConvertRun)(str_conversion* run);

bool worthAFastPath(const str_conversion& c);
long measureUnits(str_conversion* c);
void advance(str_conversion* run, long used, long written);
MeasureRun measurer(long from, long to);
ConvertRun converter(long from, long to);

}  // namespace

extern "C" {

// A byte-order mark of the source is settled as the general engine settles it when
// measuring: skipped, and the text measured in the byte order it names.  Text in the
// target's own byte order is left to the general engine, which counts it by its bytes.
// The conversion is worked on in place: a copy of the whole would be read back in wider
// pieces than its fields were just written in, which the processor cannot forward.
long private_str_measure_fast(str_conversion* c)
{
    if (!worthAFastPath(*c))
        return 0;
    long from = c->from;
    long mark_size = 0;
    if (from == STR_UTF16) {
        from = private_str_utf16_byte_order(c->source, c->count, &mark_size);
        if (from == c->to)
            return 0;
    }
    const bool by_units = !str_encode_map[c->to].variable_width;
    const MeasureRun measure = by_units ? nullptr : measurer(from, c->to);
    if (!by_units && measure == nullptr)
        return 0;
    c->from = from;
    advance(c, mark_size, 0);
    if (by_units)
        return measureUnits(c);
    const long vector_measured = private_str_measure_vector(c);
    return vector_measured + measure(c);
}

// Byte-order marks travel with the first character, as in the general engine: a source
// mark is consumed, and a target mark (little-endian, room for it and one unit needed)
// written, only together with a converted character; otherwise nothing is taken.  Where
// the settled byte orders are the same (UTF-16 with mark to UTF-16 in that order, or back)
// the conversion is left whole to the general engine: it goes on converting there, where
// the rest handed on in one encoding would be copied unchecked.  Worked on in place, as
// measuring is; settling the marks is undone where nothing is taken.
void private_str_encode_fast(str_conversion* c, long proven)
{
    const unsigned char* const proven_end = c->source + proven;
    if (!worthAFastPath(*c) || c->destination == nullptr || c->room <= 0)
        return;
    const long from = c->from;
    long settled_from = from;
    long source_mark = 0;
    if (from == STR_UTF16) {
        if (c->count < 2)
            return;
        settled_from = private_str_utf16_byte_order(c->source, c->count, &source_mark);
    }
    const long to = c->to;
    const bool marks_target = to == STR_UTF16;
    const long settled_to = marks_target ? long(STR_UTF16LE) : to;
    const long target_mark = marks_target ? 2 : 0;
    if ((marks_target && c->room < 4) || settled_from == settled_to)
        return;
    const ConvertRun convert = converter(settled_from, settled_to);
    if (convert == nullptr)
        return;
    unsigned char* const mark_at = c->destination;
    c->from = settled_from;
    c->to = settled_to;
    advance(c, source_mark, target_mark);
    const unsigned char* const first = c->source;
    private_str_encode_vector(c, proven_end);
    convert(c);
    if (c->source == first) {
        c->from = from;
        c->to = to;
        advance(c, -source_mark, -target_mark);
        return;
    }
    if (marks_target) {
        mark_at[0] = 0xFF;
        mark_at[1] = 0xFE;
    }
}

}  // extern "C"

namespace {

// Characters of a block of ASCII, taken together without decoding.
const long kBlock = 8;

// Fixed-width targets take one unit for every unit of the source's text: the units a
// vector scan proves free of zeros are counted at once (the general engine counts the rest,
// which adds up to its count of the whole), but they are not proven plain characters.
long measureUnits(str_conversion* c)
{
    const long from_unit = str_encode_map[c->from].unit_size;
    const long taken = private_str_nonzero_units_vector(c->source, c->count, from_unit);
    advance(c, taken, 0);
    return taken / from_unit * str_encode_map[c->to].unit_size;
}

bool worthAFastPath(const str_conversion& c)
{
    return c.source != nullptr && c.count > 0 && c.from != c.to &&
           isImplementedEncoding(c.from) && isImplementedEncoding(c.to);
}

bool isContinuation(unsigned int byte)
{
    return (byte & 0xC0) == 0x80;
}

// A character the fast paths take: in Unicode, not a surrogate, not zero.
bool isPlainCharacter(unsigned int code_point)
{
    return code_point != 0 && code_point <= 0x10FFFF && !isSurrogate(code_point);
}

// Bytes of a plain character in UTF-8.
long utf8Length(unsigned int code_point)
{
    return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// The host (x86-64) is little-endian: little-endian units are read and written as they are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fast paths expect a little-endian host");

struct LittleEndian {
    static std::uint64_t lanesInHostOrder(std::uint64_t units) { return units; }
    static unsigned int read(const unsigned char* unit)
    {
        std::uint16_t value = 0;
        std::memcpy(&value, unit, 2);
        return value;
    }
    static void write(unsigned int value, unsigned char* unit)
    {
        const std::uint16_t host = static_cast<std::uint16_t>(value);
        std::memcpy(unit, &host, 2);
    }
};

struct BigEndian {
    static std::uint64_t lanesInHostOrder(std::uint64_t units)
    {
        const std::uint64_t low_bytes = 0x00FF00FF00FF00FFull;
        return (units >> 8 & low_bytes) | (units & low_bytes) << 8;
    }
    static unsigned int read(const unsigned char* unit) { return unsigned(unit[0]) << 8 | unit[1]; }
    static void write(unsigned int value, unsigned char* unit)
    {
        unit[0] = static_cast<unsigned char>(value >> 8);
        unit[1] = static_cast<unsigned char>(value);
    }
};

// ---- sources: unitAt(source, i) reads the i-th code unit, lanesInHostOrder() turns a word
// ---- of units into lanes of their values; read() decodes one plain character from at most
// ---- count bytes and returns the bytes it takes, or 0 for any other input (the general
// ---- engine's business).  Sources with kHasLikeRuns also have readOfClass<n>(), which
// ---- reads only characters of n bytes in UTF-8 (four bytes of source readable), so that a
// ---- run of them is read with one test each.

// The well-formed UTF-8 sequences (the lead byte's range and the second byte's range for
// it, further bytes continuation bytes) hold characters in Unicode that are neither zero
// nor surrogates, and the general engine decodes them to the same values.  Overlong forms,
// encoded surrogates, values beyond Unicode and broken sequences are left to it.  Every
// length is a constant of its own branch: a length loaded from a table would make each
// character wait for the one before it.
struct Utf8Source {
    static const long kUnitSize = 1;
    static const bool kHasLikeRuns = true;
    static std::uint64_t lanesInHostOrder(std::uint64_t units) { return units; }
    static unsigned int unitAt(const unsigned char* source, long i) { return source[i]; }
    static long read(const unsigned char* source, long count, unsigned int* code_point)
    {
        const unsigned int lead = source[0];
        if (lead < 0x80) {
            if (lead == 0)
                return 0;
            *code_point = lead;
            return 1;
        }
        if (lead < 0xE0)
            return count >= 2 ? readOfClass<2>(source, code_point) : 0;
        if (lead < 0xF0)
            return count >= 3 ? readOfClass<3>(source, code_point) : 0;
        return count >= 4 ? readOfClass<4>(source, code_point) : 0;
    }

    // The character at source when it is a well-formed sequence of kLength (2 to 4) bytes;
    // 0 otherwise.
    template <long kLength>
    static long readOfClass(const unsigned char* source, unsigned int* code_point)
    {
        const unsigned int lead = source[0];
        if (kLength == 2) {
            if (lead - 0xC2 > 0xDF - 0xC2 || !isContinuation(source[1]))
                return 0;
            *code_point = (lead & 0x1F) << 6 | (source[1] & 0x3F);
        } else if (kLength == 3) {
            const unsigned int low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned int high = lead == 0xED ? 0x9F : 0xBF;
            if ((lead & 0xF0) != 0xE0 || source[1] < low || source[1] > high ||
                !isContinuation(source[2]))
                return 0;
            *code_point = (lead & 0x0F) << 12 | (source[1] & 0x3F) << 6 | (source[2] & 0x3F);
        } else {
            const unsigned int low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned int high = lead == 0xF4 ? 0x8F : 0xBF;
            if (lead - 0xF0 > 0xF4 - 0xF0 || source[1] < low || source[1] > high ||
                !isContinuation(source[2]) || !isContinuation(source[3]))
                return 0;
            *code_point = (lead & 0x07) << 18 | (source[1] & 0x3F) << 12 | (source[2] & 0x3F) << 6 |
                          (source[3] & 0x3F);
        }
        return kLength;
    }
};

// Bytes of 0x80 and above, which the general engine turns into "?", are left to it.
struct AsciiSource {
    static const long kUnitSize = 1;
    static const bool kHasLikeRuns = false;
    static std::uint64_t lanesInHostOrder(std::uint64_t units) { return units; }
    static unsigned int unitAt(const unsigned char* source, long i) { return source[i]; }
    static long read(const unsigned char* source, long, unsigned int* code_point)
    {
        if (source[0] == 0 || source[0] >= 0x80)
            return 0;
        *code_point = source[0];
        return 1;
    }
};

// One unit, or a high surrogate followed by a low one; lone surrogates and input cut in
// the middle of a unit or a pair are left to the general engine, which reports them.
template <class Order>
struct Utf16Source {
    static const long kUnitSize = 2;
    static const bool kHasLikeRuns = true;
    static std::uint64_t lanesInHostOrder(std::uint64_t units) { return Order::lanesInHostOrder(units); }
    static unsigned int unitAt(const unsigned char* source, long i) { return Order::read(source + 2 * i); }
    static long read(const unsigned char* source, long count, unsigned int* code_point)
    {
        if (count < 2)
            return 0;
        const unsigned int first = Order::read(source);
        if (!isSurrogate(first)) {
            if (first == 0)
                return 0;
            *code_point = first;
            return 2;
        }
        if (first > 0xDBFF || count < 4)
            return 0;
        const unsigned int second = Order::read(source + 2);
        if (second < 0xDC00 || second > 0xDFFF)
            return 0;
        *code_point = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        return 4;
    }

    // The unit at source when it is a character of kLength (2 or 3) bytes in UTF-8; 0
    // otherwise.
    template <long kLength>
    static long readOfClass(const unsigned char* source, unsigned int* code_point)
    {
        const unsigned int unit = Order::read(source);
        if (kLength == 2 ? unit - 0x80 > 0x7FF - 0x80 : unit < 0x800 || isSurrogate(unit))
            return 0;
        *code_point = unit;
        return 2;
    }
};

// Units beyond Unicode and surrogate values are left to the general engine.
struct Utf32Source {
    static const long kUnitSize = 4;
    static const bool kHasLikeRuns = false;
    static std::uint64_t lanesInHostOrder(std::uint64_t units) { return units; }
    static unsigned int unitAt(const unsigned char* source, long i)
    {
        unsigned int unit = 0;
        std::memcpy(&unit, source + 4 * i, 4);
        return unit;
    }
    static long read(const unsigned char* source, long count, unsigned int* code_point)
    {
        if (count < 4)
            return 0;
        const unsigned int unit = unitAt(source, 0);
        if (!isPlainCharacter(unit))
            return 0;
        *code_point = unit;
        return 4;
    }
};

// ---- targets: size() is the bytes a plain character takes; put() writes it where it fits
// ---- in room and returns the bytes written (0 when it does not fit), writeAscii() writes
// ---- an ASCII character of a block.  All exactly as the general engine's encoder does.

struct Utf8Target {
    static const long kAsciiSize = 1;
    static long size(unsigned int code_point) { return utf8Length(code_point); }
    static long put(unsigned int code_point, unsigned char* destination, long room)
    {
        if (code_point < 0x80) {
            if (room < 1)
                return 0;
            destination[0] = static_cast<unsigned char>(code_point);
            return 1;
        }
        if (code_point < 0x800) {
            if (room < 2)
                return 0;
            destination[0] = static_cast<unsigned char>(0xC0 | code_point >> 6);
            destination[1] = continuationByte(code_point);
            return 2;
        }
        if (code_point < 0x10000) {
            if (room < 3)
                return 0;
            destination[0] = static_cast<unsigned char>(0xE0 | code_point >> 12);
            destination[1] = continuationByte(code_point >> 6);
            destination[2] = continuationByte(code_point);
            return 3;
        }
        if (room < 4)
            return 0;
        destination[0] = static_cast<unsigned char>(0xF0 | code_point >> 18);
        destination[1] = continuationByte(code_point >> 12);
        destination[2] = continuationByte(code_point >> 6);
        destination[3] = continuationByte(code_point);
        return 4;
    }
    static void writeAscii(unsigned int character, unsigned char* destination)
    {
        destination[0] = static_cast<unsigned char>(character);
    }

private:
    static unsigned char continuationByte(unsigned int bits)
    {
        return static_cast<unsigned char>(0x80 | (bits & 0x3F));
    }
};

struct AsciiTarget {
    static const long kAsciiSize = 1;
    static long size(unsigned int) { return 1; }
    static long put(unsigned int code_point, unsigned char* destination, long room)
    {
        if (room < 1)
            return 0;
        destination[0] = static_cast<unsigned char>(code_point <= 0x7F ? code_point : '?');
        return 1;
    }
    static void writeAscii(unsigned int character, unsigned char* destination)
    {
        destination[0] = static_cast<unsigned char>(character);
    }
};

template <class Order>
struct Utf16Target {
    static const long kAsciiSize = 2;
    static long size(unsigned int code_point) { return code_point <= 0xFFFF ? 2 : 4; }
    static long put(unsigned int code_point, unsigned char* destination, long room)
    {
        if (code_point <= 0xFFFF) {
            if (room < 2)
                return 0;
            Order::write(code_point, destination);
            return 2;
        }
        if (room < 4)
            return 0;
        const unsigned int offset = code_point - 0x10000;
        Order::write((offset >> 10) + 0xD800, destination);
        Order::write((offset & 0x3FF) + 0xDC00, destination + 2);
        return 4;
    }
    static void writeAscii(unsigned int character, unsigned char* destination)
    {
        Order::write(character, destination);
    }
};

struct Utf32Target {
    static const long kAsciiSize = 4;
    static long size(unsigned int) { return 4; }
    static long put(unsigned int code_point, unsigned char* destination, long room)
    {
        if (room < 4)
            return 0;
        std::memcpy(destination, &code_point, 4);
        return 4;
    }
    static void writeAscii(unsigned int character, unsigned char* destination)
    {
        std::memcpy(destination, &character, 4);
    }
};

// ---- the runs ----------------------------------------------------------------------------

// Whether every lane of kUnitSize bytes of word holds an ASCII character (1 to 0x7F): a
// lane outside has a bit above 0x7F, and the lowest zero lane borrows when one is taken
// from each lane, which sets them all.
template <long kUnitSize>
bool lanesAreAscii(std::uint64_t word)
{
    const std::uint64_t lane_mask = ~std::uint64_t(0) >> (64 - 8 * kUnitSize);
    const std::uint64_t ones = ~std::uint64_t(0) / lane_mask;
    const std::uint64_t above_ascii = ones * (lane_mask & ~std::uint64_t(0x7F));
    return ((word | (word - ones)) & above_ascii) == 0;
}

// Whether the next kBlock units are all ASCII characters, a word at a time.
template <class From>
bool isAsciiBlock(const unsigned char* source)
{
    std::uint64_t outside = 0;
    for (long offset = 0; offset < kBlock * From::kUnitSize; offset += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, source + offset, 8);
        outside |= !lanesAreAscii<From::kUnitSize>(From::lanesInHostOrder(word));
    }
    return outside == 0;
}

template <class From>
bool hasAsciiBlock(const str_conversion& run)
{
    return run.count >= kBlock * From::kUnitSize && isAsciiBlock<From>(run.source);
}

// Moves the run past used bytes of source and written bytes of destination.
void advance(str_conversion* run, long used, long written)
{
    run->source += used;
    run->count -= used;
    run->destination += written;
    run->room -= written;
}

// Whether the run goes on with an ASCII character (1 to 0x7F).
template <class From>
bool startsWithAscii(const str_conversion& run)
{
    return run.count >= From::kUnitSize && From::unitAt(run.source, 0) - 1 < 0x7F;
}

// A run of ASCII: blocks of kBlock characters, then one at a time to its end.  Kept apart
// from other characters, so that the loops branch once where the script changes.  Always
// inlined (as convertAscii): a run whose address left its function would be kept in
// memory, and every character would wait for the stores of the one before.
template <class From, class To>
__attribute__((always_inline)) inline long measureAscii(str_conversion* run)
{
    long total = 0;
    while (hasAsciiBlock<From>(*run)) {
        advance(run, kBlock * From::kUnitSize, 0);
        total += kBlock * To::kAsciiSize;
    }
    while (startsWithAscii<From>(*run)) {
        advance(run, From::kUnitSize, 0);
        total += To::kAsciiSize;
    }
    return total;
}

// Characters of at most this many bytes, source and target: where both the source and the
// room have as many left, the inlined codecs need not test either end.
const long kLongestCharacter = 4;

// One character measured; returns its bytes, 0 when it is the general engine's.  Always
// inlined, so that the tests of the source's end fold away where the caller knows them
// passed.
template <class From, class To>
__attribute__((always_inline)) inline long measureCharacter(str_conversion* run, long* total,
                                                            unsigned int* code_point)
{
    const long used = From::read(run->source, run->count, code_point);
    if (used != 0) {
        advance(run, used, 0);
        *total += To::size(*code_point);
    }
    return used;
}

// After a character beyond ASCII, the ones of its length in UTF-8 that follow it (text in
// one script is mostly made of them), each tested for that length only.  A run of two-byte
// characters takes ASCII ones along: the alphabets written with them (accented Latin,
// Greek, Cyrillic, Hebrew, Arabic) put ASCII spaces and punctuation between their words.
template <class From, class To, long kLength>
__attribute__((always_inline)) inline void measureLikeRun(str_conversion* run, long* total)
{
    while (run->count >= kLongestCharacter) {
        const unsigned int unit = From::unitAt(run->source, 0);
        if (kLength == 2 && unit - 1 < 0x7F) {
            advance(run, From::kUnitSize, 0);
            *total += To::kAsciiSize;
            continue;
        }
        unsigned int code_point = 0;
        const long used = From::template readOfClass<kLength>(run->source, &code_point);
        if (used == 0)
            return;
        advance(run, used, 0);
        *total += To::size(code_point);
    }
}

// The like run after a character, where the source has them.
template <class From, class To>
__attribute__((always_inline)) inline void measureLikeCharacters(str_conversion* run, long* total,
                                                                 unsigned int code_point)
{
    if constexpr (From::kHasLikeRuns) {
        const long length = utf8Length(code_point);
        if (length == 2)
            measureLikeRun<From, To, 2>(run, total);
        else if (length == 3)
            measureLikeRun<From, To, 3>(run, total);
    }
}

// The run is worked on in a local copy: the compiler then knows that the bytes written do
// not change it and keeps it in registers.
template <class From, class To>
long measureRun(str_conversion* run)
{
    str_conversion local = *run;
    long total = 0;
    for (;;) {
        if (startsWithAscii<From>(local))
            total += measureAscii<From, To>(&local);
        unsigned int code_point = 0;
        const long used = local.count >= kLongestCharacter
                              ? measureCharacter<From, To>(&local, &total, &code_point)
                          : local.count > 0 ? measureCharacter<From, To>(&local, &total, &code_point)
                                            : 0;
        if (used == 0)
            break;
        measureLikeCharacters<From, To>(&local, &total, code_point);
    }
    veskutil_text::storeMeasured(run, local);
    return total;
}

template <class From, class To>
__attribute__((always_inline)) inline void convertAscii(str_conversion* run)
{
    while (run->room >= kBlock * To::kAsciiSize && hasAsciiBlock<From>(*run)) {
        for (long i = 0; i < kBlock; ++i)
            To::writeAscii(From::unitAt(run->source, i), run->destination + i * To::kAsciiSize);
        advance(run, kBlock * From::kUnitSize, kBlock * To::kAsciiSize);
    }
    while (run->room >= To::kAsciiSize && startsWithAscii<From>(*run)) {
        To::writeAscii(From::unitAt(run->source, 0), run->destination);
        advance(run, From::kUnitSize, To::kAsciiSize);
    }
}

// One character converted; returns its bytes, 0 when it is the general engine's or does
// not fit.  Always inlined, as measureCharacter.
template <class From, class To>
__attribute__((always_inline)) inline long convertCharacter(str_conversion* run,
                                                            unsigned int* code_point)
{
    const long used = From::read(run->source, run->count, code_point);
    if (used == 0)
        return 0;
    const long written = To::put(*code_point, run->destination, run->room);
    if (written == 0)
        return 0;
    advance(run, used, written);
    return used;
}

// As measureLikeRun; while the room has kLongestCharacter bytes left, every character fits.
template <class From, class To, long kLength>
__attribute__((always_inline)) inline void convertLikeRun(str_conversion* run)
{
    while (run->count >= kLongestCharacter && run->room >= kLongestCharacter) {
        const unsigned int unit = From::unitAt(run->source, 0);
        if (kLength == 2 && unit - 1 < 0x7F) {
            To::writeAscii(unit, run->destination);
            advance(run, From::kUnitSize, To::kAsciiSize);
            continue;
        }
        unsigned int code_point = 0;
        const long used = From::template readOfClass<kLength>(run->source, &code_point);
        if (used == 0)
            return;
        advance(run, used, To::put(code_point, run->destination, kLongestCharacter));
    }
}

// As measureLikeCharacters.
template <class From, class To>
__attribute__((always_inline)) inline void convertLikeCharacters(str_conversion* run,
                                                                 unsigned int code_point)
{
    if constexpr (From::kHasLikeRuns) {
        const long length = utf8Length(code_point);
        if (length == 2)
            convertLikeRun<From, To, 2>(run);
        else if (length == 3)
            convertLikeRun<From, To, 3>(run);
    }
}

// Worked on in a local copy, as measureRun.
template <class From, class To>
void convertRun(str_conversion* run)
{
    str_conversion local = *run;
    for (;;) {
        if (startsWithAscii<From>(local))
            convertAscii<From, To>(&local);
        const bool roomy = local.count >= kLongestCharacter && local.room >= kLongestCharacter;
        unsigned int code_point = 0;
        const long used = roomy ? convertCharacter<From, To>(&local, &code_point)
                          : local.count > 0 ? convertCharacter<From, To>(&local, &code_point)
                                            : 0;
        if (used == 0)
            break;
        convertLikeCharacters<From, To>(&local, code_point);
    }
    veskutil_text::storeConverted(run, local);
}

// ---- choosing the run for a pair of encodings (byte-order marks already settled) --------
// The tables are whole for simplicity; a pair of one encoding is never asked for.

template <class From>
MeasureRun measurerFrom(long to)
{
    switch (to) {
    case STR_UTF8:
        return measureRun<From, Utf8Target>;
    case STR_UTF16:
    case STR_UTF16BE:
    case STR_UTF16LE:
        return measureRun<From, Utf16Target<LittleEndian>>;  // the size is the same in any order
    default:
        return nullptr;
    }
}

template <class From>
ConvertRun converterFrom(long to)
{
    switch (to) {
    case STR_ASCII:
        return convertRun<From, AsciiTarget>;
    case STR_UTF8:
        return convertRun<From, Utf8Target>;
    case STR_UTF16BE:
        return convertRun<From, Utf16Target<BigEndian>>;
    case STR_UTF16LE:
        return convertRun<From, Utf16Target<LittleEndian>>;
    case STR_UTF32:
        return convertRun<From, Utf32Target>;
    default:
        return nullptr;
    }
}

// Names a source reader type as a value, so one generic lambda can pick a run for each.
template <class Source>
struct SourceTag {
    typedef Source type;
};

// Hands the source reader for `from` to `pick` as a tag; nullptr for an encoding with none.
template <class Run, class Pick>
Run bySource(long from, Pick pick)
{
    switch (from) {
    case STR_ASCII:
        return pick(SourceTag<AsciiSource>());
    case STR_UTF8:
        return pick(SourceTag<Utf8Source>());
    case STR_UTF16BE:
        return pick(SourceTag<Utf16Source<BigEndian>>());
    case STR_UTF16LE:
        return pick(SourceTag<Utf16Source<LittleEndian>>());
    case STR_UTF32:
        return pick(SourceTag<Utf32Source>());
    default:
        return nullptr;
    }
}

// Fixed-width targets have no measurer: the general engine measures them by the source's units.
MeasureRun measurer(long from, long to)
{
    return bySource<MeasureRun>(
        from, [to](auto tag) { return measurerFrom<typename decltype(tag)::type>(to); });
}

ConvertRun converter(long from, long to)
{
    return bySource<ConvertRun>(
        from, [to](auto tag) { return converterFrom<typename decltype(tag)::type>(to); });
}

}  // namespace
