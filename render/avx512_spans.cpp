/*
 * Decides at start-up whether the CPU has all three extensions the AVX-512 spans are compiled for.
 */
#include "render/avx512_spans.h"

#if FLUXOR_AVX512_SPANS
bool Avx512Spans =
    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
#else
bool Avx512Spans = false;
#endif
