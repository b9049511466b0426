// c_str_vector_avx2.cpp - the AVX2 kernels: windows of 32 bytes, 16 UTF-16 units or 8
// UTF-32 units.
//
// Measuring is all vector.  Converting is vector where a window's output has a fixed shape
// (ASCII, or units without surrogates widened or narrowed); at the first window of another
// shape the scalar fast path takes over, at the pace of its own runs.  AVX2 has no byte-masked
// loads or stores: the last window, shorter than a whole one, is copied into a local
// block first, and a window is written by the vector only when it is taken whole, so that
// every store covers exactly its output.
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

// The window at source: whole when 32 bytes are left, else the bytes of the whole units
// left followed by zeros.
VESKUTIL_KERNEL __m256i loadWindow(const unsigned char* source, long count, long unit_size)
{
    if (count >= 32)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    alignas(32) unsigned char rest[32] = {};
    std::memcpy(rest, source, size_t(count - count % unit_size));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(rest));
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

VESKUTIL_KERNEL void store(unsigned char* out, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

VESKUTIL_KERNEL void store(unsigned char* out, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// ---- UTF-8 source -------------------------------------------------------------------------

struct Utf8Look {
    __m256i bytes;
    Utf8Window<Mask32> window;
};

VESKUTIL_KERNEL Utf8Look lookUtf8(const unsigned char* source, long count)
{
    const __m256i b = loadWindow(source, count, 1);
    // Unsigned order is the signed order of the bytes with their top bit flipped.
    const __m256i flipped = _mm256_xor_si256(b, _mm256_set1_epi8(char(0x80)));
    const auto below = [&flipped](int value) {
        return byteMask(_mm256_cmpgt_epi8(_mm256_set1_epi8(char(value ^ 0x80)), flipped));
    };
    const auto is = [&b](int value) { return byteMask(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(char(value)))); };
    const Mask32 from_80 = ~below(0x80), from_c0 = ~below(0xC0), from_c2 = ~below(0xC2);
    const Mask32 from_e0 = ~below(0xE0), from_f0 = ~below(0xF0);
    // Bytes past the count are zeros, which are faults.
    Mask32 faults = is(0) | ~below(0xF5) | (from_c0 & ~from_c2);
    if (from_e0 != 0) {
        const Mask32 below_a0 = below(0xA0), below_90 = below(0x90);
        faults |= ((is(0xE0) << 1) & below_a0) | ((is(0xED) << 1) & ~below_a0) |
                  ((is(0xF0) << 1) & below_90) | ((is(0xF4) << 1) & ~below_90);
    }
    return {b, utf8Window<Mask32>(from_80 & ~from_c0, from_c2, from_e0, from_f0, faults)};
}

// A window written by the vector: 32 ASCII characters.
VESKUTIL_KERNEL bool isAsciiWindow(const Utf8Window<Mask32>& w)
{
    return w.used == 32 && w.leads == ~Mask32(0) && (w.two | w.three | w.four) == 0;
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
    static long size(const Window& w) { return utf16SizeOf(w.window); }
    static bool write(const Window& w, unsigned char* out)
    {
        if (!isAsciiWindow(w.window))
            return false;
        store(out, inUnitOrder<kBig>(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(w.bytes))));
        store(out + 32, inUnitOrder<kBig>(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(w.bytes, 1))));
        return true;
    }
};

