// The whole show frame by frame against the plain rendering of the same rules
// (support/plain_show.h). Both run from the same start, the same clock readings and the same
// random numbers; every frame must come out identical, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "support/plain_show.h"

namespace {

void dropLine(const char*) {}

// Frame periods of a run: a steady display, a jittery one, a stall, and a slow machine whose
// frames are long enough for the big scroller to step two units per frame.
double framePeriod(int32_t frame) {
    if (frame < 700) {
        return 1.0 / 60.0;
    }
    if (frame < 900) {
        return 1.0 / 60.0 + ((frame * 7) % 5 - 2) * 0.0013;
    }
    if (frame < 910) {
        return 0.4;
    }
    return 0.1;
}

class WholeFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        resetShow();
        useManualClock(1000.0);
        setDiagnosticSink(&dropLine);
        // The random numbers the show will draw (a burst takes 322), handed to the plain show
        // in order.
        resetRandomUnit();
        plain.randoms.resize(322 * 40);
        for (double& value : plain.randoms) {
            value = randomUnit();
        }
        resetRandomUnit();
        prepareShow();
        plain.text1 = scrollTexts.scrollText1;
        plain.text2 = scrollTexts.scrollText2;
        plain.startUp(manualClock.now);
    }
    void TearDown() override {
        useSystemClock();
        setDiagnosticSink(nullptr);
    }

    // Runs both shows frame by frame and stops at the first frame that differs.
    void runAndCompare(int32_t frames, double (*period)(int32_t frame)) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            runFrameBody();
            plain.frame(manualClock.now);
            mirroredFrames += std::sin(plain.scenePhase / 1.5 * 3.14 / 180) < 0;
            if (plain.tilePage != lastPage) {
                pagesSeen += 1;
                lastPage = plain.tilePage;
            }
            ASSERT_EQ(intro.scenePhase, plain.scenePhase) << "frame " << frame;
            ASSERT_EQ(bigScroller.bigScrollIndex, plain.bigScrollIndex) << "frame " << frame;
            ASSERT_EQ(sineScrollers.sineScrollIndex, plain.sineScrollIndex) << "frame " << frame;
            ASSERT_EQ(stars.starLife, plain.starLife) << "frame " << frame;
            if (std::memcmp(frameBuffer.pixels, plain.pixels.data(), sizeof frameBuffer.pixels) != 0) {
                int32_t differing = 0, first = -1;
                for (int32_t i = 0; i < 640 * 480; ++i) {
                    if (frameBuffer.pixels[i] != plain.pixels[i]) {
                        differing += 1;
                        first = first < 0 ? i : first;
                    }
                }
                FAIL() << "frame " << frame << ": " << differing << " pixels differ, first at ("
                       << first % 640 << ", " << first / 640 << "): expected " << std::hex
                       << plain.pixels[first] << ", got " << frameBuffer.pixels[first];
            }
            manualClock.now += period(frame);
        }
        EXPECT_EQ(plain.outsideWrites, 0) << "stores outside the buffer or reads outside the strip";
    }

    plain::PlainShow plain;
    int32_t mirroredFrames = 0, pagesSeen = 1, lastPage = 1;
};

TEST_F(WholeFrame, EveryFrameMatchesThePlainRendering) {
    runAndCompare(2200, &framePeriod);
    // The run reached what it is meant to cover.
    const size_t bursts = plain.nextRandom / 322;
    EXPECT_GE(bursts, 8) << "expected star bursts from both kinds of control letter";
    EXPECT_GT(plain.bigScrollIndex, 495) << "expected the run to pass both \"b\"";
    EXPECT_GT(mirroredFrames, 100) << "expected frames with the band turned over";
    EXPECT_GE(pagesSeen, 4) << "expected every tile page and a return to the first";
}

double steadyPeriod(int32_t) {
    return 1.0 / 60.0;
}

TEST_F(WholeFrame, TextEndsAndRestartsMatchThePlainRendering) {
    // Both texts near their ends: the wave scrollers' slots run past the end of their text and
    // repeat it, and both positions go back to 0 on the way.
    bigScroller.bigScrollIndex = plain.bigScrollIndex = 780;
    sineScrollers.sineScrollIndex = plain.sineScrollIndex = 1860;
    const int32_t wavePositionBefore = plain.sineScrollIndex;
    runAndCompare(400, &steadyPeriod);
    EXPECT_LT(plain.bigScrollIndex, 780) << "expected the big scroller to have restarted";
    EXPECT_LT(plain.sineScrollIndex, wavePositionBefore) << "expected the wave scrollers to have restarted";
}

} // namespace
