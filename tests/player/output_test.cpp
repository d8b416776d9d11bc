// The xm control interface and the offline path: failure paths that leave the player stopped,
// master volume, queries while stopped, and that offline rendering is the song from its start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/offline.h"
#include "player/xm.h"
#include "player/xm_records.h"
#include "support/demo_module.h"

namespace {

// Real device layer on SDL's dummy driver: it plays in real time and writes nothing.
void useAudioDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }

bool stopped() {
    return player.outputThread == nullptr && player.heap == nullptr && player.deviceOpen == 0 &&
           player.nextBlock == 0 && xmGetLevels() == 0 && xmGetTime() == 0 &&
           xmGetModuleName()[0] == '\0';
}

std::vector<int16_t> renderOffline(const std::vector<uint8_t>& module, int32_t blocks) {
    std::vector<int16_t> out(size_t(blocks) * kBlockFrames * 2);
    EXPECT_NE(offlineStart(module.data(), module.size(), kSourceMemory), 0);
    for (int32_t b = 0; b < blocks; ++b) {
        offlineRenderBlock(out.data() + size_t(b) * kBlockFrames * 2);
    }
    xmStop();
    return out;
}

class XmControl : public ::testing::Test {
protected:
    void SetUp() override {
        xmStop();
        xmSetVolume(64);
        useAudioDriver("dummy");
    }
    void TearDown() override { xmStop(); }
};

TEST_F(XmControl, FailuresReturnZeroAndLeaveThePlayerStopped) {
    const std::vector<uint8_t> good = demo::demoModule(4);
    std::vector<uint8_t> wrongSignature = good;
    wrongSignature[0] = 'e';
    std::vector<uint8_t> seventeenSamples;
    {
        xmw::Module m;
        m.orders = {0};
        m.patterns.emplace_back();
        xmw::Instrument& instrument = m.instruments.emplace_back();
        instrument.sampleCount = 17;
        seventeenSamples = xmw::writeModule(m);
    }
    struct Case {
        const char* what;
        const void* source;
        size_t size;
    };
    const Case cases[] = {
        {"null source", nullptr, 0},
        {"wrong signature", wrongSignature.data(), wrongSignature.size()},
        {"too short for a header", good.data(), 3},
        {"loader failure (17 samples)", seventeenSamples.data(), seventeenSamples.size()},
    };
    for (const Case& c : cases) {
        // Also when a song was playing: the failing xmPlay stops it first.
        ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0) << c.what;
        EXPECT_EQ(xmPlay(c.source, c.size, kSourceMemory), 0) << c.what;
        EXPECT_TRUE(stopped()) << c.what;
        EXPECT_EQ(xmPlay(c.source, c.size, kSourceMemory), 0) << c.what << ", second call";
        EXPECT_TRUE(stopped()) << c.what << ", second call";
    }
}

TEST_F(XmControl, NoAudioDeviceFailsCleanly) {
    const std::vector<uint8_t> good = demo::demoModule(4);
    useAudioDriver("no-such-driver");
    EXPECT_EQ(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(xmPause(), 0);
    EXPECT_EQ(xmResume(), 0);
    // The offline path needs no device.
    const std::vector<int16_t> frames = renderOffline(good, 4);
    bool sound = false;
    for (int16_t value : frames) {
        sound = sound || value != 0;
    }
    EXPECT_TRUE(sound);
}

TEST_F(XmControl, PlayStopAndQueries) {
    const std::vector<uint8_t> good = demo::demoModule(4, "\x01" "Demo\x80" " tune\x7f");
    ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    EXPECT_STREQ(xmGetModuleName(), "Demo tune\x7f");
    EXPECT_NE(player.outputThread, nullptr);
    EXPECT_EQ(player.nextBlock, 0) << "the 16 prebuffered blocks leave the ring at block 0";
    EXPECT_EQ(xmPause(), 0);
    EXPECT_EQ(xmResume(), 0);
    // A second play replaces the first.
    ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    EXPECT_EQ(xmStop(), 0);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(xmStop(), 0) << "stopping twice is harmless";
    EXPECT_EQ(xmPause(), 0);
    EXPECT_EQ(xmResume(), 0);
    EXPECT_TRUE(stopped());
}

TEST_F(XmControl, MasterVolume) {
    struct Case {
        uint32_t volume;
        int32_t divisor;
    };
    static const Case kCases[] = {{64, 16}, {200, 16}, {65, 16}, {48, 32}, {16, 64}, {1, 79},
                                  {0, 2147483600}};
    for (const Case& c : kCases) {
        xmSetVolume(c.volume);
        EXPECT_EQ(player.outputDivisor, c.divisor) << "volume " << c.volume;
    }
    const std::vector<uint8_t> good = demo::demoModule(4);
    xmSetVolume(64);
    const std::vector<int16_t> unity = renderOffline(good, 8);
    // Set while stopped, the volume applies to the next song.
    xmSetVolume(48);
    const std::vector<int16_t> half = renderOffline(good, 8);
    xmSetVolume(0);
    const std::vector<int16_t> silent = renderOffline(good, 8);
    size_t loud = 0;
    for (size_t i = 0; i < unity.size(); ++i) {
        ASSERT_EQ(half[i], unity[i] / 2) << "value " << i << " at volume 48";
        ASSERT_EQ(silent[i], 0) << "value " << i << " at volume 0";
        loud += unity[i] != 0;
    }
    EXPECT_GT(loud, unity.size() / 2);
}

TEST_F(XmControl, OfflineRenderStartsAtTheSongsStart) {
    // Two starts of the same module give the same frames: everything is reset by a start.
    const std::vector<uint8_t> good = demo::demoModule(8);
    const std::vector<int16_t> first = renderOffline(good, 20);
    ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    xmStop();
    const std::vector<int16_t> second = renderOffline(good, 20);
    EXPECT_EQ(first, second);
    // Row 0 of order 0 starts notes on channel 0 at once: the first block is not silent.
    bool sound = false;
    for (int32_t i = 0; i < kBlockFrames * 2; ++i) {
        sound = sound || first[size_t(i)] != 0;
    }
    EXPECT_TRUE(sound);
}

TEST_F(XmControl, SourcesFromFileAndResource) {
    const std::vector<uint8_t> good = demo::demoModule(4);
    const std::vector<int16_t> fromMemory = renderOffline(good, 4);
    const std::string path = testing::TempDir() + "output_test_module.xm";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(good.data(), 1, good.size(), file), good.size());
    std::fclose(file);
    std::vector<int16_t> fromFile(fromMemory.size());
    ASSERT_NE(offlineStart(path.c_str(), 0, kSourceFile), 0);
    for (int32_t b = 0; b < 4; ++b) {
        offlineRenderBlock(fromFile.data() + size_t(b) * kBlockFrames * 2);
    }
    xmStop();
    EXPECT_EQ(fromFile, fromMemory);
    EXPECT_EQ(xmPlay("/nonexistent/module.xm", 0, kSourceFile), 0);
    EXPECT_TRUE(stopped());
    std::remove(path.c_str());
}

} // namespace
