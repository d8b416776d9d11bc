#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "assets/scroll_texts.h"
#include "effects/big_scroller.h"
#include "effects/frame_buffer.h"
#include "effects/stars.h"
#include "glyph_fixture.h"
#include "half_crossing.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "support/plain_show.h"

namespace {

constexpr uint32_t kSentinel = 0x00123456u; // never a grey, so any store shows

// The scroller's step as the frame loop takes it: a control letter leaving the strip starts a
// burst.
void updateBigScrollerAndBurst() {
    if (updateBigScroller(bigScroller, introFrameContext(), font, scrollTexts.scrollText1)) {
        startStarBurst(stars, &randomUnit);
    }
}

class BigScroller : public ::testing::Test {
  protected:
    void SetUp() override { startScrollerTest(kSentinel); }
    static void fillScreen() { fillFrame(kSentinel); }
    static void setText1(const char* text) { setScrollText(scrollTexts.scrollText1, text); }
    static int32_t changedPixels() {
        int32_t count = 0;
        for (uint32_t pixel : frameBuffer.pixels) {
            count += pixel != kSentinel;
        }
        return count;
    }
    static int32_t strip(int32_t column, int32_t row) { return bigScroller.scrollStrip[row * 100 + column]; }
};

TEST_F(BigScroller, GlyphsNeverReachColumnZeroOrColumnsFromOneHundred) {
    plotStripGlyph(bigScroller, font, 0, 0, 34, 200);  // columns 0..7
    plotStripGlyph(bigScroller, font, 48, 0, 34, 200); // columns 96..103
    plotStripGlyph(bigScroller, font, -3, 4, 34, 200); // columns -6..1
    for (int32_t row = 0; row < 14; ++row) {
        EXPECT_EQ(strip(0, row), 0) << "row " << row;
    }
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t column = 1; column < 8; ++column) {
            EXPECT_EQ(strip(column, row), 0x00C8C8C8) << "column " << column << " row " << row;
        }
        for (int32_t column = 96; column < 100; ++column) {
            EXPECT_EQ(strip(column, row), 0x00C8C8C8) << "column " << column << " row " << row;
        }
    }
    // The third glyph is cut to column 1, and to the strip's last row (row 14, 31 cells).
    for (int32_t row = 8; row < 15; ++row) {
        EXPECT_EQ(strip(1, row), 0x00C8C8C8) << "row " << row;
        EXPECT_EQ(strip(2, row), 0) << "row " << row;
    }
}

TEST_F(BigScroller, LevelAbove250IsClampedAndNoGlyphDrawsNothing) {
    plotStripGlyph(bigScroller, font, 10, 0, 2, 900);
    EXPECT_EQ(strip(20, 0), 0x00FAFAFA);
    plotStripGlyph(bigScroller, font, 20, 0, 0, 100);  // code 31
    plotStripGlyph(bigScroller, font, 20, 0, 66, 100); // "a"
    plotStripGlyph(bigScroller, font, 20, 0, 65, 100); // code 96
    for (int32_t column = 40; column < 48; ++column) {
        EXPECT_EQ(strip(column, 0), 0) << "column " << column;
    }
}

TEST_F(BigScroller, ShadowThenPulsingFace) {
    setText1("XY");
    intro.scenePhase = 135.0; // 250 x sin(135 / 1.5 x 3.14 / 180) = 249.99
    updateBigScrollerAndBurst();
    // First character (x0 = 0): shadow at columns 0..7 (column 0 cut), rows 4..11; face at 2..9,
    // rows 2..9. Second character 10 cells on.
    EXPECT_EQ(strip(1, 11), 0x000A0A0A);
    EXPECT_EQ(strip(1, 4), 0x000A0A0A);
    EXPECT_EQ(strip(2, 2), 0x00FAFAFA);
    EXPECT_EQ(strip(9, 9), 0x00FAFAFA);
    EXPECT_EQ(strip(7, 10), 0x000A0A0A) << "shadow shows below the face";
    EXPECT_EQ(strip(12, 2), 0x00FAFAFA);
    EXPECT_EQ(strip(1, 3), 0);
    EXPECT_EQ(strip(22, 2), 0) << "nothing past the end of the text";
}

