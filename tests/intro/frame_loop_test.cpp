// The frame loop run headless against a clock under the test's control: the timing update, the
// tile-page switch, the diagnostic line and the per-frame values the effects read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/big_scroller.h"
#include "effects/stars.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

// The diagnostic lines the frame loop wrote.
std::vector<std::string> lines;

void captureLine(const char* line) {
    lines.push_back(line);
}

class FrameLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        lines.clear();
        resetShow();
        useManualClock(0.0);
        setDiagnosticSink(&captureLine);
        prepareShow();
    }
    void TearDown() override {
        useSystemClock();
        setDiagnosticSink(nullptr);
    }
    // One frame body, then the clock moves on by one frame period as the frame is presented.
    static void runFrame(double frameSeconds) {
        runFrameBody();
        manualClock.now += frameSeconds;
    }
};

TEST_F(FrameLoop, SceneStandsStillForTenFramesAndTheEleventhMeasures) {
    static const double kRates[] = {30.0, 60.0, 144.0, 7.0};
    for (double fps : kRates) {
        SetUp();
        for (int32_t frame = 1; frame <= 10; ++frame) {
            runFrame(1.0 / fps);
            ASSERT_EQ(intro.frameScale, 0.0) << fps << " fps, frame " << frame;
            ASSERT_EQ(intro.scenePhase, 0.0) << fps << " fps, frame " << frame;
            ASSERT_EQ(intro.spinX, 0.0) << fps << " fps, frame " << frame;
        }
        EXPECT_TRUE(lines.empty()) << fps << " fps";
        runFrame(1.0 / fps);
        // The eleventh body measures the ten frames presented since start-up.
        EXPECT_DOUBLE_EQ(intro.frameScale, 10 / fps * 10.5) << fps << " fps";
        EXPECT_EQ(intro.scenePhase, 0.0) << "the new scale applies from the next frame";
        EXPECT_EQ(lines.size(), 1u) << fps << " fps";
        EXPECT_EQ(intro.frameCounter, 1) << fps << " fps";
        runFrame(1.0 / fps);
        EXPECT_DOUBLE_EQ(intro.scenePhase, intro.frameScale) << fps << " fps";
        TearDown();
    }
}

TEST_F(FrameLoop, LaterUpdatesSpanExactlyTenFrames) {
    // An irregular clock: each update's scale is the time of its own ten frames x 10.5, so a slow
    // stretch raises the next scale and the scene clock catches up with real time.
    double updateTime = 0.0;
    double measured = 0.0;
    double ninthUpdateTime = 0.0;
    for (int32_t frame = 1; frame <= 101; ++frame) {
        const bool update = frame % 10 == 1 && frame > 1;
        if (update) {
            measured = manualClock.now - updateTime;
            updateTime = manualClock.now;
        }
        if (frame == 91) {
            ninthUpdateTime = manualClock.now;
        }
        runFrame(frame >= 40 && frame < 50 ? 0.25 : 1.0 / 60);
        if (update) {
            ASSERT_DOUBLE_EQ(intro.frameScale, measured * 10.5) << "frame " << frame;
        }
    }
    EXPECT_EQ(lines.size(), 10u) << "updates in frames 11, 21, ..., 101";
    // Frames 12..101 ran on the scales of updates 1..9, ten frames each, so the scene clock is
    // 105 units per second of real time up to the ninth update, the slow stretch included.
    EXPECT_NEAR(intro.scenePhase, 105 * ninthUpdateTime, 1e-9);
}

TEST_F(FrameLoop, PagesCycleEveryFiveSecondsPlusUpToTenFrames) {
    static const double kRates[] = {60.0, 30.0, 7.0, 50.0};
    for (double fps : kRates) {
        SetUp();
        std::vector<int32_t> pages;
        std::vector<double> switchTimes;
        int32_t frame = 0;
        while (pages.size() < 4 && manualClock.now < 60.0) {
            frame += 1;
            const int32_t before = intro.tilePage;
            const double bodyTime = manualClock.now;
            runFrame(1.0 / fps);
            if (intro.tilePage != before) {
                pages.push_back(intro.tilePage);
                switchTimes.push_back(bodyTime);
                EXPECT_EQ(intro.lastPageTime, bodyTime) << fps << " fps";
                EXPECT_EQ(frame % 10, 1) << "a switch happens only in a timing update";
            }
        }
        const std::vector<int32_t> expected = {2, 3, 1, 2};
        EXPECT_EQ(pages, expected) << fps << " fps";
        double previous = 0.0;
        for (double t : switchTimes) {
            EXPECT_GE(t - previous, 5.0) << fps << " fps, switch at " << t;
            EXPECT_LE(t - previous, 5.0 + 10 / fps + 1e-9) << fps << " fps, switch at " << t;
            previous = t;
        }
        TearDown();
    }
}

