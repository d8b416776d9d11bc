// Background rows, the full-screen fill and the two raster lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/background.h"
#include "effects/frame_buffer.h"
#include "half_crossing.h"
#include "intro/intro_state.h"

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5;
const double kPi = std::acos(-1.0);

struct RowCase {
    const char* name;
    double scenePhase;
    int32_t row;
    int32_t red, green, blue;
};

// Values worked out by hand from the three waves. At phase 0 the amplitudes are all 26; at
// 15 pi / 2 the blue amplitude is 51 and its wave passes 55 further down, where it is cut.
const RowCase kRowCases[] = {
    {"phase 0, row 0", 0.0, 0, 27, 53, 27},
    {"phase 0, row 100", 0.0, 100, 41, 51, 34},
    {"phase 0, row 479", 0.0, 479, 36, 21, 52},
    {"phase 13 pi / 2, row 300: red 101 cut to 55", 13.0 * kPi / 2.0, 300, 55, -1, -1},
    {"phase 15 pi / 2, row 0: blue below the cut", 15.0 * kPi / 2.0, 0, -1, -1, 49},
    {"phase 15 pi / 2, row 100: blue 63 cut to 55", 15.0 * kPi / 2.0, 100, -1, -1, 55},
    {"phase 15 pi / 2, row 479: blue 101 cut to 55", 15.0 * kPi / 2.0, 479, -1, -1, 55},
};

TEST(BackgroundRows, MatchTheWavesWithTheCutAt55) {
    for (const RowCase& c : kRowCases) {
        intro = {};
        intro.scenePhase = c.scenePhase;
        background = {};
        updateBackgroundRows(background, intro.scenePhase);
        const int32_t got[3] = {background.rowRed[c.row], background.rowGreen[c.row],
                                background.rowBlue[c.row]};
        const int32_t expected[3] = {c.red, c.green, c.blue};
        for (int channel = 0; channel < 3; ++channel) {
            if (expected[channel] >= 0) {
                EXPECT_EQ(got[channel], expected[channel]) << c.name << ", channel "
                                                           << "RGB"[channel];
            }
        }
    }
}

// The rows as plainly written, the library's sine for every value.
int32_t plainRow(double amplitude, double wave) {
    return std::min(int32_t(std::nearbyint(amplitude * wave + amplitude + 1.0)), 55);
}

// Every row of the phase against the plain formula.
void expectPlainRows(double phase) {
    intro = {};
    updateBackgroundRows(background, phase);
    const double aR = 25 * std::sin(phase / 13) + 26, aG = 25 * std::sin(phase / 14) + 26,
                 aB = 25 * std::sin(phase / 15) + 26;
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        ASSERT_EQ(background.rowRed[y], plainRow(aR, std::sin((y + phase) / 173))) << phase << ", " << y;
        ASSERT_EQ(background.rowGreen[y], plainRow(aG, std::cos((y + phase) / 264))) << phase << ", " << y;
        ASSERT_EQ(background.rowBlue[y], plainRow(aB, std::sin((y - phase) / 355))) << phase << ", " << y;
    }
}

TEST(BackgroundRows, EqualThePlainFormulaAtEveryPhaseNearAndFar) {
    // Phases of a long run, and phases so large that the rows are worked out without the walk.
    for (const double phase : {0.0, 0.5, 17.25, 999.9, 4321.123, 86399.0, 1.7e7, 3.3e9, -250.0}) {
        expectPlainRows(phase);
    }
}

// The unrounded value of one channel of one row, as the plain formula has it.
double plainValue(int32_t channel, int32_t y, double phase) {
    const double amplitude = 25 * std::sin(phase / (13 + channel)) + 26;
    const double wave = channel == 0   ? std::sin((y + phase) / 173)
                        : channel == 1 ? std::cos((y + phase) / 264)
                                       : std::sin((y - phase) / 355);
    return amplitude * wave + amplitude + 1.0;
}