TEST_F(BigScroller, ControlLettersBurstAndOnlyAPauses) {
    struct Case {
        char letter;
        bool burst;
        double pause;
    };
    static const Case kCases[] = {{'a', true, 500.0}, {'b', true, 0.0}, {'X', false, 0.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "letter " << c.letter);
        bigScroller = {};
        stars = {};
        char text[40];
        std::memset(text, 'Q', sizeof text - 1);
        text[sizeof text - 1] = '\0';
        text[4] = c.letter; // position 5
        setText1(text);
        intro.frameScale = 1.0;
        bigScroller.bigScrollIndex = 5;
        bigScroller.bigScrollX = -4.0;
        updateBigScrollerAndBurst();
        EXPECT_EQ(stars.starLife, c.burst ? 750 : 0);
        EXPECT_EQ(bigScroller.bigScrollPause, c.pause);
        EXPECT_EQ(bigScroller.bigScrollIndex, 6);
        EXPECT_EQ(bigScroller.bigScrollX, 0.0);
        updateBigScrollerAndBurst();
        EXPECT_EQ(bigScroller.bigScrollX, c.pause > 0 ? 0.0 : -1.0) << "held only by the pause";
        EXPECT_EQ(bigScroller.bigScrollPause, c.pause > 0 ? 499.0 : 0.0);
    }
}

TEST_F(BigScroller, PauseCountsDownAndTheTextResumesInTheFrameItReachesZero) {
    setText1("HELLO");
    bigScroller.bigScrollPause = 1.5;
    intro.frameScale = 1.0;
    updateBigScrollerAndBurst();
    EXPECT_EQ(bigScroller.bigScrollPause, 0.5);
    EXPECT_EQ(bigScroller.bigScrollX, 0.0);
    updateBigScrollerAndBurst();
    EXPECT_EQ(bigScroller.bigScrollPause, 0.0);
    EXPECT_EQ(bigScroller.bigScrollX, -1.0);
}

TEST_F(BigScroller, SlowFramesStepFurther) {
    setText1("HELLO");
    intro.frameScale = 25.0; // below about ten frames per second
    updateBigScrollerAndBurst();
    EXPECT_EQ(bigScroller.bigScrollX, -3.0);
}

TEST_F(BigScroller, PositionWrapsOncePastLengthMinusTwenty) {
    struct Case {
        int32_t start, expected;
    };
    static const Case kCases[] = {{779, 780}, {780, 0}, {0, 1}};
    char text[801];
    std::memset(text, 'Z', 800);
    text[800] = '\0';
    setText1(text);
    intro.frameScale = 1.0;
    for (const Case& c : kCases) {
        bigScroller.bigScrollIndex = c.start;
        bigScroller.bigScrollX = -4.0;
        updateBigScrollerAndBurst();
        EXPECT_EQ(bigScroller.bigScrollIndex, c.expected) << "from " << c.start;
    }
}

