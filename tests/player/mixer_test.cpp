// Mixer: tick clock, volume ramps, loops, the end of a sample, output conversion, and that no
// voice reads outside its sample's data and guard whatever the records hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "player/mixer.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/xm_records.h"
#include "support/mix_targets.h"

using namespace txm;

namespace {

constexpr uint64_t kOne = uint64_t(1) << 32;

// A sample in a test-owned block of exactly its head, its values and the guard: the address
// sanitizer catches any read beyond the guard.
struct TestSample {
    std::unique_ptr<uint8_t[]> bytes;
    Sample* sample = nullptr;
};

TestSample makeSample(const std::vector<int16_t>& values, uint32_t loopStart, uint32_t loopLength,
                      uint8_t loopType, int16_t guard = 0) {
    TestSample t;
    const size_t size = sizeof(Sample) + (values.size() + 1) * sizeof(int16_t);
    t.bytes.reset(new uint8_t[size]());
    t.sample = reinterpret_cast<Sample*>(t.bytes.get());
    t.sample->length = uint32_t(values.size());
    t.sample->loopStart = loopStart;
    t.sample->loopLength = loopLength;
    t.sample->loopType = loopType;
    t.sample->is16Bit = 1;
    if (!values.empty()) {
        std::memcpy(t.sample->data, values.data(), values.size() * sizeof(int16_t));
    }
    t.sample->data[values.size()] = guard;
    return t;
}

TestSample constantSample(uint32_t length, int16_t value, uint32_t loopStart, uint32_t loopLength,
                          uint8_t loopType) {
    return makeSample(std::vector<int16_t>(length, value), loopStart, loopLength, loopType,
                      loopType == 0 ? 0 : value);
}

// A player with no song: ticks far away unless a test wants them, unity volume.
void resetPlayer() {
    player = {};
    player.outputDivisor = 16;
    player.song.framesPerTick = 882;
    player.song.framesToTick = 1 << 30;
    for (uint32_t i = 0; i < kVoiceCount; ++i) {
        player.voices[i].index = i;
        player.voices[i].step = kOne;
    }
}

void startVoice(Voice& voice, const Sample* sample, uint64_t position, uint64_t step, int32_t gainLeft,
                int32_t gainRight) {
    voice.sample = sample;
    voice.position = uint32_t(position >> 32);
    voice.positionFraction = uint32_t(position);
    voice.step = step;
    voice.targetLeft = voice.currentLeft = gainLeft;
    voice.targetRight = voice.currentRight = gainRight;
}

uint64_t fixed(double frames) {
    return uint64_t(std::llround(frames * 4294967296.0));
}

uint64_t positionOf(const Voice& voice) {
    return (uint64_t(voice.position) << 32) | voice.positionFraction;
}

// A song of one empty 64-row pattern, set up as a start would, so that a real sequencer has
// something harmless to play when the tick clock calls it.
struct EmptySong {
    std::vector<PatternCell> cells = std::vector<PatternCell>(64);
    PatternSlot slot{64, 0, nullptr};
    void install(int32_t bpm) {
        slot.cells = cells.data();
        SongState& song = player.song;
        song.patterns = &slot;
        song.patternCount = 1;
        song.songLength = 1;
        song.channelCount = 1;
        song.headerChannels = 1;
        song.defaultSpeed = 6;
        song.defaultBpm = uint16_t(bpm);
        setSongStart(player);
    }
};

TEST(MixerClock, TickLengthAndSongTime) {
    // Spans are cut at tick boundaries and block ends; each span adds its own truncated time.
    struct Case {
        int32_t bpm;
        int32_t blocks;
        int32_t framesPerTick;
        int32_t timeMs;       // after the blocks
        int32_t framesToTick; // after the blocks
    };
    static const Case kCases[] = {
        {125, 1, 882, 20 + 142 * 20 / 882, 882 - 142},                  // 882 + 142
        {125, 2, 882, 23 + 740 * 20 / 882 + 284 * 20 / 882, 882 - 284}, // a tick split by a block end
        {0, 1, 110250, 1024 * 20 / 882, 110250 - 1024},                 // BPM 0: 2.5 s ticks
        {255, 1, 432, 432 * 20 / 882 * 2 + 160 * 20 / 882, 432 - 160},
    };
    for (const Case& c : kCases) {
        resetPlayer();
        EmptySong song;
        song.install(c.bpm);
        EXPECT_EQ(player.song.framesPerTick, c.framesPerTick) << "bpm " << c.bpm;
        for (int32_t b = 0; b < c.blocks; ++b) {
            renderBlock(player);
        }
        EXPECT_EQ(player.song.timeMs, c.timeMs) << "bpm " << c.bpm << ", blocks " << c.blocks;
        EXPECT_EQ(player.song.framesToTick, c.framesToTick) << "bpm " << c.bpm;
        EXPECT_EQ(player.stats[c.blocks - 1].timeMs, c.timeMs) << "bpm " << c.bpm;
        EXPECT_EQ(player.nextBlock, c.blocks % kBlockCount);
    }
}

// Left output of frame f of block 0 (unity volume).
int32_t leftAt(int32_t frame) {
    return player.outputRing[2 * frame];
}
int32_t rightAt(int32_t frame) {
    return player.outputRing[2 * frame + 1];
}

TEST(MixerRamp, FadeInAndFadeOutOver128Frames) {
    resetPlayer();
    TestSample loud = constantSample(4000, 10000, 0, 4000, 1);
    Voice& fresh = player.voices[0];
    Voice& old = player.voices[kMaxChannels];
    startVoice(fresh, loud.sample, 0, kOne, 0, 0);
    fresh.targetLeft = 255;
    fresh.targetRight = 128;
    startVoice(old, loud.sample, 0, kOne, 0, 0);
    old.currentLeft = 255; // the replaced voice fades out on the right channel's scale too
    old.currentRight = 0;
    old.targetLeft = 0;
    renderBlock(player);
    for (int32_t f = 0; f <= 130; ++f) {
        const double k = std::min(f, 128);
        const double expectedLeft = 10000.0 * (k * 255.0 / 32640.0) + 10000.0 * (1.0 - k / 128.0);
        const double expectedRight = 10000.0 * (f < 128 ? k * 128.0 / 32640.0 : 128.0 / 255.0);
        EXPECT_NEAR(leftAt(f), expectedLeft, 2.0) << "frame " << f;
        EXPECT_NEAR(rightAt(f), expectedRight, 2.0) << "frame " << f;
    }
    EXPECT_EQ(fresh.currentLeft, 255);
    EXPECT_EQ(fresh.currentRight, 128);
    EXPECT_EQ(fresh.rampFrames, 0);
    EXPECT_EQ(old.currentLeft, 0);
    EXPECT_EQ(old.currentRight, 0);
    EXPECT_EQ(old.sample, loud.sample) << "a faded voice keeps playing";
    EXPECT_EQ(leftAt(128), 10000);
    EXPECT_EQ(rightAt(200), int32_t(std::lrint(10000.0f * (128.0f / 255.0f))));
}

TEST(MixerRamp, RampCutByLoopEndsAndBlockEndKeepsItsSteps) {
    struct Case {
        const char* what;
        uint32_t loopLength;  // short loops cut the ramp several times
        int32_t framesBefore; // frames mixed before the ramp begins, at most 824
    };
    static const Case kCases[] = {
        {"loop ends", 37, 0},
        {"span end", 4000, 800},
        {"both", 29, 800},
    };
    for (const Case& c : kCases) {
        resetPlayer();
        TestSample loud = constantSample(4000, 8000, 4000 - c.loopLength, c.loopLength, 1);
        Voice& voice = player.voices[3];
        startVoice(voice, loud.sample, fixed(4000 - c.loopLength), kOne, 0, 0);
        if (c.framesBefore > 0) {
            mixSpan(player, 0, c.framesBefore); // at gain 0
        }
        voice.targetLeft = 200;
        mixSpan(player, c.framesBefore, 100);
        EXPECT_FLOAT_EQ(voice.rampStepLeft, 200.0f / 32640.0f) << c.what;
        EXPECT_EQ(voice.rampFrames, 28) << c.what;
        // The rest of the ramp in a later span, as after a block boundary.
        mixSpan(player, c.framesBefore + 100, 100);
        const std::vector<float> heard(player.mixBuffer, player.mixBuffer + 2 * kBlockFrames);
        for (int32_t k = 0; k < 140; ++k) {
            const int32_t frame = c.framesBefore + k;
            const double gain = std::min(k, 128) * 200.0 / 32640.0;
            // Between segments the gain is rounded to a step of 1/255: allow half a step for
            // every cut so far.
            const int32_t cuts = 1 + k / int32_t(c.loopLength) + (k >= 100 ? 1 : 0);
            EXPECT_NEAR(heard[2 * frame], 8000.0 * gain, 8000.0 * 0.5 / 255.0 * cuts + 0.5)
                << c.what << ", ramp frame " << k;
        }
        EXPECT_EQ(voice.currentLeft, 200) << c.what;
        EXPECT_EQ(voice.rampFrames, 0) << c.what;
    }
}

TEST(MixerLoops, ForwardAndPingPongExamples) {
    struct Case {
        const char* what;
        uint8_t loopType;
        double start; // position before the frame
        double step;
        int32_t backwards;
        uint64_t expected; // 32.32 position after one frame
        int32_t expectedBackwards;
    };
    static const Case kCases[] = {
        {"forward loop hit at 200.25", 1, 199.75, 0.5, 0, fixed(100.25), 0},
        {"ping-pong 0.5 past the end", 2, 199.5, 1.0, 0, fixed(199.5) - 1, 1},
        {"ping-pong 0.25 past the start", 2, 100.5, 0.75, 1, fixed(100.25) - 1, 0},
        {"forward loop hit exactly", 1, 199.0, 1.0, 0, fixed(100.0), 0},
    };
    for (const Case& c : kCases) {
        resetPlayer();
        std::vector<int16_t> ramp(300);
        for (size_t i = 0; i < ramp.size(); ++i) {
            ramp[i] = int16_t(i * 10);
        }
        TestSample t = makeSample(ramp, 100, 100, c.loopType, 1000);
        Voice& voice = player.voices[0];
        startVoice(voice, t.sample, fixed(c.start), fixed(c.step), 255, 255);
        voice.backwards = c.backwards;
        mixSpan(player, 0, 1);
        EXPECT_EQ(positionOf(voice), c.expected)
            << c.what << ": expected " << c.expected << ", got " << positionOf(voice);
        EXPECT_EQ(voice.backwards, c.expectedBackwards) << c.what;
        EXPECT_NEAR(player.mixBuffer[0], c.start * 10.0, 0.01) << c.what;
    }
}

// A forward loop over a constant 1000 (frames 5..36; frame 37, which the loop's last frame
// interpolates towards, too) followed by loud values: a frame played past the loop end reads them. The
// intro's rounded division of the distance by the step plays such a frame for some steps; the tracker rules'
// exact one never does, on both mixing paths.
TEST(MixerLoops, NoFramePastTheLoopEndUnderTheTrackerRules) {
    struct Case {
        PlayerRules rules;
        bool framesPastTheEnd; // for some of the steps
    };
    const Case kCases[] = {{kIntroRules, true}, {kTrackerRules, false}};
    for (const Case& c : kCases) {
        for (int32_t target : runnableMixTargets()) {
            setMixTarget(target);
            bool past = false;
            for (uint64_t step = fixed(0.37); step < fixed(3.0); step += fixed(0.0137) + 77) {
                resetPlayer();
                player.rules = c.rules;
                std::vector<int16_t> values(60, 1000);
                std::fill(values.begin() + 38, values.end(), int16_t(-30000)); // 37 is still heard
                TestSample t = makeSample(values, 5, 32, 1, -30000);
                startVoice(player.voices[0], t.sample, fixed(3.5), step, 255, 0);
                mixSpan(player, 0, kBlockFrames);
                for (int32_t i = 0; i < kBlockFrames; ++i) {
                    past = past || player.mixBuffer[2 * i] != player.mixBuffer[0]; // 1000 x the gain
                }
            }
            EXPECT_EQ(past, c.framesPastTheEnd) << (c.rules == kIntroRules ? "intro" : "tracker");
        }
    }
    setMixTarget(-1);
}

TEST(MixerLoops, NonLoopingVoiceStopsAtLength) {
    resetPlayer();
    TestSample t = constantSample(10, 1000, 0, 10, 0);
    Voice& voice = player.voices[5];
    startVoice(voice, t.sample, 0, kOne, 255, 255);
    mixSpan(player, 0, 20);
    for (int32_t f = 0; f < 20; ++f) {
        const float expected = f < 10 ? 1000.0f : 0.0f;
        EXPECT_EQ(player.mixBuffer[2 * f], expected) << "frame " << f;
    }
    EXPECT_EQ(voice.sample, nullptr);
    EXPECT_EQ(voice.position, 0u);
    EXPECT_EQ(voice.positionFraction, 0u);

    // The silent sample (length 0) stops at once.
    startVoice(voice, &silentSample, 0, kOne, 255, 255);
    mixSpan(player, 0, 4);
    EXPECT_EQ(voice.sample, nullptr);
}

TEST(MixerOutput, RoundingClippingAndMasterVolume) {
    struct Case {
        const char* what;
        int16_t values[2]; // sample values; the voice sits half-way between them
        int32_t voices;    // identical voices summed
        int32_t divisor;
        int32_t expected;
    };
    static const Case kCases[] = {
        {"unity", {1001, 1001}, 1, 16, 1001},
        {"half, toward zero", {1001, 1001}, 1, 32, 500},
        {"negative half, toward zero", {-1001, -1001}, 1, 32, -500},
        {"tie rounds to even (down)", {2, 3}, 1, 16, 2},
        {"tie rounds to even (up)", {3, 4}, 1, 16, 4},
        {"40000 clips", {10000, 10000}, 4, 16, 32767},
        {"40000 clips, then half", {10000, 10000}, 4, 32, 16383},
        {"-40000 clips, then half", {-10000, -10000}, 4, 32, -16384},
        {"volume 1", {32000, 32000}, 1, 79, 32000 * 16 / 79},
        {"volume 0 silences", {32000, 32000}, 1, 2147483600, 0},
    };
    for (int32_t target : runnableMixTargets()) { // the conversion has vector loops too
        setMixTarget(target);
        for (const Case& c : kCases) {
            resetPlayer();
            player.outputDivisor = c.divisor;
            TestSample t = makeSample({c.values[0], c.values[1]}, 0, 1, 1, c.values[0]);
            for (int32_t v = 0; v < c.voices; ++v) {
                startVoice(player.voices[v], t.sample, fixed(0.5), 0, 255, 255);
            }
            renderBlock(player);
            EXPECT_EQ(leftAt(0), c.expected) << c.what;
            EXPECT_EQ(rightAt(1023), c.expected) << c.what;
            const uint32_t mean = uint32_t(std::abs(c.expected));
            EXPECT_EQ(player.stats[1].levels, (mean << 16) | mean)
                << c.what << ": levels go to the next entry";
        }
    }
    setMixTarget(-1);
}

TEST(MixerOutput, MasterVolumeIsExactForEveryValueAndVolume) {
    // Every 16-bit value through every divisor the volume produces: value x 16 / divisor,
    // truncated toward zero.
    std::vector<int16_t> values(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        values[size_t(i)] = int16_t(i - 32768);
    }
    TestSample t = makeSample(values, 0, 65536, 1, values[0]);
    const std::vector<int32_t> targets = runnableMixTargets();
    const int32_t kinds = int32_t(targets.size());
    for (int32_t step = 0; step < kinds * 65; ++step) {
        const int32_t volume = step / kinds;
        setMixTarget(targets[size_t(step % kinds)]);
        resetPlayer();
        player.outputDivisor = volume == 0 ? 2147483600 : 80 - volume;
        startVoice(player.voices[0], t.sample, 0, kOne, 255, 255);
        for (int32_t block = 0; block < 64; ++block) {
            renderBlock(player);
            const int16_t* out = player.outputRing + (block % kBlockCount) * kBlockFrames * 2;
            for (int32_t f = 0; f < kBlockFrames; ++f) {
                const int32_t value = values[size_t(block * kBlockFrames + f)];
                const int32_t expected = value * 16 / player.outputDivisor;
                if (out[2 * f] != expected || out[2 * f + 1] != expected) {
                    setMixTarget(-1);
                    FAIL() << mixTargetName(targets[size_t(step % kinds)]) << ", volume " << volume
                           << ", value " << value << ": expected " << expected << ", got " << out[2 * f]
                           << " and " << out[2 * f + 1];
                }
            }
        }
    }
    setMixTarget(-1);
}

TEST(MixerOutput, LevelsOfLeftAndRight) {
    resetPlayer();
    TestSample t = constantSample(2000, 6000, 0, 2000, 1);
    startVoice(player.voices[0], t.sample, 0, kOne, 255, 0);
    player.nextBlock = 15;
    renderBlock(player);
    EXPECT_EQ(player.nextBlock, 0);
    EXPECT_EQ(player.stats[0].levels, 6000u << 16);
    EXPECT_EQ(leftAt(0), 0) << "block 15 was written, not block 0";
    EXPECT_EQ(player.outputRing[15 * kBlockFrames * 2], 6000);
}

// Whatever the voice and sample records hold, rendering neither reads outside the sample's
// values and guard (checked by the address sanitizer on the exact-size blocks) nor hangs. Every
// other round the samples hold only zeros: what the mixer makes of them must then be silence,
// since any value it produced would have come from outside the samples.
TEST(MixerSafety, BrokenRecordsStayInsideTheData) {
    std::mt19937 random(20261222);
    auto pick = [&](uint32_t limit) { return uint32_t(random() % limit); };
    static const uint64_t kSteps[] = {0,
                                      1,
                                      255,
                                      256,
                                      1ull << 20,
                                      kOne / 3,
                                      kOne,
                                      3 * kOne + 7,
                                      255 * kOne,
                                      256 * kOne,
                                      257 * kOne + 1,
                                      40000 * kOne,
                                      ~uint64_t(0)};
    for (int round = 0; round < 300; ++round) {
        resetPlayer();
        std::vector<TestSample> samples;
        for (int s = 0; s < 8; ++s) {
            const uint32_t length = pick(4) == 0 ? pick(3) : 1 + pick(3000);
            std::vector<int16_t> values(length);
            const bool silent = round % 2 == 1;
            for (int16_t& v : values) {
                v = silent ? 0 : int16_t(random());
            }
            uint32_t loopStart = pick(3) == 0 ? pick(0xFFFFFFFFu) : pick(length + 2);
            uint32_t loopLength = pick(3) == 0 ? pick(0xFFFFFFFFu) : pick(length + 2);
            samples.push_back(makeSample(values, loopStart, loopLength, uint8_t(pick(5))));
        }
        for (Voice& voice : player.voices) {
            if (pick(2) == 0) {
                continue;
            }
            const Sample* sample = samples[pick(8)].sample;
            const uint64_t position = pick(3) == 0 ? (uint64_t(random()) << 32 | random())
                                                   : fixed(pick(sample->length + 3)) + random();
            startVoice(voice, sample, position, kSteps[pick(13)], int32_t(pick(129)), int32_t(pick(129)));
            voice.targetLeft = int32_t(pick(129));
            voice.backwards = int32_t(pick(2));
        }
        for (int b = 0; b < 3; ++b) {
            renderBlock(player);
        }
        if (round % 2 == 1) {
            const int16_t* ring = player.outputRing;
            const int16_t* loud = std::find_if(ring, ring + kBlockCount * kBlockFrames * 2,
                                               [](int16_t value) { return value != 0; });
            ASSERT_EQ(loud, ring + kBlockCount * kBlockFrames * 2)
                << "round " << round << ": silent samples gave " << *loud << " at output value "
                << (loud - ring);
        }
    }
}

} // namespace
