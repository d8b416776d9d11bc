// The two showcase songs, which use every effect family in both frequency tables: one pass
// lasts what their structure gives, and the rendered sound is clean (no NaN, no clipping runs,
// sound in every second).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/built_in_module.h"
#include "player/mixer.h"
#include "player/process_player.h"
#include "song_fixture.h"
#include "support/showcase_modules.h"

using namespace txm;

namespace {

// `build` makes the module and `frames` gives the length that its structure calls for, so each
// song is measured against its own description.
struct ShowcaseCase {
    const char* name;
    xmw::Module (*build)();
    int64_t (*frames)();
};

const ShowcaseCase kShowcases[] = {
    {"linear showcase", showcase::linearShowcase, showcase::linearShowcaseFrames},
    {"Amiga showcase", showcase::amigaShowcase, showcase::amigaShowcaseFrames},
};

// Frames of one pass: until a row tick goes back to an earlier order entry. `frames` counts a
// tick already played (the first row tick of a following pass).
int64_t framesOfOnePass(int64_t frames = 0) {
    // Only a step to a lower order index ends the pass; a pattern loop stays in its entry and does
    // not. A song that never steps back, such as one with a single order entry, gives -1 after a
    // million ticks.
    int32_t highestOrder = 0;
    for (int32_t i = 0; i < 1000000; ++i) {
        // Read before the tick, which moves the counter on.
        bool rowTick = player.song.tick == 0;
        sequencerTick(player);
        if (rowTick) {
            if (player.song.orderIndex < highestOrder) {
                // The tick just played belongs to the next pass and is not in the sum. A caller
                // that measures that pass hands its length back in as `frames`.
                return frames;
            }
            highestOrder = std::max(highestOrder, player.song.orderIndex);
        }
        // Added after the tick, because an Fxx on a row tick already changes the length of that
        // same tick.
        frames += player.song.framesPerTick;
    }
    return -1;
}

TEST(Showcase, OnePassLastsWhatTheStructureGives) {
    for (const ShowcaseCase& c : kShowcases) {
        xmw::Module m = c.build();
        LoadedModule song(m);
        ASSERT_TRUE(song.loaded) << c.name;
        int64_t expected = c.frames();
        int64_t got = framesOfOnePass();
        EXPECT_EQ(got, expected) << c.name << ": expected " << expected << " frames ("
                                 << expected * 1000 / 44100 << " ms), got " << got;
        // The second pass is as long as the first (Amiga: from the restart position on).
        if (m.restartPosition == 0) {
            EXPECT_EQ(framesOfOnePass(player.song.framesPerTick), expected) << c.name << ": second pass";
        }
    }
}

TEST(Showcase, RenderedSoundIsCleanAndAudible) {
    for (const ShowcaseCase& c : kShowcases) {
        xmw::Module m = c.build();
        LoadedModule song(m);
        ASSERT_TRUE(song.loaded) << c.name;
        // Cut to whole blocks, so the rendering does not run past the end of the first pass.
        const int64_t blocks = c.frames() / kBlockFrames;
        const int64_t blocksPerSecond = kSampleRate / kBlockFrames;
        int32_t clippedRun = 0;
        int32_t longestClippedRun = 0;
        int64_t nanValues = 0;
        double secondEnergy = 0;
        std::vector<double> secondLevels;
        for (int64_t b = 0; b < blocks; ++b) {
            // Taken before renderBlock, as it names the part of the ring that the call is about to
            // fill.
            int32_t block = player.nextBlock;
            renderBlock(player);
            // Looked for in the float mix, because 16-bit output values cannot show a NaN or an
            // infinity.
            for (float v : player.mixBuffer) {
                nanValues += std::isnan(v) || std::isinf(v);
            }
            const int16_t* out = player.outputRing + block * kBlockFrames * 2;
            for (int32_t i = 0; i < kBlockFrames * 2; ++i) {
                bool clipped = out[i] >= 32767 || out[i] <= -32768;
                // The run goes over left and right values as they alternate in the output, and on
                // from block to block. Three values in a row at the limit pass; a fourth fails.
                clippedRun = clipped ? clippedRun + 1 : 0;
                longestClippedRun = std::max(longestClippedRun, clippedRun);
                secondEnergy += double(out[i]) * out[i];
            }
            if ((b + 1) % blocksPerSecond == 0) {
                // The root mean square over both channels of one second, counted in whole blocks.
                // A last, incomplete second is not judged.
                secondLevels.push_back(std::sqrt(secondEnergy / (blocksPerSecond * kBlockFrames * 2)));
                secondEnergy = 0;
            }
            for (int32_t k = 0; k < m.channelCount; ++k) {
                const Voice& v = *player.channels[k].voice;
                ASSERT_GE(v.volume, 0) << c.name;
                ASSERT_LE(v.volume, 128) << c.name;
                ASSERT_GE(v.panning, 0) << c.name;
                ASSERT_LE(v.panning, 255) << c.name;
            }
        }
        EXPECT_EQ(nanValues, 0) << c.name;
        EXPECT_LT(longestClippedRun, 4) << c.name << ": longest run of clipped output values";
        // With no full second measured, the loop below would check nothing and pass.
        ASSERT_FALSE(secondLevels.empty()) << c.name;
        for (size_t s = 0; s < secondLevels.size(); ++s) {
            EXPECT_GT(secondLevels[s], 300.0) << c.name << ": second " << s << " is (nearly) silent";
            EXPECT_LT(secondLevels[s], 16000.0) << c.name << ": second " << s << " is too loud";
        }
    }
}

TEST(Showcase, BuiltInMusicPassMatchesItsStructure) {
    // Loaded by hand because LoadedModule writes its bytes from an xmw::Module, while this music
    // is already a finished file.
    destroySongHeap(player);
    player = {};
    player.sequencer = {};
    ASSERT_NE(createSongHeap(player), 0);
    ModuleFileHeader header{};
    ASSERT_NE(readModule(player, builtInModule, builtInModuleSize, 1, header), 0);
    setSongStart(player);
    // Only walks the loaded patterns and plays nothing, so the song is still at its start for
    // framesOfOnePass. The result is -1 when an effect outside its rules appears, and the next
    // check stops there.
    int64_t expected = structureFrames();
    ASSERT_GT(expected, 0) << "the built-in music uses more than Fxx and Dxy to shape its structure";
    int64_t got = framesOfOnePass();
    EXPECT_EQ(got, expected) << "expected " << expected << " frames (" << expected / 44.1 << " ms), got "
                             << got;
    destroySongHeap(player);
    player = {};
    player.sequencer = {};
}

struct PitchCase {
    const char* name;
    bool linear;
    uint8_t note;
    int8_t relativeNote;
    int8_t finetune;
    double expectedHz; // of a 64-frame cycle
};

// A note's pitch as heard: a looped 64-frame sine cycle, rendered for two seconds, its
// frequency measured by counting rising zero crossings.
TEST(Showcase, NotesSoundAtTheirPitch) {
    // The expected value is the sample's frames per second over the 64 frames of a cycle: linear
    // C-4 gives 8363 / 64 = 130.7 Hz. Finetune +64 is half a semitone, or 1/24 of an octave. The
    // Amiga rate is 14317056 / period: C-4 has period 1712, and 8362.76 is cut to 8362, while A-4
    // has period 1018.
    static const PitchCase kCases[] = {
        {"linear C-4", true, 49, 0, 0, 8363.0 / 64},
        {"linear A-4", true, 58, 0, 0, 8363.0 * std::pow(2.0, 9.0 / 12) / 64},
        {"linear C-4 relative +12, finetune +64", true, 49, 12, 64,
         2 * 8363.0 * std::pow(2.0, 1.0 / 24) / 64},
        {"linear C-2", true, 25, 0, 0, 8363.0 / 4 / 64},
        {"Amiga C-4", false, 49, 0, 0, 8362.0 / 64},
        {"Amiga A-4", false, 58, 0, 0, 14317056.0 / 1018 / 64},
        {"Amiga C-5 relative -12", false, 61, -12, 0, 8362.0 / 64},
    };
    for (const PitchCase& c : kCases) {
        xmw::Module m;
        m.channelCount = 1;
        m.flags = c.linear ? 1 : 0;
        m.orders = {0};
        xmw::Pattern& p = m.patterns.emplace_back();
        p.rowCount = 64;
        p.cell(0, 0, 1) = {c.note, 1, 0, 0, 0};
        xmw::Instrument& ins = m.instruments.emplace_back();
        ins.samples.push_back(xmw::sample8(showcase::sineCycle(64, 100)));
        // The loop repeats the single cycle, so 64 frames are enough for a tone that lasts through
        // the measurement.
        ins.samples[0].loopType = 1;
        ins.samples[0].loopLength = 64;
        ins.samples[0].relativeNote = c.relativeNote;
        ins.samples[0].finetune = c.finetune;
        LoadedModule song(m);
        ASSERT_TRUE(song.loaded) << c.name;
        const int32_t blocks = 2 * kSampleRate / kBlockFrames;
        int64_t crossings = 0;
        int64_t first = -1;
        int64_t last = -1;
        int16_t previous = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            int32_t block = player.nextBlock;
            renderBlock(player);
            const int16_t* out = player.outputRing + block * kBlockFrames * 2;
            for (int32_t i = 0; i < kBlockFrames; ++i) {
                int16_t left = out[2 * i];
                int64_t frame = int64_t(b) * kBlockFrames + i;
                // The first 1024 frames are left out so that the start of the note does not count.
                if (frame > 1024 && previous < 0 && left >= 0) {
                    first = first < 0 ? frame : first;
                    last = frame;
                    ++crossings;
                }
                previous = left;
            }
        }
        ASSERT_GT(crossings, 10) << c.name;
        // n crossings enclose n - 1 cycles. Crossings are taken at whole frames, but an error of a
        // frame at either end is tiny against nearly two seconds and stays well within the 0.2 %
        // allowed.
        double hz = double(crossings - 1) * kSampleRate / double(last - first);
        EXPECT_NEAR(hz, c.expectedHz, c.expectedHz * 0.002)
            << c.name << ": expected " << c.expectedHz << " Hz, got " << hz;
    }
}

} // namespace
