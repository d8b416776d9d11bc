// The mixer's inner loops in one source, built once per vector width (player/mixer_kernels.h).
// The portable vector operations come from Highway, used header-only: this file is compiled
// again for each target it lists, each time into a namespace of its own, and the choice among
// them is made here, once, from what the CPU reports.
//
// A pass handles N frames at once (N = the lanes of a float vector of the target: 16, 8, 4 or
// 1). Its positions are computed exactly in 64 bits, one per frame, as the scalar loop computes
// them; the arithmetic per frame is that of interpolate() below, operation for operation.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "player/mixer_kernels.h"

// The targets: on x86-64 AVX-512 (F, VL, DQ, BW), AVX2, SSE4 and the scalar one; elsewhere the
// one the compiler targets (NEON on aarch64, SIMD128 in the browser when built for it) and the
// scalar one, which the default would leave out where a vector target is the baseline.
#define HWY_COMPILE_ALL_ATTAINABLE
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "player/mixer_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace txm {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using FloatTag = hn::ScalableTag<float>;
using IntTag = hn::RebindToSigned<FloatTag>;
using WordTag = hn::RebindToUnsigned<FloatTag>;
using ValueTag = hn::Rebind<int16_t, IntTag>; // as many 16-bit sample values as float lanes

constexpr float kFractionScale = 1.0f / 2147483648.0f; // 2^-31: weight of (fraction >> 1)
constexpr size_t kMaxLanes = hn::MaxLanes(FloatTag());

// One frame: the values at the position and after it, weighted by the fraction.
HWY_INLINE float interpolate(const int16_t* data, uint64_t position) {
    const uint32_t index = wholeOf(position);
    const int32_t a = data[index];
    const int32_t b = data[index + 1];
    const float weight = float(int32_t(fractionOf(position) >> 1)) * kFractionScale;
    return float(a) + float(b - a) * weight;
}

// One frame of a ping-pong loop's copy at copy position y: the same values, weight and
// arithmetic as interpolate() at the sample position y stands for.
HWY_INLINE float interpolateMirrored(const uint64_t* entries, uint64_t y) {
    const uint64_t entry = entries[wholeOf(y)];
    const int32_t a = int16_t(uint16_t(entry));
    const int32_t b = int16_t(uint16_t(entry >> 16));
    const float weight = float(int32_t((fractionOf(y) ^ uint32_t(entry >> 32)) >> 1)) * kFractionScale;
    return float(a) + float(b - a) * weight;
}

// N frames from the values a at their positions, b after them, and their fractions.
template <class VI, class VU> HWY_INLINE hn::Vec<FloatTag> interpolateLanes(VI a, VI b, VU fractions) {
    const FloatTag df;
    const IntTag di;
    const auto va = hn::ConvertTo(df, a);
    const auto weight = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<1>(fractions))),
                                hn::Set(df, kFractionScale));
    return hn::Add(va, hn::Mul(hn::Sub(hn::ConvertTo(df, b), va), weight));
}

// The same from value pairs (low half the value at the position, high half the next).
template <class VI, class VU> HWY_INLINE hn::Vec<FloatTag> interpolatePairs(VI pairs, VU fractions) {
    return interpolateLanes(hn::ShiftRight<16>(hn::ShiftLeft<16>(pairs)), hn::ShiftRight<16>(pairs),
                            fractions);
}

// The frame each lane of a pass stands for. Interleaving a vector with itself works within
// blocks of four lanes (Highway's InterleaveLower and InterleaveUpper), so the lanes hold the
// frames in the order that makes the lower interleave frames 0 .. N/2 - 1 and the upper one the
// rest: lane 4b + j is frame 2b + j (j < 2) or N/2 + 2b + j - 2. With four lanes or fewer the
// order is the frames' own. (The scalar target has one lane and no interleaving.)
HWY_INLINE size_t frameOfLane(size_t lane, size_t n) {
    if (n < 4) {
        return lane;
    }
    const size_t block = lane / 4;
    const size_t j = lane % 4;
    return j < 2 ? 2 * block + j : n / 2 + 2 * block + j - 2;
}

// Adds the N frames s (lanes as frameOfLane) times their gains to the N interleaved frames at
// out: gains holds 2N values, left and right of each frame in the order of out.
template <class V> HWY_INLINE void accumulate(float* out, V s, V gainsLow, V gainsHigh) {
    const FloatTag df;
    const size_t n = hn::Lanes(df);
#if HWY_TARGET != HWY_SCALAR
    const V low = hn::InterleaveLower(df, s, s);
    const V high = hn::InterleaveUpper(df, s, s);
    hn::StoreU(hn::Add(hn::LoadU(df, out), hn::Mul(low, gainsLow)), df, out);
    hn::StoreU(hn::Add(hn::LoadU(df, out + n), hn::Mul(high, gainsHigh)), df, out + n);
#else
    {
        // One lane: gainsLow holds the frame's left gain, gainsHigh its right one.
        HWY_ALIGN float value[kMaxLanes];
        HWY_ALIGN float left[kMaxLanes];
        HWY_ALIGN float right[kMaxLanes];
        hn::Store(s, df, value);
        hn::Store(gainsLow, df, left);
        hn::Store(gainsHigh, df, right);
        for (size_t k = 0; k < n; ++k) {
            out[2 * k] += value[k] * left[k];
            out[2 * k + 1] += value[k] * right[k];
        }
    }
#endif
}