TEST_F(BigScroller, NothingShowsWhenBothEndsMeet) {
    setText1("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    intro.scenePhase = 135.0;
    updateBigScrollerAndBurst();
    stretchScrollStrip(frameBuffer, bigScroller, introFrameContext(), 320, 195, 320, 285);
    EXPECT_EQ(changedPixels(), 0);
}

// Where the one marked strip cell lands on screen, by the stretch's own geometry.
struct ScreenPoint {
    int32_t x, y;
};

ScreenPoint expectedLanding(int32_t cell, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double phase) {
    const double du = 100.0 / (x2 - x1);
    const double dv = 12.0 / (y2 - y1);
    double v = 2.0;
    const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
    for (int32_t y = y1 + 1; y <= y2; ++y, v += dv) {
        const int32_t base = 100 * (int32_t(std::lrint(v)) - 1);
        const int32_t shift = int32_t(std::lrint(7 * std::sin((y + phase) / 44)));
        double u = 0.0;
        for (int32_t x = left + shift; x <= right + shift; ++x, u += du) {
            if (std::lrint(base + u) == cell) {
                const int32_t drop =
                    int32_t(std::lrint(25 * std::sin((x + phase) / 133) + 35 * std::cos((x + phase) / 173)));
                return {x, y + drop};
            }
        }
    }
    return {-1, -1};
}

TEST_F(BigScroller, ReversedEndsReadTheStripBackwardsFromTheRowAbove) {
    const double phase = 50.0;
    intro.scenePhase = phase;
    const int32_t cell = 3 * 100 + 98; // strip row 3, column 98
    const uint32_t value = 0x00777777;
    struct Case {
        int32_t x1, x2;
    };
    static const Case kCases[] = {{200, 400}, {400, 200}};
    int32_t landedX[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(testing::Message() << "x1 " << c.x1 << " x2 " << c.x2);
        fillScreen();
        bigScroller = {};
        bigScroller.scrollStrip[cell] = int32_t(value);
        stretchScrollStrip(frameBuffer, bigScroller, introFrameContext(), c.x1, 180, c.x2, 300);
        const ScreenPoint expected = expectedLanding(cell, c.x1, 180, c.x2, 300, phase);
        ASSERT_GE(expected.x, 0);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            for (int32_t x = 0; x < kScreenWidth; ++x) {
                if (frameBuffer.pixels[y * kScreenWidth + x] == value && landedX[i] == 0) {
                    landedX[i] = x;
                }
            }
        }
        EXPECT_EQ(frameBuffer.pixels[expected.y * kScreenWidth + expected.x], value)
            << "expected at " << expected.x << "," << expected.y;
    }
    // Forward the cell sits near the right end of the band; reversed it is read two cells below
    // the base of the next strip row, so it shows near the left end (and one band row lower).
    EXPECT_GT(landedX[0], 380);
    EXPECT_LT(landedX[1], 220);
}

TEST_F(BigScroller, FullSwingStaysInsideItsScreenArea) {
    buildScrollText1(scrollTexts);
    intro.scenePhase = 135.0; // x1 = 630, x2 = 10
    for (int32_t i = 0; i < kScrollStripCells; ++i) {
        bigScroller.scrollStrip[i] = 0x00404040;
    }
    intro.scrollHalfHeight = 60.0;
    const int32_t x1 = int32_t(std::lrint(std::sin(intro.scenePhase / 1.5 * 3.14 / 180) * 310 + 320));
    const int32_t x2 =
        int32_t(std::lrint(std::sin((intro.scenePhase / 1.5 * 3.14 + 565.2) / 180) * 310 + 320));
    stretchScrollStrip(frameBuffer, bigScroller, introFrameContext(), x1, 180, x2, 300);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            if (frameBuffer.pixels[y * kScreenWidth + x] != kSentinel) {
                EXPECT_TRUE(x >= 3 && x <= 637 && y >= 121 && y <= 360) << "write at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(changedPixels(), 50000);
}

// A strip of text-like runs: cells set in uneven stretches, with empty strip rows as well.
void fillTextLikeStrip() {
    for (int32_t i = 0; i < kScrollStripCells; ++i) {
        const int32_t row = i / 100;
        const bool set = row >= 2 && row <= 11 && ((i * 7) % 13 < 6 || (i % 100) % 9 == 0);
        bigScroller.scrollStrip[i] = set ? 0x00010101 * (1 + i % 250) : 0;
    }
}

// The stretch of bigScroller's strip over a blank screen, drawn by the show and by the plain
// model; the count of pixels where the two differ.
int32_t stretchAgainstThePlainReading(plain::PlainShow& model, double phase, int32_t x1, int32_t y1,
                                      int32_t x2, int32_t y2) {
    std::memcpy(model.scrollStrip, bigScroller.scrollStrip, sizeof model.scrollStrip);
    model.outsideWrites = 0;
    intro.scenePhase = phase;
    fillFrame(kSentinel);
    std::copy_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, model.pixels.begin());
    model.scenePhase = phase;
    model.stretchScrollStrip(x1, y1, x2, y2);
    stretchScrollStrip(frameBuffer, bigScroller, introFrameContext(), x1, y1, x2, y2);
    int32_t mismatches = 0;
    for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) {
        mismatches += frameBuffer.pixels[i] != model.pixels[size_t(i)];
    }
    return mismatches;
}

