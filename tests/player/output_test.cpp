// The xm control interface and the offline path: failure paths that leave the player stopped,
// master volume, queries while stopped, and that offline rendering is the song from its start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/wave_device.h"
#include "player/offline.h"
#include "player/process_player.h"
#include "player/xm.h"
#include "player/xm_records.h"
#include "support/demo_module.h"

using namespace txm;

namespace {

// Real device layer on SDL's dummy driver: it plays in real time and writes nothing.
void useAudioDriver(const char* driver) {
    // The final 1 overwrites a value already in the environment, so a test can replace the driver
    // that SetUp chose, and the next SetUp puts the dummy driver back.
    setenv("SDL_AUDIODRIVER", driver, 1);
}

// Whether the device's play position moves on within about a second (the dummy driver plays in
// real time, 1024 frames per callback); and whether it then stays where it is for 100 ms.
bool positionAdvances() {
    // The first reading is the reference, and up to 100 polls of 10 ms follow. The test is for a
    // different value, not a larger one, so a counter that wraps or restarts also counts as
    // movement.
    const uint32_t start = waveDeviceBytesPlayed();
    for (int32_t wait = 0; wait < 100; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waveDeviceBytesPlayed() != start) {
            return true;
        }
    }
    return false;
}

bool positionStandsStill() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a callback under way ends first
    // Read only after the settling wait. Taken earlier, a callback finishing just after the pause
    // would move the counter and look like playback.
    const uint32_t start = waveDeviceBytesPlayed();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return waveDeviceBytesPlayed() == start;
}

// Compares the player's own fields with what the public queries report, so a failure path that
// clears one side but not the other is noticed.
bool stopped() {
    return player.outputThread == nullptr && player.heap == nullptr && player.deviceOpen == 0 &&
           player.nextBlock == 0 && xmGetLevels() == 0 && xmGetTime() == 0 && xmGetModuleName()[0] == '\0';
}

// Leaves the master volume alone, so the volume set before the call shapes the result. A failed
// start is recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<int16_t> renderOffline(const std::vector<uint8_t>& module, int32_t blocks) {
    std::vector<int16_t> out(size_t(blocks) * kBlockFrames * 2);
    EXPECT_NE(offlineStart(player, module.data(), module.size(), kSourceMemory), 0);
    for (int32_t b = 0; b < blocks; ++b) {
        offlineRenderBlock(player, out.data() + size_t(b) * kBlockFrames * 2);
    }
    // The tests share one global player, so it is stopped here before the next start, online or
    // offline.
    xmStop();
    return out;
}

class XmControl : public ::testing::Test {
  protected:
    void SetUp() override {
        xmStop();
        // The volume outlives a stop, as MasterVolume relies on, so it is put back to unity for
        // each test. Volume 64 gives divisor 16.
        xmSetVolume(64);
        useAudioDriver("dummy");
    }
    // Runs even when a failed ASSERT leaves the test early, so a song still playing does not carry
    // over into the next test.
    void TearDown() override { xmStop(); }
};

