// The mixer: renders the song into 16-bit stereo PCM, one 1024-frame block of the output ring
// at a time, and keeps the song's clock (frames to the next tick, song time).
//
// Every voice plays its sample with linear interpolation at a 32.32 fixed-point position and
// step. A span is cut per voice only where something happens: at the end point of the sample or
// loop (found by one division per segment, never by a test per frame) and at the end of a
// 128-frame volume ramp. Inside a segment the loops run without tests.
//
// Safety: whatever the voice and sample records hold, a voice reads only data[0..length] (the
// sample's values and its guard). The segment length from the division is checked against the
// sample's length with one multiplication; loops are taken as lying inside the sample.
#include "player/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/fixed_point.h"
#include "player/sequencer.h"
#include "player/shared_word.h"
#include "player/xm_records.h"

#if defined(__SSE2__)
// The 512-bit intrinsics start from undefined vectors, which GCC 12 reports as uninitialised
// variables wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace txm {

namespace {

constexpr uint64_t kFarFrames = uint64_t(1) << 24;     // distances from here on never end a segment
constexpr uint64_t kZeroStepFrames = 97391;            // frames to the end point for a step below 2^-24
constexpr float kFractionScale = 1.0f / 2147483648.0f; // 2^-31: weight of (fraction >> 1)
// A voice that makes no progress for this many segments in a row holds inconsistent state
// (only possible with broken records); it is stopped rather than looped for ever.
constexpr int32_t kMaxIdleSegments = 8;

// The loop of a sample as the mixer follows it: inside the sample, and an empty forward or
// ping-pong loop counts as no loop (it could not be followed).
struct LoopBounds {
    uint32_t start; // frames
    uint32_t end;   // frames, start <= end <= length
    uint8_t type;   // 0 none, 1 forward, 2 ping-pong, 3 ends at the loop end
};

inline LoopBounds loopBoundsOf(const Sample& sample) {
    LoopBounds bounds{};
    const uint64_t end = uint64_t(sample.loopStart) + sample.loopLength;
    bounds.end = uint32_t(std::min<uint64_t>(end, sample.length));
    bounds.start = std::min(sample.loopStart, bounds.end);
    bounds.type = sample.loopType;
    if ((bounds.type == 1 || bounds.type == 2) && bounds.start == bounds.end) {
        bounds.type = 0;
    }
    return bounds;
}

__attribute__((always_inline)) inline float interpolate(const int16_t* data, uint64_t position) {
    const uint32_t index = wholeOf(position);
    const int32_t a = data[index];
    const int32_t b = data[index + 1];
    const float weight = float(int32_t(fractionOf(position) >> 1)) * kFractionScale;
    return float(a) + float(b - a) * weight;
}

// Adds one frame of value s at the gains to the mix and moves out on to the next frame.
__attribute__((always_inline)) inline void addFrame(float s, float gainLeft, float gainRight, float*& out) {
    out[0] += s * gainLeft;
    out[1] += s * gainRight;
    out += 2;
}

// Mixes count frames at fixed gains, two frames per pass; returns the position after them.
// delta is the step, or its two's complement when playing backwards.
uint64_t mixSteady(const int16_t* data, uint64_t position, uint64_t delta, float gainLeft, float gainRight,
                   float* out, int32_t count) {
    for (int32_t pairs = count >> 1; pairs > 0; --pairs) {
        const float s0 = interpolate(data, position);
        position += delta;
        const float s1 = interpolate(data, position);
        position += delta;
        out[0] += s0 * gainLeft;
        out[1] += s0 * gainRight;
        out[2] += s1 * gainLeft;
        out[3] += s1 * gainRight;
        out += 4;
    }
    if (count & 1) {
        addFrame(interpolate(data, position), gainLeft, gainRight, out);
        position += delta;
    }
    return position;
}

// One frame of a ping-pong loop's copy (LoopCopy::entries) at copy position y: the same values,
// weight and arithmetic as interpolate() at the sample position y stands for.
__attribute__((always_inline)) inline float interpolateMirrored(const uint64_t* entries, uint64_t y) {
    const uint64_t entry = entries[wholeOf(y)];
    const int32_t a = int16_t(uint16_t(entry));
    const int32_t b = int16_t(uint16_t(entry >> 16));
    const float weight = float(int32_t((fractionOf(y) ^ uint32_t(entry >> 32)) >> 1)) * kFractionScale;
    return float(a) + float(b - a) * weight;
}

// mixSteady over a ping-pong loop's copy.
__attribute__((always_inline)) inline uint64_t mixSteadyMirrored(const uint64_t* entries, uint64_t y,
                                                                 uint64_t step, float gainLeft,
                                                                 float gainRight, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        addFrame(interpolateMirrored(entries, y), gainLeft, gainRight, out);
        y += step;
    }
    return y;
}

// Mixes count frames while the gains move by their steps each frame.
uint64_t mixRamping(const int16_t* data, uint64_t position, uint64_t delta, float& gainLeft, float& gainRight,
                    float stepLeft, float stepRight, float* out, int32_t count) {
    float left = gainLeft;
    float right = gainRight;
    for (int32_t i = 0; i < count; ++i) {
        addFrame(interpolate(data, position), left, right, out);
        position += delta;
        left += stepLeft;
        right += stepRight;
    }
    gainLeft = left;
    gainRight = right;
    return position;
}

#if defined(__x86_64__)
inline int32_t loadPair(const int16_t* data, uint32_t index) {
    int32_t pair;
    std::memcpy(&pair, data + index, sizeof(pair));
    return pair;
}

// The wide loops hold eight frames in the lane order 0 1 4 5 | 2 3 6 7, so that the unpacking
// of accumulateLanes gives frames 0-3 and 4-7 without moving values across the halves.
// The fractions of eight frames from `position` on, one 32-bit lane each, in that order.
__attribute__((target("avx2"), always_inline)) inline __m256i fractionLanes(uint64_t position,
                                                                            uint64_t delta) {
    const uint32_t f = fractionOf(position);
    const uint32_t d = uint32_t(delta);
    return _mm256_setr_epi32(int32_t(f), int32_t(f + d), int32_t(f + 4 * d), int32_t(f + 5 * d),
                             int32_t(f + 2 * d), int32_t(f + 3 * d), int32_t(f + 6 * d), int32_t(f + 7 * d));
}

// Eight frames from the values at their positions (a), the values after them (b) and their
// fractions, rounded as interpolate() rounds them.
__attribute__((target("avx2"), always_inline)) inline __m256 interpolateValues(__m256i a, __m256i b,
                                                                               __m256i fractions) {
    const __m256 va = _mm256_cvtepi32_ps(a);
    const __m256 weight =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 1)), _mm256_set1_ps(kFractionScale));
    return _mm256_add_ps(va, _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(b), va), weight));
}

// interpolateValues from value pairs (low half the value at the position, high half the next).
__attribute__((target("avx2"), always_inline)) inline __m256 interpolateLanes(__m256i pairs,
                                                                              __m256i fractions) {
    return interpolateValues(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16),
                             _mm256_srai_epi32(pairs, 16), fractions);
}

// The passes of n frames, of `passes` from `position` on, that may read their values from the
// n x span + 1 values at and after the integer part of their first position (a window): with a
// forward step below `span` frames the n frames of a pass lie less than n x span frames on, and
// the window must lie at or below data[readable]. They are the first passes, as the position
// only grows.
inline int32_t windowPasses(uint64_t position, uint64_t delta, uint32_t readable, int32_t passes, uint32_t n,
                            uint32_t span = 1) {
    const uint32_t size = n * span; // values after the first
    if (wholeOf(delta) >= span || readable < size) {
        return 0;
    }
    const uint64_t limit = fixed32(readable - (size - 1)); // first positions below this are in bounds
    if (position >= limit) {
        return 0;
    }
    const uint64_t advance = n * delta;
    if (advance == 0) {
        return passes;
    }
    return int32_t(std::min<uint64_t>(uint64_t(passes), (limit - position - 1) / advance + 1));
}

