// c_str_vector_windows.h - what the kernels of every level share: which characters of a
// window they take, from the masks of the window's classes of bytes or units, and the
// loops over windows.
//
// A mask has one bit per byte (UTF-8) or unit (UTF-16, UTF-32) of the window, the first
// one in the lowest bit.  A window starts at a character boundary; it takes the characters
// before its first wrong byte or unit, and only whole ones.  Included by the kernel files
// only, after their "#pragma GCC target", so that everything here is compiled for the
// kernel's level; it has internal linkage, so the levels' copies never merge.
#ifndef VESKUTIL_C_STR_VECTOR_WINDOWS_H
#define VESKUTIL_C_STR_VECTOR_WINDOWS_H

#include "c_str_vector_private.h"

#include <cstdint>

namespace {

#define VESKUTIL_KERNEL inline __attribute__((always_inline))

template <class Mask>
constexpr int kLanes = int(8 * sizeof(Mask));

// The lowest n bits (all of them from kLanes up).
template <class Mask>
VESKUTIL_KERNEL Mask lowBits(long n)
{
    return n >= kLanes<Mask> ? Mask(~Mask(0)) : Mask((Mask(1) << n) - 1);
}

template <class Mask>
VESKUTIL_KERNEL long bitCount(Mask m)
{
    return sizeof(Mask) == 8 ? __builtin_popcountll(m) : __builtin_popcount(unsigned(m));
}

// The lane of the lowest set bit; kLanes when none is set.
template <class Mask>
VESKUTIL_KERNEL long firstSet(Mask m)
{
    if (m == 0)
        return kLanes<Mask>;
    return sizeof(Mask) == 8 ? __builtin_ctzll(m) : __builtin_ctz(unsigned(m));
}

// The lane of the highest set bit of a mask that has one.
template <class Mask>
VESKUTIL_KERNEL long lastSet(Mask m)
{
    return sizeof(Mask) == 8 ? 63 - __builtin_clzll(m) : 31 - __builtin_clz(unsigned(m));
}

// ---- UTF-8 ------------------------------------------------------------------------------

// The characters a window of UTF-8 takes.
template <class Mask>
struct Utf8Window {
    Mask leads;       // lead bytes of the characters taken (ASCII included)
    Mask two, three, four;  // those of them that lead two, three and four bytes
    long used;        // bytes taken, ending on a character boundary
    // Flags as whole words: a byte-sized member copied with its neighbours through the
    // stack would make the next load wait for a store it cannot forward.
    long more;        // plain to the window's end: the next window goes on behind
    long whole;       // all of the window taken
};

// From the masks of continuation bytes (80 to BF), of bytes from C2, E0 and F0 up, and of
// faults (bytes wrong wherever they are: zero, C0, C1, F5 to FF, a second byte out of range
// for its lead, bytes past the count).  Every continuation byte must be claimed by a lead
// before it and every claimed byte must be one; the first byte where that fails, or with a
// fault, ends the prefix: at that byte when a character starts there, at the lead of the
// character that runs into it otherwise.  A character running past the window's end is
// left to the next window.
template <class Mask>
VESKUTIL_KERNEL Utf8Window<Mask> utf8Window(Mask cont, Mask from_c2, Mask from_e0, Mask from_f0,
                                            Mask faults)
{
    const int lanes = kLanes<Mask>;
    const Mask claims = Mask(from_c2 << 1 | from_e0 << 2 | from_f0 << 3);
    const Mask spills = Mask(from_c2 >> (lanes - 1) | from_e0 >> (lanes - 2) | from_f0 >> (lanes - 3));
    const long first = firstSet<Mask>(Mask((cont ^ claims) | faults));
    const bool claimed = first < lanes ? (claims >> first & 1) != 0 : spills != 0;
    const Mask leads = Mask(~cont);
    const long used = claimed ? lastSet<Mask>(Mask(leads & lowBits<Mask>(first))) : first;
    const Mask taken = lowBits<Mask>(used);
    return {Mask(leads & taken), Mask(from_c2 & ~from_e0 & taken), Mask(from_e0 & ~from_f0 & taken),
            Mask(from_f0 & taken), used, first == lanes, first == lanes && spills == 0};
}

// Bytes of UTF-16 the characters taken need: one unit each, two for those of four bytes.
template <class Mask>
VESKUTIL_KERNEL long utf16SizeOf(const Utf8Window<Mask>& w)
{
    return 2 * (bitCount(w.leads) + bitCount(w.four));
}

// ---- UTF-16 and UTF-32 -------------------------------------------------------------------

// The units a window of UTF-16 or UTF-32 takes.
template <class Mask>
struct UnitWindow {
    std::uint64_t taken;  // the units taken (a whole word, as Utf8Window's flags)
    long used;            // how many
    long more;            // as Utf8Window::more
    long whole;           // all of the window's units taken
};

// Units wrong in themselves (zero, past the count, out of range) end the prefix.
template <class Mask>
VESKUTIL_KERNEL UnitWindow<Mask> unitWindow(Mask faults)
{
    const long first = firstSet(faults);
    return {lowBits<Mask>(first), first, first == kLanes<Mask>, faults == 0};
}

// UTF-16: a high surrogate must be followed by a low one and a low one preceded by a high
// one; a high surrogate in the last lane is left to the next window, which starts with it.
template <class Mask>
VESKUTIL_KERNEL UnitWindow<Mask> utf16Window(Mask zero, Mask high, Mask low)
{
    const int lanes = kLanes<Mask>;
    const Mask unpaired = Mask((high & ~(low >> 1)) | (low & ~(high << 1)));
    const UnitWindow<Mask> w = unitWindow<Mask>(Mask(zero | unpaired));
    const bool straddles = w.used == lanes - 1 && (high >> (lanes - 1)) != 0;
    return {w.taken, w.used, w.more || straddles, w.whole};
}

// ---- the loops ---------------------------------------------------------------------------
// A kernel is a class with
//   Window look(source, count)  the window at source (count bytes left, more than 0)
//   long used(window)           bytes of source it takes (0: none)
//   bool more(window)           whether the next window goes on behind them
//   bool whole(window)          whether it takes all its kWindowBytes bytes: then the next
//                               window is known to start kWindowBytes on, and its load need
//                               not wait for this window's checks
//   long size(window)           bytes they need in the target
//   bool write(window, out)     writes them (size bytes); false: no vector writer for them,
//                               so the scalar fast path goes on from the window's start

VESKUTIL_KERNEL void advanceRun(str_conversion* run, long used, long written)
{
    run->source += used;
    run->count -= used;
    run->destination += written;
    run->room -= written;
}

// Returns the bytes of the characters taken; *run is left behind them.
template <class Kernel>
VESKUTIL_KERNEL long measureWindows(str_conversion* run)
{
    str_conversion local = *run;
    long total = 0;
    while (local.count > 0) {
        const typename Kernel::Window window = Kernel::look(local.source, local.count);
        total += Kernel::size(window);
        if (Kernel::whole(window)) {
            advanceRun(&local, Kernel::kWindowBytes, 0);
            continue;
        }
        advanceRun(&local, Kernel::used(window), 0);
        if (!Kernel::more(window))
            break;
    }
    veskutil_text::storeMeasured(run, local);
    return total;
}

// A window whose characters do not all fit the room, or that has no vector writer, is not
// taken: the scalar fast path goes on there, at the pace of its own runs.
template <class Kernel>
VESKUTIL_KERNEL void convertWindows(str_conversion* run)
{
    str_conversion local = *run;
    while (local.count > 0) {
        const typename Kernel::Window window = Kernel::look(local.source, local.count);
        const long used = Kernel::used(window);
        const long size = Kernel::size(window);
        if (used == 0 || size > local.room || !Kernel::write(window, local.destination))
            break;
        if (Kernel::whole(window)) {
            advanceRun(&local, Kernel::kWindowBytes, size);
            continue;
        }
        advanceRun(&local, used, size);
        if (!Kernel::more(window))
            break;
    }
    veskutil_text::storeConverted(run, local);
}

// ---- the kernels of a level, by pair ------------------------------------------------------

template <class Kernel>
long measureBy(str_conversion* run)
{
    return measureWindows<Kernel>(run);
}

// Kernels that make use of a proven prefix have a specialisation of their own.
template <class Kernel>
void convertBy(str_conversion* run, long /* proven */)
{
    convertWindows<Kernel>(run);
}

// A level's kernels, by pair of encodings (byte-order marks settled).  Fixed-width targets
// are measured by the source's units, by the general engine; the size of UTF-16 does not
// depend on its byte order, and a target's mark is not measured with the characters.
template <template <bool kBigEndian> class Utf8ToUtf16, class Utf8ToUtf32,
          template <bool kBigEndian> class Utf16ToUtf8, template <bool kBigEndian> class Utf16ToUtf32,
          class Utf32ToUtf8, template <bool kBigEndian> class Utf32ToUtf16>
struct KernelTable {
    typedef long (*MeasureKernel)(str_conversion* run);
    typedef void (*ConvertKernel)(str_conversion* run, long proven);

