// c_str_vector_avx2.cpp - the AVX2 kernels: windows of 32 bytes of UTF-8, of 16 UTF-16
// units, or of 16 UTF-32 units (two registers).
//
// Measuring is all vector; it goes through whole windows at fixed steps first, so that one
// window's load does not wait for the checks of the one before.  Converting is vector for
// characters up to U+FFFF (up to three bytes in UTF-8); at the first window that holds one
// beyond (four bytes in UTF-8, a surrogate pair in UTF-16) the scalar fast path takes over,
// at the pace of its own runs.  The records' conversions take the prefix their measuring
// proved plain at fixed steps, unchecked; UTF-8 elsewhere goes at fixed steps too, each
// block checked one step ahead of its write.  AVX2 has no compress instruction and no
// byte-masked stores: the characters of a window are packed by byte shuffles from tables
// indexed by the masks of 8 (or 4) units, and stored in whole registers, each store
// covering the excess of the one before; what covers or restores the excess of a window's
// last store is told at convertSpilling.  The last window, shorter than a whole one, is
// copied into a local block first.
#include "c_str_vector_private.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt,lzcnt")

#include "c_str_vector_windows.h"

namespace {

typedef std::uint32_t Mask32;
typedef std::uint16_t Mask16;
typedef std::uint8_t Mask8;

// ---- lanes --------------------------------------------------------------------------------

VESKUTIL_KERNEL __m256i load(const unsigned char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

VESKUTIL_KERNEL void store(unsigned char* out, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

VESKUTIL_KERNEL void store(unsigned char* out, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// The kRegisters registers of the window at source: whole when 32 * kRegisters bytes are
// left, else the bytes of the whole units left followed by zeros.
template <int kRegisters>
struct Registers {
    __m256i v[kRegisters];
};

template <int kRegisters>
VESKUTIL_KERNEL Registers<kRegisters> loadWindow(const unsigned char* source, long count, long unit_size)
{
    Registers<kRegisters> r;
    if (count >= 32 * kRegisters) {
        for (int i = 0; i < kRegisters; ++i)
            r.v[i] = load(source + 32 * i);
        return r;
    }
    alignas(32) unsigned char rest[32 * kRegisters] = {};
    std::memcpy(rest, source, size_t(count - count % unit_size));
    for (int i = 0; i < kRegisters; ++i)
        r.v[i] = load(rest + 32 * i);
    return r;
}

VESKUTIL_KERNEL Mask32 byteMask(__m256i is)
{
    return Mask32(_mm256_movemask_epi8(is));
}

// One bit per 16-bit lane of a comparison's result.
VESKUTIL_KERNEL Mask16 unitMask(__m256i is)
{
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(is, is), 0xD8);
    return Mask16(_mm256_movemask_epi8(bytes));
}

// One bit per 32-bit lane of a comparison's result.
VESKUTIL_KERNEL Mask8 codePointMask(__m256i is)
{
    return Mask8(_mm256_movemask_ps(_mm256_castsi256_ps(is)));
}

template <bool kBig>
VESKUTIL_KERNEL __m256i inUnitOrder(__m256i units)
{
    return kBig ? _mm256_or_si256(_mm256_slli_epi16(units, 8), _mm256_srli_epi16(units, 8)) : units;
}

template <bool kBig>
VESKUTIL_KERNEL __m128i inUnitOrder(__m128i units)
{
    return kBig ? _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8)) : units;
}

// Byte shuffles of one 128-bit lane, built at compile time and indexed by a mask of its
// units (bit i for unit i); the bytes after what they gather are zeros.
struct Shuffles {
    // The 16-bit units whose bit is set, packed to the front.
    alignas(16) unsigned char pack_units[256][16];
    // 16-bit lanes holding the UTF-8 of units below U+0800, lead byte lowest: one byte of
    // each, two of those whose bit is set.
    alignas(16) unsigned char utf8_of_units[256][16];
    // 32-bit lanes holding the UTF-8 of code points below U+10000, lead byte lowest: one
    // byte of lane i, two where bit i is set, three where bit 4 + i is set too.
    alignas(16) unsigned char utf8_of_code_points[256][16];
    constexpr Shuffles() : pack_units(), utf8_of_units(), utf8_of_code_points()
    {
        for (int m = 0; m < 256; ++m) {
            for (int i = 0; i < 16; ++i)
                pack_units[m][i] = utf8_of_units[m][i] = utf8_of_code_points[m][i] = 0x80;
            int packed = 0, of_units = 0, of_code_points = 0;
            for (int i = 0; i < 8; ++i) {
                const bool set = (m >> i & 1) != 0;
                if (set) {
                    pack_units[m][packed++] = static_cast<unsigned char>(2 * i);
                    pack_units[m][packed++] = static_cast<unsigned char>(2 * i + 1);
                }
                utf8_of_units[m][of_units++] = static_cast<unsigned char>(2 * i);
                if (set)
                    utf8_of_units[m][of_units++] = static_cast<unsigned char>(2 * i + 1);
            }
            for (int i = 0; i < 4; ++i) {
                const int length = 1 + (m >> i & 1) + (m >> (4 + i) & 1);
                for (int j = 0; j < length; ++j)
                    utf8_of_code_points[m][of_code_points++] = static_cast<unsigned char>(4 * i + j);
            }
        }
    }
};
constexpr Shuffles kShuffles;

VESKUTIL_KERNEL __m128i shuffled(__m128i v, const unsigned char (&table)[256][16], unsigned index)
{
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(table[index])));
}

// ---- writers ------------------------------------------------------------------------------
// Each writes the bytes of what it is given from out on and returns the end of them; its
// stores go on past that end by up to 16 bytes of garbage, 32 for UTF-32 (the kernels'
// kSpill; see convertSpilling).

