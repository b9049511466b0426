// c_str_vector.cpp - choosing the level of the vector kernels, and calling them.
//
// The library is built for the x86-64 baseline; the kernels carry their instruction sets
// in target attributes and run only where the processor reports them, so one build serves
// every machine.  The level is chosen once, on the first conversion.
#include "c_str_vector_private.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const kLevelNames[] = {"scalar", "avx2", "avx512"};

// The kernels need, besides the vector sets, BMI1/BMI2 (bit extraction), POPCNT and LZCNT,
// which every processor with AVX2 has.
bool hasAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

bool hasAvx512()
{
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}

int machineLevel()
{
    __builtin_cpu_init();
    return hasAvx512() ? STR_VECTOR_AVX512 : hasAvx2() ? STR_VECTOR_AVX2 : STR_VECTOR_SCALAR;
}

// -1 until the first conversion chooses.  Conversions run on the caller's thread and the
// library has no locking between threads: two threads choosing at once both store the same
// level, read from the same processor and environment.
int gLevel = -1;

int chosenLevel()
{
    if (gLevel < 0)
        gLevel = private_str_vector_level_for(std::getenv("VESKUTIL_VECTOR_LEVEL"),
                                              private_str_vector_machine_level());
    return gLevel;
}

}  // namespace

extern "C" {

int private_str_vector_machine_level(void)
{
    static const int level = machineLevel();
    return level;
}

int private_str_vector_level_for(const char* setting, int machine_level)
{
    if (setting == nullptr)
        return machine_level;
    for (int level = STR_VECTOR_SCALAR; level <= STR_VECTOR_AVX512; ++level) {
        if (std::strcmp(setting, kLevelNames[level]) == 0)
            return level < machine_level ? level : machine_level;
    }
    return machine_level;
}

int private_str_vector_use_level(int level)
{
    const int machine = private_str_vector_machine_level();
    gLevel = level < STR_VECTOR_SCALAR ? STR_VECTOR_SCALAR : level < machine ? level : machine;
    return gLevel;
}

const char* private_str_vector_level_name(int level)
{
    return level >= STR_VECTOR_SCALAR && level <= STR_VECTOR_AVX512 ? kLevelNames[level] : "unknown";
}

long private_str_measure_vector(str_conversion* run)
{
    switch (chosenLevel()) {
    case STR_VECTOR_AVX512:
        return private_str_measure_avx512(run);
    case STR_VECTOR_AVX2:
        return private_str_measure_avx2(run);
    default:
        return 0;
    }
}

// What was proven is cut to the run: a caller may convert fewer bytes than it measured.
void private_str_encode_vector(str_conversion* run, const unsigned char* proven_end)
{
    long proven = proven_end - run->source;
    if (proven > run->count)
        proven = run->count;
    switch (chosenLevel()) {
    case STR_VECTOR_AVX512:
        private_str_encode_avx512(run, proven);
        return;
    case STR_VECTOR_AVX2:
        private_str_encode_avx2(run, proven);
        return;
    default:
        return;
    }
}

long private_str_nonzero_units_vector(const unsigned char* text, long limit, long unit_size)
{
    switch (chosenLevel()) {
    case STR_VECTOR_AVX512:
        return private_str_nonzero_units_avx512(text, limit, unit_size);
    case STR_VECTOR_AVX2:
        return private_str_nonzero_units_avx2(text, limit, unit_size);
    default:
        return 0;
    }
}

}  // extern "C"
