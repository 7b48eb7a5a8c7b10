/*
 * Records at load whether the processor has AVX-512BW, AVX-512VL and BMI2 together.
 */
#include "render/wide_spans.h"

#if FLUXOR_WIDE_SPANS
bool WideSpanInstructions =
    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
#else
bool WideSpanInstructions = false;
#endif