// The gains of accumulate() for fixed gains.
struct FixedGains {
    hn::Vec<FloatTag> low;
    hn::Vec<FloatTag> high;
};

HWY_INLINE FixedGains fixedGains(float left, float right) {
    const FloatTag df;
#if HWY_TARGET != HWY_SCALAR
    const auto pairs = hn::InterleaveLower(df, hn::Set(df, left), hn::Set(df, right));
    return {pairs, pairs};
#else
    return {hn::Set(df, left), hn::Set(df, right)};
#endif
}

// The gains of accumulate() for the next N frames of a ramp, moving the ramp on by N steps.
HWY_INLINE FixedGains rampGains(float& left, float& right, float stepLeft, float stepRight) {
    const FloatTag df;
    const size_t n = hn::Lanes(df);
    HWY_ALIGN float gains[2 * kMaxLanes];
    for (size_t k = 0; k < n; ++k) {
        gains[2 * k] = left;
        gains[2 * k + 1] = right;
        left += stepLeft;
        right += stepRight;
    }
#if HWY_TARGET != HWY_SCALAR
    return {hn::Load(df, gains), hn::Load(df, gains + n)};
#else
    return {hn::Set(df, gains[0]), hn::Set(df, gains[1])};
#endif
}

// The first frames' whole positions of a pass relative to the first frame's: for frame k the
// whole frames of k steps, plus one where its fraction carried past the first frame's
// (fraction k below fraction 0, unsigned). Exact for any step, also a backward one (its two's
// complement), as the true offsets lie within 2^31.
struct PassOffsets {
    hn::Vec<IntTag> wholeStepsPlusOne;
    hn::Vec<WordTag> fractions;    // of the pass's frames
    hn::Vec<WordTag> fractionStep; // from one pass to the next
};

HWY_INLINE PassOffsets passOffsetsOf(uint64_t position, uint64_t delta, size_t n) {
    const IntTag di;
    const WordTag du;
    HWY_ALIGN int32_t wholeSteps[kMaxLanes];
    HWY_ALIGN uint32_t fractions[kMaxLanes];
    for (size_t lane = 0; lane < n; ++lane) {
        const uint64_t k = frameOfLane(lane, n);
        wholeSteps[lane] = int32_t(wholeOf(k * delta)) + 1;
        fractions[lane] = fractionOf(position + k * delta);
    }
    return {hn::Load(di, wholeSteps), hn::Load(du, fractions), hn::Set(du, uint32_t(n * delta))};
}

HWY_INLINE hn::Vec<IntTag> offsetsOf(const PassOffsets& pass, uint32_t firstFraction) {
    const IntTag di;
    const WordTag du;
    const auto first = hn::Set(du, firstFraction);
    const auto notCarried = hn::RebindMask(di, hn::Eq(hn::Max(pass.fractions, first), pass.fractions));
    return hn::Add(pass.wholeStepsPlusOne, hn::VecFromMask(di, notCarried));
}

// The value pairs (low half the value at the index, high half the next) at data + indices.
HWY_INLINE hn::Vec<IntTag> gatherPairs(const int16_t* data, hn::Vec<IntTag> indices) {
    const IntTag di;
    return hn::GatherOffset(di, reinterpret_cast<const int32_t*>(data), hn::ShiftLeft<1>(indices));
}