// 8 code points up to U+FFFF (no surrogates) in 32-bit lanes as UTF-8: those of taken (the
// lowest lanes), of which from_80 and from_800 are the ones from U+0080 and U+0800 on.
VESKUTIL_KERNEL unsigned char* writeUtf8OfCodePoints(__m256i code_points, Mask8 taken, Mask8 from_80,
                                                     Mask8 from_800, unsigned char* out)
{
    const __m256i low6 = _mm256_set1_epi32(0x3F);
    const __m256i c0 = _mm256_and_si256(code_points, low6);
    const __m256i c6 = _mm256_and_si256(_mm256_srli_epi32(code_points, 6), low6);
    const __m256i of_two = _mm256_or_si256(
        _mm256_set1_epi32(0x80C0), _mm256_or_si256(_mm256_srli_epi32(code_points, 6), _mm256_slli_epi32(c0, 8)));
    const __m256i of_three = _mm256_or_si256(
        _mm256_set1_epi32(0x8080E0),
        _mm256_or_si256(_mm256_srli_epi32(code_points, 12),
                        _mm256_or_si256(_mm256_slli_epi32(c6, 8), _mm256_slli_epi32(c0, 16))));
    const auto from = [&code_points](int value) {
        return _mm256_cmpgt_epi32(code_points, _mm256_set1_epi32(value - 1));
    };
    __m256i lanes = _mm256_blendv_epi8(code_points, of_two, from(0x80));
    lanes = _mm256_blendv_epi8(lanes, of_three, from(0x800));
    const __m128i halves[2] = {_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)};
    for (int h = 0; h < 2; ++h) {
        const unsigned four = 0xFu << (4 * h);
        const unsigned index = (from_80 & four) >> (4 * h) | (from_800 & four) << 4 >> (4 * h);
        const long n = bitCount(Mask8(taken & four));
        if (n == 0)
            break;
        store(out, shuffled(halves[h], kShuffles.utf8_of_code_points, index));
        out += n + bitCount(Mask8(from_80 & taken & four)) + bitCount(Mask8(from_800 & taken & four));
    }
    return out;
}

// 16 units below U+0800 as UTF-8: those of taken (the lowest lanes), of which from_80 are
// the ones from U+0080 on.
VESKUTIL_KERNEL unsigned char* writeUtf8OfUnits(__m256i units, Mask16 taken, Mask16 from_80, unsigned char* out)
{
    const __m256i of_two = _mm256_or_si256(
        _mm256_set1_epi16(short(0x80C0)),
        _mm256_or_si256(_mm256_srli_epi16(units, 6),
                        _mm256_slli_epi16(_mm256_and_si256(units, _mm256_set1_epi16(0x3F)), 8)));
    const __m256i lanes = _mm256_blendv_epi8(units, of_two, _mm256_cmpgt_epi16(units, _mm256_set1_epi16(0x7F)));
    const __m128i halves[2] = {_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)};
    for (int h = 0; h < 2; ++h) {
        const Mask8 taken_here = Mask8(taken >> (8 * h)), from_80_here = Mask8(from_80 >> (8 * h));
        const long n = bitCount(taken_here);
        if (n == 0)
            break;
        store(out, shuffled(halves[h], kShuffles.utf8_of_units, from_80_here));
        out += n + bitCount(Mask8(from_80_here & taken_here));
    }
    return out;
}

// The targets of UTF-8: units() writes 8 packed units (n of them taken) in 16-bit lanes, in
// the order of the target, as UTF-16 or widened to UTF-32; ascii() writes 32 ASCII
// characters exactly.
template <bool kBig>
struct Utf16Out {
    static const bool kBigEndian = kBig;
    static const long kUnitSize = 2;
    static const long kSpill = 16;
    static unsigned char* units(__m128i units, long n, unsigned char* out)
    {
        store(out, units);
        return out + 2 * n;
    }
    static void ascii(__m256i bytes, unsigned char* out)
    {
        store(out, inUnitOrder<kBig>(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes))));
        store(out + 32, inUnitOrder<kBig>(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1))));
    }
};

struct Utf32Out {
    static const bool kBigEndian = false;
    static const long kUnitSize = 4;
    static const long kSpill = 32;
    static unsigned char* units(__m128i units, long n, unsigned char* out)
    {
        store(out, _mm256_cvtepu16_epi32(units));
        return out + 4 * n;
    }
    static void ascii(__m256i bytes, unsigned char* out)
    {
        const __m128i halves[2] = {_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)};
        for (const __m128i& half : halves) {
            store(out, _mm256_cvtepu8_epi32(half));
            store(out + 32, _mm256_cvtepu8_epi32(_mm_srli_si128(half, 8)));
            out += 64;
        }
    }
};

// Measuring goes first through whole windows at fixed steps, while Kernel::plainSize(window
// at source) finds them plain in the common way and gives the bytes they need (-1 otherwise),
// which keeps one window's load from waiting for the checks of the one before; the windows
// go on from the first that is not.
template <class Kernel>
long measurePlainWindows(str_conversion* run)
{
    long pos = 0, total = 0;
    while (run->count - pos >= Kernel::kWindowBytes) {
        const long size = Kernel::plainSize(run->source + pos);
        if (size < 0)
            break;
        total += size;
        pos += Kernel::kWindowBytes;
    }
    advanceRun(run, pos, 0);
    return total + measureWindows<Kernel>(run);
}

// ---- UTF-8 source -------------------------------------------------------------------------

struct Utf8Look {
    __m256i bytes;
    Utf8Window<Mask32> window;
};

// Whether every unit of kUnitSize bytes of the registers is an ASCII character (1 to 0x7F):
// a unit outside, or a zero one (which taking one away makes all ones), has a bit above 0x7F.
template <long kUnitSize>
VESKUTIL_KERNEL __m256i lessOne(__m256i v)
{
    return kUnitSize == 1   ? _mm256_sub_epi8(v, _mm256_set1_epi8(1))
           : kUnitSize == 2 ? _mm256_sub_epi16(v, _mm256_set1_epi16(1))
                            : _mm256_sub_epi32(v, _mm256_set1_epi32(1));
}

template <long kUnitSize, int kRegisters>
VESKUTIL_KERNEL bool isAscii(const Registers<kRegisters>& r)
{
    const __m256i above = kUnitSize == 1   ? _mm256_set1_epi8(char(0x80))
                          : kUnitSize == 2 ? _mm256_set1_epi16(short(0xFF80))
                                           : _mm256_set1_epi32(int(0xFFFFFF80u));
    __m256i outside = _mm256_setzero_si256();
    for (int i = 0; i < kRegisters; ++i)
        outside = _mm256_or_si256(outside, _mm256_or_si256(r.v[i], lessOne<kUnitSize>(r.v[i])));
    return _mm256_testz_si256(outside, above) != 0;
}