// Adds the eight frames s, times the gains of frames 0-3 and 4-7 (left and right interleaved),
// to the 16 values at out.
__attribute__((target("avx2"), always_inline)) inline void
accumulateLanes(float* out, __m256 s, __m256 gains0123, __m256 gains4567) {
    const __m256 frames0123 = _mm256_unpacklo_ps(s, s); // s0 s0 s1 s1 | s2 s2 s3 s3
    const __m256 frames4567 = _mm256_unpackhi_ps(s, s); // s4 s4 s5 s5 | s6 s6 s7 s7
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), _mm256_mul_ps(frames0123, gains0123)));
    _mm256_storeu_ps(out + 8, _mm256_add_ps(_mm256_loadu_ps(out + 8), _mm256_mul_ps(frames4567, gains4567)));
}

// Whether a ramp's gains over the next `frames` frames, as the chain of one addition of the step s
// per frame gives them, are g + k r (frame k) for one r, and that r. While a gain g and the gains
// after it lie inside one binade [2^e, 2^(e+1)) and above its bottom, every sum rounds to a
// multiple of u = 2^(e-23): each addition adds the same r = fl(g + s) - g, unless s - r is
// exactly u/2 or -u/2 (a tie, rounded to even, so it depends on g). Then g + k r is exact, and
// so are k r and the sums of multiples of r that make it. Checked per lane for g and
// g + (frames + 1) r; a lane whose step is 0 keeps its gain.
__attribute__((target("avx2"), always_inline)) inline bool rampIsLinear(__m128 g, __m128 s, int32_t frames,
                                                                        __m128& r) {
    r = _mm_sub_ps(_mm_add_ps(g, s), g);
    const __m128 last = _mm_add_ps(g, _mm_mul_ps(r, _mm_set1_ps(float(frames + 1))));
    const __m128i exponentBits = _mm_set1_epi32(0x7F800000);
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(g), exponentBits);
    const __m128i sameBinade = _mm_cmpeq_epi32(exponent, _mm_and_si128(_mm_castps_si128(last), exponentBits));
    const __m128i lowestMantissa =
        _mm_and_si128(_mm_castps_si128(_mm_min_ps(g, last)), _mm_set1_epi32(0x007FFFFF));
    const __m128i atBottom = _mm_cmpeq_epi32(lowestMantissa, _mm_setzero_si128());
    // Exponent field 25..254: u / 2 is a normal number and g is finite.
    const __m128i ordinary = _mm_and_si128(_mm_cmpgt_epi32(exponent, _mm_set1_epi32(24 << 23)),
                                           _mm_cmpgt_epi32(exponentBits, exponent));
    const __m128 halfUnit = _mm_castsi128_ps(_mm_sub_epi32(exponent, _mm_set1_epi32(24 << 23)));
    const __m128 off = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(s, r)); // exact
    const __m128i noTie = _mm_castps_si128(_mm_cmpneq_ps(off, halfUnit));
    const __m128i held = _mm_castps_si128(_mm_cmpeq_ps(s, _mm_setzero_ps()));
    const __m128i linear = _mm_or_si128(
        held, _mm_andnot_si128(atBottom, _mm_and_si128(_mm_and_si128(sameBinade, ordinary), noTie)));
    return _mm_movemask_ps(_mm_castsi128_ps(linear)) == 0xF;
}

// (left, right) of the low half of v in every pair of lanes.
__attribute__((target("avx2"), always_inline)) inline __m256 everyPair(__m128 v) {
    return _mm256_castpd_ps(_mm256_broadcastsd_pd(_mm_castps_pd(v)));
}

// mixSteady and mixRamping, eight frames per pass with AVX2, giving their bytes exactly: every
// product and sum is rounded as there (no fused multiply-add), and while ramping the gains move
// by one step per frame as there, the eight frames' gains of a pass coming from the same chain
// of additions. The integer parts of the eight positions come from scalar arithmetic (the
// scalar units are idle otherwise) and pick the value pairs by plain loads (faster here than a
// gather); the fractions move as a vector of the eight low words. Needs sample indices below
// 2^31.
// A pass that reads a window (see windowPasses) loads it as two runs of eight values, and each
// frame picks its pair by its offset from the window's start: the carries of the fractions
// from the first frame's, added to the whole frames of k steps.
template <bool kRamping>
__attribute__((target("avx2"), always_inline)) inline uint64_t
mixWide(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta, float& gainLeft,
        float& gainRight, float stepLeft, float stepRight, float* out, int32_t count) {
    const int32_t passes = count >> 3;
    float left = gainLeft;
    float right = gainRight;
    if (passes > 0) {
        const uint64_t d1 = delta, d2 = 2 * delta, d3 = 3 * delta, d4 = 4 * delta;
        const uint64_t d5 = 5 * delta, d6 = 6 * delta, d7 = 7 * delta, d8 = 8 * delta;
        __m256i fraction = fractionLanes(position, delta);
        const __m256i fractionAdvance = _mm256_set1_epi32(int32_t(uint32_t(d8)));
        const int32_t windowed = windowPasses(position, delta, readable, passes, 8);
        // One more than the whole frames of k steps (k = 0..7, lane order): a frame's offset in
        // the window is this, less one unless its fraction carried past the first frame's.
        const __m256i wholeStepsPlusOne =
            _mm256_setr_epi32(1, int32_t(wholeOf(d1)) + 1, int32_t(wholeOf(d4)) + 1, int32_t(wholeOf(d5)) + 1,
                              int32_t(wholeOf(d2)) + 1, int32_t(wholeOf(d3)) + 1, int32_t(wholeOf(d6)) + 1,
                              int32_t(wholeOf(d7)) + 1);
        // Gains of frames 0-3 and 4-7, left and right interleaved like the mix buffer; while
        // ramping, gain (left, right) of the next frame in the low half of `gain`.
        __m256 gains0123 = _mm256_setr_ps(left, right, left, right, left, right, left, right);
        __m256 gains4567 = gains0123;
        __m128 gain = _mm_setr_ps(left, right, 0.0f, 0.0f);
        const __m128 gainStep = _mm_setr_ps(stepLeft, stepRight, 0.0f, 0.0f);
        // Once a ramp's gains are linear up to the last pass (checked at the start and every
        // fourth pass: a ramp from silence becomes linear in its last binade), the eight gains
        // move by eight of its steps each pass.
        __m128 linearStep = _mm_setzero_ps();
        __m256 gainAdvance = _mm256_setzero_ps();
        bool linear = false;
        int32_t linearFrom = 0;
        uint64_t p = position;
        for (int32_t pass = 0; pass < passes; ++pass) {
            if constexpr (kRamping) {
                if (!linear && (pass & 3) == 0 &&
                    rampIsLinear(gain, gainStep, 8 * (passes - pass), linearStep)) {
                    linear = true;
                    linearFrom = pass;
                    const __m256 g = everyPair(gain);
                    const __m256 r = everyPair(linearStep);
                    gains0123 = _mm256_add_ps(g, _mm256_mul_ps(r, _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3)));
                    gains4567 = _mm256_add_ps(g, _mm256_mul_ps(r, _mm256_setr_ps(4, 4, 5, 5, 6, 6, 7, 7)));
                    gainAdvance = _mm256_mul_ps(r, _mm256_set1_ps(8.0f));
                }
            }
            if (kRamping && !linear) {
                const __m128 g0 = gain;
                const __m128 g1 = _mm_add_ps(g0, gainStep);
                const __m128 g2 = _mm_add_ps(g1, gainStep);
                const __m128 g3 = _mm_add_ps(g2, gainStep);
                const __m128 g4 = _mm_add_ps(g3, gainStep);
                const __m128 g5 = _mm_add_ps(g4, gainStep);
                const __m128 g6 = _mm_add_ps(g5, gainStep);
                const __m128 g7 = _mm_add_ps(g6, gainStep);
                gain = _mm_add_ps(g7, gainStep);
                gains0123 = _mm256_set_m128(_mm_movelh_ps(g2, g3), _mm_movelh_ps(g0, g1));
                gains4567 = _mm256_set_m128(_mm_movelh_ps(g6, g7), _mm_movelh_ps(g4, g5));
            }
            __m256 s;
            if (pass < windowed) {
                const int16_t* window = data + wholeOf(p);
                const __m256i first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(fraction));
                // Carried: the frame's fraction lies below the first frame's (unsigned).
                const __m256i notCarried = _mm256_cmpeq_epi32(_mm256_max_epu32(fraction, first), fraction);
                const __m256i offsets = _mm256_add_epi32(wholeStepsPlusOne, notCarried);
                const __m256i at =
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)));
                const __m256i next =
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 1)));
                s = interpolateValues(_mm256_permutevar8x32_epi32(at, offsets),
                                      _mm256_permutevar8x32_epi32(next, offsets), fraction);
            } else {
                __m128i pairs0145 = _mm_cvtsi32_si128(loadPair(data, wholeOf(p)));
                pairs0145 = _mm_insert_epi32(pairs0145, loadPair(data, wholeOf(p + d1)), 1);
                pairs0145 = _mm_insert_epi32(pairs0145, loadPair(data, wholeOf(p + d4)), 2);
                pairs0145 = _mm_insert_epi32(pairs0145, loadPair(data, wholeOf(p + d5)), 3);
                __m128i pairs2367 = _mm_cvtsi32_si128(loadPair(data, wholeOf(p + d2)));
                pairs2367 = _mm_insert_epi32(pairs2367, loadPair(data, wholeOf(p + d3)), 1);
                pairs2367 = _mm_insert_epi32(pairs2367, loadPair(data, wholeOf(p + d6)), 2);
                pairs2367 = _mm_insert_epi32(pairs2367, loadPair(data, wholeOf(p + d7)), 3);
                s = interpolateLanes(_mm256_inserti128_si256(_mm256_castsi128_si256(pairs0145), pairs2367, 1),
                                     fraction);
            }
            p += d8;
            accumulateLanes(out, s, gains0123, gains4567);
            fraction = _mm256_add_epi32(fraction, fractionAdvance);
            out += 16;
            if (linear) {
                gains0123 = _mm256_add_ps(gains0123, gainAdvance);
                gains4567 = _mm256_add_ps(gains4567, gainAdvance);
            }
        }
        position = p;
        if (linear) {
            gain = _mm_add_ps(gain, _mm_mul_ps(linearStep, _mm_set1_ps(float(8 * (passes - linearFrom)))));
        }
        if constexpr (kRamping) {
            left = _mm_cvtss_f32(gain);
            right = _mm_cvtss_f32(_mm_shuffle_ps(gain, gain, 1));
        }
    }
    // The last frames one by one, still in this function: a call into code built without
    // AVX from here costs more than these frames.
    for (int32_t i = 0; i < (count & 7); ++i) {
        addFrame(interpolate(data, position), left, right, out);
        position += delta;
        if constexpr (kRamping) {
            left += stepLeft;
            right += stepRight;
        }
    }
    gainLeft = left;
    gainRight = right;
    return position;
}