// The fixed or ramping loops (kRamping) at linear interpolation. A pass whose N frames lie in a
// window of N + 1 values (steps below one frame, see windowPasses) loads the window and picks
// each frame's pair from it; other passes gather the pairs. While ramping the gains of each
// frame come from the same chain of additions as in the scalar loop. Indices must stay below
// 2^30 (byte offsets of 32 bits); larger samples are mixed frame by frame.
template <bool kRamping>
HWY_INLINE uint64_t mixLinear(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta,
                              float& gainLeft, float& gainRight, float stepLeft, float stepRight, float* out,
                              int32_t count) {
    const FloatTag df;
    const IntTag di;
    const ValueTag d16;
    const size_t n = hn::Lanes(df);
    // The scalar target runs the frames one by one in the loop at the end.
    const int32_t passes = readable < (1u << 30) && HWY_TARGET != HWY_SCALAR ? count / int32_t(n) : 0;
    float left = gainLeft;
    float right = gainRight;
    FixedGains gains = fixedGains(left, right);
    uint64_t p = position;
    if (passes > 0) {
        // Steps below one frame read windows of N + 1 values, steps below two of 2N + 1.
        const bool belowOne = wholeOf(delta) == 0;
        const int32_t windowed =
            windowPasses(position, delta, readable, passes, uint32_t(n), belowOne ? 1 : 2);
        PassOffsets pass = passOffsetsOf(position, delta, n);
        for (int32_t i = 0; i < passes; ++i) {
            if constexpr (kRamping) {
                gains = rampGains(left, right, stepLeft, stepRight);
            }
            const auto offsets = offsetsOf(pass, fractionOf(p));
            hn::Vec<FloatTag> s;
            if (i < windowed && belowOne) {
                const auto pick = hn::IndicesFromVec(di, offsets);
                const int16_t* window = data + wholeOf(p);
                const auto a = hn::TableLookupLanes(hn::PromoteTo(di, hn::LoadU(d16, window)), pick);
                const auto b = hn::TableLookupLanes(hn::PromoteTo(di, hn::LoadU(d16, window + 1)), pick);
                s = interpolateLanes(a, b, pass.fractions);
            } else if (i < windowed) {
                // Offsets 0 .. 2N - 1: the low or the high N values of the window.
                const auto pick = hn::IndicesFromVec(di, hn::And(offsets, hn::Set(di, int32_t(n - 1))));
                const auto low = hn::RebindMask(df, hn::Lt(offsets, hn::Set(di, int32_t(n))));
                const int16_t* window = data + wholeOf(p);
                auto lookup = [&](const int16_t* values) {
                    const auto first = hn::TableLookupLanes(hn::PromoteTo(di, hn::LoadU(d16, values)), pick);
                    const auto second =
                        hn::TableLookupLanes(hn::PromoteTo(di, hn::LoadU(d16, values + n)), pick);
                    return hn::BitCast(di,
                                       hn::IfThenElse(low, hn::BitCast(df, first), hn::BitCast(df, second)));
                };
                s = interpolateLanes(lookup(window), lookup(window + 1), pass.fractions);
            } else {
                const auto indices = hn::Add(offsets, hn::Set(di, int32_t(wholeOf(p))));
                s = interpolatePairs(gatherPairs(data, indices), pass.fractions);
            }
            accumulate(out, s, gains.low, gains.high);
            out += 2 * n;
            p += n * delta;
            pass.fractions = hn::Add(pass.fractions, pass.fractionStep);
        }
    }
    for (int32_t i = passes * int32_t(n); i < count; ++i) {
        const float s = interpolate(data, p);
        out[0] += s * left;
        out[1] += s * right;
        out += 2;
        p += delta;
        if constexpr (kRamping) {
            left += stepLeft;
            right += stepRight;
        }
    }
    gainLeft = left;
    gainRight = right;
    return p;
}

uint64_t steady(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta, float gainLeft,
                float gainRight, float* out, int32_t count) {
    return mixLinear<false>(data, readable, position, delta, gainLeft, gainRight, 0.0f, 0.0f, out, count);
}

uint64_t ramping(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta, float& gainLeft,
                 float& gainRight, float stepLeft, float stepRight, float* out, int32_t count) {
    return mixLinear<true>(data, readable, position, delta, gainLeft, gainRight, stepLeft, stepRight, out,
                           count);
}

// Over a ping-pong loop's copy: each entry holds the frame's value pair and, on the way back,
// the mask that turns the copy's fraction into the sample's.
// The entries at the indices: their value pairs (low words) and masks (high words). With eight
// lanes or more, as 64-bit entries, half the elements to gather; the two halves' low and high
// words are then taken apart in lane order.
HWY_INLINE void gatherEntries(const uint64_t* entries, hn::Vec<IntTag> indices, hn::Vec<IntTag>& pairs,
                              hn::Vec<WordTag>& masks) {
    const IntTag di;
    const WordTag du;
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
    const hn::Half<IntTag> dh;
    const hn::Repartition<int64_t, IntTag> d64;
    const auto* raw = reinterpret_cast<const int64_t*>(entries);
    const auto low = hn::GatherIndex(d64, raw, hn::PromoteTo(d64, hn::LowerHalf(dh, indices)));
    const auto high = hn::GatherIndex(d64, raw, hn::PromoteTo(d64, hn::UpperHalf(dh, indices)));
    pairs = hn::ConcatEven(di, hn::BitCast(di, high), hn::BitCast(di, low));
    masks = hn::BitCast(du, hn::ConcatOdd(di, hn::BitCast(di, high), hn::BitCast(di, low)));
#else
    const auto* words = reinterpret_cast<const int32_t*>(entries);
    const auto wordIndex = hn::ShiftLeft<1>(indices);
    pairs = hn::GatherIndex(di, words, wordIndex);
    masks = hn::BitCast(du, hn::GatherIndex(di, words, hn::Add(wordIndex, hn::Set(di, 1))));
#endif
}

