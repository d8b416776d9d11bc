// The mixer's inner loops, written once (player/mixer_kernels.cpp) and built for every vector
// width the target architecture has: on x86-64 for AVX-512, AVX2, SSE4 and plain scalar code,
// elsewhere for the one width the build targets (NEON on aarch64). Every build of every loop
// gives the same bytes: each product and sum is rounded on its own (no fused multiply-add) and
// in the order the scalar form of the loop gives.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "player/fixed_point.h"

namespace txm {

// The windowed-sinc kernel: kSincTaps taps around the position (frames i - 3 .. i + 4 for a
// position in frame i), its coefficients tabulated for kSincPhases fractions of a frame and
// interpolated linearly between them, at kSincLevels cutoffs (player/mixer.cpp builds the table).
constexpr int32_t kSincTaps = 8;
constexpr int32_t kSincPhaseBits = 9;
constexpr int32_t kSincPhases = 1 << kSincPhaseBits;
constexpr int32_t kSincLevels = 5;
// One cutoff: kSincPhases rows of 2 x kSincTaps floats, the coefficients of the phase and their
// differences to the next phase's.
constexpr int32_t kSincLevelFloats = kSincPhases * 2 * kSincTaps;

// How a voice reads its sample between stored frames, beside linear (the steady and ramping loops).
enum class Interpolation : int32_t { linear = 0, nearest = 1, cubic = 2, sinc = 3 };

// A sample as the kernels of more than two taps read it: frames outside the stored values as
// the voice would play them. While the voice is inside a forward loop, frames from loopEnd on
// are the loop's start again, and once it has turned the loop (`turned`) frames before
// loopStart are the loop's end; a ping-pong loop mirrors at both ends the same way. Without a
// loop, frames before 0 and from `length` on are silence. Nothing outside data[0..length) is read.
struct TapSource {
    const int16_t* data;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd; // loopStart < loopEnd <= length when looped
    int32_t loopType; // 1 forward, 2 ping-pong, anything else none
    bool turned;
    // The loop as a turned voice reads it, frames loopStart - kTapMargin .. loopEnd + kTapMargin
    // (tapOf), made at open; null for none.
    const int16_t* image;
};

constexpr int32_t kTapMargin = kSincTaps;

// Frame j of the source as the voice plays it (see TapSource).
inline int32_t tapOf(const TapSource& source, int64_t j) {
    const bool looped = (source.loopType == 1 || source.loopType == 2) && source.loopStart < source.loopEnd;
    if (looped && (j >= int64_t(source.loopEnd) || (j < int64_t(source.loopStart) && source.turned))) {
        const int64_t start = source.loopStart;
        const int64_t end = source.loopEnd;
        const int64_t length = end - start;
        const int64_t period = source.loopType == 1 ? length : 2 * length;
        // Frames from the loop's end on, or back from its start; mostly a few.
        int64_t k = j >= end ? j - end : start - 1 - j;
        if (k >= period) {
            k %= period;
        }
        if (j >= end) {
            return source.data[source.loopType == 1 ? start + k
                               : k < length         ? end - 1 - k
                                                    : start + (k - length)];
        }
        return source.data[source.loopType == 1 ? end - 1 - k
                           : k < length         ? start + k
                                                : end - 1 - (k - length)];
    }
    return j >= 0 && j < int64_t(source.length) ? source.data[j] : 0;
}

// The `taps` frames from `first` on read from the loop's image, or null where the image does not
// hold them as the voice plays them (frames before the loop start before the voice has turned).
inline const int16_t* imageAt(const TapSource& source, int64_t first, int32_t taps) {
    if (source.image == nullptr || (source.loopType != 1 && source.loopType != 2)) {
        return nullptr;
    }
    const int64_t from = int64_t(source.loopStart) - kTapMargin;
    const int64_t lowest = source.turned ? from : int64_t(source.loopStart);
    if (first < lowest || first + taps > int64_t(source.loopEnd) + kTapMargin) {
        return nullptr;
    }
    return source.image + (first - from);
}

// One set of the loops. Positions and steps are 32.32; `delta` is the step, or its two's
// complement when the voice plays backwards. `out` is the mix buffer at the segment's first
// frame (left, right interleaved); count frames are added to it. Each returns the position after
// the frames.
struct MixKernels {
    const char* name; // "avx512", "avx2", "sse4", "neon", "wasm", "plain"
    // Linear interpolation at fixed gains. data: the sample (or a forward loop's copy); readable:
    // the last index of data that may be read (the guard behind the values).
    uint64_t (*steady)(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta,
                       float gainLeft, float gainRight, float* out, int32_t count);
    // The same while the gains move by their steps each frame (a chain of additions, one per
    // frame); the gains after the frames are left in gainLeft and gainRight.
    uint64_t (*ramping)(const int16_t* data, uint32_t readable, uint64_t position, uint64_t delta,
                        float& gainLeft, float& gainRight, float stepLeft, float stepRight, float* out,
                        int32_t count);
    // Linear interpolation at fixed gains over a ping-pong loop's copy (LoopCopy::entries, frames
    // entries), forwards only.
    uint64_t (*mirrored)(const uint64_t* entries, uint32_t frames, uint64_t y, uint64_t step, float gainLeft,
                         float gainRight, float* out, int32_t count);
    // Nearest, cubic or sinc interpolation (mode) while the gains move by their steps (0 for
    // fixed gains); sinc: the coefficients of the cutoff in use (kSincLevelFloats floats).
    uint64_t (*resample)(Interpolation mode, const TapSource& source, const float* sinc, uint64_t position,
                         uint64_t delta, float& gainLeft, float& gainRight, float stepLeft, float stepRight,
                         float* out, int32_t count);
    // Converts the 1024 mix frames to 16 bits: round to nearest (ties to even), clamp, x 16 /
    // divisor truncated toward zero (divisor 1..); returns the sums of |left| and |right|.
    void (*convert)(const float* mix, int16_t* out, int32_t divisor, uint32_t& sumLeft, uint32_t& sumRight);
    // The loader's delta decoding, here for its vectors: 8-bit deltas (at deltas, which may lie
    // at byte `count` of data) summed into values x 256, and 16-bit deltas summed in place, both
    // wrapping like the scalar sums.
    void (*sumDeltas8)(const uint8_t* deltas, int16_t* data, uint32_t count);
    void (*sumDeltas16)(int16_t* data, uint32_t count);
    // Of count mix values, those the 16-bit output clips: at or above 32767.5, below -32768.5.
    uint32_t (*countClipped)(const float* mix, size_t count);
};

// The sets built into this program, widest first; the last one ("plain" on x86-64) runs on every
// CPU of the architecture.
int32_t mixKernelCount();
const MixKernels& mixKernelsAt(int32_t index);
// Whether this CPU (and its operating system) runs set `index`.
bool cpuRunsMixKernels(int32_t index);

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

} // namespace txm
