// c_str_vector_avx512.cpp - the AVX-512 kernels (F, BW, VL, VBMI, VBMI2): windows of 64
// bytes, 32 UTF-16 units or 16 UTF-32 units.
//
// The last window's load is masked to the whole units left, so nothing past the count is
// read; every store is masked to the bytes converted, so nothing past them is written.
// Characters are decoded in lanes (16-bit lanes for characters up to U+FFFF, 32-bit lanes
// for all; UTF-8 for UTF-32 byte by byte, at the leads), and the lanes of the characters
// taken are packed with the compress instructions.  The records' conversions of UTF-8 to UTF-16, of UTF-16 to UTF-8 and of
// UTF-32 to UTF-8 take the prefix their measuring proved plain in fixed blocks, unchecked
// (convertProvenUtf8ToUtf16, convertUtf16BlocksToUtf8, convertBy<Utf32ToUtf8>); UTF-32 is
// measured in fixed blocks too, and converted in them to UTF-16 as well, checking the blocks
// beyond the proven prefix (convertUtf32Blocks).
#include "c_str_vector_private.h"

// GCC 12's AVX-512 intrinsics start many results from a deliberately undefined register,
// which its optimiser then reports as maybe used uninitialised; nothing here is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")

#include "c_str_vector_windows.h"

namespace {

typedef std::uint64_t Mask64;
typedef std::uint32_t Mask32;
typedef std::uint16_t Mask16;

// ---- lanes --------------------------------------------------------------------------------

// The 64 bytes at source, or the count left followed by zeros.  A whole window is loaded
// without a mask, so that the next window's load waits for no mask made from the count.
VESKUTIL_KERNEL __m512i loadWindow(const unsigned char* source, long count, long unit_size)
{
    if (count >= 64)
        return _mm512_loadu_si512(source);
    return _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, unsigned(count - count % unit_size)), source);
}

// Indexes for the permutes.  Of bytes: lane i of a 16-bit or 32-bit view gathers the bytes
// from i + 1, i + 2 or i + 3 (indexes beyond the window wrap around; no character taken
// reaches them).  Of 16-bit lanes: next_unit gives lane i the lane after it; interleave[h]
// makes 32-bit lanes of (a, b) from lanes 16h to 16h + 15 of two vectors a and b; before
// gives lane i the lane before it, lane 0 the last lane of a second vector (the units of the
// block before).
struct PermuteIndexes {
    alignas(64) unsigned char next[3][64];
    alignas(64) unsigned short next_unit[32];
    alignas(64) unsigned short interleave[2][32];
    alignas(64) unsigned short before[32];
    constexpr PermuteIndexes() : next(), next_unit(), interleave(), before()
    {
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 64; ++i)
                next[k][i] = static_cast<unsigned char>((i + k + 1) & 63);
        }
        for (int i = 0; i < 32; ++i) {
            next_unit[i] = static_cast<unsigned short>((i + 1) & 31);
            before[i] = static_cast<unsigned short>(i == 0 ? 63 : i - 1);
            for (int h = 0; h < 2; ++h)
                interleave[h][i] = static_cast<unsigned short>(16 * h + i / 2 + 32 * (i % 2));
        }
    }
};
constexpr PermuteIndexes kIndexes;

VESKUTIL_KERNEL __m512i loadIndexes(const void* table)
{
    return _mm512_load_si512(table);
}

// The bytes of the 16-bit lanes swapped: big-endian units in and out.
template <bool kBig>
VESKUTIL_KERNEL __m512i inUnitOrder(__m512i units)
{
    return kBig ? _mm512_or_si512(_mm512_slli_epi16(units, 8), _mm512_srli_epi16(units, 8)) : units;
}

template <bool kBig>
VESKUTIL_KERNEL __m256i inUnitOrder(__m256i units)
{
    return kBig ? _mm256_or_si256(_mm256_slli_epi16(units, 8), _mm256_srli_epi16(units, 8)) : units;
}

// The classes of the characters a window or block of UTF-8 takes, in the lanes of their
// UTF-16 units: keep is the lanes written, the leads and, for each character of four bytes,
// the lane of its second byte, which holds its low surrogate (its high one is at its lead).
struct Utf16Lanes {
    Mask64 keep, two, three, four, second_of_four;
};

VESKUTIL_KERNEL Utf16Lanes utf16LanesOf(const Utf8Window<Mask64>& w)
{
    return {w.leads | w.four << 1, w.two, w.three, w.four, w.four << 1};
}

// The bytes of a window or block of UTF-8 for the decoders: lane i of next1, next2 and
// next3 holds the bytes from i + 1, i + 2 and i + 3 (next3 read for characters of four
// bytes in UTF-32 only).
struct Utf8Bytes {
    __m512i bytes, next1, next2, next3;
};

// Half h (32 positions) of a window of UTF-8 in 16-bit lanes: the byte of each position, and
// the six low bits of the next two bytes.
struct Utf8HalfLanes {
    __m512i lead, t1, t2, of_three;
};

VESKUTIL_KERNEL __m512i halfOf(__m512i v, int h)
{
    return _mm512_cvtepu8_epi16(h == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
}

VESKUTIL_KERNEL Utf8HalfLanes utf8HalfLanes(const Utf8Bytes& in, int h)
{
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    const __m512i lead = halfOf(in.bytes, h);
    const __m512i t1 = _mm512_and_si512(halfOf(in.next1, h), low6);
    const __m512i t2 = _mm512_and_si512(halfOf(in.next2, h), low6);
    // The lead's low four bits on top of the next two bytes' six each (16 bits kept).
    const __m512i of_three = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(lead, 12), _mm512_slli_epi16(t1, 6)), t2);
    return {lead, t1, t2, of_three};
}

// The units of the characters of up to three bytes: at each lead, its code point.  Text
// of one script has no characters of three bytes in most halves, or of two in none.
VESKUTIL_KERNEL __m512i bmpUnitsOf(const Utf8HalfLanes& x, Mask32 two, Mask32 three)
{
    const __m512i of_two = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(x.lead, _mm512_set1_epi16(0x1F)), 6), x.t1);
    const __m512i units = _mm512_mask_mov_epi16(x.lead, two, of_two);
    return three == 0 ? units : _mm512_mask_mov_epi16(units, three, x.of_three);
}

// At a lead F0 to F4: the code point's bits from the eleventh up, from the lead's three bits
// and the next two bytes.
VESKUTIL_KERNEL __m512i aboveTenBitsOf(const Utf8HalfLanes& x)
{
    return _mm512_srli_epi16(x.of_three, 4);
}

// Half h of a window or block of UTF-8 decoded into 16-bit lanes, packed: the units of the
// lanes kept; a character of four bytes gives its high surrogate at its lead, 0xD800 +
// (code point - 0x10000) / 0x400, and its low one at its second byte, 0xDC00 + the ten bits
// of the two bytes after that.
VESKUTIL_KERNEL __m512i utf16UnitsOfHalf(const Utf8Bytes& in, int h, const Utf16Lanes& lanes)
{
    const auto of = [h](Mask64 m) { return Mask32(m >> (32 * h)); };
    const Utf8HalfLanes x = utf8HalfLanes(in, h);
    __m512i units = bmpUnitsOf(x, of(lanes.two), of(lanes.three));
    if ((of(lanes.four) | of(lanes.second_of_four)) != 0) {
        const __m512i high = _mm512_add_epi16(aboveTenBitsOf(x), _mm512_set1_epi16(short(0xD7C0)));
        const __m512i low = _mm512_or_si512(_mm512_and_si512(x.of_three, _mm512_set1_epi16(0x3FF)),
                                            _mm512_set1_epi16(short(0xDC00)));
        units = _mm512_mask_mov_epi16(units, of(lanes.four), high);
        units = _mm512_mask_mov_epi16(units, of(lanes.second_of_four), low);
    }
    return _mm512_maskz_compress_epi16(of(lanes.keep), units);
}

// ---- writers ------------------------------------------------------------------------------
// Each writes exactly the bytes of what it is given and returns the end of them.

template <bool kBig>
VESKUTIL_KERNEL unsigned char* writeUnits(__m512i units, long n, unsigned char* out)
{
    _mm512_mask_storeu_epi16(out, _bzhi_u32(~0u, unsigned(n)), inUnitOrder<kBig>(units));
    return out + 2 * n;
}

