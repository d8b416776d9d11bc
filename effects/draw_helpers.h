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

// The sine and cosine of start + k * step for k = 0, 1, 2, ...: the pair is turned through the
// step's angle once per k instead of evaluating the library's functions. Rounding makes the walk
// drift from the library's values by about 1e-16 per step; for the few hundred steps of a frame
// and arguments below kSineWalkLimit that stays far below kSineWalkError, so a result that
// lies further than that from a rounding boundary rounds exactly as the library's value would.
// Callers recompute with the library near a boundary (sineWalkUnsure) and whenever the start
// is too large for the walk (sineWalkUsable), so every result equals the exact one.
struct SineWalk {
    double sin = 0.0, cos = 1.0;
    double stepSin = 0.0, stepCos = 1.0;
};

constexpr double kSineWalkLimit = 1e5;  // |start| above this: the library for every value
constexpr double kSineWalkError = 1e-7; // far above the drift of a frame's walk (about 1e-12)

inline SineWalk startSineWalk(double start, double step) {
    return {std::sin(start), std::cos(start), std::sin(step), std::cos(step)};
}

inline void stepSineWalk(SineWalk& walk) {
    const double nextSin = walk.sin * walk.stepCos + walk.cos * walk.stepSin;
    walk.cos = walk.cos * walk.stepCos - walk.sin * walk.stepSin;
    walk.sin = nextSin;
}

inline bool sineWalkUsable(double start) {
    return std::fabs(start) < kSineWalkLimit;
}

// True when an estimate this close to a half (n + 0.5) might round to the other neighbour than
// the exact value would.
inline bool sineWalkUnsure(double estimate) {
    const double fraction = estimate - std::floor(estimate);
    return !(std::fabs(fraction - 0.5) >= kSineWalkError);
}

// Copies `count` words from `source` to `pixels` (the two do not overlap); count <= 0 copies
// nothing. Runs of four words and more by four-word moves whose last one overlaps the one
// before (same words, so the overlap is harmless).
inline void copyRun(uint32_t* pixels, const uint32_t* source, int32_t count) {
#if defined(__SSE2__)
    if (count < 4) {
        for (int32_t i = 0; i < count; ++i) {
            pixels[i] = source[i];
        }
        return;
    }
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
    }
    if (i < count) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + count - 4),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + count - 4)));
    }
#else
    std::copy_n(source, count > 0 ? count : 0, pixels);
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