// readable: the last index of data that may be read (the guard behind the values).
__attribute__((target("avx2"))) uint64_t mixSteadyWide(const int16_t* data, uint32_t readable,
                                                       uint64_t position, uint64_t delta, float gainLeft,
                                                       float gainRight, float* out, int32_t count) {
    return mixWide<false>(data, readable, position, delta, gainLeft, gainRight, 0.0f, 0.0f, out, count);
}

__attribute__((target("avx2"))) uint64_t mixRampingWide(const int16_t* data, uint32_t readable,
                                                        uint64_t position, uint64_t delta, float& gainLeft,
                                                        float& gainRight, float stepLeft, float stepRight,
                                                        float* out, int32_t count) {
    return mixWide<true>(data, readable, position, delta, gainLeft, gainRight, stepLeft, stepRight, out,
                         count);
}

// Sixteen sample values from `values` on, as 32-bit lanes.
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m512i
sixteen(const int16_t* values) {
    return _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)));
}

// The widest loops: sixteen frames per pass in frame order with AVX-512, for the passes that
// read a window (see windowPasses): the same operations on each frame as the other loops, so the
// same bytes. Mixes `passes` passes from `position` into out (moved on past them); returns the
// position after them. From the sample's values (data: a window of seventeen values per pass) or
// from a ping-pong loop's copy (entries: sixteen entries per pass). kSpan 2: steps below two
// frames, the sample's values read from a window of thirty-three.
template <bool kMirrored, int kSpan = 1>
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline uint64_t
mixWindowsWidest(const void* source, uint64_t position, uint64_t delta, float gainLeft, float gainRight,
                 float*& out, int32_t passes) {
    alignas(64) uint32_t lanes[16];
    alignas(64) int32_t wholeSteps[16]; // whole frames of k steps
    for (uint32_t k = 0; k < 16; ++k) {
        lanes[k] = fractionOf(position + k * delta);
        wholeSteps[k] = int32_t(wholeOf(k * delta));
    }
    __m512i fraction = _mm512_load_si512(lanes);
    const __m512i steps = _mm512_load_si512(wholeSteps);
    const __m512i fractionAdvance = _mm512_set1_epi32(int32_t(uint32_t(16 * delta)));
    const __m512 gains = _mm512_castpd_ps(
        _mm512_set1_pd(_mm_cvtsd_f64(_mm_castps_pd(_mm_setr_ps(gainLeft, gainRight, 0, 0)))));
    const __m512i firstFrames = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i lastFrames = _mm512_add_epi32(firstFrames, _mm512_set1_epi32(8));
    const __m512i one = _mm512_set1_epi32(1);
    uint64_t p = position;
    for (int32_t pass = 0; pass < passes; ++pass) {
        // A frame's offset in the window: the whole frames of its k steps, one more where its
        // fraction carried past the first frame's.
        const __m512i first = _mm512_set1_epi32(int32_t(fractionOf(p)));
        const __m512i offsets =
            _mm512_mask_add_epi32(steps, _mm512_cmplt_epu32_mask(fraction, first), steps, one);
        __m512i a, b, weightFraction;
        if constexpr (kMirrored) {
            // Sixteen entries of (pair, mask) words; a frame's pair and mask at twice its offset.
            const uint64_t* window = static_cast<const uint64_t*>(source) + wholeOf(p);
            const __m512i low = _mm512_loadu_si512(window);
            const __m512i high = _mm512_loadu_si512(window + 8);
            const __m512i twice = _mm512_add_epi32(offsets, offsets);
            const __m512i pairs = _mm512_permutex2var_epi32(low, twice, high);
            weightFraction = _mm512_xor_si512(
                fraction, _mm512_permutex2var_epi32(low, _mm512_add_epi32(twice, one), high));
            a = _mm512_srai_epi32(_mm512_slli_epi32(pairs, 16), 16);
            b = _mm512_srai_epi32(pairs, 16);
        } else {
            const int16_t* window = static_cast<const int16_t*>(source) + wholeOf(p);
            if constexpr (kSpan == 1) {
                a = _mm512_permutexvar_epi32(offsets, sixteen(window));
                b = _mm512_permutexvar_epi32(offsets, sixteen(window + 1));
            } else {
                a = _mm512_permutex2var_epi32(sixteen(window), offsets, sixteen(window + 16));
                b = _mm512_permutex2var_epi32(sixteen(window + 1), offsets, sixteen(window + 17));
            }
            weightFraction = fraction;
        }
        const __m512 va = _mm512_cvtepi32_ps(a);
        const __m512 weight = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(weightFraction, 1)),
                                            _mm512_set1_ps(kFractionScale));
        const __m512 value =
            _mm512_add_ps(va, _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(b), va), weight));
        _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out),
                                            _mm512_mul_ps(_mm512_permutexvar_ps(firstFrames, value), gains)));
        _mm512_storeu_ps(out + 16,
                         _mm512_add_ps(_mm512_loadu_ps(out + 16),
                                       _mm512_mul_ps(_mm512_permutexvar_ps(lastFrames, value), gains)));
        fraction = _mm512_add_epi32(fraction, fractionAdvance);
        p += 16 * delta;
        out += 32;
    }
    return p;
}