// The classes of the bytes of a block of UTF-8; faults are the bytes wrong wherever they
// are (zero, C0, C1, F5 to FF).
struct Utf8Classes {
    Mask32 cont, from_c2, from_e0, from_f0, faults;
};

// Unsigned order is the signed order of the bytes with their top bit flipped.
VESKUTIL_KERNEL Mask32 bytesBelow(__m256i flipped, int value)
{
    return byteMask(_mm256_cmpgt_epi8(_mm256_set1_epi8(char(value ^ 0x80)), flipped));
}

VESKUTIL_KERNEL Mask32 bytesAre(__m256i b, int value)
{
    return byteMask(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(char(value))));
}

VESKUTIL_KERNEL Utf8Classes utf8Classes(__m256i b)
{
    const __m256i flipped = _mm256_xor_si256(b, _mm256_set1_epi8(char(0x80)));
    const auto from = [&flipped](int value) { return Mask32(~bytesBelow(flipped, value)); };
    const Mask32 from_c0 = from(0xC0), from_c2 = from(0xC2);
    return {Mask32(from(0x80) & ~from_c0), from_c2, from(0xE0), from(0xF0),
            Mask32(bytesAre(b, 0) | from(0xF5) | (from_c0 & ~from_c2))};
}

// The leads whose second byte has a narrower range: E0 (overlong), ED (surrogates), F0
// (overlong) and F4 (beyond U+10FFFF).
struct Utf8RangeLeads {
    Mask32 e0, ed, f0, f4;
};

// Whether a block holds any of them: text of most scripts holds none, and its blocks need
// no masks of them.
VESKUTIL_KERNEL bool hasRangeLeads(__m256i b)
{
    const auto is = [&b](int value) { return _mm256_cmpeq_epi8(b, _mm256_set1_epi8(char(value))); };
    const __m256i any = _mm256_or_si256(_mm256_or_si256(is(0xE0), is(0xED)), _mm256_or_si256(is(0xF0), is(0xF4)));
    return !_mm256_testz_si256(any, any);
}

VESKUTIL_KERNEL Utf8RangeLeads utf8RangeLeads(__m256i b)
{
    return {bytesAre(b, 0xE0), bytesAre(b, 0xED), bytesAre(b, 0xF0), bytesAre(b, 0xF4)};
}

// The second bytes out of range for the leads before them (after: the masks of those leads
// moved on by one byte).
VESKUTIL_KERNEL Mask32 secondBytesOutOfRange(__m256i b, const Utf8RangeLeads& after)
{
    const __m256i flipped = _mm256_xor_si256(b, _mm256_set1_epi8(char(0x80)));
    const Mask32 below_a0 = bytesBelow(flipped, 0xA0), below_90 = bytesBelow(flipped, 0x90);
    return (after.e0 & below_a0) | (after.ed & ~below_a0) | (after.f0 & below_90) | (after.f4 & ~below_90);
}

// Looking at a window of ASCII characters, the common case, takes only that test.
VESKUTIL_KERNEL Utf8Look lookUtf8(const unsigned char* source, long count)
{
    const Registers<1> r = loadWindow<1>(source, count, 1);
    const __m256i b = r.v[0];
    if (isAscii<1>(r))
        return {b, {~Mask32(0), 0, 0, 0, 32, true, true}};
    const Utf8Classes c = utf8Classes(b);
    // Bytes past the count are zeros, which are faults.
    Mask32 faults = c.faults;
    if (c.from_e0 != 0 && hasRangeLeads(b)) {
        const Utf8RangeLeads leads = utf8RangeLeads(b);
        faults |= secondBytesOutOfRange(b, {leads.e0 << 1, leads.ed << 1, leads.f0 << 1, leads.f4 << 1});
    }
    return {b, utf8Window<Mask32>(c.cont, c.from_c2, c.from_e0, c.from_f0, faults)};
}

// A window of 32 ASCII characters, written without shuffles.
VESKUTIL_KERNEL bool isAsciiWindow(const Utf8Window<Mask32>& w)
{
    return w.used == 32 && w.leads == ~Mask32(0) && (w.two | w.three | w.four) == 0;
}

// The lanes of bytes from value on (unsigned), all ones.
VESKUTIL_KERNEL __m256i bytesFrom(__m256i b, int value)
{
    return _mm256_cmpeq_epi8(_mm256_max_epu8(b, _mm256_set1_epi8(char(value))), b);
}

// The unit of a character of up to three bytes leading at each position of a window, its
// low and its high byte apart (positions of other bytes hold garbage).  The shifts are of
// 16-bit lanes, masked to the bits that stay within their byte.
struct Utf8Units {
    __m256i low, high;
};

VESKUTIL_KERNEL __m256i bits(__m256i v, int mask)
{
    return _mm256_and_si256(v, _mm256_set1_epi8(char(mask)));
}

// c1 and c2: the bytes one and two positions on.
VESKUTIL_KERNEL Utf8Units utf8UnitsAt(__m256i b, __m256i c1, __m256i c2)
{
    const __m256i two = bytesFrom(b, 0xC0), three = bytesFrom(b, 0xE0);
    const __m256i low_of_two = _mm256_or_si256(bits(_mm256_slli_epi16(b, 6), 0xC0), bits(c1, 0x3F));
    const __m256i low_of_three = _mm256_or_si256(bits(_mm256_slli_epi16(c1, 6), 0xC0), bits(c2, 0x3F));
    const __m256i high_of_two = bits(_mm256_srli_epi16(b, 2), 0x07);
    const __m256i high_of_three = _mm256_or_si256(bits(_mm256_slli_epi16(b, 4), 0xF0), bits(_mm256_srli_epi16(c1, 2), 0x0F));
    return {_mm256_blendv_epi8(_mm256_blendv_epi8(b, low_of_two, two), low_of_three, three),
            _mm256_blendv_epi8(_mm256_and_si256(two, high_of_two), high_of_three, three)};
}

