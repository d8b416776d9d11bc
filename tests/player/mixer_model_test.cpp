// The mixer against a plain model of its arithmetic, frame by frame: end points found by the
// truncated division, forward and ping-pong loops, loops that end the sample, over random
// well-formed voices and spans. The mixer cuts segments and mixes in vector passes; where every
// voice ends a span and what it adds to the mix must not depend on that.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "player/mixer.h"
#include "player/process_player.h"
#include "player/xm_records.h"

using namespace txm;

namespace {

struct FreeSample {
    void operator()(Sample* s) const { std::free(s); }
};
using SamplePtr = std::unique_ptr<Sample, FreeSample>;

// The rules' numbers, from what they mean rather than from the mixer's code.
constexpr double kFrameFraction = 4294967296.0;            // 2^32: a 32.32 position's fraction
constexpr uint64_t kFarDistanceFrames = uint64_t(1) << 24; // farther end points never end a segment
constexpr uint64_t kFramesWithoutStep = 97391;             // the rules' count when the step is 0
constexpr float kGainUnit = 255.0f;                        // a voice gain of 255 passes a value as it is

// A voice at fixed gains (no ramp), mixed frame by frame as the written rules say: the end
// point, the frames to it by the division of the 8-bit-shifted distance and step, rounded up,
// the interpolation, and at the end point the loop or the end of the voice.
void modelMix(Voice& voice, float* mix, int32_t start, int32_t frames) {
    int32_t o = start;
    int32_t remaining = frames;
    const float gainLeft = float(voice.currentLeft) / kGainUnit;
    const float gainRight = float(voice.currentRight) / kGainUnit;
    while (remaining > 0 && voice.sample != nullptr) {
        const Sample& s = *voice.sample;
        const uint64_t loopEnd = uint64_t(s.loopStart) + s.loopLength;
        uint64_t p = (uint64_t(voice.position) << 32) | voice.positionFraction;
        uint64_t distance = 0;
        if (voice.backwards == 0) {
            const uint64_t end = voice.position > loopEnd ? s.length : loopEnd;
            distance = (end << 32) - p;
        } else {
            distance = p - (uint64_t(s.loopStart) << 32);
        }
        int32_t count = remaining;
        bool reachesEnd = false;
        if ((distance >> 32) < kFarDistanceFrames) {
            const uint64_t d = distance >> 8;
            const uint32_t q = uint32_t(voice.step >> 8);
            const uint64_t framesToEnd = q != 0 ? (d + q - 1) / q : kFramesWithoutStep;
            if (framesToEnd <= uint64_t(remaining)) {
                count = int32_t(framesToEnd);
                reachesEnd = true;
            }
        }
        for (int32_t i = 0; i < count; ++i, ++o) {
            const uint32_t index = uint32_t(p >> 32);
            // The weight is the position's fraction of a frame (the mixer drops its lowest bit
            // on the way, which the tolerance below covers).
            const float w = float(double(uint32_t(p)) / kFrameFraction);
            const float value = float(s.data[index]) + float(s.data[index + 1] - s.data[index]) * w;
            mix[2 * o] += value * gainLeft;
            mix[2 * o + 1] += value * gainRight;
            p = voice.backwards ? p - voice.step : p + voice.step;
        }
        remaining -= count;
        if (reachesEnd && s.loopType == 1) {
            do {
                p -= uint64_t(s.loopLength) << 32;
            } while ((p >> 32) >= loopEnd);
        } else if (reachesEnd && s.loopType == 2) {
            const __int128 e = __int128(loopEnd) << 32;
            const __int128 b = __int128(s.loopStart) << 32;
            __int128 next = 0;
            if (voice.backwards == 0) {
                next = 2 * e - __int128(p) - 1;
                voice.backwards = 1;
                if ((next >> 32) < s.loopStart) {
                    next = 2 * b - next - 1;
                    voice.backwards = 0;
                }
            } else {
                next = 2 * b - __int128(p) - 1;
                voice.backwards = 0;
                if ((next >> 32) - s.loopStart >= s.loopLength) {
                    next = 2 * e - next - 1;
                    voice.backwards = 1;
                }
            }
            p = uint64_t(next);
        } else if (reachesEnd) {
            voice.sample = nullptr;
            p = 0;
        }
        voice.position = uint32_t(p >> 32);
        voice.positionFraction = uint32_t(p);
    }
}

TEST(MixerModel, SegmentsLoopsAndEndsMatchFrameByFrameMixing) {
    std::mt19937_64 random(20261222);
    std::vector<float> expectedMix(2 * kBlockFrames);
    int32_t failures = 0;
    for (int32_t trial = 0; trial < 3000 && failures < 5; ++trial) {
        const uint32_t length = 2 + uint32_t(random() % 3000);
        SamplePtr owner(
            static_cast<Sample*>(std::calloc(1, sizeof(Sample) + (length + 3) * sizeof(int16_t))));
        Sample& s = *owner;
        s.length = length;
        s.loopType = uint8_t(random() % 4);
        s.loopStart = s.loopType ? uint32_t(random() % (length - 1)) : 0;
        s.loopLength = s.loopType ? 1 + uint32_t(random() % (length - s.loopStart)) : length;
        for (uint32_t i = 0; i < length; ++i) {
            s.data[i] = int16_t(int32_t(random() % 65536) - 32768);
        }
        s.data[length] = s.loopType == 1 ? s.data[s.loopStart] : (s.loopType == 2 ? s.data[length - 1] : 0);

        // Steps from very low to several frames per frame, but shorter than a loop: a step
        // longer than the loop is handled by rules of the mixer's own.
        const uint64_t steps[] = {random() % (uint64_t(1) << 31) + 1, random() % (uint64_t(4) << 32) + 1,
                                  (uint64_t(1 + random() % 3) << 32) + random() % 4096};
        Voice voice{};
        voice.sample = &s;
        voice.step = steps[random() % 3];
        if (s.loopType != 0 && (voice.step >> 32) + 1 >= s.loopLength) {
            continue;
        }
        voice.position = uint32_t(random() % (uint64_t(s.loopStart) + s.loopLength));
        voice.positionFraction = uint32_t(random());
        if (s.loopType == 2 && random() % 2 == 0) {
            voice.backwards = 1;
            voice.position = voice.position < s.loopStart ? s.loopStart : voice.position;
        }
        voice.targetLeft = voice.currentLeft = int32_t(random() % 129);
        voice.targetRight = voice.currentRight = int32_t(random() % 129);
        Voice model = voice;

        for (int32_t span = 0; span < 3; ++span) {
            const int32_t start = int32_t(random() % 512);
            const int32_t frames = 1 + int32_t(random() % uint64_t(kBlockFrames - start));
            player = {};
            player.voices[0] = voice;
            mixSpan(player, start, frames);
            voice = player.voices[0];
            std::fill(expectedMix.begin(), expectedMix.end(), 0.0f);
            modelMix(model, expectedMix.data(), start, frames);

            const bool sameState = voice.sample == model.sample && voice.position == model.position &&
                                   voice.positionFraction == model.positionFraction &&
                                   voice.backwards == model.backwards;
            EXPECT_TRUE(sameState) << "trial " << trial << " span " << span << " (loop type "
                                   << int(s.loopType) << ", length " << length << ", loop " << s.loopStart
                                   << "+" << s.loopLength << "): expected position " << model.position << "."
                                   << model.positionFraction << (model.backwards ? " backwards" : "")
                                   << (model.sample ? "" : " stopped") << ", got " << voice.position << "."
                                   << voice.positionFraction << (voice.backwards ? " backwards" : "")
                                   << (voice.sample ? "" : " stopped");
            for (int32_t i = 0; i < 2 * kBlockFrames; ++i) {
                const float expected = expectedMix[size_t(i)];
                const float got = player.mixBuffer[i];
                if (std::fabs(expected - got) > 0.05f + 1e-5f * std::fabs(expected)) {
                    ADD_FAILURE() << "trial " << trial << " span " << span << ", mix value " << i
                                  << ": expected " << expected << ", got " << got;
                    break;
                }
            }
            if (::testing::Test::HasFailure()) {
                ++failures;
                break;
            }
        }
    }
    player = {};
}

} // namespace