// mixSteadyWide, its window passes by the widest loops.
__attribute__((target("avx2,avx512f,avx512bw"))) uint64_t
mixSteadyWidest(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta, float gainLeft,
                float gainRight, float* out, int32_t count) {
    // Steps below one frame read windows of seventeen values, steps below two of thirty-three;
    // faster steps have no window passes.
    const bool belowOne = wholeOf(delta) == 0;
    const int32_t passes = windowPasses(position, delta, readable, count >> 4, 16, belowOne ? 1 : 2);
    position = belowOne ? mixWindowsWidest<false, 1>(data, position, delta, gainLeft, gainRight, out, passes)
                        : mixWindowsWidest<false, 2>(data, position, delta, gainLeft, gainRight, out, passes);
    count -= 16 * passes;
    return mixWide<false>(data, readable, position, delta, gainLeft, gainRight, 0.0f, 0.0f, out, count);
}

// mixSteadyMirrored, eight frames per pass with AVX2: the eight entries are loaded in pairs, their
// low words give the value pairs and their high words the masks of the fractions.
__attribute__((target("avx2"))) uint64_t mixSteadyMirroredWide(const uint64_t* entries, uint64_t y,
                                                               uint64_t step, float gainLeft, float gainRight,
                                                               float* out, int32_t count) {
    const int32_t passes = count >> 3;
    if (passes > 0) {
        const uint64_t d1 = step, d2 = 2 * step, d3 = 3 * step, d4 = 4 * step;
        const uint64_t d5 = 5 * step, d6 = 6 * step, d7 = 7 * step, d8 = 8 * step;
        __m256i fraction = fractionLanes(y, step);
        const __m256i fractionAdvance = _mm256_set1_epi32(int32_t(uint32_t(d8)));
        const __m256 gains = _mm256_setr_ps(gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight,
                                            gainLeft, gainRight);
        auto load = [entries](uint64_t position) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entries + wholeOf(position)));
        };
        for (int32_t pass = 0; pass < passes; ++pass) {
            // Entries 0 1 | 2 3 and 4 5 | 6 7, each a (pair, mask) of 32-bit words.
            const __m256i e0123 = _mm256_set_m128i(_mm_unpacklo_epi64(load(y + d2), load(y + d3)),
                                                   _mm_unpacklo_epi64(load(y), load(y + d1)));
            const __m256i e4567 = _mm256_set_m128i(_mm_unpacklo_epi64(load(y + d6), load(y + d7)),
                                                   _mm_unpacklo_epi64(load(y + d4), load(y + d5)));
            y += d8;
            // Low words: pairs of frames 0 1 4 5 | 2 3 6 7, the wide loops' lane order; high
            // words: masks, same order.
            const __m256i pairs = _mm256_castps_si256(
                _mm256_shuffle_ps(_mm256_castsi256_ps(e0123), _mm256_castsi256_ps(e4567), 0x88));
            const __m256i masks = _mm256_castps_si256(
                _mm256_shuffle_ps(_mm256_castsi256_ps(e0123), _mm256_castsi256_ps(e4567), 0xDD));
            accumulateLanes(out, interpolateLanes(pairs, _mm256_xor_si256(fraction, masks)), gains, gains);
            fraction = _mm256_add_epi32(fraction, fractionAdvance);
            out += 16;
        }
    }
    return mixSteadyMirrored(entries, y, step, gainLeft, gainRight, out, count & 7); // the last frames
}

// mixSteadyMirroredWide, its window passes by the widest loops (the copy holds `frames` entries).
__attribute__((target("avx2,avx512f,avx512bw"))) uint64_t
mixSteadyMirroredWidest(const uint64_t* entries, uint32_t frames, uint64_t y, uint64_t step, float gainLeft,
                        float gainRight, float* out, int32_t count) {
    const int32_t passes = windowPasses(y, step, frames, count >> 4, 16);
    if (passes > 0) {
        y = mixWindowsWidest<true>(entries, y, step, gainLeft, gainRight, out, passes);
        count -= 16 * passes;
    }
    return mixSteadyMirroredWide(entries, y, step, gainLeft, gainRight, out, count);
}

// The vector widths the CPU and the system offer, from CPUID and the enabled register state
// (XCR0): AVX2 with the AVX state (XMM, YMM), AVX-512 F and BW with the opmask and ZMM states
// too. Asked directly rather than through the compiler's CPU probe, whose start-up constructor
// asks some twenty CPUID leaves (each a trap to the hypervisor on a virtual machine).
struct CpuVectors {
    bool avx2;
    bool avx512;
};

CpuVectors askCpuVectors() {
    CpuVectors found{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & kOsxsave) == 0 || (c & kAvx) == 0) {
        return found;
    }
    uint32_t xcr0 = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6) != 0x6 || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return found;
    }
    found.avx2 = (b & (1u << 5)) != 0;
    found.avx512 = found.avx2 && (b & (1u << 16)) != 0 && (b & (1u << 30)) != 0 && (xcr0 & 0xE6) == 0xE6;
    return found;
}

const CpuVectors& cpuVectors() {
    static const CpuVectors found = askCpuVectors(); // asked once, on first use
    return found;
}

bool cpuHasWideMixer() {
    return cpuVectors().avx2;
}
bool cpuHasWidestMixer() {
    return cpuVectors().avx512;
}
#else
bool cpuHasWideMixer() {
    return false;
}
bool cpuHasWidestMixer() {
    return false;
}
uint64_t mixSteadyWidest(const int16_t* data, uint32_t, uint64_t position, uint64_t delta, float gainLeft,
                         float gainRight, float* out, int32_t count) {
    return mixSteady(data, position, delta, gainLeft, gainRight, out, count);
}
uint64_t mixSteadyMirroredWidest(const uint64_t* entries, uint32_t, uint64_t y, uint64_t step, float gainLeft,
                                 float gainRight, float* out, int32_t count) {
    return mixSteadyMirrored(entries, y, step, gainLeft, gainRight, out, count);
}
uint64_t mixSteadyMirroredWide(const uint64_t* entries, uint64_t y, uint64_t step, float gainLeft,
                               float gainRight, float* out, int32_t count) {
    return mixSteadyMirrored(entries, y, step, gainLeft, gainRight, out, count);
}
uint64_t mixSteadyWide(const int16_t* data, uint32_t, uint64_t position, uint64_t delta, float gainLeft,
                       float gainRight, float* out, int32_t count) {
    return mixSteady(data, position, delta, gainLeft, gainRight, out, count);
}
uint64_t mixRampingWide(const int16_t* data, uint32_t, uint64_t position, uint64_t delta, float& gainLeft,
                        float& gainRight, float stepLeft, float stepRight, float* out, int32_t count) {
    return mixRamping(data, position, delta, gainLeft, gainRight, stepLeft, stepRight, out, count);
}
#endif