// Writes the characters of up to three bytes that lead in a block of UTF-8 through Out: the
// units of each 8 positions, packed by the mask of the leads among them.
template <class Out>
VESKUTIL_KERNEL unsigned char* writeOfUtf8(const Utf8Units& u, Mask32 leads, unsigned char* out)
{
    const __m256i first = Out::kBigEndian ? _mm256_unpacklo_epi8(u.high, u.low) : _mm256_unpacklo_epi8(u.low, u.high);
    const __m256i second = Out::kBigEndian ? _mm256_unpackhi_epi8(u.high, u.low) : _mm256_unpackhi_epi8(u.low, u.high);
    // In the order of the positions: 0-7, 8-15, 16-23, 24-31.
    const __m128i groups[4] = {_mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                               _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(second, 1)};
    for (int g = 0; g < 4; ++g) {
        const unsigned here = leads >> (8 * g) & 0xFF;
        out = Out::units(shuffled(groups[g], kShuffles.pack_units, here), bitCount(Mask8(here)), out);
    }
    return out;
}

// The characters a window takes; the bytes of the last ones past the window are zeros.
template <class Out>
VESKUTIL_KERNEL void writeOfUtf8Window(const Utf8Look& look, unsigned char* out)
{
    const __m256i b = look.bytes;
    if (isAsciiWindow(look.window)) {
        Out::ascii(b, out);
        return;
    }
    const __m256i upper = _mm256_permute2x128_si256(b, b, 0x81);  // the high half, then zeros
    writeOfUtf8<Out>(utf8UnitsAt(b, _mm256_alignr_epi8(upper, b, 1), _mm256_alignr_epi8(upper, b, 2)),
                     look.window.leads, out);
}

// The characters that lead in the 32 bytes at p, whose bytes (two after the block included)
// are readable.
template <class Out>
VESKUTIL_KERNEL void writeUtf8Block(const unsigned char* p, Mask32 leads, unsigned char* out)
{
    const __m256i b = load(p);
    if (leads == ~Mask32(0) && byteMask(b) == 0)
        Out::ascii(b, out);
    else
        writeOfUtf8<Out>(utf8UnitsAt(b, load(p + 1), load(p + 2)), leads, out);
}

struct Utf8Kernel {
    static const long kWindowBytes = 32;
    typedef Utf8Look Window;
    static Window look(const unsigned char* source, long count) { return lookUtf8(source, count); }
    static long used(const Window& w) { return w.window.used; }
    static bool more(const Window& w) { return w.window.more; }
    static bool whole(const Window& w) { return w.window.whole; }
};

template <bool kBig>
struct Utf8ToUtf16 : Utf8Kernel {
    static const long kSpill = Utf16Out<kBig>::kSpill;
    static long size(const Window& w) { return utf16SizeOf(w.window); }
    static bool writable(const Window& w) { return w.window.four == 0; }
    static bool exact(const Window& w) { return isAsciiWindow(w.window); }
    static void write(const Window& w, unsigned char* out) { writeOfUtf8Window<Utf16Out<kBig>>(w, out); }
};

struct Utf8ToUtf32 : Utf8Kernel {
    static const long kSpill = Utf32Out::kSpill;
    static long size(const Window& w) { return 4 * bitCount(w.window.leads); }
    static bool writable(const Window& w) { return w.window.four == 0; }
    static bool exact(const Window& w) { return isAsciiWindow(w.window); }
    static void write(const Window& w, unsigned char* out) { writeOfUtf8Window<Utf32Out>(w, out); }
};

// Measuring UTF-8 for UTF-16 goes first through whole blocks of 32 bytes at fixed steps,
// which keeps one block's load from waiting for the checks of the block before it.  A
// character whose lead is near a block's end is proven with the block after it, through the
// bytes its lead claims there and the range of its second byte (both carried over).  At the
// first block that is not plain all through, a character still waiting for its proof is
// given back, and the windows go on from its lead.
template <>
long measureBy<Utf8ToUtf16<false>>(str_conversion* run)
{
    const unsigned char* const source = run->source;
    long pos = 0, total = 0;
    Mask32 carried_claims = 0;        // bits 0-2: the bytes claimed by leads of the block before
    Utf8RangeLeads carried_leads = {};  // bit 0: a lead E0, ED, F0 or F4 ended the block before
    long waiting_lead = 0, waiting_size = 0;  // the character whose proof is carried
    while (run->count - pos >= 32) {
        const Registers<1> r = {{load(source + pos)}};
        if (carried_claims == 0 && isAscii<1>(r)) {
            total += 64;
            carried_leads = {};
            pos += 32;
            continue;
        }
        const __m256i b = r.v[0];
        const Utf8Classes c = utf8Classes(b);
        const Mask32 claims = c.from_c2 << 1 | c.from_e0 << 2 | c.from_f0 << 3 | carried_claims;
        Mask32 wrong = (c.cont ^ claims) | c.faults;
        Utf8RangeLeads leads = {};
        const bool carried_range = (carried_leads.e0 | carried_leads.ed | carried_leads.f0 | carried_leads.f4) != 0;
        if ((c.from_e0 != 0 && hasRangeLeads(b)) || carried_range) {
            leads = utf8RangeLeads(b);
            wrong |= secondBytesOutOfRange(b, {leads.e0 << 1 | carried_leads.e0, leads.ed << 1 | carried_leads.ed,
                                               leads.f0 << 1 | carried_leads.f0, leads.f4 << 1 | carried_leads.f4});
        }
        if (wrong != 0)
            break;
        total += 2 * (bitCount(Mask32(~c.cont)) + bitCount(c.from_f0));
        carried_claims = c.from_c2 >> 31 | c.from_e0 >> 30 | c.from_f0 >> 29;
        carried_leads = {leads.e0 >> 31, leads.ed >> 31, leads.f0 >> 31, leads.f4 >> 31};
        if (carried_claims != 0) {
            const long last = lastSet(Mask32(~c.cont));
            waiting_lead = pos + last;
            waiting_size = (c.from_f0 >> last & 1) != 0 ? 4 : 2;
        }
        pos += 32;
    }
    if (carried_claims != 0) {
        pos = waiting_lead;
        total -= waiting_size;
    }
    advanceRun(run, pos, 0);
    return total + measureWindows<Utf8ToUtf16<false>>(run);
}

