// Stores of sixteen pixel words at a time, on processors that have 512-bit vectors: a run of up
// to sixteen words, which most spans of the show are, is one masked store with no branch on its
// length. Chosen at run time (wideStoresAvailable), so one build runs everywhere; an effect
// instantiates its drawing loop once with NarrowStores and once with WideStores, the wide one
// inside a function marked TORVAN_WIDE_FLATTEN so that the stores are inlined into it.
#pragma once
#include <algorithm>
#include <cstdint>

#include "effects/draw_helpers.h"

// Whether the wide stores may be used where the processor has them (a test sets it false to try
// the narrow ones on any processor).
inline bool& wideStoresAllowed() {
    static bool allowed = true;
    return allowed;
}

// The narrow stores: every processor.
struct NarrowStores {
    static void fill(uint32_t* pixels, int32_t count, uint32_t colour) { fillRun(pixels, count, colour); }
    static void copy(uint32_t* pixels, const uint32_t* source, int32_t count) {
        copyRun(pixels, source, count);
    }
    // Eight pixels from eight cells: pixel c takes colour where cell c is above 0 and bit c of
    // columns is set, and is left alone elsewhere.
    static void storeWhereSet(uint32_t* pixels, const int32_t* cells, uint32_t colour, uint32_t columns) {
        for (int32_t c = 0; c < 8; ++c) {
            // A select rather than a branch on the cell, which no predictor guesses.
            pixels[c] = cells[c] > 0 && (columns >> c & 1) != 0 ? colour : pixels[c];
        }
    }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>

#define TORVAN_WIDE_STORES 1
#define TORVAN_WIDE_FLATTEN __attribute__((target("avx512f,avx512vl"), flatten))

inline bool wideStoresAvailable() {
    static const bool available =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    return available && wideStoresAllowed();
}

struct WideStores {
    // count <= 0 stores nothing. The first 32 words by two masked stores whatever the count (a
    // mask of no words stores nothing), so a span of the show's usual lengths takes no branch;
    // longer runs then go on sixteen words at a time.
    __attribute__((target("avx512f"))) static void fill(uint32_t* pixels, int32_t count, uint32_t colour) {
        const __m512i words = _mm512_set1_epi32(static_cast<int>(colour));
        // One bit per word of the first 32 where the word's index is below the count, compared
        // straight into the mask registers (no branch, no clamp).
        const __m512i firstIndices = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i counts = _mm512_set1_epi32(count);
        _mm512_mask_storeu_epi32(pixels, _mm512_cmpgt_epi32_mask(counts, firstIndices), words);
        _mm512_mask_storeu_epi32(
            pixels + 16,
            _mm512_cmpgt_epi32_mask(counts, _mm512_add_epi32(firstIndices, _mm512_set1_epi32(16))), words);
        if (count > 32) {
            int32_t i = 32;
            for (; count - i > 16; i += 16) {
                _mm512_storeu_si512(pixels + i, words);
            }
            _mm512_mask_storeu_epi32(pixels + i, static_cast<__mmask16>((1u << (count - i)) - 1), words);
        }
    }
    __attribute__((target("avx512f"))) static void copy(uint32_t* pixels, const uint32_t* source,
                                                        int32_t count) {
        if (count <= 0) {
            return;
        }
        int32_t i = 0;
        for (; count - i > 16; i += 16) {
            _mm512_storeu_si512(pixels + i, _mm512_loadu_si512(source + i));
        }
        const __mmask16 mask = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi32(pixels + i, mask, _mm512_maskz_loadu_epi32(mask, source + i));
    }
    __attribute__((target("avx512f,avx512vl"))) static void
    storeWhereSet(uint32_t* pixels, const int32_t* cells, uint32_t colour, uint32_t columns) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
        const __mmask8 set = _mm256_cmpgt_epi32_mask(values, _mm256_setzero_si256());
        _mm256_mask_storeu_epi32(pixels, static_cast<__mmask8>(set & columns),
                                 _mm256_set1_epi32(static_cast<int>(colour)));
    }
};
#else
inline bool wideStoresAvailable() {
    return false;
}
#endif

#if defined(TORVAN_WIDE_STORES)
// Helpers for working out eight values at a time in 512-bit vectors of doubles.
constexpr int32_t kSineLanes = 8; // doubles in one vector

// A SineWalk (draw_helpers.h) over eight consecutive k at once: lane j holds k = 8 t + j after t
// steps of eight each. Its drift stays as far below kSineWalkError as the scalar walk's.
struct LaneSineWalk {
    __m512d sin, cos;
    __m512d stepSin, stepCos; // the turn by eight steps
};

__attribute__((target("avx512f"))) inline LaneSineWalk startLaneSineWalk(double start, double step) {
    // k = 0..7 and the turn by eight steps by the scalar walk: a few steps more drift.
    alignas(64) double sines[kSineLanes], cosines[kSineLanes];
    SineWalk lanes = startSineWalk(start, step);
    SineWalk turn = {0.0, 1.0, lanes.stepSin, lanes.stepCos};
    for (int32_t j = 0; j < kSineLanes; ++j) {
        sines[j] = lanes.sin;
        cosines[j] = lanes.cos;
        stepSineWalk(lanes);
        stepSineWalk(turn);
    }
    return {_mm512_load_pd(sines), _mm512_load_pd(cosines), _mm512_set1_pd(turn.sin),
            _mm512_set1_pd(turn.cos)};
}

__attribute__((target("avx512f"))) inline void stepLaneSineWalk(LaneSineWalk& walk) {
    const __m512d nextSin =
        _mm512_add_pd(_mm512_mul_pd(walk.sin, walk.stepCos), _mm512_mul_pd(walk.cos, walk.stepSin));
    walk.cos = _mm512_sub_pd(_mm512_mul_pd(walk.cos, walk.stepCos), _mm512_mul_pd(walk.sin, walk.stepSin));
    walk.sin = nextSin;
}

// The lanes whose estimate may round otherwise than the exact value would (sineWalkUnsure for
// eight values). The zero-masked rounding with every lane selected is the plain one; the
// unmasked intrinsic trips a false warning in GCC 12's header.
__attribute__((target("avx512f"))) inline __mmask8 lanesUnsure(__m512d estimate) {
    const __m512d fraction = _mm512_sub_pd(
        estimate, _mm512_maskz_roundscale_pd(0xFF, estimate, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    const __m512d distance = _mm512_abs_pd(_mm512_sub_pd(fraction, _mm512_set1_pd(0.5)));
    return static_cast<__mmask8>(~_mm512_cmp_pd_mask(distance, _mm512_set1_pd(kSineWalkError), _CMP_GE_OQ));
}
#endif