// n packed code points (zeros after them), pairs of them beyond U+FFFF, as UTF-16: a
// surrogate pair for those, packed into place.  The counts come from the caller's masks, so
// that where the next output goes waits for no vector result.
template <bool kBig>
VESKUTIL_KERNEL unsigned char* writeUtf16(__m512i code_points, long n, long pairs, unsigned char* out)
{
    if (pairs == 0) {
        const __m256i units = inUnitOrder<kBig>(_mm512_cvtepi32_epi16(code_points));
        _mm256_mask_storeu_epi16(out, Mask16(_bzhi_u32(~0u, unsigned(n))), units);
        return out + 2 * n;
    }
    const Mask16 beyond = _mm512_cmpge_epu32_mask(code_points, _mm512_set1_epi32(0x10000));
    const __m512i offset = _mm512_sub_epi32(code_points, _mm512_set1_epi32(0x10000));
    const __m512i high = _mm512_add_epi32(_mm512_srli_epi32(offset, 10), _mm512_set1_epi32(0xD800));
    const __m512i low = _mm512_add_epi32(_mm512_and_si512(offset, _mm512_set1_epi32(0x3FF)),
                                         _mm512_set1_epi32(0xDC00));
    const __m512i surrogates = _mm512_or_si512(high, _mm512_slli_epi32(low, 16));
    const __m512i lanes = _mm512_mask_mov_epi32(code_points, beyond, surrogates);
    // Every unit written is non-zero; the upper halves of the other lanes are zero.
    const Mask32 keep = _mm512_test_epi16_mask(lanes, lanes);
    return writeUnits<kBig>(_mm512_maskz_compress_epi16(keep, lanes), n + pairs, out);
}

VESKUTIL_KERNEL unsigned char* writeUtf32(__m512i code_points, long n, unsigned char* out)
{
    _mm512_mask_storeu_epi32(out, Mask16(_bzhi_u32(~0u, unsigned(n))), code_points);
    return out + 4 * n;
}

// n packed 16-bit units of characters up to U+FFFF as UTF-32.
VESKUTIL_KERNEL unsigned char* writeUtf32OfUnits(__m512i units, long n, unsigned char* out)
{
    out = writeUtf32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(units)), n < 16 ? n : 16, out);
    if (n > 16)
        out = writeUtf32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(units, 1)), n - 16, out);
    return out;
}

// The forms of UTF-8 by the bytes a code point takes beyond its first (0 to 3), for the
// permutes: beyond, looked up by the exponent of the code point as a float (exact below
// 2^24, and 127 + the place of its highest bit: 63 for 1, 0 to 19 for 2 to 0x1FFFFF, the
// lowest six bits of the exponent being the index); offsets, the bit offsets of the form's
// bytes in a 64-bit lane, lead lowest (entries 4 to 7 for the upper 32-bit lane, 32 bits
// higher); bits, the bits of each byte kept; marks, the lead's and the continuation bytes'
// marks.  A form's unused bytes keep no bits and have no mark, so they are zero.
struct Utf8Forms {
    alignas(64) unsigned char beyond[64];
    alignas(64) std::uint32_t offsets[16];
    alignas(64) std::uint32_t bits[16];
    alignas(64) std::uint32_t marks[16];
    constexpr Utf8Forms() : beyond(), offsets(), bits(), marks()
    {
        for (int highest_bit = 0; highest_bit <= 20; ++highest_bit)
            beyond[(127 + highest_bit) & 63] = highest_bit < 7 ? 0 : highest_bit < 11 ? 1 : highest_bit < 16 ? 2 : 3;
        const std::uint32_t forms[4][3] = {{0x00000000u, 0x0000007Fu, 0x00000000u},
                                           {0x00000006u, 0x00003F1Fu, 0x000080C0u},
                                           {0x0000060Cu, 0x003F3F0Fu, 0x008080E0u},
                                           {0x00060C12u, 0x3F3F3F07u, 0x808080F0u}};
        for (int form = 0; form < 4; ++form) {
            offsets[form] = forms[form][0];
            offsets[4 + form] = forms[form][0] + 0x20202020u;
            bits[form] = forms[form][1];
            marks[form] = forms[form][2];
        }
    }
};
constexpr Utf8Forms kUtf8Forms;

// Lane by lane, the bytes of UTF-8 a code point from 1 to U+10FFFF takes beyond its first,
// in the lane's lowest byte (its other bytes are zero).
VESKUTIL_KERNEL __m512i utf8BytesBeyondFirst(__m512i code_points)
{
    const __m512i exponents = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepu32_ps(code_points)), 23);
    return _mm512_permutexvar_epi8(exponents, loadIndexes(kUtf8Forms.beyond));
}

// The code points of the lanes in valid as UTF-8 in their lanes, lead lowest, zeros after
// each lane's bytes and in the other lanes.  Each lane's bytes are picked from its code
// point with one multishift at the offsets of its form, then masked and marked.
VESKUTIL_KERNEL __m512i utf8OfCodePoints(__m512i code_points, Mask16 valid)
{
    const __m512i form = utf8BytesBeyondFirst(code_points);
    const __m512i upper_lanes = _mm512_set1_epi64(4ll << 32);
    const __m512i offsets = _mm512_permutexvar_epi32(_mm512_or_si512(form, upper_lanes), loadIndexes(kUtf8Forms.offsets));
    const __m512i bits = _mm512_permutexvar_epi32(form, loadIndexes(kUtf8Forms.bits));
    const __m512i marks = _mm512_permutexvar_epi32(form, loadIndexes(kUtf8Forms.marks));
    // (picked & bits) | marks, zero outside valid
    return _mm512_maskz_ternarylogic_epi32(valid, _mm512_multishift_epi64_epi8(offsets, code_points), bits, marks, 0xEA);
}

VESKUTIL_KERNEL __m512i set16(int value)
{
    return _mm512_set1_epi16(short(value));
}

VESKUTIL_KERNEL __m512i orOf(__m512i a, __m512i b, __m512i c)
{
    return _mm512_ternarylogic_epi32(a, b, c, 0xFE);
}

// (a & b) | c
VESKUTIL_KERNEL __m512i andOr(__m512i a, __m512i b, __m512i c)
{
    return _mm512_ternarylogic_epi32(a, b, c, 0xEA);
}

// The bits of a where mask has them set, of b elsewhere.
VESKUTIL_KERNEL __m512i selectBits(__m512i mask, __m512i a, __m512i b)
{
    return _mm512_ternarylogic_epi32(mask, a, b, 0xCA);
}

// The units of 16 bits that are surrogates of tag's kind (0xD800 high, 0xDC00 low).
VESKUTIL_KERNEL Mask32 surrogatesOf(__m512i units, int tag)
{
    return _mm512_cmpeq_epi16_mask(_mm512_and_si512(units, set16(0xFC00)), set16(tag));
}

// The units that are surrogates of either kind, and the high ones among them.
VESKUTIL_KERNEL Mask32 surrogatesOf(__m512i units)
{
    return _mm512_cmpeq_epi16_mask(_mm512_and_si512(units, set16(0xF800)), set16(0xD800));
}

VESKUTIL_KERNEL Mask32 highSurrogatesAmong(__m512i units, Mask32 surrogates)
{
    return _mm512_mask_cmplt_epu16_mask(surrogates, units, set16(0xDC00));
}

// The non-zero bytes of lanes, packed: bytes of them, stored at out.
VESKUTIL_KERNEL void storeNonZeroBytes(__m512i lanes, long bytes, unsigned char* out)
{
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, unsigned(bytes)),
                            _mm512_maskz_compress_epi8(_mm512_test_epi8_mask(lanes, lanes), lanes));
}

// Units below U+0800 as their UTF-8 in their 16-bit lanes, lead lowest: themselves below
// 0x80, two bytes for those in from_80.
VESKUTIL_KERNEL __m512i utf8OfUnitsBelow800(__m512i units, Mask32 from_80)
{
    const __m512i low6 = _mm512_slli_epi16(_mm512_and_si512(units, set16(0x3F)), 8);
    return _mm512_mask_mov_epi16(units, from_80, orOf(set16(0x80C0), _mm512_srli_epi16(units, 6), low6));
}