// Converting UTF-8 that measuring proved plain goes first through whole blocks of 32 bytes
// at fixed steps, unchecked: each writes the characters that lead in it, reading the bytes of
// its last one from the block after it, up to the first block with a character of four bytes.
// A block's last store may go on Out::kSpill bytes past its output: a block is taken only
// with 4 * kSpill bytes of the proven prefix behind it and the room kSpill + 4 bytes longer
// than its output, so that what follows (plain characters of at most four bytes, each
// written while it fits) covers them.  Continuation bytes at a block's start belong to the
// block before; the checked windows go on at the first lead behind the last block.
template <class Out>
void convertProvenUtf8(str_conversion* run, long proven)
{
    const unsigned char* const source = run->source;
    long pos = 0;
    while (pos + 32 + 4 * Out::kSpill <= proven) {
        const unsigned char* const p = source + pos;
        const __m256i b = load(p);
        const Mask32 cont = byteMask(_mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), b));  // 80 to BF, as signed
        const Mask32 leads = ~cont;
        const long size = Out::kUnitSize * bitCount(leads);
        if (bytesBelow(_mm256_xor_si256(b, _mm256_set1_epi8(char(0x80))), 0xF0) != ~Mask32(0) ||
            run->room - size < Out::kSpill + 4)
            break;
        writeUtf8Block<Out>(p, leads, run->destination);
        run->destination += size;
        run->room -= size;
        pos += 32;
    }
    while (pos > 0 && pos < proven && (source[pos] & 0xC0) == 0x80)
        ++pos;
    run->source += pos;
    run->count -= pos;
}

// Text not proven plain goes through whole blocks of 32 bytes at fixed steps too, each block
// checked one step ahead of its write.  A block is plain when it holds characters of up to
// three bytes only, well-formed, the bytes it claims from the block before (carried) being
// continuation bytes; so a block's last characters are proven by the block after it.  A
// block is written once the block after it is plain: the at least ten characters of that one
// cover what the block's last store spills over where the room is kSpill + 4 bytes longer
// than the block's output (plain characters are written, by whichever writer goes on, while
// they fit).
struct Utf8Block {
    Mask32 leads;   // the characters that lead in the block
    Mask32 spills;  // bits 0 and 1: the bytes after the block claimed by its leads
    long plain;     // a whole word, as Utf8Window's flags
};

// The 32 bytes at p and the byte after them are readable; carried: the spills of the block
// before.
VESKUTIL_KERNEL Utf8Block checkUtf8Block(const unsigned char* p, Mask32 carried)
{
    const Registers<1> r = {{load(p)}};
    if (carried == 0 && isAscii<1>(r))
        return {~Mask32(0), 0, true};
    const Utf8Classes c = utf8Classes(r.v[0]);
    Mask32 wrong = (c.cont ^ (c.from_c2 << 1 | c.from_e0 << 2 | carried)) | c.faults | c.from_f0;
    if (c.from_e0 != 0 && hasRangeLeads(r.v[0]))
        wrong |= secondBytesOutOfRange(load(p + 1), utf8RangeLeads(r.v[0]));
    return {Mask32(~c.cont), Mask32(c.from_c2 >> 31 | c.from_e0 >> 30), wrong == 0};
}

template <class Out>
void convertCheckedUtf8(str_conversion* run)
{
    const unsigned char* const source = run->source;
    if (run->count < 32 + 2)
        return;
    long pos = 0, skip = 0;  // skip: the bytes at pos that the block before claimed
    Utf8Block block = checkUtf8Block(source, 0);
    while (block.plain && run->count - pos >= 64 + 2) {
        const Utf8Block next = checkUtf8Block(source + pos + 32, block.spills);
        const long size = Out::kUnitSize * bitCount(block.leads);
        if (!next.plain || run->room - size < Out::kSpill + 4)
            break;
        writeUtf8Block<Out>(source + pos, block.leads, run->destination);
        run->destination += size;
        run->room -= size;
        skip = bitCount(block.spills);
        pos += 32;
        block = next;
    }
    run->source += pos + skip;
    run->count -= pos + skip;
}

// ---- UTF-16 source ------------------------------------------------------------------------

struct Utf16Look {
    __m256i units;  // in host order
    UnitWindow<Mask16> window;
    Mask16 high, low, from_80, from_800;
};

// Unsigned 16-bit order: v >= value exactly when the unsigned maximum of the two is v.
VESKUTIL_KERNEL Mask16 unitsFrom(__m256i v, int value)
{
    return unitMask(_mm256_cmpeq_epi16(_mm256_max_epu16(v, _mm256_set1_epi16(short(value))), v));
}

template <bool kBig>
VESKUTIL_KERNEL Utf16Look lookUtf16(const unsigned char* source, long count)
{
    const Registers<1> r = {{inUnitOrder<kBig>(loadWindow<1>(source, count, 2).v[0])}};
    const __m256i v = r.v[0];
    if (isAscii<2>(r))
        return {v, {0xFFFF, 16, true, true}, 0, 0, 0, 0};
    // A window without zeros and surrogates, the common case, needs no masks of them.
    const __m256i odd = _mm256_or_si256(
        _mm256_cmpeq_epi16(v, _mm256_setzero_si256()),
        _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(short(0xF800))), _mm256_set1_epi16(short(0xD800))));
    if (_mm256_testz_si256(odd, odd))
        return {v, {0xFFFF, 16, true, true}, 0, 0, unitsFrom(v, 0x80), unitsFrom(v, 0x800)};
    const __m256i tag = _mm256_and_si256(v, _mm256_set1_epi16(short(0xFC00)));
    const Mask16 high = unitMask(_mm256_cmpeq_epi16(tag, _mm256_set1_epi16(short(0xD800))));
    const Mask16 low = unitMask(_mm256_cmpeq_epi16(tag, _mm256_set1_epi16(short(0xDC00))));
    // Units past the count are zeros, which end the prefix.
    const Mask16 zero = unitMask(_mm256_cmpeq_epi16(v, _mm256_setzero_si256()));
    return {v, utf16Window<Mask16>(zero, high, low), high, low, unitsFrom(v, 0x80), unitsFrom(v, 0x800)};
}

