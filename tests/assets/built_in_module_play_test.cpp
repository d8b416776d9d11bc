// The built-in music through the player itself: it loads, one pass runs to the restart
// position, the offline render never reaches full scale at the default volume, no second of it
// is silent, and no channel drowns the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "assets/built_in_module.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/process_player.h"
#include "player/sequencer.h"
#include "player/xm.h"
#include "player/xm_records.h"

using namespace txm;

namespace {

constexpr int32_t kRestartOrder = 2; // the first theme pattern
constexpr int32_t kAllChannels = -1;

// Loads the built-in module and leaves the player as the start of playback does. With `solo`
// set, every other channel's notes are taken out (its speed and break effects stay, so the
// song keeps its timing).
bool loadBuiltIn(int32_t solo) {
    destroySongHeap(player);
    player = {};
    player.sequencer = {};
    if (!createSongHeap(player)) {
        return false;
    }
    ModuleFileHeader header{};
    if (!readModule(player, builtInModule, builtInModuleSize, kSourceMemory, header)) {
        return false;
    }
    SongState& song = player.song;
    if (solo != kAllChannels) {
        for (int32_t p = 0; p < song.patternCount; ++p) {
            PatternSlot& slot = song.patterns[p];
            for (int32_t i = 0; slot.cells && i < slot.rowCount * song.channelCount; ++i) {
                PatternCell& cell = slot.cells[i];
                if (i % song.channelCount != solo) {
                    const bool timing = cell.effect == 0xD || cell.effect == 0xF;
                    cell = timing ? PatternCell{0, 0, 0, cell.effect, cell.param} : PatternCell{};
                }
            }
        }
    }
    song.speed = song.defaultSpeed;
    setBpm(player, song.defaultBpm);
    song.globalVolume = 64;
    song.nextOrder = 0;
    song.nextRow = 0;
    for (int32_t k = 0; k < kVoiceCount; ++k) {
        player.voices[k].index = uint32_t(k);
    }
    for (int32_t k = 0; k < kMaxChannels; ++k) {
        player.channels[k].voice = &player.voices[k];
    }
    player.outputDivisor = 16;
    return true;
}

struct Render {
    int32_t passBlocks = -1;          // blocks until the song first went back to an earlier order entry
    int32_t loopOrder = -1;           // the order entry it went back to
    int32_t peak = 0;                 // largest |output value|
    double sumSquares = 0;            // over the pass
    std::vector<double> secondLevels; // RMS of each whole second of the pass
};

// Renders until the song has gone back to an earlier order entry (at most `limitBlocks`).
Render renderOnePass(int32_t limitBlocks) {
    Render render;
    const int32_t blocksPerSecond = kSampleRate / kBlockFrames;
    double secondSquares = 0;
    int32_t highestOrder = 0;
    for (int32_t b = 0; b < limitBlocks && render.passBlocks < 0; ++b) {
        const int32_t block = player.nextBlock;
        renderBlock(player);
        if (player.song.orderIndex < highestOrder) {
            render.passBlocks = b;
            render.loopOrder = player.song.orderIndex;
        }
        highestOrder = std::max(highestOrder, player.song.orderIndex);
        const int16_t* out = player.outputRing + block * kBlockFrames * 2;
        for (int32_t i = 0; i < kBlockFrames * 2; ++i) {
            render.peak = std::max(render.peak, std::abs(int32_t(out[i])));
            const double square = double(out[i]) * out[i];
            secondSquares += square;
            render.sumSquares += square;
        }
        if ((b + 1) % blocksPerSecond == 0) {
            render.secondLevels.push_back(std::sqrt(secondSquares / (blocksPerSecond * kBlockFrames * 2)));
            secondSquares = 0;
        }
    }
    return render;
}

double decibels(double rms) {
    return 20 * std::log10(std::max(rms, 1e-3) / 32768.0);
}

class BuiltInMusic : public ::testing::Test {
  protected:
    void TearDown() override {
        destroySongHeap(player);
        player = {};
        player.sequencer = {};
    }
};

TEST_F(BuiltInMusic, LoadsWithThePlayersLoader) {
    ASSERT_TRUE(loadBuiltIn(kAllChannels));
    const SongState& song = player.song;
    EXPECT_EQ(song.channelCount, 8);
    EXPECT_STREQ(player.moduleName, "Copper Horizon");
    ASSERT_GE(song.instrumentCount, 6);
    for (int32_t i = 0; i < song.instrumentCount; ++i) {
        const Instrument& instrument = song.instruments[i];
        ASSERT_EQ(instrument.sampleCount, 1u) << "instrument " << i + 1;
        const Sample* sample = instrument.samples[0];
        ASSERT_NE(sample, nullptr) << "instrument " << i + 1;
        EXPECT_GT(sample->length, 0u) << "instrument " << i + 1;
        EXPECT_LE(sample->loopStart + sample->loopLength, sample->length) << "instrument " << i + 1;
        int32_t largest = 0;
        for (uint32_t f = 0; f < sample->length; ++f) {
            largest = std::max(largest, std::abs(int32_t(sample->data[f])));
        }
        // Every sample is scaled near full scale; the mix is balanced by volumes, not by data.
        EXPECT_GT(largest, 24000) << "instrument " << i + 1 << ": expected a loud sample, got peak "
                                  << largest;
    }
}

TEST_F(BuiltInMusic, OnePassRunsToTheRestartPositionCleanly) {
    ASSERT_TRUE(loadBuiltIn(kAllChannels));
    const int32_t limit = 200 * kSampleRate / kBlockFrames;
    const Render render = renderOnePass(limit);
    ASSERT_GT(render.passBlocks, 0) << "the song never went back to an earlier order entry";
    EXPECT_EQ(render.loopOrder, kRestartOrder);
    const double seconds = double(render.passBlocks) * kBlockFrames / kSampleRate;
    EXPECT_GE(seconds, 90.0) << "expected at least 90 s before the loop, got " << seconds;
    EXPECT_LT(render.peak, 32767) << "the default volume reaches full scale";
    EXPECT_LT(render.peak, 29000) << "expected headroom below full scale, got peak " << render.peak;
    for (size_t s = 0; s < render.secondLevels.size(); ++s) {
        const double level = decibels(render.secondLevels[s]);
        EXPECT_GT(level, -32.0) << "second " << s << " is nearly silent: " << level << " dB";
        EXPECT_LT(level, -10.0) << "second " << s << " is too loud: " << level << " dB";
    }
}

TEST_F(BuiltInMusic, NoChannelDrownsTheOthers) {
    ASSERT_TRUE(loadBuiltIn(kAllChannels));
    const int32_t limit = 200 * kSampleRate / kBlockFrames;
    const double mixLevel = decibels(std::sqrt(renderOnePass(limit).sumSquares));
    std::vector<double> levels;
    for (int32_t channel = 0; channel < 8; ++channel) {
        ASSERT_TRUE(loadBuiltIn(channel));
        levels.push_back(decibels(std::sqrt(renderOnePass(limit).sumSquares)));
    }
    const double loudest = *std::max_element(levels.begin(), levels.end());
    for (int32_t channel = 0; channel < 8; ++channel) {
        EXPECT_LT(levels[channel], mixLevel - 3.0)
            << "channel " << channel + 1 << " alone is nearly as loud as the whole mix";
        EXPECT_GT(levels[channel], loudest - 20.0)
            << "channel " << channel + 1 << " is buried: " << levels[channel] - loudest
            << " dB below the loudest";
    }
}

} // namespace