uint64_t voicePosition(const Voice& voice) {
    return fixed32(voice.position, voice.positionFraction);
}

void setVoicePosition(Voice& voice, uint64_t position) {
    voice.position = wholeOf(position);
    voice.positionFraction = fractionOf(position);
}

bool wideMixerUsable();   // the CPU has the wide loops and setMixPath allows them
bool widestMixerUsable(); // the same for the loops of 512-bit vectors

void stopVoice(Voice& voice) {
    voice.sample = nullptr;
    voice.position = 0;
    voice.positionFraction = 0;
}

// Where a segment that reached the end point leaves the voice. position is the exact 32.32
// position after the segment (signed, it may lie below 0 or above 2^64 in broken cases).
void followLoop(Voice& voice, const LoopBounds& loop, __int128 position) {
    const __int128 start = fixed32(loop.start);
    const __int128 end = fixed32(loop.end);
    if (loop.type == 1) {
        // Subtract the loop length at least once and until the position is below the loop end;
        // the fraction stays.
        const __int128 length = end - start;
        position -= length;
        if (position >= end) {
            position -= ((position - end) / length + 1) * length; // a step longer than the loop
        }
        voice.backwards = 0; // a forward loop always plays forwards
    } else if (loop.type == 2) {
        // Exact reflection: 2 x E - P - 2^-32 at the end, 2 x S - P - 2^-32 at the start.
        const int64_t loopLength = int64_t(loop.end) - loop.start;
        if (voice.backwards == 0) {
            position = 2 * end - position - 1;
            voice.backwards = 1;
            if (wholeOfWide(position) < loop.start) {
                position = 2 * start - position - 1;
                voice.backwards = 0;
            }
        } else {
            position = 2 * start - position - 1;
            voice.backwards = 0;
            if (wholeOfWide(position) - loop.start >= loopLength) {
                position = 2 * end - position - 1;
                voice.backwards = 1;
            }
        }
        // Only a step longer than the loop can leave the loop after two reflections; keep the
        // voice where the next segment can follow the loop again.
        const __int128 lowest = loop.start > 0 ? start - 1 : 0;
        position = std::clamp(position, lowest, end - 1);
    } else {
        stopVoice(voice);
        return;
    }
    if (position < 0) {
        position = 0;
    }
    setVoicePosition(voice, uint64_t(position));
}

// The sample swap at the playing sample's end point: after a loop the new sample plays from
// its start; after a sample without a loop only the new one's loop plays, or nothing.
void takePendingSample(Voice& voice, bool looped) {
    const Sample* next = voice.pendingSample;
    voice.pendingSample = nullptr;
    const bool nextLoops = next->loopType == 1 && next->loopLength > 0 && next->length > 0;
    voice.positionFraction = 0;
    voice.backwards = 0;
    if (looped && next->length > 0) {
        voice.sample = next;
        voice.position = 0;
    } else if (!looped && nextLoops) {
        voice.sample = next;
        voice.position = next->loopStart;
    } else {
        stopVoice(voice);
    }
}

// What the player's settings make of the mixing: the scale of the voices' volume targets, the
// length of a volume ramp, how segment ends are found, and the unrolled loop copies.
struct MixSettings {
    float unit;         // target value of gain 1.0
    int32_t rampFrames; // frames of every volume ramp
    float rampDivisor;  // gain change per frame = difference of the targets / this
    bool exactEnds;     // kRuleExactLoopEnds
    const LoopCopy* loopCopies;
    int32_t loopCopyCount;
    bool wide;   // wideMixerUsable()
    bool widest; // widestMixerUsable()
};

MixSettings mixSettingsOf(const PlayerState& state) {
    MixSettings settings{};
    settings.unit = ruleOn(state.rules, kRuleFineVoiceVolume) ? float(kFineVolumeScale * 255) : 255.0f;
    // A ramp lasts 128 frames at 44100 Hz, the same time at any rate.
    const int64_t rate = outputRate(state);
    settings.rampFrames = int32_t(std::max<int64_t>(1, (kRampFrames * rate + kSampleRate / 2) / kSampleRate));
    settings.rampDivisor = settings.unit * float(settings.rampFrames);
    settings.exactEnds = ruleOn(state.rules, kRuleExactLoopEnds);
    settings.loopCopies = state.loopCopies;
    settings.loopCopyCount = state.loopCopyCount;
    settings.wide = wideMixerUsable();
    settings.widest = widestMixerUsable();
    return settings;
}

// A new pair of targets starts a new ramp from the gains now in effect; an unchanged pair keeps
// the running ramp and its steps.
void startRampOnNewTargets(Voice& voice, const MixSettings& settings) {
    if (voice.rampFrames != 0 && voice.targetRight == voice.rampTargetRight &&
        voice.targetLeft == voice.rampTargetLeft) {
        return;
    }
    voice.rampTargetRight = voice.targetRight;
    voice.rampTargetLeft = voice.targetLeft;
    voice.rampStepRight = 0.0f;
    voice.rampStepLeft = 0.0f;
    if (voice.targetRight != voice.currentRight) {
        voice.rampStepRight = float(voice.targetRight - voice.currentRight) / settings.rampDivisor;
        voice.rampFrames = settings.rampFrames;
    }
    if (voice.targetLeft != voice.currentLeft) {
        voice.rampStepLeft = float(voice.targetLeft - voice.currentLeft) / settings.rampDivisor;
        voice.rampFrames = settings.rampFrames;
    }
}

// The unrolled copy of the sample's forward loop, or null.
const LoopCopy* loopCopyOf(const Sample& sample, const MixSettings& settings) {
    const int32_t index = int32_t(sample.loopCopy) - 1;
    return index >= 0 && index < settings.loopCopyCount ? &settings.loopCopies[index] : nullptr;
}