// The UTF-8 of the units (host order) in valid, packed into place: bytes bytes, counted
// from the caller's masks, so that the stores wait for nothing but the bytes.  Every unit
// takes one to three bytes: a surrogate pair's four are split two and two, the high
// surrogate's from its own bits, the low one's from its bits and the lowest two of the unit
// before it (lane 0 takes that from the last lane of before).  A unit's first two bytes (in
// one 16-bit lane) and its third (in another) are interleaved into 32-bit lanes; every
// byte of UTF-8 written is non-zero, and the zeros among them are dropped.
VESKUTIL_KERNEL void writeUtf8OfUnits(__m512i units, __m512i before, Mask32 valid, long bytes, unsigned char* out)
{
    const auto from = [&units, valid](int value) {
        return Mask32(_mm512_cmpge_epu16_mask(units, _mm512_set1_epi16(short(value))) & valid);
    };
    const Mask32 from_80 = from(0x80);
    if (from_80 == 0) {
        _mm256_mask_storeu_epi8(out, valid, _mm512_cvtepi16_epi8(units));
        return;
    }
    const __m512i low6 = _mm512_slli_epi16(_mm512_and_si512(units, set16(0x3F)), 8);  // second or last byte
    __m512i first = _mm512_maskz_mov_epi16(valid, utf8OfUnitsBelow800(units, from_80));
    const Mask32 from_800 = from(0x800);
    if (from_800 == 0) {
        storeNonZeroBytes(first, bytes, out);
        return;
    }
    const Mask32 surrogates = surrogatesOf(units) & valid;
    const Mask32 three = from_800 & ~surrogates;
    const __m512i middle6 = _mm512_and_si512(_mm512_srli_epi16(units, 6), set16(0x3F));
    if (three != 0) {
        const __m512i of_three = orOf(set16(0x80E0), _mm512_srli_epi16(units, 12), _mm512_slli_epi16(middle6, 8));
        first = _mm512_mask_mov_epi16(first, three, of_three);
    }
    if (surrogates != 0) {
        const Mask32 high = highSurrogatesAmong(units, surrogates), low = surrogates & ~high;
        // Of 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00): plane = high - 0xD800 + 0x40
        // holds bits 18 up (from its bit 8) and 12 to 17 (from its bit 2) of it; the low
        // surrogate, with the lowest two bits of plane, bits 6 to 11 and 0 to 5.
        const __m512i plane = _mm512_sub_epi16(units, set16(0xD7C0));
        const __m512i of_high = _mm512_or_si512(
            set16(0x80F0), andOr(_mm512_slli_epi16(plane, 6), set16(0x3F00), _mm512_srli_epi16(plane, 8)));
        const __m512i previous = _mm512_permutex2var_epi16(units, loadIndexes(kIndexes.before), before);
        const __m512i of_low = orOf(set16(0x8080), low6, selectBits(set16(0x30), _mm512_slli_epi16(previous, 4), middle6));
        first = _mm512_mask_mov_epi16(first, high, of_high);
        first = _mm512_mask_mov_epi16(first, low, of_low);
    }
    if (three == 0) {  // at most two bytes a unit: they fit one vector
        storeNonZeroBytes(first, bytes, out);
        return;
    }
    const __m512i third = _mm512_maskz_mov_epi16(three, andOr(units, set16(0x3F), set16(0x80)));
    const long first_half = bitCount(Mask16(valid)) + bitCount(Mask16(from_80)) + bitCount(Mask16(three));
    for (int h = 0; h < 2; ++h) {
        const __m512i lanes = _mm512_permutex2var_epi16(first, loadIndexes(kIndexes.interleave[h]), third);
        storeNonZeroBytes(lanes, h == 0 ? first_half : bytes - first_half, out + (h == 0 ? 0 : first_half));
    }
}

// ---- UTF-8 source -------------------------------------------------------------------------

struct Utf8Look {
    __m512i bytes;  // zeros past the count
    Utf8Window<Mask64> window;
};

// The second bytes out of range for the leads E0 (overlong), ED (surrogates), F0 (overlong)
// and F4 (beyond U+10FFFF).
VESKUTIL_KERNEL Mask64 secondBytesOutOfRange(__m512i b)
{
    const auto is = [&b](int value) {
        return _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(char(value)));
    };
    const Mask64 below_a0 = _mm512_cmplt_epu8_mask(b, _mm512_set1_epi8(char(0xA0)));
    const Mask64 below_90 = _mm512_cmplt_epu8_mask(b, _mm512_set1_epi8(char(0x90)));
    return ((is(0xE0) << 1) & below_a0) | ((is(0xED) << 1) & ~below_a0) |
           ((is(0xF0) << 1) & below_90) | ((is(0xF4) << 1) & ~below_90);
}

VESKUTIL_KERNEL Utf8Look lookUtf8(const unsigned char* source, long count)
{
    const __m512i b = loadWindow(source, count, 1);
    const auto from = [&b](int value) {
        return Mask64(_mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(char(value))));
    };
    const Mask64 cont = _mm512_cmplt_epi8_mask(b, _mm512_set1_epi8(char(0xC0)));  // 80 to BF, as signed
    const Mask64 from_c0 = from(0xC0), from_c2 = from(0xC2), from_e0 = from(0xE0), from_f0 = from(0xF0);
    // Bytes past the count are zeros, which are faults.
    Mask64 faults = _mm512_testn_epi8_mask(b, b) | from(0xF5) | (from_c0 & ~from_c2);
    if (from_e0 != 0)
        faults |= secondBytesOutOfRange(b);
    return {b, utf8Window<Mask64>(cont, from_c2, from_e0, from_f0, faults)};
}

// Writes the characters of a window or block of UTF-8 (w) as UTF-16 and returns the end
// of them.
template <bool kBig>
VESKUTIL_KERNEL unsigned char* writeUtf16OfUtf8(const Utf8Bytes& in, const Utf8Window<Mask64>& w, unsigned char* out)
{
    const Utf16Lanes lanes = utf16LanesOf(w);
    for (int h = 0; h < 2; ++h) {
        const Mask32 keep = Mask32(lanes.keep >> (32 * h));
        if (keep == 0)
            break;
        out = writeUnits<kBig>(utf16UnitsOfHalf(in, h, lanes), bitCount(keep), out);
    }
    return out;
}

// Byte indexes that gather 16 packed code points of UTF-32 from the packed bytes of their
// values: lane k of group g takes byte 16g + k of the low bytes (first source) into its
// byte 0, byte 16g + k of the middle bytes (second source) into its byte 1 and, in a second
// permute of one source, byte 16g + k of the high bytes into its byte 2.
struct Utf32GatherIndexes {
    alignas(64) unsigned char group[4][64];
    constexpr Utf32GatherIndexes() : group()
    {
        for (int g = 0; g < 4; ++g) {
            for (int k = 0; k < 16; ++k) {
                group[g][4 * k] = static_cast<unsigned char>(16 * g + k);
                group[g][4 * k + 1] = static_cast<unsigned char>(64 + 16 * g + k);
                group[g][4 * k + 2] = static_cast<unsigned char>(16 * g + k);
            }
        }
    }
};
constexpr Utf32GatherIndexes kUtf32Gathers;

VESKUTIL_KERNEL __m512i set8(int value)
{
    return _mm512_set1_epi8(char(value));
}

// The bytes of the code points of a block or window of UTF-8 (bits 0-7, 8-15 and 16-20), at
// the leads of their characters; high is zero unless the block has characters of four
// bytes.
struct CodePointBytes {
    __m512i low, middle, high;
};

// Decoded byte by byte, from the last two bytes of each character (x and y) and the one
// before them (before_x): low takes the six bits of y and two of x, middle four of x and
// four of before_x (three of x for two bytes), high three of the lead and two of the second
// byte.  The shifts are of 16-bit lanes; the
// bits they move across bytes are masked off.
VESKUTIL_KERNEL CodePointBytes codePointBytesOf(const Utf8Bytes& in, const Utf8Window<Mask64>& w)
{
    const Mask64 longer = w.three | w.four, beyond_one = w.two | longer;
    __m512i x = in.bytes, y = in.next1, middle;
    if (longer == 0) {
        middle = _mm512_maskz_mov_epi8(w.two, _mm512_and_si512(_mm512_srli_epi16(in.bytes, 2), set8(0x07)));
    } else {
        x = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(x, w.three, in.next1), w.four, in.next2);
        y = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(y, w.three, in.next2), w.four, in.next3);
        const __m512i before_x = _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(w.three, in.bytes), w.four, in.next1);
        middle = _mm512_maskz_mov_epi8(
            beyond_one, selectBits(set8(0xF0), _mm512_slli_epi16(before_x, 4), _mm512_srli_epi16(x, 2)));
    }
    const __m512i low = _mm512_mask_mov_epi8(in.bytes, beyond_one, selectBits(set8(0xC0), _mm512_slli_epi16(x, 6), y));
    __m512i high = _mm512_setzero_si512();
    if (w.four != 0) {
        const __m512i bits = selectBits(set8(0x1C), _mm512_slli_epi16(in.bytes, 2), _mm512_srli_epi16(in.next1, 4));
        high = _mm512_maskz_mov_epi8(w.four, _mm512_and_si512(bits, set8(0x1F)));
    }
    return {low, middle, high};
}

// As writeUtf16OfUtf8, as UTF-32: the bytes of the code points packed, then gathered into
// 32-bit lanes 16 at a time.  A block of ASCII is widened as it is.  With spill, the group
// holding the last code point is stored whole too, over up to 60 bytes past the result,
// which the caller makes sure are written again.
VESKUTIL_KERNEL unsigned char* writeUtf32OfUtf8(const Utf8Bytes& in, const Utf8Window<Mask64>& w, unsigned char* out,
                                               bool spill)
{
    if (w.leads == ~Mask64(0) && (w.two | w.three | w.four) == 0) {
        const __m512i b = in.bytes;
        _mm512_storeu_si512(out, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(b)));
        _mm512_storeu_si512(out + 64, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 1)));
        _mm512_storeu_si512(out + 128, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 2)));
        _mm512_storeu_si512(out + 192, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(b, 3)));
        return out + 256;
    }
    const CodePointBytes bytes = codePointBytesOf(in, w);
    const __m512i low = _mm512_maskz_compress_epi8(w.leads, bytes.low);
    const __m512i middle = _mm512_maskz_compress_epi8(w.leads, bytes.middle);
    const __m512i high = w.four != 0 ? _mm512_maskz_compress_epi8(w.leads, bytes.high) : bytes.high;
    // A group of 16 code points is stored whole, the last one short of 16 under its part of
    // the mask of the code points (masked stores cost more than plain ones): how many groups a
    // block has is too irregular to branch on, but for a fourth group where characters of
    // three or four bytes make one rare.
    const long n = bitCount(w.leads);
    const Mask64 written = _bzhi_u64(~0ull, unsigned(n));
    const int groups = (w.three | w.four) == 0 || n > 48 ? 4 : 3;
    for (int g = 0; g < groups; ++g) {
        const __m512i indexes = loadIndexes(kUtf32Gathers.group[g]);
        __m512i code_points = _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, low, indexes, middle);
        if (w.four != 0)
            code_points = _mm512_mask_permutexvar_epi8(code_points, 0x4444444444444444ull, indexes, high);
        if (16 * (g + 1) <= n || (spill && 16 * g < n))
            _mm512_storeu_si512(out + 64 * g, code_points);
        else
            _mm512_mask_storeu_epi32(out + 64 * g, Mask16(written >> (16 * g)), code_points);
    }
    return out + 4 * n;
}

