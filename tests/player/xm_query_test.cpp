// The read-only queries beside the xm operations: the position of the block being heard and the
// song's length measured by playing the song once offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "player/offline.h"
#include "player/process_player.h"
#include "player/xm.h"
#include "player/xm_query.h"
#include "player/xm_records.h"
#include "support/xm_writer.h"

using namespace txm;

namespace {

// Empty patterns of `rows` rows in the given order at the given speed and BPM; `cells` go into
// channel 0 of pattern 0 by row.
std::vector<uint8_t> songOf(std::vector<uint8_t> orders, uint16_t rows, uint16_t speed, uint16_t bpm,
                            std::vector<std::pair<uint32_t, xmw::Cell>> cells = {}) {
    xmw::Module module;
    module.orders = std::move(orders);
    module.defaultSpeed = speed;
    module.defaultBpm = bpm;
    uint8_t patterns = 0;
    for (uint8_t order : module.orders) {
        patterns = std::max<uint8_t>(patterns, order + 1);
    }
    for (uint8_t p = 0; p < patterns; ++p) {
        module.patterns.emplace_back().rowCount = rows;
    }
    for (const auto& [row, cell] : cells) {
        module.patterns[0].cell(row, 0) = cell;
    }
    return xmw::writeModule(module);
}

class XmQuery : public ::testing::Test {
  protected:
    void SetUp() override { xmStop(); }
    void TearDown() override { xmStop(); }
};

// The song time that xmGetTime reports after `ticks` ticks at a constant BPM: each span of
// frames between a tick boundary and a block boundary adds span x 20 / 882 ms, truncated.
int32_t songTimeAfterTicks(int32_t ticks, int32_t bpm) {
    const int32_t framesPerTick = 110250 / bpm;
    const int64_t end = int64_t(ticks) * framesPerTick;
    int64_t at = 0;
    int32_t timeMs = 0;
    while (at < end) {
        const int64_t tickEnd = (at / framesPerTick + 1) * framesPerTick;
        const int64_t blockEnd = (at / kBlockFrames + 1) * kBlockFrames;
        const int64_t spanEnd = std::min(tickEnd, blockEnd);
        timeMs += int32_t((spanEnd - at) * 20 / 882);
        at = spanEnd;
    }
    return timeMs;
}

// The length is in the song time of xmGetTime. The last block is cut at the song's end as one
// span, so the measure may be a few milliseconds above the exact song time there.
TEST_F(XmQuery, MeasuredLengthIsOnePassOfTheSong) {
    struct Case {
        const char* what;
        std::vector<uint8_t> module;
        int32_t ticks;
        int32_t bpm;
    };
    const Case cases[] = {
        {"one 16-row pattern, speed 6, 125 BPM", songOf({0}, 16, 6, 125), 16 * 6, 125},
        {"three orders of 8 rows, speed 3, 150 BPM", songOf({0, 1, 0}, 8, 3, 150), 3 * 8 * 3, 150},
        {"a jump back to order 0 on row 2 of order 1", songOf({1, 0}, 8, 6, 125, {{2, {0, 0, 0, 0x0B, 0}}}),
         (8 + 3) * 6, 125},
        {"a break to row 4 of the next order on row 0",
         songOf({0, 0}, 8, 6, 125, {{0, {0, 0, 0, 0x0D, 0x04}}}), (1 + 4) * 6, 125},
        {"speed 1 at 32 BPM (3445 frames a tick)", songOf({0}, 64, 1, 32), 64, 32},
    };
    for (const Case& c : cases) {
        const int32_t lengthMs = xmMeasureSong(c.module.data(), c.module.size(), kSourceMemory);
        const int32_t expected = songTimeAfterTicks(c.ticks, c.bpm);
        EXPECT_TRUE(lengthMs >= expected && lengthMs <= expected + 3)
            << c.what << ": expected " << expected << " ms (up to 3 more), got " << lengthMs;
        EXPECT_EQ(player.heap, nullptr) << c.what << ": the player is not stopped after measuring";
    }
}

TEST_F(XmQuery, MeasuringFailsForWhatDoesNotLoad) {
    std::vector<uint8_t> seventeenSamples;
    {
        xmw::Module module;
        module.orders = {0};
        module.patterns.emplace_back();
        module.instruments.emplace_back().sampleCount = 17;
        seventeenSamples = xmw::writeModule(module);
    }
    std::vector<uint8_t> notAModule = songOf({0}, 16, 6, 125);
    notAModule[0] = 'e';
    EXPECT_EQ(xmMeasureSong(seventeenSamples.data(), seventeenSamples.size(), kSourceMemory), -1);
    EXPECT_EQ(xmMeasureSong(notAModule.data(), notAModule.size(), kSourceMemory), -1);
    EXPECT_EQ(xmMeasureSong(nullptr, 0, kSourceMemory), -1);
    EXPECT_EQ(xmMeasureSong("/nonexistent/song.xm", 0, kSourceFile), -1);
    EXPECT_EQ(player.heap, nullptr);
}

// 256 orders of one 256-row pattern whose every row has a pattern delay of 15 rows, at speed
// 31: about 32 million ticks before a row comes round again. Ticks of one frame (65535 BPM)
// reach the tick bound, ticks of 3445 frames (32 BPM) the bound of an hour.
TEST_F(XmQuery, SongsThatDoNotEndSoonAreTooLongToMeasure) {
    for (const uint16_t bpm : {uint16_t(65535), uint16_t(32)}) {
        std::vector<std::pair<uint32_t, xmw::Cell>> delays;
        for (uint32_t row = 0; row < 256; ++row) {
            delays.push_back({row, {0, 0, 0, 0x0E, 0xEF}});
        }
        const std::vector<uint8_t> module = songOf(std::vector<uint8_t>(256, 0), 256, 31, bpm, delays);
        EXPECT_EQ(xmMeasureSong(module.data(), module.size(), kSourceMemory), kSongTooLong) << bpm << " BPM";
        EXPECT_EQ(player.heap, nullptr) << bpm << " BPM: the player is not stopped after measuring";
    }
}

// Each block records where the song was at its end; the query reads the block being heard.
// At speed 1 and 125 BPM a row lasts 882 frames, so after block b the song is on row
// ((b + 1) x 1024 - 1) / 882, counted over orders of 4 rows.
TEST_F(XmQuery, PositionIsTheOrderAndRowAtTheEndOfTheBlockBeingHeard) {
    const std::vector<uint8_t> module = songOf({0, 1, 0, 1, 0, 1, 0, 1}, 4, 1, 125);
    EXPECT_EQ(xmGetPosition(), -1) << "stopped";
    ASSERT_NE(offlineStart(player, module.data(), module.size(), kSourceMemory), 0);
    int16_t block[kBlockFrames * 2];
    for (int32_t b = 0; b < kBlockCount; ++b) {
        offlineRenderBlock(player, block);
    }
    for (int32_t b = 0; b < kBlockCount; ++b) {
        player.statIndex = b; // as the output thread sets it when the device enters block b
        const int32_t rows = ((b + 1) * kBlockFrames - 1) / 882;
        const int32_t expected = (rows / 4 % 8) << 16 | rows % 4;
        EXPECT_EQ(xmGetPosition(), expected)
            << "block " << b << ": expected order " << (expected >> 16) << " row " << (expected & 0xFFFF)
            << ", got order " << (xmGetPosition() >> 16) << " row " << (xmGetPosition() & 0xFFFF);
    }
    xmStop();
    EXPECT_EQ(xmGetPosition(), -1) << "after xmStop";
}

} // namespace