uint64_t mirrored(const uint64_t* entries, uint32_t frames, uint64_t y, uint64_t step, float gainLeft,
                  float gainRight, float* out, int32_t count) {
    const FloatTag df;
    const IntTag di;
    const WordTag du;
    const size_t n = hn::Lanes(df);
    const int32_t passes = HWY_TARGET != HWY_SCALAR ? count / int32_t(n) : 0;
    const FixedGains gains = fixedGains(gainLeft, gainRight);
    const auto* words = reinterpret_cast<const int32_t*>(entries);
    if (passes > 0) {
        // Steps below one frame: the N frames of a pass read N entries from the first one's on
        // (entries[frames - 1] the last), 2N words, loaded as two vectors; a frame's pair is
        // word 2 x offset, its mask the word after it.
        const int32_t windowed = frames > 0 ? windowPasses(y, step, frames - 1, passes, uint32_t(n)) : 0;
        // Slower still, below (N/2 - 1) / (N - 1) frames: the pass's entries lie in N/2 entries,
        // one vector of words.
        int32_t narrow = 0;
        const uint32_t halfLanes = uint32_t(n / 2);
        if (n >= 4 && (n - 1) * step < fixed32(halfLanes - 1) && frames >= halfLanes) {
            const uint64_t limit = fixed32(frames - halfLanes + 1); // first positions below this fit
            if (y < limit) {
                narrow =
                    step == 0
                        ? passes
                        : int32_t(std::min<uint64_t>(uint64_t(passes), (limit - y - 1) / (n * step) + 1));
            }
        }
        const auto lanesMinusOne = hn::Set(di, int32_t(n - 1));
        const auto lanes = hn::Set(di, int32_t(n));
        const auto one = hn::Set(di, 1);
        PassOffsets pass = passOffsetsOf(y, step, n);
        for (int32_t i = 0; i < passes; ++i) {
            const auto offsets = offsetsOf(pass, fractionOf(y));
            hn::Vec<IntTag> pairs;
            hn::Vec<WordTag> masks;
            if (i < narrow) {
                const auto window = hn::LoadU(di, words + 2 * size_t(wholeOf(y)));
                const auto twice = hn::Add(offsets, offsets);
                pairs = hn::TableLookupLanes(window, hn::IndicesFromVec(di, twice));
                masks = hn::BitCast(
                    du, hn::TableLookupLanes(window, hn::IndicesFromVec(di, hn::Add(twice, one))));
            } else if (i < windowed) {
                const int32_t* window = words + 2 * size_t(wholeOf(y));
                const auto twice = hn::Add(offsets, offsets);
                const auto pick = hn::IndicesFromVec(di, hn::And(twice, lanesMinusOne));
                const auto low = hn::RebindMask(df, hn::Lt(twice, lanes));
                auto lookup = [&](const int32_t* from) {
                    const auto first = hn::BitCast(df, hn::TableLookupLanes(hn::LoadU(di, from), pick));
                    const auto second = hn::BitCast(df, hn::TableLookupLanes(hn::LoadU(di, from + n), pick));
                    return hn::BitCast(di, hn::IfThenElse(low, first, second));
                };
                pairs = lookup(window);
                masks = hn::BitCast(du, lookup(window + 1));
            } else {
                const auto indices = hn::Add(offsets, hn::Set(di, int32_t(wholeOf(y))));
                gatherEntries(entries, indices, pairs, masks);
            }
            const auto s = interpolatePairs(pairs, hn::Xor(pass.fractions, masks));
            accumulate(out, s, gains.low, gains.high);
            out += 2 * n;
            y += n * step;
            pass.fractions = hn::Add(pass.fractions, pass.fractionStep);
        }
    }
    for (int32_t i = passes * int32_t(n); i < count; ++i) {
        const float s = interpolateMirrored(entries, y);
        out[0] += s * gainLeft;
        out[1] += s * gainRight;
        out += 2;
        y += step;
    }
    return y;
}

// The frames [first, end) that may be read from data directly.
HWY_INLINE void directFrames(const TapSource& source, int64_t& first, int64_t& end) {
    const bool looped = (source.loopType == 1 || source.loopType == 2) && source.loopStart < source.loopEnd;
    first = looped && source.turned ? source.loopStart : 0;
    end = looped ? source.loopEnd : source.length;
}

// The sum of the lanes of v, folding the upper half onto the lower until four are left, then
// (0 + 2) + (1 + 3): the same order for every width.
template <class D> HWY_INLINE float foldLanes(D d, hn::Vec<D> v) {
#if HWY_TARGET == HWY_SCALAR
    (void)d;
    return hn::GetLane(v);
#else
    constexpr size_t n = hn::MaxLanes(D());
    if constexpr (n > 4) {
        const hn::Half<D> dh;
        return foldLanes(dh, hn::Add(hn::LowerHalf(dh, v), hn::UpperHalf(dh, v)));
    } else if constexpr (n == 4) {
        v = hn::Add(v, hn::Shuffle1032(v));
        v = hn::Add(v, hn::Shuffle2301(v));
        return hn::GetLane(v);
    } else {
        (void)d;
        return hn::GetLane(v);
    }
#endif
}

// The windowed sinc at one position: the kSincTaps values from taps on, times the coefficients
// of the phase (row) plus their differences to the next phase's times w, summed as the taps of
// one vector of kSincTaps lanes would be folded (t + t + 4, then + 2, + 1), whatever the width.
using TapTag = hn::CappedTag<float, kSincTaps>; // at most one vector of taps
constexpr size_t kTapLanes = hn::MaxLanes(TapTag());
constexpr size_t kTapVectors = size_t(kSincTaps) / kTapLanes;
static_assert(kTapVectors * kTapLanes == size_t(kSincTaps), "whole vectors of taps");