struct Utf8Kernel {
    static const long kWindowBytes = 64;
    typedef Utf8Look Window;
    static Window look(const unsigned char* source, long count) { return lookUtf8(source, count); }
    static long used(const Window& w) { return w.window.used; }
    static bool more(const Window& w) { return w.window.more; }
    static bool whole(const Window& w) { return w.window.whole; }
    // Lane i of next1, next2 and next3: the byte i + 1, i + 2 and i + 3 of the window
    // (wrapping around; no character taken reaches that far).
    static Utf8Bytes bytesOf(const Window& w)
    {
        const auto next = [&w](int k) { return _mm512_permutexvar_epi8(loadIndexes(kIndexes.next[k]), w.bytes); };
        return {w.bytes, next(0), next(1), next(2)};
    }
};

template <bool kBig>
struct Utf8ToUtf16 : Utf8Kernel {
    static long size(const Window& w) { return utf16SizeOf(w.window); }
    static bool write(const Window& w, unsigned char* out)
    {
        writeUtf16OfUtf8<kBig>(bytesOf(w), w.window, out);
        return true;
    }
};

struct Utf8ToUtf32 : Utf8Kernel {
    static long size(const Window& w) { return 4 * bitCount(w.window.leads); }
    static bool write(const Window& w, unsigned char* out)
    {
        writeUtf32OfUtf8(bytesOf(w), w.window, out, false);
        return true;
    }
};

// The classes of a whole block of 64 bytes of plain UTF-8, characters running past it
// included.
VESKUTIL_KERNEL Utf8Window<Mask64> utf8ClassesOfBlock(__m512i b)
{
    const auto from = [&b](int value) { return Mask64(_mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(char(value)))); };
    const Mask64 leads = _mm512_cmpge_epi8_mask(b, _mm512_set1_epi8(char(0xC0)));  // not 80 to BF, as signed
    const Mask64 from_e0 = from(0xE0), from_f0 = from(0xF0);
    return {leads, from(0xC0) & ~from_e0, from_e0 & ~from_f0, from_f0, 64, true, true};
}

// The bytes that the characters of a block of plain UTF-8 (its classes w) claim in the block
// after it.
VESKUTIL_KERNEL long spillOf(const Utf8Window<Mask64>& w)
{
    return bitCount(Mask64((w.two | w.three | w.four) >> 63 | (w.three | w.four) >> 62 | w.four >> 61));
}

// The faults a pair of bytes of UTF-8 (a byte and the one before it) can show, one bit each.
enum Utf8PairFault {
    kTooShort = 0x01,       // a lead before a byte that is no continuation byte
    kTooLong = 0x02,        // a continuation byte after ASCII
    kOverlong3 = 0x04,      // E0 before 80 to 9F
    kTooLarge = 0x08,       // F4 to FF before 90 to BF
    kSurrogate = 0x10,      // ED before A0 to BF
    kOverlong2 = 0x20,      // C0 or C1 before a continuation byte
    kOverlong4Or8x = 0x40,  // F0, or F5 to FF, before 80 to 8F
    kTwoContinuations = 0x80,  // right only as the third or fourth byte of a character
};

// The tables of the block checks.  A pair is wrong where the entries for the high and the
// low half of the byte before and for the high half of the byte all have a fault's bit.  The
// byte permute looks up the six low bits of its indexes: the tables of a high half are
// looked up by a byte's six high bits (each entry four times), that of a low half by its six
// low bits (each entry four times over).
struct Utf8CheckTables {
    alignas(64) unsigned char before_high[64];
    alignas(64) unsigned char before_low[64];
    alignas(64) unsigned char high[64];
    alignas(64) unsigned char spill_bounds[64];  // above it: a lead whose character runs past the block
    constexpr Utf8CheckTables() : before_high(), before_low(), high(), spill_bounds()
    {
        const int any_pair = kTooShort | kTooLong | kTwoContinuations;  // faults of the high halves alone
        for (int i = 0; i < 64; ++i) {
            const int n = i & 15, h = i >> 2;
            before_high[i] = static_cast<unsigned char>(
                h < 8     ? kTooLong
                : h < 12  ? kTwoContinuations
                : h == 12 ? kTooShort | kOverlong2
                : h == 13 ? kTooShort
                : h == 14 ? kTooShort | kOverlong3 | kSurrogate
                          : kTooShort | kTooLarge | kOverlong4Or8x);
            before_low[i] = static_cast<unsigned char>(
                any_pair | (n == 0 ? kOverlong3 | kOverlong2 | kOverlong4Or8x : 0) | (n == 1 ? kOverlong2 : 0) |
                (n >= 4 ? kTooLarge : 0) | (n >= 5 ? kOverlong4Or8x : 0) | (n == 13 ? kSurrogate : 0));
            const int continuation = kTooLong | kOverlong2 | kTwoContinuations;
            high[i] = static_cast<unsigned char>(
                h < 8 || h >= 12 ? kTooShort
                : h == 8         ? continuation | kOverlong3 | kOverlong4Or8x
                : h == 9         ? continuation | kOverlong3 | kTooLarge
                                 : continuation | kSurrogate | kTooLarge);
            spill_bounds[i] = static_cast<unsigned char>(i == 61 ? 0xEF : i == 62 ? 0xDF : i == 63 ? 0xBF : 0xFF);
        }
    }
};
constexpr Utf8CheckTables kUtf8Checks;

// Checks whole blocks of 64 bytes in order, at fixed steps, which keeps one block's load from
// waiting for the checks of the block before it: every byte is checked with the three
// before it, the last ones of the block before included, so that a character whose lead is
// near a block's end is proven with the block after it.  A block of characters of one and
// two bytes only, which no character of the block before runs into beyond its second byte,
// is checked by its masks alone: every continuation byte follows a lead of two bytes and
// every such lead has one after it.
class Utf8BlockChecks {
public:
    // Checks from the start of a text.
    VESKUTIL_KERNEL Utf8BlockChecks() : last_(_mm512_setzero_si512()), classes_(), claimed_(0), longer_spill_(0) {}

    // Whether block b, the one after the last plain one, is plain all through.
    VESKUTIL_KERNEL bool plain(__m512i b)
    {
        const Mask64 cont = _mm512_cmplt_epi8_mask(b, set8(0xC0));  // 80 to BF, as signed
        const Mask64 from_c2 = _mm512_cmpge_epu8_mask(b, set8(0xC2));
        const Mask64 from_e0 = _mm512_cmpge_epu8_mask(b, set8(0xE0));
        if ((from_e0 | longer_spill_) == 0 ? !plainOfTwoBytes(b, cont, from_c2) : !plainOfAny(b))
            return false;
        const Mask64 from_f0 = from_e0 == 0 ? 0 : Mask64(_mm512_cmpge_epu8_mask(b, set8(0xF0)));
        classes_ = {~cont, from_c2 & ~from_e0, from_e0 & ~from_f0, from_f0, 64, true, true};
        last_ = b;
        claimed_ = from_c2 >> 63;
        longer_spill_ = from_e0 >> 61;
        return true;
    }

    // The classes of the last plain block, characters running past it included.
    VESKUTIL_KERNEL const Utf8Window<Mask64>& classes() const { return classes_; }

    // The lead in the last plain block whose character runs past it: its lane, or -1.
    VESKUTIL_KERNEL long waitingLead() const
    {
        const Mask64 spills = _mm512_cmpgt_epu8_mask(last_, loadIndexes(kUtf8Checks.spill_bounds));
        return spills == 0 ? -1 : firstSet(spills);
    }

private:
    // For a block without bytes from E0 up: C0 and C1 are wrong wherever they are.
    VESKUTIL_KERNEL bool plainOfTwoBytes(__m512i b, Mask64 cont, Mask64 from_c2) const
    {
        const Mask64 from_80 = _mm512_movepi8_mask(b);
        const Mask64 wrong = (cont ^ (from_c2 << 1 | claimed_)) | (from_80 & ~cont & ~from_c2) | _mm512_testn_epi8_mask(b, b);
        return wrong == 0;
    }