    static long measure(str_conversion* run)
    {
        const MeasureKernel kernel = measurer(run->from, run->to);
        return kernel != nullptr ? kernel(run) : 0;
    }

    static void convert(str_conversion* run, long proven)
    {
        const ConvertKernel kernel = converter(run->from, run->to);
        if (kernel != nullptr)
            kernel(run, proven);
    }

private:
    static MeasureKernel measurer(long from, long to)
    {
        const bool to_utf16 = to == STR_UTF16 || to == STR_UTF16LE || to == STR_UTF16BE;
        switch (from) {
        case STR_UTF8:
            return to_utf16 ? measureBy<Utf8ToUtf16<false>> : nullptr;
        case STR_UTF16LE:
            return to == STR_UTF8 ? measureBy<Utf16ToUtf8<false>> : nullptr;
        case STR_UTF16BE:
            return to == STR_UTF8 ? measureBy<Utf16ToUtf8<true>> : nullptr;
        case STR_UTF32:
            return to == STR_UTF8 ? measureBy<Utf32ToUtf8> : to_utf16 ? measureBy<Utf32ToUtf16<false>> : nullptr;
        default:
            return nullptr;
        }
    }

    static ConvertKernel converter(long from, long to)
    {
        switch (from) {
        case STR_UTF8:
            return to == STR_UTF16LE ? convertBy<Utf8ToUtf16<false>>
                   : to == STR_UTF16BE ? convertBy<Utf8ToUtf16<true>>
                   : to == STR_UTF32 ? convertBy<Utf8ToUtf32>
                                     : nullptr;
        case STR_UTF16LE:
        case STR_UTF16BE:
            return from == STR_UTF16LE ? fromUtf16<false>(to) : fromUtf16<true>(to);
        case STR_UTF32:
            return to == STR_UTF8 ? convertBy<Utf32ToUtf8>
                   : to == STR_UTF16LE ? convertBy<Utf32ToUtf16<false>>
                   : to == STR_UTF16BE ? convertBy<Utf32ToUtf16<true>>
                                       : nullptr;
        default:
            return nullptr;
        }
    }

    template <bool kBigEndian>
    static ConvertKernel fromUtf16(long to)
    {
        return to == STR_UTF8 ? convertBy<Utf16ToUtf8<kBigEndian>>
               : to == STR_UTF32 ? convertBy<Utf16ToUtf32<kBigEndian>>
                                 : nullptr;
    }
};

}  // namespace

#endif