struct Utf8ToUtf32 : Utf8Kernel {
    static long size(const Window& w) { return 4 * bitCount(w.window.leads); }
    static bool write(const Window& w, unsigned char* out)
    {
        if (!isAsciiWindow(w.window))
            return false;
        const __m128i halves[2] = {_mm256_castsi256_si128(w.bytes), _mm256_extracti128_si256(w.bytes, 1)};
        for (const __m128i& half : halves) {
            store(out, _mm256_cvtepu8_epi32(half));
            store(out + 32, _mm256_cvtepu8_epi32(_mm_srli_si128(half, 8)));
            out += 64;
        }
        return true;
    }
};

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
    const __m256i v = inUnitOrder<kBig>(loadWindow(source, count, 2));
    const __m256i tag = _mm256_and_si256(v, _mm256_set1_epi16(short(0xFC00)));
    const Mask16 high = unitMask(_mm256_cmpeq_epi16(tag, _mm256_set1_epi16(short(0xD800))));
    const Mask16 low = unitMask(_mm256_cmpeq_epi16(tag, _mm256_set1_epi16(short(0xDC00))));
    // Units past the count are zeros, which end the prefix.
    const Mask16 zero = unitMask(_mm256_cmpeq_epi16(v, _mm256_setzero_si256()));
    return {v, utf16Window<Mask16>(zero, high, low), high, low, unitsFrom(v, 0x80), unitsFrom(v, 0x800)};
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

template <bool kBig>
struct Utf16ToUtf8 : Utf16Kernel<kBig> {
    typedef Utf16Look Window;
    static long size(const Window& w)
    {
        const Mask16 taken = w.window.taken;
        return w.window.used + bitCount(Mask16(w.from_80 & taken)) +
               bitCount(Mask16(w.from_800 & ~(w.high | w.low) & taken));
    }
    // 16 ASCII units.
    static bool write(const Window& w, unsigned char* out)
    {
        if (w.window.used != 16 || w.from_80 != 0)
            return false;
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(w.units), _mm256_extracti128_si256(w.units, 1));
        store(out, bytes);
        return true;
    }
};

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
    __m256i code_points;
    UnitWindow<Mask8> window;
    Mask8 from_80, from_800, from_10000;
};

VESKUTIL_KERNEL Mask8 codePointsFrom(__m256i v, int value)
{
    return codePointMask(_mm256_cmpeq_epi32(_mm256_max_epu32(v, _mm256_set1_epi32(value)), v));
}

VESKUTIL_KERNEL Utf32Look lookUtf32(const unsigned char* source, long count)
{
    const __m256i v = loadWindow(source, count, 4);
    const Mask8 zero = codePointMask(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
    const Mask8 surrogate = codePointMask(_mm256_cmpeq_epi32(
        _mm256_and_si256(v, _mm256_set1_epi32(int(0xFFFFF800u))), _mm256_set1_epi32(0xD800)));
    // Units past the count are zeros, which end the prefix.
    const Mask8 faults = Mask8(zero | surrogate | codePointsFrom(v, 0x110000));
    const UnitWindow<Mask8> w = unitWindow<Mask8>(faults);
    const Mask8 taken = Mask8(w.taken);
    const auto from = [v, taken](int value) { return Mask8(codePointsFrom(v, value) & taken); };
    // Member by member: a copy of w as a whole goes through the stack, and the next window
    // would wait for that store.
    return {v, {w.taken, w.used, w.more, w.whole}, from(0x80), from(0x800), from(0x10000)};
}

struct Utf32Kernel {
    static const long kWindowBytes = 32;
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
    // 8 ASCII code points.
    static bool write(const Window& w, unsigned char* out)
    {
        if (w.window.used != 8 || w.from_80 != 0)
            return false;
        const __m128i units = _mm_packus_epi32(_mm256_castsi256_si128(w.code_points),
                                               _mm256_extracti128_si256(w.code_points, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        return true;
    }
};

template <bool kBig>
struct Utf32ToUtf16 : Utf32Kernel {
    static long size(const Window& w) { return 2 * (w.window.used + bitCount(w.from_10000)); }
    // 8 code points up to U+FFFF.
    static bool write(const Window& w, unsigned char* out)
    {
        if (w.window.used != 8 || w.from_10000 != 0)
            return false;
        store(out, inUnitOrder<kBig>(_mm_packus_epi32(_mm256_castsi256_si128(w.code_points),
                                                       _mm256_extracti128_si256(w.code_points, 1))));
        return true;
    }
};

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