TEST_F(XmControl, FailuresReturnZeroAndLeaveThePlayerStopped) {
    const std::vector<uint8_t> good = demo::demoModule(4);
    std::vector<uint8_t> wrongSignature = good;
    // An XM signature begins with a capital E. Only this byte changes, so nothing but the
    // signature can cause the rejection.
    wrongSignature[0] = 'e';
    std::vector<uint8_t> seventeenSamples;
    {
        xmw::Module m;
        m.orders = {0};
        m.patterns.emplace_back();
        xmw::Instrument& instrument = m.instruments.emplace_back();
        // The XM format allows 16 samples per instrument. The header and the single empty pattern
        // are otherwise well formed, so the failure arises inside the loader, after the signature
        // has been accepted.
        instrument.sampleCount = 17;
        seventeenSamples = xmw::writeModule(m);
    }
    struct Case {
        const char* what;
        const void* source;
        size_t size;
    };
    // The entries point into the vectors above, which must stay alive and unchanged while the loop
    // runs. The short case has a good signature start but passes a size of 3.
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
        // The first failure had a running song to tear down; this one begins from the stopped
        // state, so both ways into the failure path are covered.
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
    // The literal is split because a hex escape takes as many hex digits as follow: "\x01Demo"
    // would read the D and e as part of the number. The name that comes back lacks the bytes 01
    // and 80 but keeps 7f.
    const std::vector<uint8_t> good = demo::demoModule(4, "\x01"
                                                          "Demo\x80"
                                                          " tune\x7f");
    ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    EXPECT_STREQ(xmGetModuleName(), "Demo tune\x7f");
    EXPECT_NE(player.outputThread, nullptr);
    EXPECT_TRUE(positionAdvances()) << "playing";
    EXPECT_EQ(xmPause(), 0);
    EXPECT_TRUE(positionStandsStill()) << "paused";
    EXPECT_EQ(xmResume(), 0);
    EXPECT_TRUE(positionAdvances()) << "resumed";
    // A second play replaces the first.
    ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    EXPECT_EQ(xmStop(), 0);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(xmStop(), 0) << "stopping twice is harmless";
    // With nothing playing, pausing and resuming change nothing, and a pause left behind would
    // hold the next song.
    EXPECT_EQ(xmPause(), 0);
    EXPECT_TRUE(stopped());
    ASSERT_NE(xmPlay(good.data(), good.size(), kSourceMemory), 0);
    EXPECT_TRUE(positionAdvances()) << "a song started after a pause of nothing plays";
    EXPECT_EQ(xmStop(), 0);
    EXPECT_EQ(xmResume(), 0);
    EXPECT_TRUE(stopped());
}

TEST_F(XmControl, MasterVolume) {
    struct Case {
        uint32_t volume;
        int32_t divisor;
    };
    // Volumes above 64 act as 64, and the divisor is 80 minus the volume, so 48 gives 32. Volume 0
    // needs its own huge divisor: 80 would still leave 16/80, a fifth of the level.
    static const Case kCases[] = {{64, 16}, {200, 16}, {65, 16},       {48, 32},
                                  {16, 64}, {1, 79},   {0, 2147483600}};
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
        // Volume 48 scales by 16/32 with truncation toward zero, the same as C++ integer division:
        // 1001 becomes 500 and -1001 becomes -500.
        ASSERT_EQ(half[i], unity[i] / 2) << "value " << i << " at volume 48";
        ASSERT_EQ(silent[i], 0) << "value " << i << " at volume 0";
        loud += unity[i] != 0;
    }
    // Without this, a silent render would pass both comparisons above, since 0 / 2 is 0.
    EXPECT_GT(loud, unity.size() / 2);
}

TEST_F(XmControl, OfflineRenderStartsAtTheSongsStart) {
    // Two starts of the same module give the same frames: everything is reset by a start.
    const std::vector<uint8_t> good = demo::demoModule(8);
    const std::vector<int16_t> first = renderOffline(good, 20);
    // A real start and stop between the two renders means the second one must also clear what the
    // device path left in the shared player.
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
    // Closing flushes the buffered bytes, so the player can read the complete module when it opens
    // the path.
    std::fclose(file);
    std::vector<int16_t> fromFile(fromMemory.size());
    // For a file the source argument is the path, and the size is passed as 0.
    ASSERT_NE(offlineStart(player, path.c_str(), 0, kSourceFile), 0);
    for (int32_t b = 0; b < 4; ++b) {
        offlineRenderBlock(player, fromFile.data() + size_t(b) * kBlockFrames * 2);
    }
    xmStop();
    EXPECT_EQ(fromFile, fromMemory);
    // A named resource of a resource table.
    const ResourceEntry entries[] = {{"other", good.data(), 16},
                                     {"song", good.data(), uint32_t(good.size())}};
    // The first entry covers just 16 bytes of the module, so a lookup that ignored the name would
    // not find a complete song.
    const ResourceTable table{entries, 2};
    std::vector<int16_t> fromResource(fromMemory.size());
    // For a resource the source is the name and the size argument carries the table's address, so
    // the table and its entries must outlive the call.
    ASSERT_NE(offlineStart(player, "song", reinterpret_cast<uintptr_t>(&table), kSourceResource), 0);
    for (int32_t b = 0; b < 4; ++b) {
        offlineRenderBlock(player, fromResource.data() + size_t(b) * kBlockFrames * 2);
    }
    xmStop();
    EXPECT_EQ(fromResource, fromMemory);
    EXPECT_EQ(xmPlay("missing", reinterpret_cast<uintptr_t>(&table), kSourceResource), 0);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(xmPlay("/nonexistent/module.xm", 0, kSourceFile), 0);
    EXPECT_TRUE(stopped());
    std::remove(path.c_str());
}

} // namespace