// The units of taken (the lowest lanes, none a surrogate) as UTF-8, of which from_80 and
// from_800 are those from U+0080 and U+0800 on.
VESKUTIL_KERNEL void writeUtf8OfUtf16(__m256i units, Mask16 taken, Mask16 from_80, Mask16 from_800, unsigned char* out)
{
    if (taken == 0xFFFF && from_80 == 0) {
        store(out, _mm_packus_epi16(_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1)));
        return;
    }
    if ((from_800 & taken) == 0) {
        writeUtf8OfUnits(units, taken, from_80, out);
        return;
    }
    const __m128i halves[2] = {_mm256_castsi256_si128(units), _mm256_extracti128_si256(units, 1)};
    for (int h = 0; h < 2; ++h) {
        const auto of = [h](Mask16 m) { return Mask8(m >> (8 * h)); };
        out = writeUtf8OfCodePoints(_mm256_cvtepu16_epi32(halves[h]), of(taken), of(from_80), of(from_800), out);
    }
}

template <bool kBig>
struct Utf16Kernel {
    static const long kWindowBytes = 32;
    typedef Utf16Look Window;
    static Window look(const unsigned char* source, long count) { return lookUtf16<kBig>(source, count); }
    static long used(const Window& w) { return 2 * w.window.used; }
    static bool more(const Window& w) { return w.window.more; }
    static bool whole(const Window& w) { return w.window.whole; }
};

// The bytes of UTF-8 that a window of 16 UTF-16 units (in host order) needs where it holds
// no zeros and no surrogates (pairs are left to the windows), else -1; the units from U+0080
// and from U+0800 on are counted from the comparisons' byte masks, two bits a unit.
VESKUTIL_KERNEL long utf8SizeOfPlainUnits(__m256i v)
{
    if (isAscii<2>(Registers<1>{{v}}))
        return 16;
    const __m256i odd = _mm256_or_si256(
        _mm256_cmpeq_epi16(v, _mm256_setzero_si256()),
        _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(short(0xF800))), _mm256_set1_epi16(short(0xD800))));
    if (!_mm256_testz_si256(odd, odd))
        return -1;
    const auto bytesFrom = [&v](int value) {
        return bitCount(byteMask(_mm256_cmpeq_epi16(_mm256_max_epu16(v, _mm256_set1_epi16(short(value))), v)));
    };
    return 16 + (bytesFrom(0x80) + bytesFrom(0x800)) / 2;
}

template <bool kBig>
struct Utf16ToUtf8 : Utf16Kernel<kBig> {
    typedef Utf16Look Window;
    static const long kSpill = 16;
    static bool exact(const Window& w) { return w.window.used == 16 && w.from_80 == 0; }
    static long size(const Window& w)
    {
        const Mask16 taken = w.window.taken;
        return w.window.used + bitCount(Mask16(w.from_80 & taken)) +
               bitCount(Mask16(w.from_800 & ~(w.high | w.low) & taken));
    }
    static bool writable(const Window& w) { return ((w.high | w.low) & w.window.taken) == 0; }
    static long plainSize(const unsigned char* source) { return utf8SizeOfPlainUnits(inUnitOrder<kBig>(load(source))); }
    static void write(const Window& w, unsigned char* out)
    {
        writeUtf8OfUtf16(w.units, Mask16(w.window.taken), w.from_80, w.from_800, out);
    }
};

template <>
long measureBy<Utf16ToUtf8<false>>(str_conversion* run)
{
    return measurePlainWindows<Utf16ToUtf8<false>>(run);
}

template <>
long measureBy<Utf16ToUtf8<true>>(str_conversion* run)
{
    return measurePlainWindows<Utf16ToUtf8<true>>(run);
}

// Converting UTF-16 that measuring proved plain goes first through whole windows at fixed
// steps, unchecked but for surrogate pairs (left to the windows), as long as 4 * 16 bytes of
// the proven prefix are behind a window and the room is 16 + 4 bytes longer than its output,
// so that what follows covers the bytes its last store spills over (see convertSpilling).
template <bool kBig>
void convertProvenUtf16(str_conversion* run, long proven)
{
    const long spill = Utf16ToUtf8<kBig>::kSpill;
    long pos = 0;
    while (pos + 32 + 4 * spill <= proven) {
        const __m256i v = inUnitOrder<kBig>(load(run->source + pos));
        Mask16 from_80 = 0, from_800 = 0;
        if (!_mm256_testz_si256(v, _mm256_set1_epi16(short(0xFF80)))) {
            const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(short(0xF800))),
                                                         _mm256_set1_epi16(short(0xD800)));
            if (!_mm256_testz_si256(surrogate, surrogate))
                break;
            from_80 = unitsFrom(v, 0x80);
            from_800 = unitsFrom(v, 0x800);
        }
        const long size = 16 + bitCount(from_80) + bitCount(from_800);
        if (run->room - size < spill + 4)
            break;
        writeUtf8OfUtf16(v, 0xFFFF, from_80, from_800, run->destination);
        run->destination += size;
        run->room -= size;
        pos += 32;
    }
    run->source += pos;
    run->count -= pos;
}

template <bool kBig>
struct Utf16ToUtf32 : Utf16Kernel<kBig> {
    typedef Utf16Look Window;
    static long size(const Window& w) { return 4 * bitCount(Mask16(w.window.taken & ~w.low)); }
    // 16 units without surrogates.
    static bool write(const Window& w, unsigned char* out)
    {
        if (w.window.used != 16 || (w.high | w.low) != 0)
            return false;
        store(out, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(w.units)));
        store(out + 32, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(w.units, 1)));
        return true;
    }
};

// ---- UTF-32 source ------------------------------------------------------------------------

struct Utf32Look {
    __m256i first, second;  // the code points, 8 in each (named: an array member is copied
                            // through the stack in halves, which the loads after cannot forward)
    UnitWindow<Mask16> window;
    Mask16 from_80, from_800, from_10000;
};

// One bit per code point of a window: those from value on, and those whose bits of select
// are value.
VESKUTIL_KERNEL Mask16 codePointsFrom(const Registers<2>& r, int value)
{
    const __m256i bound = _mm256_set1_epi32(value);
    const auto from = [&bound](__m256i v) { return codePointMask(_mm256_cmpeq_epi32(_mm256_max_epu32(v, bound), v)); };
    return Mask16(from(r.v[0]) | from(r.v[1]) << 8);
}