// The kSincTaps products of the values from taps on and the coefficients of the phase (row)
// plus their differences to the next phase's times w, in kTapVectors vectors, the first ones
// summed onto the first as the fold of one vector of kSincTaps lanes would sum them.
HWY_INLINE hn::Vec<TapTag> sincProducts(const int16_t* taps, const float* row, float w) {
    const TapTag df;
    const hn::RebindToSigned<TapTag> di;
    const hn::Rebind<int16_t, decltype(di)> d16;
    const auto weight = hn::Set(df, w);
    hn::Vec<TapTag> v[kTapVectors];
    for (size_t j = 0; j < kTapVectors; ++j) {
        const auto x = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d16, taps + j * kTapLanes)));
        const auto coefficient = hn::Add(hn::LoadU(df, row + j * kTapLanes),
                                         hn::Mul(hn::LoadU(df, row + kSincTaps + j * kTapLanes), weight));
        v[j] = hn::Mul(coefficient, x);
    }
    for (size_t half = kTapVectors / 2; half >= 1; half /= 2) {
        for (size_t j = 0; j < half; ++j) {
            v[j] = hn::Add(v[j], v[j + half]);
        }
    }
    return v[0];
}

// The windowed sinc at one position: the products summed as the taps of one vector would be
// folded (t + t + half, then on down to one), whatever the width.
HWY_INLINE float sincValue(const int16_t* taps, const float* row, float w) {
    return foldLanes(TapTag(), sincProducts(taps, row, w));
}

// Cubic (four-point Lagrange) weights at w applied to a, b, c, d (frames i - 1 .. i + 2).
HWY_INLINE float cubicValue(int32_t a, int32_t b, int32_t c, int32_t d, float w) {
    const float wPlus = w + 1.0f;
    const float wMinus = w - 1.0f;
    const float wMinus2 = w - 2.0f;
    const float ca = (w * wMinus) * wMinus2 * (-1.0f / 6.0f);
    const float cb = (wPlus * wMinus) * wMinus2 * 0.5f;
    const float cc = (wPlus * w) * wMinus2 * -0.5f;
    const float cd = (wPlus * w) * wMinus * (1.0f / 6.0f);
    return (ca * float(a) + cc * float(c)) + (cb * float(b) + cd * float(d));
}

// The same from the four values at taps, the weights as lanes (w + 0, 1, 1, 1) x (w - 1, -1, 0,
// 0) x (w - 2, -2, -2, -1) x (-1/6, 1/2, -1/2, 1/6), summed as foldLanes sums four lanes: the
// products and sums of cubicValue, in its order.
HWY_INLINE float cubicFrom(const int16_t* taps, float w) {
#if HWY_TARGET == HWY_SCALAR
    return cubicValue(taps[0], taps[1], taps[2], taps[3], w);
#else
    const hn::CappedTag<float, 4> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<int16_t, decltype(di)> d16;
    HWY_ALIGN static constexpr float kFirst[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    HWY_ALIGN static constexpr float kSecond[4] = {-1.0f, -1.0f, 0.0f, 0.0f};
    HWY_ALIGN static constexpr float kThird[4] = {-2.0f, -2.0f, -2.0f, -1.0f};
    HWY_ALIGN static constexpr float kScale[4] = {-1.0f / 6.0f, 0.5f, -0.5f, 1.0f / 6.0f};
    const auto vw = hn::Set(df, w);
    const auto weights =
        hn::Mul(hn::Mul(hn::Mul(hn::Add(vw, hn::Load(df, kFirst)), hn::Add(vw, hn::Load(df, kSecond))),
                        hn::Add(vw, hn::Load(df, kThird))),
                hn::Load(df, kScale));
    const auto x = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d16, taps)));
    return foldLanes(df, hn::Mul(weights, x));
#endif
}

// The lane of a pass that holds frame k (the inverse of frameOfLane).
HWY_INLINE size_t laneOfFrame(size_t k, size_t n) {
    if (n < 4) {
        return k;
    }
    const size_t half = k < n / 2 ? k : k - n / 2;
    return 4 * (half / 2) + half % 2 + (k < n / 2 ? 0 : 2);
}

// The sinc's products at position p (sincProducts), the taps read through the loop where they
// leave the frames that can be read directly.
HWY_INLINE hn::Vec<TapTag> sincProductsAt(const TapSource& source, const float* sinc, int64_t first,
                                          int64_t end, uint64_t p) {
    const int64_t i = wholeOf(p);
    const uint32_t fraction = fractionOf(p);
    HWY_ALIGN int16_t taps[kSincTaps];
    const int64_t base = i - (kSincTaps / 2 - 1);
    const int16_t* from = source.data + base;
    if (base < first || base + kSincTaps > end) {
        from = imageAt(source, base, kSincTaps);
        if (from == nullptr) {
            for (int32_t t = 0; t < kSincTaps; ++t) {
                taps[t] = int16_t(tapOf(source, base + t));
            }
            from = taps;
        }
    }
    const float* row = sinc + size_t(fraction >> (32 - kSincPhaseBits)) * (2 * kSincTaps);
    // The fraction's low 23 bits as a float in [0, 1): 1 + bits x 2^-23, less 1, both exact.
    static_assert(32 - kSincPhaseBits == 23, "the phase's remainder fills a float's mantissa");
    const uint32_t bits = 0x3F800000u | (fraction & 0x7FFFFFu);
    float one;
    std::memcpy(&one, &bits, sizeof(one));
    const float w = one - 1.0f;
    return sincProducts(from, row, w);
}