    // For any block: each pair of bytes looked up in the tables, and the bytes two and three
    // after leads of three and four bytes.
    VESKUTIL_KERNEL bool plainOfAny(__m512i b) const
    {
        // Lane j of lanes_before: 128-bit lane j - 1 of the bytes, the last of the block before first.
        const __m512i lanes_before = _mm512_alignr_epi64(b, last_, 6);
        const __m512i before1 = _mm512_alignr_epi8(b, lanes_before, 15);
        const __m512i faults = _mm512_and_si512(
            _mm512_and_si512(lookUp(kUtf8Checks.before_high, highBits(before1)), lookUp(kUtf8Checks.before_low, before1)),
            lookUp(kUtf8Checks.high, highBits(b)));
        // A third or fourth byte: two or three places after a lead of three or four bytes.
        const __m512i later = _mm512_or_si512(
            _mm512_subs_epu8(_mm512_alignr_epi8(b, lanes_before, 14), _mm512_set1_epi8(char(0xDF))),
            _mm512_subs_epu8(_mm512_alignr_epi8(b, lanes_before, 13), _mm512_set1_epi8(char(0xEF))));
        const Mask64 wrong = _mm512_test_epi8_mask(faults, _mm512_set1_epi8(0x7F)) |
                             (_mm512_test_epi8_mask(faults, _mm512_set1_epi8(char(0x80))) ^
                              _mm512_test_epi8_mask(later, later)) |
                             _mm512_testn_epi8_mask(b, b);
        return wrong == 0;
    }

    // Each byte's six high bits in its six low ones (its two high ones are the next byte's).
    static VESKUTIL_KERNEL __m512i highBits(__m512i b)
    {
        return _mm512_srli_epi16(b, 2);
    }
    static VESKUTIL_KERNEL __m512i lookUp(const unsigned char* table, __m512i indexes)
    {
        return _mm512_permutexvar_epi8(indexes, loadIndexes(table));
    }

    __m512i last_;         // the last plain block (before the first: zeros, as ASCII)
    Utf8Window<Mask64> classes_;  // its classes
    Mask64 claimed_;       // 1: its last byte leads two bytes, so the next block starts with the second
    Mask64 longer_spill_;  // not 0: a lead of three or four bytes in its last three bytes
};

// Measuring UTF-8 for UTF-16 goes first through whole blocks.  At the first block that is not
// plain all through, a character still waiting for its proof is given back, and the windows
// go on from its lead.
template <>
long measureBy<Utf8ToUtf16<false>>(str_conversion* run)
{
    const unsigned char* const source = run->source;
    Utf8BlockChecks checks;
    long pos = 0, total = 0;
    while (run->count - pos >= 64) {
        const __m512i b = _mm512_loadu_si512(source + pos);
        if (!checks.plain(b))
            break;
        const Mask64 leads = _mm512_cmpge_epi8_mask(b, _mm512_set1_epi8(char(0xC0)));
        total += 2 * (bitCount(leads) + bitCount(Mask64(_mm512_cmpge_epu8_mask(b, _mm512_set1_epi8(char(0xF0))))));
        pos += 64;
    }
    const long waiting = pos > 0 ? checks.waitingLead() : -1;
    if (waiting >= 0) {
        pos += waiting - 64;
        total -= source[pos] >= 0xF0 ? 4 : 2;
    }
    advanceRun(run, pos, 0);
    return total + measureWindows<Utf8ToUtf16<false>>(run);
}

// Converting UTF-8 that measuring proved plain goes first through whole blocks of 64 bytes
// at fixed steps, unchecked: each writes the characters that lead in it, reading the bytes
// of its last one from the block after it (so it ends 3 bytes before the proven prefix
// does).  A lead of four bytes in a block's last lane has its low surrogate written after
// the block's lanes.  Continuation bytes at a block's start belong to the block before.  The
// checked windows go on at the first lead behind the last block.
template <bool kBig>
void convertProvenUtf8ToUtf16(str_conversion* run, long proven)
{
    const unsigned char* const source = run->source;
    unsigned char* out = run->destination;  // in locals: the stores cannot change them
    long room = run->room, pos = 0;
    while (pos + 64 + 3 <= proven) {
        const unsigned char* p = source + pos;
        const __m512i b = _mm512_loadu_si512(p);
        const Utf8Window<Mask64> w = utf8ClassesOfBlock(b);
        const long size = utf16SizeOf(w);
        if (size > room)
            break;
        const Utf8Bytes in = {b, _mm512_loadu_si512(p + 1), _mm512_loadu_si512(p + 2), b};
        unsigned char* end = writeUtf16OfUtf8<kBig>(in, w, out);
        if ((w.four >> 63) != 0) {
            const unsigned low_beyond = 0xDC00 | (p[65] & 0x0Fu) << 6 | (p[66] & 0x3Fu);
            writeUnits<kBig>(_mm512_set1_epi16(short(low_beyond)), 1, end);
        }
        out += size;
        room -= size;
        pos += 64;
    }
    while (pos > 0 && pos < proven && (source[pos] & 0xC0) == 0x80)
        ++pos;
    advanceRun(run, pos, out - run->destination);
}

template <>
void convertBy<Utf8ToUtf16<false>>(str_conversion* run, long proven)
{
    convertProvenUtf8ToUtf16<false>(run, proven);
    convertWindows<Utf8ToUtf16<false>>(run);
}

template <>
void convertBy<Utf8ToUtf16<true>>(str_conversion* run, long proven)
{
    convertProvenUtf8ToUtf16<true>(run, proven);
    convertWindows<Utf8ToUtf16<true>>(run);
}

// Converting UTF-8 to UTF-32 checks on its own (its measuring counts units, which proves
// nothing): whole blocks go first, each written once the block after it is checked too,
// which proves the characters running into that one.  The checked windows go on at the
// first lead of the first block not written.  A block stores its last group of code points
// whole where the room holds 64 bytes past its result: the up to 60 bytes it writes past it
// are covered by the characters of the next block, which was checked and leads at least 16
// whatever writes them (the next block, the windows or the general engine).
void convertCheckedUtf8ToUtf32(str_conversion* run)
{
    const unsigned char* const source = run->source;
    Utf8BlockChecks checks;
    if (run->count < 128 || !checks.plain(_mm512_loadu_si512(source)))
        return;
    unsigned char* out = run->destination;  // in locals: the stores cannot change them
    const long count = run->count;
    long room = run->room, pos = 0;
    long spilled = 0;  // bytes of the last block written's characters beyond it
    while (count - pos >= 128) {
        const unsigned char* p = source + pos;
        const Utf8Window<Mask64> w = checks.classes();
        if (!checks.plain(_mm512_loadu_si512(p + 64)))
            break;
        const __m512i b = _mm512_loadu_si512(p);
        const long size = 4 * bitCount(w.leads);
        if (size > room)
            break;
        const Utf8Bytes in = {b, _mm512_loadu_si512(p + 1), _mm512_loadu_si512(p + 2), _mm512_loadu_si512(p + 3)};
        writeUtf32OfUtf8(in, w, out, room - size >= 64);
        out += size;
        room -= size;
        spilled = spillOf(w);
        pos += 64;
    }
    advanceRun(run, pos + spilled, out - run->destination);
}

template <>
void convertBy<Utf8ToUtf32>(str_conversion* run, long /* proven */)
{
    convertCheckedUtf8ToUtf32(run);
    convertWindows<Utf8ToUtf32>(run);
}

// ---- UTF-16 source ------------------------------------------------------------------------

struct Utf16Look {
    __m512i units;  // in host order; zeros past the count
    UnitWindow<Mask32> window;
    Mask32 high, low, from_80, from_800;
};

template <bool kBig>
VESKUTIL_KERNEL __m512i loadUnits(const unsigned char* source)
{
    return inUnitOrder<kBig>(_mm512_loadu_si512(source));
}

template <bool kBig>
VESKUTIL_KERNEL Utf16Look lookUtf16(const unsigned char* source, long count)
{
    const __m512i v = inUnitOrder<kBig>(loadWindow(source, count, 2));
    const Mask32 high = surrogatesOf(v, 0xD800);
    const Mask32 low = surrogatesOf(v, 0xDC00);
    // Units past the count are zeros, which end the prefix.
    const Mask32 zero = _mm512_testn_epi16_mask(v, v);
    return {v,
            utf16Window<Mask32>(zero, high, low),
            high,
            low,
            _mm512_cmpge_epu16_mask(v, _mm512_set1_epi16(0x80)),
            _mm512_cmpge_epu16_mask(v, _mm512_set1_epi16(0x800))};
}

