// Small helpers shared by the effects: the one real-to-integer conversion of the show and the
// run fill of identical pixel words.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Nearest integer, halves to the even neighbour (the processor's default rounding mode).
// cvtsd2si rounds by the current mode and, unlike std::lrint, is inlined without
// -fno-math-errno; out-of-range input gives INT32_MIN instead of undefined behaviour.
inline int32_t nearestInt(double value) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    return static_cast<int32_t>(std::lrint(value));
#endif
}

// Largest integer not above value (floor, towards minus infinity); out-of-range input gives
// INT32_MIN instead of undefined behaviour.
inline int32_t floorInt(double value) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(std::floor(value)));
#else
    return static_cast<int32_t>(std::floor(value));
#endif
}

// Stores `count` copies of `colour` from `pixels` on; count <= 0 stores nothing.
// Four words per store; the last store may overlap the one before it (same words).
inline void fillRun(uint32_t* pixels, int32_t count, uint32_t colour) {
#if defined(__SSE2__)
    if (count >= 4) {
        const __m128i words = _mm_set1_epi32(static_cast<int>(colour));
        int32_t i = 0;
        for (; i + 8 <= count; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), words);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i + 4), words);
        }
        if (i + 4 <= count) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), words);
            i += 4;
        }
        if (i < count) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + count - 4), words);
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        pixels[i] = colour;
    }
#else
    if (count > 0) {
        std::fill_n(pixels, count, colour);
    }
#endif
}