// Mixes one voice over frames frames into out (interleaved left, right).
void mixVoice(Voice& voice, float* out, int32_t frames, const MixSettings& settings) {
    const Sample& sample = *voice.sample;
    const LoopBounds loop = loopBoundsOf(sample);
    const uint64_t sampleEnd = fixed32(sample.length);
    // A pending swap must see the loop end, which the unrolled copies would pass over.
    const LoopCopy* copy =
        settings.exactEnds && voice.pendingSample == nullptr ? loopCopyOf(sample, settings) : nullptr;
    int32_t remaining = frames;
    int32_t idleSegments = 0;
    int32_t gainOfLeft = voice.currentLeft; // the values steadyLeft and steadyRight are the gains of
    int32_t gainOfRight = voice.currentRight;
    float steadyLeft = float(gainOfLeft) / settings.unit;
    float steadyRight = float(gainOfRight) / settings.unit;

    while (remaining > 0 && voice.sample != nullptr) {
        uint64_t position = voicePosition(voice);
        const uint64_t step = voice.step;
        const bool backwards = voice.backwards != 0;
        if (backwards && position >= fixed32(loop.end)) {
            // Playing backwards from beyond the loop end: only inconsistent records get here.
            if (loop.end == 0) {
                stopVoice(voice);
                break;
            }
            position = fixed32(loop.end) - 1;
        }
        startRampOnNewTargets(voice, settings);
        const bool ramping = voice.rampFrames != 0;

        // Inside a ping-pong loop while no ramp runs: the copy of the loop there and back, many
        // round trips in one segment. y is the copy position that the sample position stands
        // for: S + y on the way there, S + 2L - y - 2^-32 on the way back (L the loop length).
        if (copy != nullptr && copy->entries != nullptr && !ramping &&
            wholeOf(step) < loop.end - loop.start) {
            const uint64_t start = fixed32(loop.start);
            const uint64_t turn = fixed32(loop.end + (loop.end - loop.start)); // S + 2L
            const bool inside =
                position < fixed32(loop.end) && (backwards ? position > start : position >= start);
            if (inside) {
                uint64_t y = backwards ? turn - position - 1 : position - start;
                const uint64_t end = fixed32(copy->frames);
                int32_t count = remaining;
                if (step != 0 && (end - y - 1) / step < uint64_t(remaining)) {
                    count = int32_t((end - y - 1) / step + 1);
                }
                if (voice.currentLeft != 0 || voice.currentRight != 0) {
                    const float left = float(voice.currentLeft) / settings.unit;
                    const float right = float(voice.currentRight) / settings.unit;
                    if (count >= 16 && settings.widest) {
                        mixSteadyMirroredWidest(copy->entries, copy->frames, y, step, left, right, out,
                                                count);
                    } else if (count >= 8 && settings.wide) {
                        mixSteadyMirroredWide(copy->entries, y, step, left, right, out, count);
                    } else {
                        mixSteadyMirrored(copy->entries, y, step, left, right, out, count);
                    }
                }
                y += step * uint64_t(count);
                const uint32_t length = loop.end - loop.start;
                const uint32_t whole = wholeOf(y) % (2 * length);
                if (whole < length) {
                    setVoicePosition(voice, fixed32(loop.start + whole, fractionOf(y)));
                    voice.backwards = 0;
                } else {
                    setVoicePosition(voice, turn - fixed32(whole, fractionOf(y)) - 1);
                    voice.backwards = 1;
                }
                out += 2 * count;
                remaining -= count;
                idleSegments = 0;
                continue;
            }
        }

        // What the segment reads: the sample's data, or, inside a forward loop while no ramp runs
        // (a ramp's gains are rounded at every segment end), the loop's unrolled copy, where one
        // segment spans many turns of the loop. `origin` is the sample position of data[0].
        const int16_t* data = sample.data;
        uint32_t readable = sample.length; // the guard
        uint64_t origin = 0;
        bool inCopy = false;
        uint64_t endPoint = 0;
        if (copy != nullptr && copy->data != nullptr && !ramping && !backwards &&
            voice.position >= loop.start && voice.position < loop.end &&
            wholeOf(step) < loop.end - loop.start) {
            data = copy->data;
            readable = copy->frames + 1;
            origin = fixed32(loop.start);
            inCopy = true;
            endPoint = origin + fixed32(copy->frames);
        } else if (!backwards) {
            endPoint = fixed32(voice.position > loop.end ? sample.length : loop.end);
        } else {
            endPoint = fixed32(loop.start);
        }

        // Distance to the end point and the frames of this segment.
        int32_t count = remaining;
        bool reachesEnd = false;
        const bool pastEnd = backwards ? position <= endPoint : position >= endPoint;
        const uint64_t distance = backwards ? position - endPoint : endPoint - position;
        if (pastEnd) {
            count = 0;
            reachesEnd = true;
        } else if (settings.exactEnds) {
            // The frames until the position reaches the end point, exactly: every frame read
            // lies before it, so no further check against the data is needed.
            if (step != 0 && (distance - 1) / step < uint64_t(remaining)) {
                count = int32_t((distance - 1) / step + 1);
                reachesEnd = true;
            }
        } else {
            if (wholeOf(distance) < kFarFrames) {
                const uint64_t d = distance >> 8;
                const uint32_t q = uint32_t(step >> 8);
                const uint64_t framesToEnd = q != 0 ? (d + q - 1) / q : kZeroStepFrames;
                if (framesToEnd <= uint64_t(remaining)) {
                    count = int32_t(framesToEnd);
                    reachesEnd = true;
                }
            }
            // The division works on truncated values: make sure the last frame read still lies
            // inside the data (at most data[length - 1] and the guard behind it).
            if (count > 1) {
                const unsigned __int128 travel = (unsigned __int128)step * uint64_t(count - 1);
                if (!backwards) {
                    const uint64_t lastReadable = sampleEnd - 1; // sampleEnd > position here
                    if (travel > lastReadable - position) {
                        count = int32_t((lastReadable - position) / step + 1);
                        reachesEnd = true;
                    }
                } else if (travel > position) {
                    count = int32_t(position / step + 1);
                    reachesEnd = true;
                }
            }
        }
        bool cutByRamp = false;
        if (ramping && voice.rampFrames < count) {
            count = voice.rampFrames;
            cutByRamp = true;
            reachesEnd = false;
        }

        // Mix, then store the position and the gains.
        const uint64_t delta = backwards ? uint64_t(0) - step : step;
        const uint64_t from = position - origin;
        // The gains from the current values: a division each, done again only when a ramp has
        // moved them.
        if (voice.currentLeft != gainOfLeft) {
            gainOfLeft = voice.currentLeft;
            steadyLeft = float(gainOfLeft) / settings.unit;
        }
        if (voice.currentRight != gainOfRight) {
            gainOfRight = voice.currentRight;
            steadyRight = float(gainOfRight) / settings.unit;
        }
        float gainLeft = steadyLeft;
        float gainRight = steadyRight;
        const bool wide = count >= 8 && sample.length < 0x7FFFFFF0u && settings.wide;
        if (ramping && wide) {
            mixRampingWide(data, readable, from, delta, gainLeft, gainRight, voice.rampStepLeft,
                           voice.rampStepRight, out, count);
        } else if (ramping) {
            mixRamping(data, from, delta, gainLeft, gainRight, voice.rampStepLeft, voice.rampStepRight, out,
                       count);
        } else if (count > 0 && (voice.currentLeft != 0 || voice.currentRight != 0)) {
            if (wide && count >= 16 && settings.widest) {
                mixSteadyWidest(data, readable, from, delta, gainLeft, gainRight, out, count);
            } else if (wide) {
                mixSteadyWide(data, readable, from, delta, gainLeft, gainRight, out, count);
            } else {
                mixSteady(data, from, delta, gainLeft, gainRight, out, count);
            }
        }
        // A voice at zero gain adds exactly nothing to the mix: it only moves on, by the same
        // arithmetic, to the same position.
        const unsigned __int128 travel = (unsigned __int128)step * uint64_t(count);
        const __int128 exactEnd =
            backwards ? __int128(position) - __int128(travel) : __int128(position) + __int128(travel);
        out += 2 * count;
        remaining -= count;
        if (ramping) {
            voice.currentLeft = int32_t(std::lrint(gainLeft * settings.unit));
            voice.currentRight = int32_t(std::lrint(gainRight * settings.unit));
            voice.rampFrames -= count;
            if (voice.rampFrames == 0) {
                voice.rampStepLeft = 0.0f;
                voice.rampStepRight = 0.0f;
                voice.currentLeft = voice.targetLeft;
                voice.currentRight = voice.targetRight;
            }
        }
        if (inCopy) {
            // Back to the position in the sample's own loop: the same fraction, the frame taken
            // modulo the loop length (what turning round the loop again and again gives).
            const uint64_t end = uint64_t(exactEnd);
            uint32_t whole = wholeOf(end);
            if (whole >= loop.end) {
                whole = loop.start + (whole - loop.start) % (loop.end - loop.start);
            }
            setVoicePosition(voice, fixed32(whole, fractionOf(end)));
            idleSegments = 0;
            continue;
        }
        setVoicePosition(voice, uint64_t(exactEnd));

        idleSegments = count > 0 ? 0 : idleSegments + 1;
        if (idleSegments >= kMaxIdleSegments) {
            stopVoice(voice);
            break;
        }
        if (cutByRamp || !reachesEnd) {
            continue;
        }
        // At the end point: a pending sample takes over, or follow the loop or end the voice.
        if (voice.pendingSample != nullptr) {
            takePendingSample(voice, loop.type == 1 || loop.type == 2);
            if (voice.sample != nullptr && remaining > 0) {
                mixVoice(voice, out, remaining, settings); // once: the swap is done
            }
            return;
        }
        followLoop(voice, loop, exactEnd);
    }
}

} // namespace