// The units in valid (host order) as UTF-32: the code point of each, of a pair at its high
// surrogate (valid leaves its low one out); next holds in each lane the unit after it.  The
// code points are made in halves of 16 bits, 0x10000 + (high - 0xD800) * 0x400 + (low -
// 0xDC00) having (high - 0xD7C0) >> 6 as its upper half and the bits of both units below,
// and interleaved into 32-bit lanes.
VESKUTIL_KERNEL void writeUtf32OfPairs(__m512i units, __m512i next, Mask32 high, Mask32 valid, unsigned char* out)
{
    const __m512i lower = _mm512_mask_mov_epi16(units, high, andOr(next, set16(0x3FF), _mm512_slli_epi16(units, 10)));
    const __m512i upper = _mm512_maskz_mov_epi16(high, _mm512_srli_epi16(_mm512_sub_epi16(units, set16(0xD7C0)), 6));
    for (int h = 0; h < 2; ++h) {
        const Mask16 taken = Mask16(valid >> (16 * h));
        const __m512i code_points = _mm512_permutex2var_epi16(lower, loadIndexes(kIndexes.interleave[h]), upper);
        out = writeUtf32(_mm512_maskz_compress_epi32(taken, code_points), bitCount(taken), out);
    }
}

template <bool kBig>
struct Utf16Kernel {
    static const long kWindowBytes = 64;
    typedef Utf16Look Window;
    static Window look(const unsigned char* source, long count) { return lookUtf16<kBig>(source, count); }
    static long used(const Window& w) { return 2 * w.window.used; }
    static bool more(const Window& w) { return w.window.more; }
    static bool whole(const Window& w) { return w.window.whole; }
};

// Bytes of UTF-8 of the units: one each, one more from 0x80 up and one more again from
// 0x800 up for those that are no surrogate (a pair's four are two at each of its units).
VESKUTIL_KERNEL long utf8SizeOfUnits(Mask32 units, Mask32 from_80, Mask32 from_800, Mask32 surrogates)
{
    return bitCount(units) + bitCount(Mask32(from_80 & units)) + bitCount(Mask32(from_800 & ~surrogates & units));
}

template <bool kBig>
struct Utf16ToUtf8 : Utf16Kernel<kBig> {
    typedef Utf16Look Window;
    static long size(const Window& w)
    {
        return utf8SizeOfUnits(Mask32(w.window.taken), w.from_80, w.from_800, w.high | w.low);
    }
    // A window takes no pair without both its units, so the unit before a low surrogate
    // taken is in the window.
    static bool write(const Window& w, unsigned char* out)
    {
        writeUtf8OfUnits(w.units, w.units, Mask32(w.window.taken), size(w), out);
        return true;
    }
};

template <bool kBig>
struct Utf16ToUtf32 : Utf16Kernel<kBig> {
    typedef Utf16Look Window;
    static long size(const Window& w) { return 4 * bitCount(Mask32(w.window.taken & ~w.low)); }
    static bool write(const Window& w, unsigned char* out)
    {
        const Mask32 taken = Mask32(w.window.taken);
        if (((w.high | w.low) & taken) == 0) {
            writeUtf32OfUnits(w.units, w.window.used, out);
            return true;
        }
        const __m512i next = _mm512_permutexvar_epi16(loadIndexes(kIndexes.next_unit), w.units);
        writeUtf32OfPairs(w.units, next, w.high, taken & ~w.low, out);
        return true;
    }
};

// Whether the unit at unit (in the byte order of kBig) is a high surrogate.
template <bool kBig>
VESKUTIL_KERNEL bool isHighSurrogateAt(const unsigned char* unit)
{
    return (unit[kBig ? 0 : 1] & 0xFC) == 0xD8;
}

// Measuring UTF-16 for UTF-8 goes first through whole blocks of 32 units at fixed steps.
// A high surrogate in a block's last lane is proven by the low one that starts the next;
// where that block is not plain all through, it is given back, and the windows go on from
// it.  A block's bytes are counted from its masks by the scalar units: the vector units,
// which take a 512-bit operation in two halves here, are what a block waits for.
template <bool kBig>
long measureUtf16Blocks(str_conversion* run)
{
    const unsigned char* const source = run->source;
    long pos = 0, total = 0;
    Mask32 carried_high = 0;  // bit 0: the block before ended with a high surrogate
    while (run->count - pos >= 64) {
        const __m512i units = loadUnits<kBig>(source + pos);
        const Mask32 surrogates = surrogatesOf(units);
        const Mask32 high = highSurrogatesAmong(units, surrogates), low = surrogates & ~high;
        if ((_mm512_testn_epi16_mask(units, units) | (low ^ (high << 1 | carried_high))) != 0)
            break;
        total += utf8SizeOfUnits(~Mask32(0), _mm512_cmpge_epu16_mask(units, set16(0x80)),
                                 _mm512_cmpge_epu16_mask(units, set16(0x800)), surrogates);
        carried_high = high >> 31;
        pos += 64;
    }
    if (carried_high != 0) {
        pos -= 2;
        total -= 2;
    }
    advanceRun(run, pos, 0);
    return total;
}

template <>
long measureBy<Utf16ToUtf8<false>>(str_conversion* run)
{
    const long blocks = measureUtf16Blocks<false>(run);
    return blocks + measureWindows<Utf16ToUtf8<false>>(run);
}

template <>
long measureBy<Utf16ToUtf8<true>>(str_conversion* run)
{
    const long blocks = measureUtf16Blocks<true>(run);
    return blocks + measureWindows<Utf16ToUtf8<true>>(run);
}

// The units of the block at source that are zero or unpaired surrogates, where a pair its
// last lane starts is checked with the unit after the block (read too) and carried_high
// (bit 0) tells whether the block before ended with a high surrogate.
template <bool kBig>
VESKUTIL_KERNEL Mask32 faultsOfBlock(const unsigned char* source, Mask32 carried_high)
{
    const __m512i units = loadUnits<kBig>(source);
    const Mask32 high = surrogatesOf(units, 0xD800), low = surrogatesOf(units, 0xDC00);
    const Mask32 low_after = surrogatesOf(loadUnits<kBig>(source + 2), 0xDC00);
    return _mm512_testn_epi16_mask(units, units) | (high & ~low_after) | (low & ~(high << 1 | carried_high));
}

// Converting UTF-16 to UTF-8 goes first through whole blocks of 32 units at fixed steps,
// each written whole (a pair split between two blocks is written half by each): unchecked
// where measuring proved them plain (kTrusted), else checked by faultsOfBlock.  A block is
// taken only where the room holds it and, when it ends with a high surrogate, the other
// half of that pair; a high surrogate the blocks end with is given back with its two bytes,
// which the next blocks, the checked windows or the scalar fast path write again.
template <bool kBig, bool kTrusted>
void convertUtf16BlocksToUtf8(str_conversion* conversion, long proven)
{
    str_conversion local = *conversion;  // not reloaded after each store of bytes
    str_conversion* const run = &local;
    const unsigned char* const source = run->source;
    const long end = kTrusted ? proven : run->count - 2;  // checked blocks read a unit beyond
    long pos = 0;
    __m512i before = _mm512_setzero_si512();
    bool ends_high = false;
    while (pos + 64 <= end) {
        if (!kTrusted && faultsOfBlock<kBig>(source + pos, Mask32(ends_high)) != 0)
            break;
        const __m512i units = loadUnits<kBig>(source + pos);
        const long size = utf8SizeOfUnits(~Mask32(0), _mm512_cmpge_epu16_mask(units, set16(0x80)),
                                          _mm512_cmpge_epu16_mask(units, set16(0x800)), surrogatesOf(units));
        const bool last_high = isHighSurrogateAt<kBig>(source + pos + 62);
        if (size + (last_high ? 2 : 0) > run->room)
            break;
        writeUtf8OfUnits(units, before, ~Mask32(0), size, run->destination);
        run->destination += size;
        run->room -= size;
        before = units;
        ends_high = last_high;
        pos += 64;
    }
    if (ends_high) {
        pos -= 2;
        run->destination -= 2;
        run->room += 2;
    }
    advanceRun(run, pos, 0);
    *conversion = local;
}

// Blocks (trusted where measuring proved a prefix, checked where nothing was proven), then
// windows.
template <bool kBig>
void convertUtf16ToUtf8(str_conversion* run, long proven)
{
    if (proven > 0)
        convertUtf16BlocksToUtf8<kBig, true>(run, proven);
    else
        convertUtf16BlocksToUtf8<kBig, false>(run, 0);
    convertWindows<Utf16ToUtf8<kBig>>(run);
}

template <>
void convertBy<Utf16ToUtf8<false>>(str_conversion* run, long proven)
{
    convertUtf16ToUtf8<false>(run, proven);
}

template <>
void convertBy<Utf16ToUtf8<true>>(str_conversion* run, long proven)
{
    convertUtf16ToUtf8<true>(run, proven);
}

