// Small helpers for the effects: the show's conversions of real values to integers (nearest with
// halves to even, and floor) and the run fill of identical pixel words.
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
// Spans of the show are mostly short, so the code keeps data-dependent branches few: 1..3 words
// by three overlapping scalar stores, longer runs by four-word stores whose first and last
// overlap the inner ones (same words, so the overlap is harmless).
inline void fillRun(uint32_t* pixels, int32_t count, uint32_t colour) {
#if defined(__SSE2__)
    if (count <= 0) {
        return;
    }
    if (count < 4) {
        pixels[0] = colour;
        pixels[count >> 1] = colour;
        pixels[count - 1] = colour;
        return;
    }
    const __m128i words = _mm_set1_epi32(static_cast<int>(colour));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), words);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + count - 4), words);
    const int32_t last = count - 4; // the store above already covers last..count-1
    int32_t i = 4;
    for (; i + 8 <= last; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), words);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i + 4), words);
    }
    // Fewer than eight words of i..last-1 are left.
    if (i < last) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), words);
    }
    if (i + 4 < last) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i + 4), words);
    }
#else
    if (count > 0) {
        std::fill_n(pixels, count, colour);
    }
#endif
}