TEST_F(FrameLoop, DiagnosticLineIsTheScaleFollowedByCrLf) {
    struct Case {
        double value;
        const char* line;
    };
    static const Case kCases[] = {
        {0.0, "0\r\n"},
        {1.75, "1.75\r\n"},
        {105.0, "105\r\n"},
        {1.0 / 3.0, "0.333333333333333\r\n"},
        {0.1 * 3, "0.3\r\n"}, // 0.30000000000000004: 15 significant digits only
        {123456.7890123456, "123456.789012346\r\n"},
        {2.0 / 3.0 * 100, "66.6666666666667\r\n"},
    };
    for (const Case& c : kCases) {
        char line[64];
        const int32_t length = formatFrameScaleLine(c.value, line, sizeof line);
        EXPECT_EQ(std::string(line), c.line) << "for " << c.value;
        EXPECT_EQ(length, static_cast<int32_t>(std::string(c.line).size())) << "for " << c.value;
    }
    char small[4];
    EXPECT_EQ(formatFrameScaleLine(105.25, small, sizeof small), 3);
    EXPECT_EQ(std::string(small), "105") << "a short buffer is cut, not overrun";

    // At 60 frames per second the first update measures ten frames of 1/60 s.
    for (int32_t frame = 1; frame <= 11; ++frame) {
        runFrame(1.0 / 60);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "1.75\r\n");
}

TEST_F(FrameLoop, SetsTheValuesTheEffectsRead) {
    bigScroller.scrollStrip[0] = 0x808080;
    bigScroller.scrollStrip[kScrollStripCells - 1] = 0x808080;
    runFrame(1.0 / 60);
    // Scene clock still 0: sin terms vanish.
    EXPECT_EQ(intro.rasterInset, 40);
    EXPECT_EQ(intro.scrollHalfHeight, 45.0);
    // The grid turned its 9 columns and 7 rows from the spins (still 0), one radian apart.
    EXPECT_EQ(tileGrid.columnAngleX[1], 0.0);
    EXPECT_EQ(tileGrid.columnAngleX[9], 8.0);
    EXPECT_EQ(tileGrid.rowAngleY[1], 0.0);
    EXPECT_EQ(tileGrid.rowAngleY[7], 6.0);
    EXPECT_EQ(bigScroller.scrollStrip[0], 0);
    EXPECT_EQ(bigScroller.scrollStrip[kScrollStripCells - 1], 0) << "the strip holds only this frame's text";

    // The spins grow by 0.01, 0.02 and 0.03 per scene-clock unit, first in frame 12, after the
    // update of frame 11 (which follows the spin step).
    for (int32_t frame = 2; frame <= 12; ++frame) {
        runFrame(1.0 / 60);
    }
    EXPECT_DOUBLE_EQ(intro.spinX, 0.01 * intro.frameScale);
    EXPECT_DOUBLE_EQ(intro.spinY, 0.02 * intro.frameScale);
    EXPECT_DOUBLE_EQ(intro.spinZ, 0.03 * intro.frameScale);
}

// The big scroller may start a burst; the burst is drawn and moved in that same frame, since the
// star step follows the scroller's.
TEST_F(FrameLoop, ABurstMovesInTheFrameThatStartsIt) {
    int32_t bursts = 0;
    for (int32_t frame = 1; frame <= 60 * 40 && bursts < 2; ++frame) {
        const int32_t lifeBefore = stars.starLife;
        runFrame(1.0 / 60);
        if (stars.starLife > lifeBefore) {
            bursts += 1;
            EXPECT_LT(stars.starLife, 750) << "frame " << frame << ": the new burst did not move";
        }
    }
    EXPECT_EQ(bursts, 2) << "the scroll text sets off bursts";
}

} // namespace