// Converting UTF-16 to UTF-32 (which is measured by units, so nothing is proven) goes first
// through whole blocks of 32 units at fixed steps, checked by faultsOfBlock: a pair a block's
// last lane starts is converted with it, from the units from one on; the low surrogate that
// then starts the next block is left out there, and stepped over where the blocks stop.
template <bool kBig>
void convertUtf16BlocksToUtf32(str_conversion* conversion)
{
    str_conversion local = *conversion;  // as in convertUtf16BlocksToUtf8
    str_conversion* const run = &local;
    const unsigned char* const source = run->source;
    long pos = 0;
    Mask32 carried_high = 0;
    while (run->count - pos >= 64 + 2) {
        if (faultsOfBlock<kBig>(source + pos, carried_high) != 0)
            break;
        const __m512i units = loadUnits<kBig>(source + pos);
        const __m512i next = loadUnits<kBig>(source + pos + 2);
        const Mask32 high = surrogatesOf(units, 0xD800), low = surrogatesOf(units, 0xDC00);
        const long size = 4 * bitCount(Mask32(~low));
        if (size > run->room)
            break;
        unsigned char* out = run->destination;
        if ((high | low) == 0) {
            _mm512_storeu_si512(out, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(units)));
            _mm512_storeu_si512(out + 64, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(units, 1)));
        } else {
            writeUtf32OfPairs(units, next, high, ~low, out);
        }
        run->destination += size;
        run->room -= size;
        carried_high = high >> 31;
        pos += 64;
    }
    if (carried_high != 0)
        pos += 2;
    advanceRun(run, pos, 0);
    *conversion = local;
}

template <>
void convertBy<Utf16ToUtf32<false>>(str_conversion* run, long /* proven */)
{
    convertUtf16BlocksToUtf32<false>(run);
    convertWindows<Utf16ToUtf32<false>>(run);
}

template <>
void convertBy<Utf16ToUtf32<true>>(str_conversion* run, long /* proven */)
{
    convertUtf16BlocksToUtf32<true>(run);
    convertWindows<Utf16ToUtf32<true>>(run);
}

// ---- UTF-32 source ------------------------------------------------------------------------

struct Utf32Look {
    __m512i code_points;  // zeros past the count and after the units taken
    UnitWindow<Mask16> window;
    Mask16 from_80, from_800, from_10000;
};

VESKUTIL_KERNEL Utf32Look lookUtf32(const unsigned char* source, long count)
{
    const __m512i v = loadWindow(source, count, 4);
    const Mask16 beyond = _mm512_cmpgt_epu32_mask(v, _mm512_set1_epi32(0x10FFFF));
    const Mask16 surrogate = _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, _mm512_set1_epi32(int(0xFFFFF800u))),
                                                     _mm512_set1_epi32(0xD800));
    const UnitWindow<Mask16> w = unitWindow<Mask16>(Mask16(_mm512_testn_epi32_mask(v, v) | beyond | surrogate));
    const Mask16 taken = Mask16(w.taken);
    const auto from = [v, taken](int value) {
        return Mask16(_mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(value)) & taken);
    };
    // Member by member: a copy of w as a whole goes through the stack, and the next window
    // would wait for that store.
    return {_mm512_maskz_mov_epi32(taken, v), {w.taken, w.used, w.more, w.whole}, from(0x80), from(0x800),
            from(0x10000)};
}

struct Utf32Kernel {
    static const long kWindowBytes = 64;
    typedef Utf32Look Window;
    static Window look(const unsigned char* source, long count) { return lookUtf32(source, count); }
    static long used(const Window& w) { return 4 * w.window.used; }
    static bool more(const Window& w) { return w.window.more; }
    static bool whole(const Window& w) { return w.window.whole; }
};

struct Utf32ToUtf8 : Utf32Kernel {
    static long size(const Window& w)
    {
        return w.window.used + bitCount(w.from_80) + bitCount(w.from_800) + bitCount(w.from_10000);
    }
    static bool write(const Window& w, unsigned char* out)
    {
        if (w.from_80 == 0)
            _mm_mask_storeu_epi8(out, w.window.taken, _mm512_cvtepi32_epi8(w.code_points));
        else
            storeNonZeroBytes(utf8OfCodePoints(w.code_points, w.window.taken), size(w), out);
        return true;
    }
};

template <bool kBig>
struct Utf32ToUtf16 : Utf32Kernel {
    static long size(const Window& w) { return 2 * (w.window.used + bitCount(w.from_10000)); }
    static bool write(const Window& w, unsigned char* out)
    {
        writeUtf16<kBig>(w.code_points, w.window.used, bitCount(w.from_10000), out);
        return true;
    }
};

// Measuring UTF-32 goes first through blocks of four whole windows (64 code points) at
// fixed steps: one test of the block's lowest and highest units and of its surrogates proves
// it plain, and the units that need more than one unit of the target are counted in vector
// accumulators.  The windows go on at the first block that is not plain, and with the rest
// shorter than a block.
const long kUtf32BlockBytes = 256;

struct Utf32Block {
    __m512i units[4];
    __m512i highest;  // lane by lane, the largest unit of the four windows
};

VESKUTIL_KERNEL Utf32Block loadUtf32Block(const unsigned char* source)
{
    Utf32Block block;
    for (int i = 0; i < 4; ++i)
        block.units[i] = _mm512_loadu_si512(source + 64 * i);
    block.highest = _mm512_max_epu32(_mm512_max_epu32(block.units[0], block.units[1]),
                                     _mm512_max_epu32(block.units[2], block.units[3]));
    return block;
}

// Whether every unit of the block is below limit.
VESKUTIL_KERNEL bool utf32BlockBelow(const Utf32Block& block, int limit)
{
    return _mm512_cmpge_epu32_mask(block.highest, _mm512_set1_epi32(limit)) == 0;
}

// No zero, no surrogate, nothing beyond U+10FFFF; a block below the surrogates needs only
// the first.  (unit ^ D800) & FFFFF800 is zero for surrogates alone, so the lowest of those
// across the block shows whether there is one.
VESKUTIL_KERNEL bool utf32BlockPlain(const Utf32Block& block)
{
    const __m512i lowest = _mm512_min_epu32(_mm512_min_epu32(block.units[0], block.units[1]),
                                            _mm512_min_epu32(block.units[2], block.units[3]));
    const Mask16 zeros = _mm512_testn_epi32_mask(lowest, lowest);
    if (utf32BlockBelow(block, 0xD800))
        return zeros == 0;
    const __m512i tag = _mm512_set1_epi32(0xD800), upper = _mm512_set1_epi32(int(0xFFFFF800u));
    const auto off_surrogate = [&](int i) { return _mm512_ternarylogic_epi32(block.units[i], tag, upper, 0x28); };
    const __m512i surrogates = _mm512_min_epu32(_mm512_min_epu32(off_surrogate(0), off_surrogate(1)),
                                                _mm512_min_epu32(off_surrogate(2), off_surrogate(3)));
    const Mask16 faults = Mask16(zeros | _mm512_testn_epi32_mask(surrogates, surrogates) |
                                 _mm512_cmpgt_epu32_mask(block.highest, _mm512_set1_epi32(0x10FFFF)));
    return faults == 0;
}

// The units of the target a block's code points take beyond one each, lane by lane,
// summed into 64-bit lanes (at most 12 a 32-bit lane, so that its bytes add up).  UTF-8
// looks them up by the code points' forms; UTF-16 counts the code points beyond U+FFFF.
struct Utf8Growth {
    static __m512i ofBlock(const Utf32Block& block)
    {
        if (utf32BlockBelow(block, 0x80))
            return _mm512_setzero_si512();
        const auto beyond = [&block](int i) { return utf8BytesBeyondFirst(block.units[i]); };
        const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(beyond(0), beyond(1)), _mm512_add_epi32(beyond(2), beyond(3)));
        return _mm512_sad_epu8(sum, _mm512_setzero_si512());
    }
};

struct Utf16Growth {
    static __m512i ofBlock(const Utf32Block& block)
    {
        if (utf32BlockBelow(block, 0x10000))
            return _mm512_setzero_si512();
        const __m512i one = _mm512_set1_epi32(1), beyond_bmp = _mm512_set1_epi32(0x10000);
        __m512i sum = _mm512_setzero_si512();
        for (int i = 0; i < 4; ++i)
            sum = _mm512_mask_add_epi32(sum, _mm512_cmpge_epu32_mask(block.units[i], beyond_bmp), sum, one);
        return _mm512_sad_epu8(sum, _mm512_setzero_si512());
    }
};

// Returns the bytes of the blocks taken in the target of unit_size bytes; *run is left behind them.
template <class Growth>
VESKUTIL_KERNEL long measureUtf32Blocks(str_conversion* run, long unit_size)
{
    long pos = 0;
    __m512i growth = _mm512_setzero_si512();
    while (run->count - pos >= kUtf32BlockBytes) {
        const Utf32Block block = loadUtf32Block(run->source + pos);
        if (!utf32BlockPlain(block))
            break;
        growth = _mm512_add_epi64(growth, Growth::ofBlock(block));
        pos += kUtf32BlockBytes;
    }
    advanceRun(run, pos, 0);
    alignas(64) long long lanes[8];
    _mm512_store_si512(lanes, growth);
    long units = pos / 4;
    for (long long lane : lanes)
        units += long(lane);
    return unit_size * units;
}

template <>
long measureBy<Utf32ToUtf8>(str_conversion* run)
{
    const long blocks = measureUtf32Blocks<Utf8Growth>(run, 1);
    return blocks + measureWindows<Utf32ToUtf8>(run);
}