// laneOfFrame for this target's vectors, as a table.
struct LaneTable {
    size_t lane[kMaxLanes];
};
constexpr LaneTable laneTable() {
    LaneTable table{};
    for (size_t k = 0; k < kMaxLanes; ++k) {
        const size_t n = kMaxLanes;
        const size_t half = k < n / 2 ? k : k - n / 2;
        table.lane[k] = n < 4 ? k : 4 * (half / 2) + half % 2 + (k < n / 2 ? 0 : 2);
    }
    return table;
}
constexpr LaneTable kLaneOfFrame = laneTable();

// One frame's value at position p by kernel kMode.
template <Interpolation kMode>
HWY_INLINE float resampledValue(const TapSource& source, const float* sinc, int64_t first, int64_t end,
                                uint64_t p) {
    const int16_t* data = source.data;
    const int64_t i = wholeOf(p);
    const uint32_t fraction = fractionOf(p);
    if constexpr (kMode == Interpolation::nearest) {
        const int64_t j = i + (fraction >> 31);
        return float(j >= first && j < end ? data[j] : tapOf(source, j));
    } else if constexpr (kMode == Interpolation::cubic) {
        const float w = float(int32_t(fraction >> 1)) * kFractionScale;
        if (i - 1 >= first && i + 3 <= end) {
            return cubicFrom(data + i - 1, w);
        }
        if (const int16_t* at = imageAt(source, i - 1, 4)) {
            return cubicFrom(at, w);
        }
        HWY_ALIGN int16_t taps[4];
        for (int32_t t = 0; t < 4; ++t) {
            taps[t] = int16_t(tapOf(source, i - 1 + t));
        }
        return cubicFrom(taps, w);
    } else {
        return foldLanes(TapTag(), sincProductsAt(source, sinc, first, end, p));
    }
}

// The frames of a segment by kernel kMode, N at a time: their values one by one, then added to
// the mix as a vector (the gains as in mixLinear).
template <Interpolation kMode, bool kRamping>
HWY_INLINE uint64_t resampleFrames(const TapSource& source, const float* sinc, uint64_t p, uint64_t delta,
                                   float& gainLeft, float& gainRight, float stepLeft, float stepRight,
                                   float* out, int32_t count) {
    const FloatTag df;
    const size_t n = hn::Lanes(df);
    int64_t first = 0;
    int64_t end = 0;
    directFrames(source, first, end);
    float left = gainLeft;
    float right = gainRight;
    const int32_t passes = HWY_TARGET != HWY_SCALAR ? count / int32_t(n) : 0;
    FixedGains gains = fixedGains(left, right);
    HWY_ALIGN float values[kMaxLanes];
    for (int32_t pass = 0; pass < passes; ++pass) {
        // A pass whose frames all read directly needs no test per frame (the position only
        // grows or only falls within it).
        const uint64_t last = p + (n - 1) * delta;
        const int64_t low = int64_t(std::min(wholeOf(p), wholeOf(last)));
        const int64_t high = int64_t(std::max(wholeOf(p), wholeOf(last)));
        if (low - kSincTaps >= first && high + kSincTaps <= end) {
            for (size_t k = 0; k < n; ++k) {
                values[kLaneOfFrame.lane[k]] = resampledValue<kMode>(source, sinc, INT64_MIN, INT64_MAX, p);
                p += delta;
            }
        } else {
            for (size_t k = 0; k < n; ++k) {
                values[kLaneOfFrame.lane[k]] = resampledValue<kMode>(source, sinc, first, end, p);
                p += delta;
            }
        }
        if constexpr (kRamping) {
            gains = rampGains(left, right, stepLeft, stepRight);
        }
        accumulate(out, hn::Load(df, values), gains.low, gains.high);
        out += 2 * n;
    }
    for (int32_t k = passes * int32_t(n); k < count; ++k) {
        const float s = resampledValue<kMode>(source, sinc, first, end, p);
        out[0] += s * left;
        out[1] += s * right;
        out += 2;
        p += delta;
        if constexpr (kRamping) {
            left += stepLeft;
            right += stepRight;
        }
    }
    gainLeft = left;
    gainRight = right;
    return p;
}

template <bool kRamping>
HWY_INLINE uint64_t resampleAs(Interpolation mode, const TapSource& source, const float* sinc,
                               uint64_t position, uint64_t delta, float& gainLeft, float& gainRight,
                               float stepLeft, float stepRight, float* out, int32_t count) {
    switch (mode) {
    case Interpolation::nearest:
        return resampleFrames<Interpolation::nearest, kRamping>(source, sinc, position, delta, gainLeft,
                                                                gainRight, stepLeft, stepRight, out, count);
    case Interpolation::cubic:
        return resampleFrames<Interpolation::cubic, kRamping>(source, sinc, position, delta, gainLeft,
                                                              gainRight, stepLeft, stepRight, out, count);
    default:
        return resampleFrames<Interpolation::sinc, kRamping>(source, sinc, position, delta, gainLeft,
                                                             gainRight, stepLeft, stepRight, out, count);
    }
}

uint64_t resample(Interpolation mode, const TapSource& source, const float* sinc, uint64_t position,
                  uint64_t delta, float& gainLeft, float& gainRight, float stepLeft, float stepRight,
                  float* out, int32_t count) {
    if (stepLeft != 0.0f || stepRight != 0.0f) {
        return resampleAs<true>(mode, source, sinc, position, delta, gainLeft, gainRight, stepLeft, stepRight,
                                out, count);
    }
    return resampleAs<false>(mode, source, sinc, position, delta, gainLeft, gainRight, 0.0f, 0.0f, out,
                             count);
}

