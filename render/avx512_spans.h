// Whether the fillers draw their spans with AVX-512's byte and word
// instructions. The build targets baseline x86-64, so these spans are
// compiled apart and chosen at start-up where the CPU (and the system) has
// them; they draw the same bytes as the baseline spans.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define FLUXOR_AVX512_SPANS 1
#include <immintrin.h>
#else
#define FLUXOR_AVX512_SPANS 0
#endif

// True where the CPU has the instructions; a test may turn it off to draw
// with the baseline spans.
extern bool Avx512Spans;