template <>
long measureBy<Utf32ToUtf16<false>>(str_conversion* run)
{
    const long blocks = measureUtf32Blocks<Utf16Growth>(run, 2);
    return blocks + measureWindows<Utf32ToUtf16<false>>(run);
}

// The four windows of a block below U+0080 as 64 bytes, and a block below U+10000 as two
// vectors of 32 units of 16 bits (no surrogates among them): the packs work within 128-bit
// lanes, the permutes put the groups of four back in order.
VESKUTIL_KERNEL __m512i utf32BlockAsBytes(const Utf32Block& block)
{
    const __m512i packed = _mm512_packus_epi16(_mm512_packus_epi32(block.units[0], block.units[1]),
                                               _mm512_packus_epi32(block.units[2], block.units[3]));
    return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), packed);
}

struct Utf32BlockUnits {
    __m512i halves[2];
};

VESKUTIL_KERNEL Utf32BlockUnits utf32BlockAsUnits(const Utf32Block& block)
{
    const auto half = [&block](int h) {
        return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                        _mm512_packus_epi32(block.units[2 * h], block.units[2 * h + 1]));
    };
    return {{half(0), half(1)}};
}

VESKUTIL_KERNEL long utf8SizeOfWindow(__m512i v)
{
    const auto from = [v](int value) { return bitCount(Mask16(_mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(value)))); };
    return 16 + from(0x80) + from(0x800) + from(0x10000);
}

// The writers of a plain block as UTF-8, by its highest code point: each writes the block
// where its size fits room and returns the bytes written, or -1 (nothing written) where
// they do not fit.

VESKUTIL_KERNEL long writeUtf8OfAsciiBlock(const Utf32Block& block, unsigned char* out, long room)
{
    if (room < 64)
        return -1;
    _mm512_storeu_si512(out, utf32BlockAsBytes(block));
    return 64;
}

// Below U+0800: one or two bytes a code point, from 16-bit lanes.
VESKUTIL_KERNEL long writeUtf8OfBlockBelow800(const Utf32Block& block, unsigned char* out, long room)
{
    const Utf32BlockUnits units = utf32BlockAsUnits(block);
    Mask32 from_80[2];
    for (int h = 0; h < 2; ++h)
        from_80[h] = _mm512_cmpge_epu16_mask(units.halves[h], set16(0x80));
    const long size = 64 + bitCount(from_80[0]) + bitCount(from_80[1]);
    if (size > room)
        return -1;
    for (int h = 0; h < 2; ++h) {
        const long n = 32 + bitCount(from_80[h]);
        storeNonZeroBytes(utf8OfUnitsBelow800(units.halves[h], from_80[h]), n, out);
        out += n;
    }
    return size;
}

// Below U+10000: one to three bytes a code point, by the writer of UTF-16 units.
VESKUTIL_KERNEL long writeUtf8OfBlockBelow10000(const Utf32Block& block, unsigned char* out, long room)
{
    const Utf32BlockUnits units = utf32BlockAsUnits(block);
    long sizes[2], size = 0;
    for (int h = 0; h < 2; ++h) {
        const auto from = [&units, h](int value) { return _mm512_cmpge_epu16_mask(units.halves[h], set16(value)); };
        sizes[h] = utf8SizeOfUnits(~Mask32(0), from(0x80), from(0x800), 0);
        size += sizes[h];
    }
    if (size > room)
        return -1;
    for (int h = 0; h < 2; ++h) {
        writeUtf8OfUnits(units.halves[h], units.halves[h], ~Mask32(0), sizes[h], out);
        out += sizes[h];
    }
    return size;
}

// Any code points, window by window from 32-bit lanes.  A block takes at most four bytes a
// code point: only a room shorter than that is measured against the block first, and
// otherwise a window's extent is that of the bytes it keeps (every byte of UTF-8 is
// non-zero).
VESKUTIL_KERNEL long writeUtf8OfAnyBlock(const Utf32Block& block, unsigned char* out, long room)
{
    if (room < 4 * 64) {
        long size = 0;
        for (int i = 0; i < 4; ++i)
            size += utf8SizeOfWindow(block.units[i]);
        if (size > room)
            return -1;
    }
    unsigned char* const start = out;
    for (int i = 0; i < 4; ++i) {
        const __m512i lanes = utf8OfCodePoints(block.units[i], Mask16(~0u));
        const long bytes = bitCount(Mask64(_mm512_test_epi8_mask(lanes, lanes)));
        storeNonZeroBytes(lanes, bytes, out);
        out += bytes;
    }
    return out - start;
}

VESKUTIL_KERNEL long writeUtf8OfUtf32Block(const Utf32Block& block, unsigned char* out, long room)
{
    if (utf32BlockBelow(block, 0x80))
        return writeUtf8OfAsciiBlock(block, out, room);
    if (utf32BlockBelow(block, 0x800))
        return writeUtf8OfBlockBelow800(block, out, room);
    if (utf32BlockBelow(block, 0x10000))
        return writeUtf8OfBlockBelow10000(block, out, room);
    return writeUtf8OfAnyBlock(block, out, room);
}

// UTF-16 of a plain block, in the byte order of kBig, written as the writers of UTF-8
// above: a block below U+10000 as its two vectors of units, others window by window with
// their surrogate pairs.
template <bool kBig>
VESKUTIL_KERNEL long writeUtf16OfUtf32Block(const Utf32Block& block, unsigned char* out, long room)
{
    if (utf32BlockBelow(block, 0x10000)) {
        if (room < 128)
            return -1;
        const Utf32BlockUnits units = utf32BlockAsUnits(block);
        for (int h = 0; h < 2; ++h)
            _mm512_storeu_si512(out + 64 * h, inUnitOrder<kBig>(units.halves[h]));
        return 128;
    }
    long pairs[4], size = 0;
    for (int i = 0; i < 4; ++i) {
        pairs[i] = bitCount(Mask16(_mm512_cmpge_epu32_mask(block.units[i], _mm512_set1_epi32(0x10000))));
        size += 2 * (16 + pairs[i]);
    }
    if (size > room)
        return -1;
    for (int i = 0; i < 4; ++i)
        out = writeUtf16<kBig>(block.units[i], 16, pairs[i], out);
    return size;
}

// Converting UTF-32 goes first through its whole blocks: those inside the prefix measuring
// proved plain unchecked, the others once they are proven plain; the checked windows go on
// at the first block that is not plain or does not fit the room.  The run is kept in a
// local copy, which the stores of bytes do not make the loop reload.
template <class Write>
VESKUTIL_KERNEL void convertUtf32Blocks(str_conversion* run, long proven, Write write)
{
    str_conversion local = *run;
    long pos = 0;
    while (local.count - pos >= kUtf32BlockBytes) {
        const Utf32Block block = loadUtf32Block(local.source + pos);
        if (pos + kUtf32BlockBytes > proven && !utf32BlockPlain(block))
            break;
        const long written = write(block, local.destination, local.room);
        if (written < 0)
            break;
        local.destination += written;
        local.room -= written;
        pos += kUtf32BlockBytes;
    }
    advanceRun(&local, pos, 0);
    *run = local;
}

template <>
void convertBy<Utf32ToUtf8>(str_conversion* run, long proven)
{
    convertUtf32Blocks(run, proven, writeUtf8OfUtf32Block);
    convertWindows<Utf32ToUtf8>(run);
}

template <>
void convertBy<Utf32ToUtf16<false>>(str_conversion* run, long proven)
{
    convertUtf32Blocks(run, proven, writeUtf16OfUtf32Block<false>);
    convertWindows<Utf32ToUtf16<false>>(run);
}

template <>
void convertBy<Utf32ToUtf16<true>>(str_conversion* run, long proven)
{
    convertUtf32Blocks(run, proven, writeUtf16OfUtf32Block<true>);
    convertWindows<Utf32ToUtf16<true>>(run);
}

typedef KernelTable<Utf8ToUtf16, Utf8ToUtf32, Utf16ToUtf8, Utf16ToUtf32, Utf32ToUtf8, Utf32ToUtf16> Kernels;

}  // namespace

extern "C" {

long private_str_measure_avx512(str_conversion* run)
{
    return Kernels::measure(run);
}

void private_str_encode_avx512(str_conversion* run, long proven)
{
    Kernels::convert(run, proven);
}

// Whole blocks of 64 bytes up to the first that holds a zero unit, which is left to the
// scalar search.
long private_str_nonzero_units_avx512(const unsigned char* text, long limit, long unit_size)
{
    long pos = 0;
    while (limit - pos >= 64) {
        const __m512i v = _mm512_loadu_si512(text + pos);
        const bool zero = unit_size == 1   ? _mm512_testn_epi8_mask(v, v) != 0
                          : unit_size == 2 ? _mm512_testn_epi16_mask(v, v) != 0
                                           : _mm512_testn_epi32_mask(v, v) != 0;
        if (zero)
            break;
        pos += 64;
    }
    return pos;
}

}  // extern "C"

#pragma GCC pop_options