// Rounds to the nearest integer, ties to even, for |v| <= 2^22: adding and taking away 1.5 x 2^23
// leaves no fraction bits, and each of the two operations rounds as IEEE arithmetic rounds.
constexpr float kRoundingBias = 12582912.0f;

void convert(const float* mix, int16_t* out, int32_t divisor, uint32_t& sumLeft, uint32_t& sumRight) {
    const FloatTag df;
    const IntTag di;
    const hn::Rebind<int16_t, IntTag> d16;
    const size_t n = hn::Lanes(df);
    constexpr int32_t kValues = 1024 * 2;
    // Clamping the float first is the same as clamping the rounded integer, since both bounds
    // are integers. The division is exact: the quotient is below 2^16 in magnitude, so a
    // correctly rounded float quotient lies within 2^-9 of the true one, while a non-integer
    // true quotient lies at least 1/80 from any integer (the divisor is at most 80, or so large
    // that every quotient is 0). divisor / 16 is exact in float for every divisor the volume
    // produces except the silencing one, whose quotients truncate to 0 either way.
    const float scale = float(divisor) / 16.0f;
    uint32_t sums[2] = {0, 0};
    int32_t i = 0;
    if (n % 2 == 0) {
        const auto low = hn::Set(df, -32768.0f);
        const auto high = hn::Set(df, 32767.0f);
        const auto bias = hn::Set(df, kRoundingBias);
        const auto divisorVector = hn::Set(df, scale);
        auto total = hn::Zero(di);
        for (; i + int32_t(n) <= kValues; i += int32_t(n)) {
            const auto clamped = hn::Min(hn::Max(hn::LoadU(df, mix + i), low), high);
            auto value = hn::ConvertTo(di, hn::Sub(hn::Add(clamped, bias), bias));
            if (divisor != 16) {
                value = hn::ConvertTo(di, hn::Div(hn::ConvertTo(df, value), divisorVector));
            }
            hn::StoreU(hn::DemoteTo(d16, value), d16, out + i);
            total = hn::Add(total, hn::Abs(value));
        }
        HWY_ALIGN int32_t lanes[kMaxLanes];
        hn::Store(total, di, lanes);
        for (size_t k = 0; k < n; ++k) {
            sums[k & 1] += uint32_t(lanes[k]);
        }
    }
    for (; i < kValues; ++i) {
        const float clamped = std::min(std::max(mix[i], -32768.0f), 32767.0f);
        int32_t value = int32_t((clamped + kRoundingBias) - kRoundingBias);
        if (divisor != 16) {
            value = int32_t(float(value) / scale);
        }
        out[i] = int16_t(value);
        sums[i & 1] += uint32_t(value < 0 ? -value : value);
    }
    sumLeft = sums[0];
    sumRight = sums[1];
}

// Sixteen values at a time: the running sum within a 128-bit register by shifted additions,
// then the sum so far, kept in every lane (so that the chain from one pass to the next is a few
// vector operations), added to all of them. Reads each delta before the values written over it
// (value i covers bytes 2i and 2i + 1, below delta i at byte count + i).
void sumDeltas8(const uint8_t* deltas, int16_t* data, uint32_t count) {
    uint8_t sum = 0;
    uint32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::Full128<uint8_t> d8;
    const hn::Full128<uint16_t> d16;
    const auto zero = hn::Zero(d8);
    const auto last = hn::Set(d8, 15);
    auto carry = zero;
    auto* values = reinterpret_cast<uint16_t*>(data);
    for (; i + 16 <= count; i += 16) {
        auto v = hn::LoadU(d8, deltas + i);
        v = hn::Add(v, hn::ShiftLeftLanes<1>(d8, v));
        v = hn::Add(v, hn::ShiftLeftLanes<2>(d8, v));
        v = hn::Add(v, hn::ShiftLeftLanes<4>(d8, v));
        v = hn::Add(v, hn::ShiftLeftLanes<8>(d8, v));
        v = hn::Add(v, carry);
        carry = hn::TableLookupBytes(v, last);
        // The value in the high byte of each 16-bit lane: value x 256.
        hn::StoreU(hn::ZipLower(zero, v), d16, values + i);
        hn::StoreU(hn::ZipUpper(d16, zero, v), d16, values + i + 8);
    }
    sum = hn::GetLane(carry);
#endif
    for (; i < count; ++i) {
        sum = uint8_t(sum + deltas[i]);
        data[i] = int16_t(int8_t(sum) * 256);
    }
}

// The same for 16-bit deltas in place, eight at a time.
void sumDeltas16(int16_t* data, uint32_t count) {
    uint16_t sum = 0;
    uint32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::Full128<uint16_t> d;
    auto carry = hn::Zero(d);
    auto* values = reinterpret_cast<uint16_t*>(data);
    for (; i + 8 <= count; i += 8) {
        auto v = hn::LoadU(d, values + i);
        v = hn::Add(v, hn::ShiftLeftLanes<1>(d, v));
        v = hn::Add(v, hn::ShiftLeftLanes<2>(d, v));
        v = hn::Add(v, hn::ShiftLeftLanes<4>(d, v));
        v = hn::Add(v, carry);
        carry = hn::Broadcast<7>(v);
        hn::StoreU(v, d, values + i);
    }
    sum = hn::GetLane(carry);
#endif
    for (; i < count; ++i) {
        sum = uint16_t(sum + uint16_t(data[i]));
        data[i] = int16_t(sum);
    }
}