namespace {

// Frames of the song played once, as offlineRenderBlock reports them.
int64_t songOnceFrames(const std::vector<uint8_t>& module) {
    EXPECT_NE(offlineStart(player, module.data(), module.size(), kSourceMemory), 0);
    int16_t frames[kBlockFrames * 2];
    int64_t total = 0;
    // The limit ends the test even if the song's end is never reported; the total then fails the
    // comparison in the caller.
    for (int32_t b = 0; b < 100000; ++b) {
        const int32_t songFrames = offlineRenderBlock(player, frames);
        total += songFrames;
        // A short count marks the end. A song that fills its last block exactly is still caught,
        // because the next call reports 0 frames.
        if (songFrames < kBlockFrames) {
            EXPECT_EQ(offlineRenderBlock(player, frames), 0) << "the blocks after the end";
            break;
        }
    }
    xmStop();
    return total;
}

TEST(OfflineSongOnce, EndsBeforeTheFirstRowPlayedAgain) {
    auto effectSong = [](std::vector<uint8_t> orders, int patterns,
                         std::vector<std::tuple<int, uint32_t, uint8_t, uint8_t>> effects) {
        xmw::Module m;
        // Must agree with the channel count passed as the last argument of the cell calls below.
        m.channelCount = 2;
        m.orders = std::move(orders);
        for (int p = 0; p < patterns; ++p) {
            m.patterns.emplace_back().cell(63, 1, 2) = {};
        }
        for (const auto& [pattern, row, effect, param] : effects) {
            xmw::Cell& cell = m.patterns[size_t(pattern)].cell(row, 0, 2);
            cell.effect = effect;
            cell.param = param;
        }
        return xmw::writeModule(m);
    };
    // 5292 frames. Each empty or effect-only song below is measured in whole rows of this length.
    constexpr int64_t kRow = 6 * 882; // speed 6 at 125 BPM
    struct Case {
        const char* what;
        std::vector<uint8_t> module;
        int64_t frames;
    };
    // A row counts as played again only at the same order: repeating a pattern in another order or
    // looping within one does not end the song. In the first case a tick is 110250 / 130 = 848
    // whole frames, hence the inner parentheses. The jump plays 64 rows, then rows 0-10, which are
    // 11 more. The loop plays rows 0-3 two extra times, adding 8 rows, so 72 rows give 381024
    // frames and the last block reports 96.
    const Case cases[] = {
        {"three orders, the first pattern twice", demo::demoModule(4), 3 * 64 * 5 * (110250 / 130)},
        {"jump back with B00 at row 10 of the second order", effectSong({0, 1}, 2, {{1, 10, 0x0B, 0x00}}),
         (64 + 11) * kRow},
        {"pattern loop: rows 0-3 three times", effectSong({0}, 1, {{0, 0, 0x0E, 0x60}, {0, 3, 0x0E, 0x62}}),
         (64 + 8) * kRow},
        {"pattern break into a row already played", effectSong({0, 0}, 1, {{0, 20, 0x0D, 0x05}}),
         (21 + 16) * kRow}, // order 0 rows 0-20, order 1 rows 5-20, then order 0 row 5
    };
    for (const Case& c : cases) {
        const int64_t frames = songOnceFrames(c.module);
        EXPECT_EQ(frames, c.frames) << c.what << ": expected " << c.frames << " frames, got " << frames;
    }
}

} // namespace