// Against the stretch written out plainly, one pixel at a time (support/plain_show.h).
TEST_F(BigScroller, StretchMatchesThePlainPixelByPixelReading) {
    fillTextLikeStrip();
    static const double kPhases[] = {0.0,   3.0,   50.0,  134.9,   135.0,  270.0,
                                     300.7, 404.9, 512.3, 1000.25, 4321.0, 2.0e7};
    static plain::PlainShow model;
    for (double phase : kPhases) {
        SCOPED_TRACE(testing::Message() << "phase " << phase);
        const double halfHeight = std::sin(phase / 35) * 15 + 45;
        const int32_t x1 = int32_t(std::lrint(std::sin(phase / 1.5 * 3.14 / 180) * 310 + 320));
        const int32_t y1 = int32_t(std::lrint(240 - halfHeight));
        const int32_t x2 = int32_t(std::lrint(std::sin((phase / 1.5 * 3.14 + 565.2) / 180) * 310 + 320));
        const int32_t y2 = int32_t(std::lrint(240 + halfHeight));
        const int32_t mismatches = stretchAgainstThePlainReading(model, phase, x1, y1, x2, y2);
        EXPECT_EQ(model.outsideWrites, 0) << "x1 " << x1 << " x2 " << x2;
        EXPECT_EQ(mismatches, 0) << "x1 " << x1 << " x2 " << x2 << " y1 " << y1 << " y2 " << y2;
    }
}

TEST_F(BigScroller, StretchMatchesThePlainReadingForAnyBand) {
    // Bands the frame loop never asks for: runs of
    // rows taller than twelve (one strip row over 30 band rows), ends at and past the screen's
    // edges, a band narrower than the strip (several cells per column), one whose drops leave the
    // screen, and ends reversed.
    fillTextLikeStrip();
    struct Band {
        double phase;
        int32_t x1, y1, x2, y2;
    };
    static const Band kBands[] = {{0.0, 10, 60, 630, 420},     {50.0, 2, 150, 637, 330},
                                  {300.7, -20, 180, 700, 300}, {135.0, 300, 180, 330, 300},
                                  {512.3, 100, 360, 540, 470}, {70.0, 600, 20, 40, 470},
                                  {4321.0, 320, 100, 321, 400}};
    static plain::PlainShow model;
    for (const Band& b : kBands) {
        EXPECT_EQ(stretchAgainstThePlainReading(model, b.phase, b.x1, b.y1, b.x2, b.y2), 0)
            << "phase " << b.phase << ", x1 " << b.x1 << " y1 " << b.y1 << " x2 " << b.x2 << " y2 " << b.y2;
    }
}

TEST_F(BigScroller, ColumnDropsNextToAHalfMatchThePlainReading) {
    // Phases (adjacent doubles) between which one column's drop crosses a rounding boundary
    // n + 0.5, where a walked estimate may round either way.
    fillTextLikeStrip();
    const auto waves = [](int32_t x, double phase) {
        return 25 * std::sin((x + phase) / 133) + 35 * std::cos((x + phase) / 173);
    };
    struct Crossing {
        int32_t column;
        double from; // the first crossing after this phase
    };
    static const Crossing kCrossings[] = {{40, 3.0}, {201, 90.0}, {333, 500.0}, {598, 1234.0}};
    static plain::PlainShow model;
    for (const Crossing& c : kCrossings) {
        const auto [low, high] =
            halfCrossing([&](double phase) { return waves(c.column, phase); }, c.from, 0.01);
        for (const double phase : {low, high}) {
            EXPECT_EQ(stretchAgainstThePlainReading(model, phase, 10, 180, 630, 300), 0)
                << "column " << c.column << ", phase " << phase;
        }
    }
}

} // namespace