uint32_t countClipped(const float* mix, size_t count) {
    // 32767.5 rounds (to even) to 32768, -32768.5 to -32768.
    const FloatTag df;
    const size_t n = hn::Lanes(df);
    size_t clipped = 0;
    size_t i = 0;
    const auto high = hn::Set(df, 32767.5f);
    const auto low = hn::Set(df, -32768.5f);
    for (; i + n <= count; i += n) {
        const auto v = hn::LoadU(df, mix + i);
        clipped += hn::CountTrue(df, hn::Ge(v, high)) + hn::CountTrue(df, hn::Lt(v, low));
    }
    for (; i < count; ++i) {
        clipped += size_t(mix[i] >= 32767.5f) + size_t(mix[i] < -32768.5f);
    }
    return uint32_t(clipped);
}

} // namespace

extern const MixKernels kMixKernels;
const MixKernels kMixKernels = {
#if HWY_TARGET == HWY_AVX3
    "avx512",
#elif HWY_TARGET == HWY_AVX2
    "avx2",
#elif HWY_TARGET == HWY_SSE4
    "sse4",
#elif HWY_TARGET == HWY_NEON
    "neon",
#elif HWY_TARGET == HWY_WASM
    "wasm",
#else
    "plain",
#endif
    steady,   ramping, mirrored, resample, convert, sumDeltas8, sumDeltas16, countClipped};

} // namespace HWY_NAMESPACE
} // namespace txm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#if HWY_ARCH_X86_64
#include <cpuid.h>
#endif

namespace txm {

namespace {

struct CompiledKernels {
    const MixKernels* kernels;
    int64_t target; // HWY_AVX3, ...
};

// Widest first, as Highway numbers its targets (a lower bit is a better target).
const CompiledKernels kCompiled[] = {
#if HWY_TARGETS & HWY_AVX3
    {&N_AVX3::kMixKernels, HWY_AVX3},
#endif
#if HWY_TARGETS & HWY_AVX2
    {&N_AVX2::kMixKernels, HWY_AVX2},
#endif
#if HWY_TARGETS & HWY_SSE4
    {&N_SSE4::kMixKernels, HWY_SSE4},
#endif
#if HWY_TARGETS & HWY_NEON
    {&N_NEON::kMixKernels, HWY_NEON},
#endif
#if HWY_TARGETS & HWY_WASM
    {&N_WASM::kMixKernels, HWY_WASM},
#endif
#if HWY_TARGETS & HWY_EMU128
    {&N_EMU128::kMixKernels, HWY_EMU128},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {&N_SCALAR::kMixKernels, HWY_SCALAR},
#endif
};
constexpr int32_t kCompiledCount = int32_t(sizeof(kCompiled) / sizeof(kCompiled[0]));

#if HWY_ARCH_X86_64
// The x86 targets this CPU runs, from CPUID and the register state the system saves (XCR0),
// with every extension each target is built for (Highway's groups). Asked directly rather than
// through the compiler's CPU probe, whose start-up constructor asks some twenty CPUID leaves
// (each a trap to the hypervisor on a virtual machine).
int64_t askX86Targets() {
    int64_t found = HWY_SCALAR | HWY_EMU128;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return found;
    }
    auto has = [](unsigned word, std::initializer_list<int> bits) {
        for (int bit : bits) {
            if ((word & (1u << bit)) == 0) {
                return false;
            }
        }
        return true;
    };
    // SSSE3, SSE4.1, SSE4.2, PCLMUL, AES.
    if (!has(c, {9, 19, 20, 1, 25})) {
        return found;
    }
    found |= HWY_SSE4;
    // OSXSAVE, AVX, FMA, F16C.
    if (!has(c, {27, 28, 12, 29})) {
        return found;
    }
    uint32_t xcr0 = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6) != 0x6 || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return found;
    }
    // BMI1, AVX2, BMI2.
    if (!has(b, {3, 5, 8})) {
        return found;
    }
    found |= HWY_AVX2;
    // AVX-512 F, DQ, BW, VL with the opmask and ZMM states.
    if (has(b, {16, 17, 30, 31}) && (xcr0 & 0xE6) == 0xE6) {
        found |= HWY_AVX3;
    }
    return found;
}
#endif

int64_t cpuTargets() {
#if HWY_ARCH_X86_64
    static const int64_t found = askX86Targets(); // asked once, on first use
    return found;
#else
    return HWY_STATIC_TARGET | HWY_SCALAR | HWY_EMU128; // the build's own target runs
#endif
}

} // namespace

int32_t mixKernelCount() {
    return kCompiledCount;
}

const MixKernels& mixKernelsAt(int32_t index) {
    return *kCompiled[std::clamp(index, 0, kCompiledCount - 1)].kernels;
}

bool cpuRunsMixKernels(int32_t index) {
    return index >= 0 && index < kCompiledCount && (cpuTargets() & kCompiled[index].target) != 0;
}

} // namespace txm
#endif