VESKUTIL_KERNEL Mask16 codePointsWith(const Registers<2>& r, int select, int value)
{
    const __m256i bits = _mm256_set1_epi32(select), wanted = _mm256_set1_epi32(value);
    const auto with = [&bits, &wanted](__m256i v) {
        return codePointMask(_mm256_cmpeq_epi32(_mm256_and_si256(v, bits), wanted));
    };
    return Mask16(with(r.v[0]) | with(r.v[1]) << 8);
}

// The lanes of code points that are zero, surrogates or beyond U+10FFFF, all ones.
VESKUTIL_KERNEL __m256i oddCodePoints(__m256i v)
{
    const __m256i beyond = _mm256_cmpeq_epi32(_mm256_max_epu32(v, _mm256_set1_epi32(0x110000)), v);
    const __m256i surrogate =
        _mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(int(0xFFFFF800u))), _mm256_set1_epi32(0xD800));
    return _mm256_or_si256(_mm256_or_si256(beyond, surrogate), _mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
}

VESKUTIL_KERNEL Utf32Look lookUtf32(const unsigned char* source, long count)
{
    const Registers<2> r = loadWindow<2>(source, count, 4);
    if (isAscii<4>(r))
        return {r.v[0], r.v[1], {0xFFFF, 16, true, true}, 0, 0, 0};
    // A window without zeros, surrogates and values beyond U+10FFFF, the common case, needs
    // no masks of them.
    const __m256i odd_units = _mm256_or_si256(oddCodePoints(r.v[0]), oddCodePoints(r.v[1]));
    if (_mm256_testz_si256(odd_units, odd_units))
        return {r.v[0], r.v[1], {0xFFFF, 16, true, true}, codePointsFrom(r, 0x80), codePointsFrom(r, 0x800),
                codePointsFrom(r, 0x10000)};
    const Mask16 zero = codePointsWith(r, -1, 0), surrogate = codePointsWith(r, int(0xFFFFF800u), 0xD800);
    // Units past the count are zeros, which end the prefix.
    const UnitWindow<Mask16> w = unitWindow<Mask16>(Mask16(zero | surrogate | codePointsFrom(r, 0x110000)));
    const Mask16 taken = Mask16(w.taken);
    const auto from = [&r, taken](int value) { return Mask16(codePointsFrom(r, value) & taken); };
    // Member by member: a copy of w as a whole goes through the stack, and the next window
    // would wait for that store.
    return {r.v[0], r.v[1], {w.taken, w.used, w.more, w.whole}, from(0x80), from(0x800), from(0x10000)};
}

// The 8 code points of a register, up to U+FFFF, as 16-bit units.
VESKUTIL_KERNEL __m128i unitsOf(__m256i code_points)
{
    return _mm_packus_epi32(_mm256_castsi256_si128(code_points), _mm256_extracti128_si256(code_points, 1));
}

// The code points of taken (the lowest lanes of first and second, none beyond U+FFFF) as
// UTF-8, of which from_80 and from_800 are those from U+0080 and U+0800 on.
VESKUTIL_KERNEL void writeUtf8OfUtf32(__m256i first, __m256i second, Mask16 taken, Mask16 from_80, Mask16 from_800,
                                      unsigned char* out)
{
    if (taken == 0xFFFF && from_80 == 0) {
        store(out, _mm_packus_epi16(unitsOf(first), unitsOf(second)));
        return;
    }
    if ((from_800 & taken) == 0) {
        // Units of 16 bits, in order: a register packs its halves in turn.
        writeUtf8OfUnits(_mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xD8), taken, from_80, out);
        return;
    }
    const __m256i v[2] = {first, second};
    for (int r = 0; r < 2; ++r) {
        const auto of = [r](Mask16 m) { return Mask8(m >> (8 * r)); };
        out = writeUtf8OfCodePoints(v[r], of(taken), of(from_80), of(from_800), out);
    }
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
    static const long kSpill = 16;
    static bool exact(const Window& w) { return w.window.used == 16 && w.from_80 == 0; }
    static long size(const Window& w)
    {
        return w.window.used + bitCount(w.from_80) + bitCount(w.from_800) + bitCount(w.from_10000);
    }
    static bool writable(const Window& w) { return w.from_10000 == 0; }
    // A window without zeros, surrogates and values beyond U+10FFFF.
    static long plainSize(const unsigned char* source)
    {
        const Registers<2> r = {{load(source), load(source + 32)}};
        if (isAscii<4>(r))
            return 16;
        const __m256i odd = _mm256_or_si256(oddCodePoints(r.v[0]), oddCodePoints(r.v[1]));
        if (!_mm256_testz_si256(odd, odd))
            return -1;
        return 16 + bitCount(codePointsFrom(r, 0x80)) + bitCount(codePointsFrom(r, 0x800)) +
               bitCount(codePointsFrom(r, 0x10000));
    }
    static void write(const Window& w, unsigned char* out)
    {
        writeUtf8OfUtf32(w.first, w.second, Mask16(w.window.taken), w.from_80, w.from_800, out);
    }
};

template <>
long measureBy<Utf32ToUtf8>(str_conversion* run)
{
    return measurePlainWindows<Utf32ToUtf8>(run);
}

// Converting UTF-32 that measuring proved plain goes first through whole windows at fixed
// steps, unchecked but for code points beyond U+FFFF (left to the windows), as
// convertProvenUtf16 does.
void convertProvenUtf32(str_conversion* run, long proven)
{
    const long spill = Utf32ToUtf8::kSpill;
    long pos = 0;
    while (pos + 64 + 4 * spill <= proven) {
        const Registers<2> r = {{load(run->source + pos), load(run->source + pos + 32)}};
        Mask16 from_80 = 0, from_800 = 0;
        if (!_mm256_testz_si256(_mm256_or_si256(r.v[0], r.v[1]), _mm256_set1_epi32(~0x7F))) {
            if (codePointsFrom(r, 0x10000) != 0)
                break;
            from_80 = codePointsFrom(r, 0x80);
            from_800 = codePointsFrom(r, 0x800);
        }
        const long size = 16 + bitCount(from_80) + bitCount(from_800);
        if (run->room - size < spill + 4)
            break;
        writeUtf8OfUtf32(r.v[0], r.v[1], 0xFFFF, from_80, from_800, run->destination);
        run->destination += size;
        run->room -= size;
        pos += 64;
    }
    run->source += pos;
    run->count -= pos;
}

