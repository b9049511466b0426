// c_str_vector_private.h - the vector kernels in front of the conversion fast paths.
//
// The scalar fast paths (c_str_fastpath.cpp) read and write one character at a time.  In
// front of them, kernels look at a window of input at once (64 bytes with AVX-512, 32 with
// AVX2, 64 of UTF-32): masks over the window prove a prefix of it "plain" (well-formed, shortest form, no
// surrogate code point, at most U+10FFFF, no zero), and that prefix is measured or
// converted in one go.  A window that is not plain all through hands over at its proven
// prefix; the scalar fast path and the general engine go on from there, so every result,
// error state and stop point stays the general engine's.  A window whose result does not
// fit the room is not taken at all (the scalar fast path fills the room up).  Kernels never
// read past the count (masked or exactly sized loads) and never write past what they
// convert (masked or exactly sized stores).
//
// The level (AVX-512 with BW and VBMI2, AVX2, or none) is chosen once, from the processor,
// the first time a conversion asks; the environment variable VESKUTIL_VECTOR_LEVEL
// ("avx512", "avx2" or "scalar") lowers it, never raises it.  Nothing here is exported.
#ifndef VESKUTIL_C_STR_VECTOR_PRIVATE_H
#define VESKUTIL_C_STR_VECTOR_PRIVATE_H

#include "c_str_private.h"

extern "C" {

// The levels, lowest first.
enum str_vector_level { STR_VECTOR_SCALAR = 0, STR_VECTOR_AVX2 = 1, STR_VECTOR_AVX512 = 2 };

// The best level this processor (and its operating system) supports.
int private_str_vector_machine_level(void);
// The level a setting of VESKUTIL_VECTOR_LEVEL gives on a machine of machine_level: the
// named level where it is not above machine_level, else machine_level; null or an unknown
// name leaves machine_level.
int private_str_vector_level_for(const char* setting, int machine_level);
// Makes the conversions use level, lowered to the machine's; returns the level in use.
// For the tests, which compare the levels in one process.
int private_str_vector_use_level(int level);
// The name of a level: "avx512", "avx2" or "scalar".
const char* private_str_vector_level_name(int level);

// The kernels of the level in use, for a run whose byte-order marks are settled (the
// contract of the fast paths' runs): measuring returns the bytes the characters taken need
// in the target; converting writes them, stopping at the first window it has no vector
// writer for, and may take the source before proven_end as plain without checking it.
// Both advance *run past the characters taken, and take none for pairs they do not know.
long private_str_measure_vector(str_conversion* run);
void private_str_encode_vector(str_conversion* run, const unsigned char* proven_end);

// The bytes of whole units of unit_size (1, 2 or 4) bytes at text, within limit, that a
// vector scan proves to hold no zero unit: where the lengths of terminated text (which
// measure conversions to fixed-width targets) may start their scalar search.
long private_str_nonzero_units_vector(const unsigned char* text, long limit, long unit_size);

// The kernels of each level (c_str_vector_avx512.cpp, c_str_vector_avx2.cpp); called only
// where the machine has the level.  proven: the bytes at run->source known to be plain.
long private_str_measure_avx512(str_conversion* run);
void private_str_encode_avx512(str_conversion* run, long proven);
long private_str_measure_avx2(str_conversion* run);
void private_str_encode_avx2(str_conversion* run, long proven);
long private_str_nonzero_units_avx512(const unsigned char* text, long limit, long unit_size);
long private_str_nonzero_units_avx2(const unsigned char* text, long limit, long unit_size);

}  // extern "C"

#endif