TEST(BackgroundRows, EqualThePlainFormulaWhereAValueTouchesAHalf) {
    // The two neighbouring phases (adjacent doubles) between which one row's value crosses a
    // rounding boundary n + 0.5: there a walked estimate may round either way, so the row must
    // come out as the library's value rounds.
    struct Crossing {
        int32_t channel, row;
        double from; // the first crossing after this phase
    };
    const Crossing kCrossings[] = {{0, 3, 10.0},  {1, 250, 300.0}, {2, 477, 42.0}, {0, 131, 2000.0},
                                   {1, 9, 777.7}, {2, 200, 5.5},   {0, 479, 64.0}, {2, 61, 1500.0}};
    for (const Crossing& c : kCrossings) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << ", row " << c.row);
        const auto [low, high] =
            halfCrossing([&](double phase) { return plainValue(c.channel, c.row, phase); }, c.from, 0.001);
        expectPlainRows(low);
        expectPlainRows(high);
    }
}

TEST(BackgroundRows, StayWithin1To55AtEveryPhase) {
    for (double phase = -2000.0; phase <= 2000.0; phase += 37.3) {
        intro = {};
        intro.scenePhase = phase;
        updateBackgroundRows(background, intro.scenePhase);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            for (const int32_t value :
                 {background.rowRed[y], background.rowGreen[y], background.rowBlue[y]}) {
                ASSERT_GE(value, 1) << "phase " << phase << ", row " << y;
                ASSERT_LE(value, 55) << "phase " << phase << ", row " << y;
            }
        }
    }
}

TEST(FillBackground, WritesEveryPixelWithItsRowColour) {
    intro = {};
    intro.scenePhase = 123.4;
    updateBackgroundRows(background, intro.scenePhase);
    std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);
    fillBackground(frameBuffer, background);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        const uint32_t expected = uint32_t(background.rowRed[y]) << 16 |
                                  uint32_t(background.rowGreen[y]) << 8 | uint32_t(background.rowBlue[y]);
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            ASSERT_EQ(frameBuffer.pixels[y * kScreenWidth + x], expected)
                << "pixel (" << x << ", " << y << ")";
        }
    }
    // Phase 0: row 0 is (27, 53, 27).
    intro.scenePhase = 0.0;
    updateBackgroundRows(background, intro.scenePhase);
    fillBackground(frameBuffer, background);
    EXPECT_EQ(frameBuffer.pixels[0], 0x1B351Bu);
    EXPECT_EQ(frameBuffer.pixels[639], 0x1B351Bu);
}

TEST(FillBackground, WritesEveryRowAnyRunsOfEqualRowsMayTake) {
    // Rows of one colour in runs of 1..7, all rows alike, every row its own.
    for (const int32_t pattern : {0, 1, 2}) {
        int32_t run = 0, left = 1;
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            if (--left == 0) {
                run += 1;
                left = pattern == 0 ? 1 + run % 7 : pattern == 1 ? kScreenHeight : 1;
            }
            background.rowColour[y] = uint32_t(run) * 0x010305u;
        }
        std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);
        fillBackground(frameBuffer, background);
        for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) {
            ASSERT_EQ(frameBuffer.pixels[i], background.rowColour[i / kScreenWidth])
                << "pattern " << pattern << ", pixel " << i;
        }
    }
}

TEST(RasterLines, LieOnRowsInsetAnd480MinusInset) {
    for (const int32_t inset : {36, 40, 44}) {
        intro = {};
        intro.rasterInset = inset;
        std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);
        drawRasterLines(frameBuffer, intro.rasterInset);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            const bool line = y == inset || y == kScreenHeight - inset;
            for (int32_t x = 0; x < kScreenWidth; ++x) {
                ASSERT_EQ(frameBuffer.pixels[y * kScreenWidth + x], line ? 0xFFFFFFu : kUntouched)
                    << "inset " << inset << ", pixel (" << x << ", " << y << ")";
            }
        }
    }
}

} // namespace