// Unrolled copies of the song's short forward loops (kRuleExactLoopEnds), from the song's heap:
// each holds its loop repeated to at least kLoopCopyFrames frames and the guard behind, so that
// the mixer reads it for many turns of the loop in one segment. Only loops whose sample value
// after the loop end equals the loop's first value get one: then every frame read from the copy
// is the frame read from the sample. At most 255 (Sample::loopCopy is a byte); none when the
// heap refuses the memory.
void prepareLoopCopies(PlayerState& player) {
    constexpr uint32_t kShortLoopFrames = 512;
    constexpr uint32_t kLoopCopyFrames = 1024;
    constexpr int32_t kMaxLoopCopies = 255;
    player.loopCopies = nullptr;
    player.loopCopyCount = 0;
    const SongState& song = player.song;
    if (!ruleOn(player.rules, kRuleExactLoopEnds) || song.instruments == nullptr) {
        return;
    }
    const int32_t instruments = song.instrumentCount & 0xFF;
    auto shortLoop = [](const Sample* sample) {
        if (sample == nullptr || (sample->loopType != 1 && sample->loopType != 2)) {
            return false;
        }
        const LoopBounds loop = loopBoundsOf(*sample);
        const uint32_t length = loop.end - loop.start;
        if (loop.type == 2) {
            return length < kShortLoopFrames && loop.end < (1u << 31);
        }
        return loop.type == 1 && length < kShortLoopFrames &&
               sample->data[loop.end] == sample->data[loop.start];
    };
    int32_t wanted = 0;
    for (int32_t i = 0; i < instruments; ++i) {
        for (Sample* sample : song.instruments[i].samples) {
            wanted += shortLoop(sample) ? 1 : 0;
        }
    }
    wanted = std::min(wanted, kMaxLoopCopies);
    if (wanted == 0) {
        return;
    }
    auto* copies = static_cast<LoopCopy*>(playerAlloc(player, sizeof(LoopCopy) * size_t(wanted)));
    if (copies == nullptr) {
        return;
    }
    int32_t made = 0;
    for (int32_t i = 0; i < instruments && made < wanted; ++i) {
        for (Sample* sample : song.instruments[i].samples) {
            if (made == wanted || !shortLoop(sample)) {
                continue;
            }
            const LoopBounds loop = loopBoundsOf(*sample);
            const uint32_t length = loop.end - loop.start;
            const int16_t* d = sample->data;
            LoopCopy& copy = copies[made];
            if (loop.type == 1) {
                const uint32_t frames = (kLoopCopyFrames + length - 1) / length * length;
                auto* data =
                    static_cast<int16_t*>(playerAlloc(player, (size_t(frames) + 2) * sizeof(int16_t)));
                if (data == nullptr) {
                    break;
                }
                for (uint32_t k = 0; k < frames; ++k) {
                    data[k] = d[loop.start + k % length];
                }
                data[frames] = d[loop.start]; // the guard; data[frames + 1] stays 0
                copy = {data, nullptr, frames};
            } else {
                // Frame k of a round trip: on the way there sample frame S + k, on the way back
                // S + 2L - 1 - k, whose position's fraction is the complement of the copy's.
                const uint32_t trip = 2 * length;
                const uint32_t frames = (kLoopCopyFrames + trip - 1) / trip * trip;
                auto* entries =
                    static_cast<uint64_t*>(playerAlloc(player, size_t(frames) * sizeof(uint64_t)));
                if (entries == nullptr) {
                    break;
                }
                for (uint32_t k = 0; k < frames; ++k) {
                    const uint32_t j = k % trip;
                    const bool back = j >= length;
                    const uint32_t frame = back ? loop.start + trip - 1 - j : loop.start + j;
                    const uint64_t pair = uint64_t(uint16_t(d[frame])) | uint64_t(uint16_t(d[frame + 1]))
                                                                             << 16;
                    entries[k] = pair | (back ? uint64_t(0xFFFFFFFFu) << 32 : 0);
                }
                copy = {nullptr, entries, frames};
            }
            sample->loopCopy = uint8_t(++made);
        }
    }
    player.loopCopies = copies;
    player.loopCopyCount = made;
}

namespace {

#if defined(__x86_64__)
// convertBlock's vector loop, sixteen values per pass with AVX2: the same operations on twice
// the lanes (see there), so the same results.
__attribute__((target("avx2"))) void convertBlockWide(const float* mix, int16_t* out, int32_t divisor,
                                                      uint32_t& sumLeft, uint32_t& sumRight) {
    const __m256 low = _mm256_set1_ps(-32768.0f);
    const __m256 high = _mm256_set1_ps(32767.0f);
    const __m256 divisorVector = _mm256_set1_ps(float(divisor) / 16.0f);
    __m256i sums = _mm256_setzero_si256();
    for (int32_t i = 0; i < kBlockFrames * 2; i += 16) {
        __m256i ia = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(mix + i), low), high));
        __m256i ib =
            _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(mix + i + 8), low), high));
        if (divisor != 16) {
            ia = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(ia), divisorVector));
            ib = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(ib), divisorVector));
        }
        // packs works per 128-bit half: a0-3 b0-3 | a4-7 b4-7, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(ia, ib), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
        sums = _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_abs_epi32(ia), _mm256_abs_epi32(ib)));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    sumLeft = lanes[0] + lanes[2] + lanes[4] + lanes[6];
    sumRight = lanes[1] + lanes[3] + lanes[5] + lanes[7];
}

// The same with AVX-512, thirty-two values per pass.
__attribute__((target("avx2,avx512f,avx512bw"))) void
convertBlockWidest(const float* mix, int16_t* out, int32_t divisor, uint32_t& sumLeft, uint32_t& sumRight) {
    const __m512 low = _mm512_set1_ps(-32768.0f);
    const __m512 high = _mm512_set1_ps(32767.0f);
    const __m512 divisorVector = _mm512_set1_ps(float(divisor) / 16.0f);
    // packs works per 128-bit quarter: a0-3 b0-3 | a4-7 b4-7 | ..., put back in order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    __m512i sums = _mm512_setzero_si512();
    for (int32_t i = 0; i < kBlockFrames * 2; i += 32) {
        __m512i ia = _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(mix + i), low), high));
        __m512i ib =
            _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(mix + i + 16), low), high));
        if (divisor != 16) {
            ia = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(ia), divisorVector));
            ib = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(ib), divisorVector));
        }
        _mm512_storeu_si512(out + i, _mm512_permutexvar_epi64(order, _mm512_packs_epi32(ia, ib)));
        sums = _mm512_add_epi32(sums, _mm512_add_epi32(_mm512_abs_epi32(ia), _mm512_abs_epi32(ib)));
    }
    alignas(64) uint32_t lanes[16];
    _mm512_store_si512(lanes, sums);
    sumLeft = 0;
    sumRight = 0;
    for (int32_t k = 0; k < 16; k += 2) {
        sumLeft += lanes[k];
        sumRight += lanes[k + 1];
    }
}
#endif

