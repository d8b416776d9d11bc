// Conversion of a real value to the nearest integer, halves to the even neighbour: the processor's
// default rounding, as every effect and the frame loop use it.
#pragma once
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Same result as std::lrint in the default rounding mode for every value in the int32 range. On
// x86-64 it is the single conversion instruction; std::lrint is a library call there, which the
// big scroller would pay some 75000 times per frame.
inline int32_t roundNearest(double value) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    return static_cast<int32_t>(std::lrint(value));
#endif
}