template <bool kBig>
struct Utf32ToUtf16 : Utf32Kernel {
    static long size(const Window& w) { return 2 * (w.window.used + bitCount(w.from_10000)); }
    // 16 code points up to U+FFFF.
    static bool write(const Window& w, unsigned char* out)
    {
        if (w.window.used != 16 || w.from_10000 != 0)
            return false;
        for (int r = 0; r < 2; ++r)
            store(out + 16 * r, inUnitOrder<kBig>(unitsOf(r == 0 ? w.first : w.second)));
        return true;
    }
};

// ---- converting with stores of whole registers ----------------------------------------------
// Kernels that pack have writable(window), whether they write it, exact(window), whether
// they write it with stores that end at its output, and write(window, out).  The last store
// of a window written otherwise may go on up to Kernel::kSpill bytes past its output, which
// must not change the bytes past the result:
// - Within the prefix measuring proved plain (up to proven_end), with 4 * kSpill bytes of it
//   behind the window and the room kSpill + 4 bytes longer than its output, what follows
//   writes at least kSpill bytes behind it (plain characters of at most four bytes, each
//   written, by whichever writer goes on, while it fits), so the window spills freely.
// - Elsewhere the 32 bytes a window spills over are read before it is written and put back
//   when the windows stop (the next window's output covers them when it is at least kSpill
//   bytes long); a window with a shorter output, which would not cover the bytes the one
//   before spilled over, or behind which the room is shorter than 32 bytes, is written into a
//   local block and copied.
// Windows written exactly need neither.  Reading the destination waits for its lines, where
// a store does not, so those and the first way are the fast ones.
template <class Kernel>
void convertSpilling(str_conversion* run, const unsigned char* proven_end)
{
    str_conversion local = *run;
    __m256i kept = _mm256_setzero_si256();  // the bytes at local.destination before the last window
    long spilled = false;                   // whether they are to be put back (a whole word, as
                                            // Utf8Window's flags)
    while (local.count > 0) {
        const typename Kernel::Window window = Kernel::look(local.source, local.count);
        const long used = Kernel::used(window);
        const long size = Kernel::size(window);
        if (used == 0 || size > local.room || !Kernel::writable(window))
            break;
        const long step = Kernel::whole(window) ? Kernel::kWindowBytes : used;
        const bool covered = proven_end - (local.source + step) >= 4 * Kernel::kSpill &&
                             local.room - size >= Kernel::kSpill + 4;
        if (Kernel::exact(window) || covered) {
            Kernel::write(window, local.destination);
            spilled = false;
        } else if (size >= Kernel::kSpill && local.room - size >= 32) {
            kept = load(local.destination + size);
            Kernel::write(window, local.destination);
            spilled = true;
        } else {
            // Every output is at most 4 bytes for each byte of source.
            alignas(32) unsigned char block[4 * Kernel::kWindowBytes + 32];
            Kernel::write(window, block);
            if (spilled)
                store(local.destination, kept);
            spilled = false;
            std::memcpy(local.destination, block, size_t(size));
        }
        advanceRun(&local, step, size);
        if (!Kernel::more(window))
            break;
    }
    if (spilled)
        store(local.destination, kept);
    *run = local;
}

// The records' conversions: the fixed blocks of Blocks first, then the windows of Kernel,
// which may spill while they are inside the prefix measuring proved.
template <class Kernel, void (*Blocks)(str_conversion* run, long proven)>
void convertBlocksThenSpilling(str_conversion* run, long proven)
{
    const unsigned char* const proven_end = run->source + proven;
    Blocks(run, proven);
    convertSpilling<Kernel>(run, proven_end);
}

// UTF-8's blocks: those measuring proved, unchecked, then those checked one step ahead.
template <class Out>
void convertUtf8Blocks(str_conversion* run, long proven)
{
    convertProvenUtf8<Out>(run, proven);
    convertCheckedUtf8<Out>(run);
}

template <>
void convertBy<Utf8ToUtf16<false>>(str_conversion* run, long proven)
{
    convertBlocksThenSpilling<Utf8ToUtf16<false>, convertUtf8Blocks<Utf16Out<false>>>(run, proven);
}

template <>
void convertBy<Utf8ToUtf16<true>>(str_conversion* run, long proven)
{
    convertBlocksThenSpilling<Utf8ToUtf16<true>, convertUtf8Blocks<Utf16Out<true>>>(run, proven);
}

template <>
void convertBy<Utf8ToUtf32>(str_conversion* run, long proven)
{
    convertBlocksThenSpilling<Utf8ToUtf32, convertUtf8Blocks<Utf32Out>>(run, proven);
}

template <>
void convertBy<Utf16ToUtf8<false>>(str_conversion* run, long proven)
{
    convertBlocksThenSpilling<Utf16ToUtf8<false>, convertProvenUtf16<false>>(run, proven);
}

template <>
void convertBy<Utf16ToUtf8<true>>(str_conversion* run, long proven)
{
    convertBlocksThenSpilling<Utf16ToUtf8<true>, convertProvenUtf16<true>>(run, proven);
}

template <>
void convertBy<Utf32ToUtf8>(str_conversion* run, long proven)
{
    convertBlocksThenSpilling<Utf32ToUtf8, convertProvenUtf32>(run, proven);
}

typedef KernelTable<Utf8ToUtf16, Utf8ToUtf32, Utf16ToUtf8, Utf16ToUtf32, Utf32ToUtf8, Utf32ToUtf16> Kernels;

}  // namespace

extern "C" {

long private_str_measure_avx2(str_conversion* run)
{
    return Kernels::measure(run);
}

void private_str_encode_avx2(str_conversion* run, long proven)
{
    Kernels::convert(run, proven);
}

// As private_str_nonzero_units_avx512, by 32 bytes.
long private_str_nonzero_units_avx2(const unsigned char* text, long limit, long unit_size)
{
    long pos = 0;
    while (limit - pos >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos));
        const __m256i zero = unit_size == 1   ? _mm256_cmpeq_epi8(v, _mm256_setzero_si256())
                             : unit_size == 2 ? _mm256_cmpeq_epi16(v, _mm256_setzero_si256())
                                              : _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
        if (!_mm256_testz_si256(zero, zero))
            break;
        pos += 32;
    }
    return pos;
}

}  // extern "C"

#pragma GCC pop_options