// Converts the mix buffer into block `block` of the output ring: round to nearest (ties to
// even), clamp to 16 bits, apply the master volume (x 16 / divisor, truncating). Returns the
// sums of the absolute left and right results.
void convertBlock(const float* mix, int16_t* out, int32_t divisor, uint32_t& sumLeft, uint32_t& sumRight) {
    if (divisor <= 0) {
        divisor = 16; // not yet set: unity
    }
#if defined(__x86_64__)
    if (widestMixerUsable()) {
        convertBlockWidest(mix, out, divisor, sumLeft, sumRight);
        return;
    }
    if (wideMixerUsable()) {
        convertBlockWide(mix, out, divisor, sumLeft, sumRight);
        return;
    }
#endif
#if defined(__SSE2__)
    // cvtps2dq rounds to nearest even in the default rounding mode; clamping the float first
    // is the same as clamping the rounded integer, since both bounds are integers. The division
    // is exact: the quotient is below 2^16 in magnitude, so a correctly rounded float quotient
    // lies within 2^-9 of the true one, while a non-integer true quotient lies at least 1/80
    // from any integer (the divisor is at most 80, or so large that every quotient is 0).
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 divisorVector = _mm_set1_ps(float(divisor) / 16.0f);
    __m128i sums = _mm_setzero_si128();
    for (int32_t i = 0; i < kBlockFrames * 2; i += 8) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix + i), low), high);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix + i + 4), low), high);
        __m128i ia = _mm_cvtps_epi32(a);
        __m128i ib = _mm_cvtps_epi32(b);
        if (divisor != 16) {
            // value x 16 / divisor = value / (divisor / 16): divisor / 16 is exact in float for
            // every divisor the volume produces except the silencing one, whose quotients
            // truncate to 0 either way.
            ia = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(ia), divisorVector));
            ib = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(ib), divisorVector));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(ia, ib));
        const __m128i signA = _mm_srai_epi32(ia, 31);
        const __m128i signB = _mm_srai_epi32(ib, 31);
        sums = _mm_add_epi32(sums, _mm_sub_epi32(_mm_xor_si128(ia, signA), signA));
        sums = _mm_add_epi32(sums, _mm_sub_epi32(_mm_xor_si128(ib, signB), signB));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    sumLeft = lanes[0] + lanes[2];
    sumRight = lanes[1] + lanes[3];
#else
    sumLeft = 0;
    sumRight = 0;
    for (int32_t i = 0; i < kBlockFrames * 2; ++i) {
        int32_t value = int32_t(std::nearbyint(mix[i]));
        value = std::clamp(value, -32768, 32767);
        value = value * 16 / divisor;
        out[i] = int16_t(value);
        ((i & 1) ? sumRight : sumLeft) += uint32_t(value < 0 ? -value : value);
    }
#endif
}

// Process-wide: which loops run (for tests and benchmarks).
MixPath mixPath = MixPath::widest;

bool wideMixerUsable() {
    return (mixPath == MixPath::widest || mixPath == MixPath::avx2) && cpuHasWideMixer();
}

bool widestMixerUsable() {
    return mixPath == MixPath::widest && cpuHasWidestMixer();
}

} // namespace

void setMixPath(MixPath path) {
    mixPath = path;
}

void setTickObserver(PlayerState& player, TickObserver observer) {
    player.tickObserver = observer;
}

void mixSpan(PlayerState& player, int32_t start, int32_t frames) {
    float* out = player.mixBuffer + 2 * start;
    float* silent = player.mutedMix + 2 * start;
    const MixSettings settings = mixSettingsOf(player);
    // The playing voices first, in a loop of their own. Only the voices of the song's channels
    // can play (channel k plays on voices k and k + 32; the others stay cleared from the song's
    // start), so a song of few channels looks at few of the 64; without a song (voices set up by
    // hand) all are looked at.
    static_assert(kVoiceCount == 2 * kMaxChannels && kVoiceCount <= 64);
    const int32_t songChannels = activeChannels(player);
    const int32_t channels = songChannels > 0 ? songChannels : kMaxChannels;
    uint64_t playing = 0;
    for (int32_t k = 0; k < channels; ++k) {
        playing |= uint64_t(player.voices[k].sample != nullptr) << k;
        playing |= uint64_t(player.voices[k + kMaxChannels].sample != nullptr) << (k + kMaxChannels);
    }
    for (; playing != 0; playing &= playing - 1) {
        const int32_t v = __builtin_ctzll(playing);
        // Channel k plays on voices k and k + 32; a muted channel's voices go on playing unheard.
        const bool muted = ((player.mutedChannels >> (v & (kMaxChannels - 1))) & 1) != 0;
        mixVoice(player.voices[v], muted ? silent : out, frames, settings);
    }
    // Sound effects (the library's) after the song, heard whatever is muted.
    for (Voice& voice : player.soundVoices) {
        if (voice.sample != nullptr) {
            mixVoice(voice, out, frames, settings);
        }
    }
}

namespace {

// Moves each frame's sides towards (change < 0) or away from (change > 0) their middle by
// |change| percent of their distance from it.
void changeStereoSeparation(float* mix, int32_t change) {
    const float width = 1.0f + float(change) / 100.0f;
    for (int32_t i = 0; i < kBlockFrames * 2; i += 2) {
        const float middle = (mix[i] + mix[i + 1]) * 0.5f;
        const float side = (mix[i] - mix[i + 1]) * 0.5f * width;
        mix[i] = middle + side;
        mix[i + 1] = middle - side;
    }
}

} // namespace

void renderBlock(PlayerState& player) {
    PlayerState& state = player;
    SongState& song = state.song;
    std::memset(state.mixBuffer, 0, sizeof(state.mixBuffer));
    if (state.mutedChannels != 0) {
        std::memset(state.mutedMix, 0, sizeof(state.mutedMix));
    }
    const int32_t rate = outputRate(state);

    int32_t done = 0;
    while (done < kBlockFrames) {
        if (song.framesToTick <= 0) {
            if (state.tickObserver != nullptr) {
                state.tickObserver(state, done);
            }
            const int32_t globalVolume = song.globalVolume;
            sequencerTick(state);
            if (song.globalVolume != globalVolume && ruleOn(state.rules, kRuleVolumeEveryTick)) {
                refreshVoiceVolumes(state);
            }
            // A tick lasts at least one frame, so the block always advances.
            song.framesToTick = std::max(song.framesPerTick, 1);
        }
        const int32_t frames = std::min(song.framesToTick, kBlockFrames - done);
        if (state.sequenceOnly == 0) {
            mixSpan(state, done, frames);
        }
        // Truncated per span: frames x 20 / 882 at 44100 Hz.
        song.timeMs = int32_t(uint32_t(song.timeMs) + uint32_t(int64_t(frames) * 1000 / rate));
        song.framesToTick -= frames;
        done += frames;
    }

    const int32_t block = state.nextBlock & (kBlockCount - 1);
    storeShared(state.stats[block].timeMs, song.timeMs);
    storeShared(state.blockPositions[block],
                int32_t((uint32_t(song.orderIndex) & 0x7FFF) << 16 | (uint32_t(song.row) & 0xFFFF)));

    if (state.separationChange != 0) {
        changeStereoSeparation(state.mixBuffer, state.separationChange);
    }
    const int32_t divisor = loadShared(state.outputDivisor);
    uint32_t sumLeft = 0;
    uint32_t sumRight = 0;
    convertBlock(state.mixBuffer, state.outputRing + block * kBlockFrames * 2, divisor, sumLeft, sumRight);

    state.nextBlock = (block + 1) % kBlockCount;
    const uint32_t levels = ((sumLeft / kBlockFrames) << 16) | ((sumRight / kBlockFrames) & 0xFFFF);
    storeShared(state.stats[state.nextBlock].levels, levels);
}

} // namespace txm
