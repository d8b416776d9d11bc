/*
 * Checks the two text lines that drawSineScrollers waves near the top and bottom of the screen, by
 * examining pixels and scroller state after each call. Every test starts from cleared globals, the
 * solid font and a sentinel-filled frame, then sets text, position or phase before drawing. A draw
 * first steps sineScrollX down by one, so a test sets it one above the value it wants on screen.
 * Horizontal positions count in units of two pixels: a glyph at x covers columns 2x to 2x + 7, and
 * slots lie five units apart. Glyph order is read back through the numbered font, and whole frames
 * are compared with a plain reference drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "assets/scroll_texts.h"
#include "effects/frame_buffer.h"
#include "effects/sine_scrollers.h"
#include "glyph_fixture.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

constexpr uint32_t kSentinel = 0x00010203u; // below every face colour (31..219) and not the shadow

class SineScrollers : public ::testing::Test {
  protected:
    void SetUp() override { startScrollerTest(kSentinel); }
    static void fillScreen() { fillFrame(kSentinel); }
    static void setText2(const char* text) { setScrollText(scrollTexts.scrollText2, text); }
    static uint32_t screen(int32_t x, int32_t y) { return frameBuffer.pixels[y * kScreenWidth + x]; }
    // The shadow is plain 0 and must not count as face: in the numbered font the shadow of the
    // full marker row falls on the row below it, where it would otherwise read as set bits.
    static bool isFace(uint32_t pixel) { return pixel != kSentinel && pixel != 0; }

    // The glyph numbers of the top line's fully visible slots, read back from the screen with the
    // numbered font: the first row of a slot's columns that is face all across is the marker,
    // the row below it holds n in binary. 0 for a slot that shows nothing.
    static std::vector<int32_t> readTopLine(int32_t firstX) {
        std::vector<int32_t> glyphs;
        // The condition keeps a slot's last column on screen. From firstX = 4 the slots run 4, 9,
        // ... 314, which makes 63; the next, 319, would reach column 645.
        for (int32_t x = firstX; 2 * x + 7 < kScreenWidth; x += 5) {
            int32_t n = 0;
            // The top line's faces start at row 15 plus or minus 5, so 40 rows hold it whole and
            // stay far above the bottom line near row 456.
            for (int32_t y = 0; y < 40; ++y) {
                bool marker = true;
                for (int32_t c = 0; c < 8; ++c) {
                    marker = marker && isFace(screen(2 * x + c, y));
                }
                if (marker) {
                    for (int32_t c = 0; c < 8; ++c) {
                        // Column c gives bit c, matching installNumberedFont: glyph 6 has columns
                        // 1 and 2 set, so n = 2 + 4.
                        n |= int32_t(isFace(screen(2 * x + c, y + 1))) << c;
                    }
                    break;
                }
            }
            glyphs.push_back(n);
        }
        return glyphs;
    }
};

TEST_F(SineScrollers, ScreenColumnZeroIsNeverDrawn) {
    char text[200];
    std::memset(text, 'M', sizeof text - 1);
    text[sizeof text - 1] = '\0';
    setText2(text);
    // The scroller state carries over between frames, so twelve of them take sineScrollX through
    // -1 to -5 twice and put the left glyph at every offset it can have, while the phase changes
    // the heights.
    for (int32_t frame = 0; frame < 12; ++frame) {
        intro.scenePhase = frame * 7.3;
        drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            ASSERT_EQ(screen(0, y), kSentinel) << "frame " << frame << " row " << y;
        }
    }
}

TEST_F(SineScrollers, PlotterCutsAtColumnOneAndAtTheRightEdge) {
    // Code 34 is the glyph number of "A" (65 - 31). Any filled glyph would do here, since the
    // solid font sets all 64 of its cells.
    plotScreenGlyph(frameBuffer, font, -3, 100, 34, 0x00FFFFFF);  // columns -6..1
    plotScreenGlyph(frameBuffer, font, 318, 200, 34, 0x00FFFFFF); // columns 636..643
    for (int32_t y = 100; y < 108; ++y) {
        EXPECT_EQ(screen(0, y), kSentinel);
        EXPECT_EQ(screen(1, y), 0x00FFFFFFu);
        EXPECT_EQ(screen(2, y), kSentinel);
    }
    for (int32_t y = 200; y < 208; ++y) {
        EXPECT_EQ(screen(639, y), 0x00FFFFFFu);
        EXPECT_EQ(screen(0, y + 1), kSentinel) << "nothing wraps into the next row";
    }
}

TEST_F(SineScrollers, SlotOneAtMinusThreeShowsOnlyItsLastColumn) {
    char text[120];
    // Spaces are empty in the solid font, so just the "M" can mark the screen. The text also has
    // to be longer than the 65 or so slots that fit, or its repeat would bring the "M" back into
    // view.
    std::memset(text, ' ', sizeof text - 1);
    text[sizeof text - 1] = '\0';
    text[0] = 'M'; // slot 1 shows position 1
    setText2(text);
    sineScrollers.sineScrollX = -2.0; // -3 after this frame's step
    drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
    int32_t faceInColumnOne = 0;
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            const uint32_t pixel = screen(x, y);
            if (x == 1) {
                // The slot's face covers columns -6 to 1 and its shadow, one unit to the right, -4
                // to 3. Column 1 therefore receives both, and the count shows that the face lies
                // on top.
                faceInColumnOne += isFace(pixel);
            } else if (x <= 3) {
                EXPECT_NE(isFace(pixel), true) << "only the shadow reaches column " << x << ", row " << y;
            } else {
                ASSERT_EQ(pixel, kSentinel) << "column " << x << " row " << y;
            }
        }
    }
    EXPECT_EQ(faceInColumnOne, 16) << "8 rows of the top line and 8 of the bottom line";
}

TEST_F(SineScrollers, StepIsOnePerFrameWhateverTheFrameScale) {
    buildScrollText2(scrollTexts);
    intro.frameScale = 40.0;
    // The sixth frame starts at -5, where the first slot has left the screen. The position moves
    // on by one and the offset restarts at -1, exactly where the second slot would have stepped
    // to, so the text glides without a jump.
    static const double kExpectedX[] = {-1.0, -2.0, -3.0, -4.0, -5.0, -1.0};
    for (double expected : kExpectedX) {
        drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
        EXPECT_EQ(sineScrollers.sineScrollX, expected);
    }
    EXPECT_EQ(sineScrollers.sineScrollIndex, 1);
}

TEST_F(SineScrollers, PositionWrapsOncePastLengthMinusFifty) {
    buildScrollText2(scrollTexts);
    struct Case {
        int32_t start, expected;
    };
    static const Case kCases[] = {{1907, 1908}, {1908, 0}};
    for (const Case& c : kCases) {
        sineScrollers.sineScrollIndex = c.start;
        // At -5 the next frame advances the position, so one call is enough to test the wrap.
        sineScrollers.sineScrollX = -5.0;
        drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
        EXPECT_EQ(sineScrollers.sineScrollIndex, c.expected) << "from " << c.start;
    }
}

TEST_F(SineScrollers, SlotsPastTheEndRepeatTheTextFromTheCurrentPosition) {
    installNumberedFont();
    // Twenty characters, glyphs 2..21 (codes 33..52); the position stays 3 this frame.
    char text[21];
    for (int32_t i = 0; i < 20; ++i) {
        text[i] = char(33 + i);
    }
    text[20] = '\0';
    setText2(text);
    sineScrollers.sineScrollIndex = 3;
    sineScrollers.sineScrollX = 0.0; // slot 1 at x = -1, cut; slot 2 at x = 4 is the first whole one
    drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
    const std::vector<int32_t> shown = readTopLine(4);
    // Slot k shows position 3 + k until 20; then position 3 itself, 4, 5, ...
    std::vector<int32_t> expected;
    // Slot 1 is cut and not read, so the count starts as if it had been taken. The first slot read
    // has k = 2, position 5, character 37 and so glyph 6.
    int32_t k = 1;
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        k += 1;
        if (3 + k > 20) {
            // Restarting at 0 rather than 1 makes the repeat begin with position 3 itself,
            // although the first pass began with position 4 in slot 1. The repeat is thus 18
            // characters long, positions 3 to 20.
            k = 0;
        }
        expected.push_back(text[3 + k - 1] - 31);
    }
    ASSERT_GT(shown.size(), 60u);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown[16], 4) << "slot 18 wraps to position 3";
}

// Both lines written out plainly, every one of the slots up to x = 640, as the reference.
void referenceSineScrollers(uint32_t* pixels, const char* text, int32_t index, double scrollX, double phase) {
    const int32_t length = int32_t(std::strlen(text));
    auto plot = [&](int32_t x, int32_t y, int32_t n, uint32_t colour) {
        for (int32_t r = 0; r < 8; ++r) {
            for (int32_t c = 0; c < 8; ++c) {
                // Font cells count from 1, hence the + 1. The range test on n comes first so that
                // a code without a glyph never indexes the font.
                const bool set = n >= 1 && n <= 64 && font.fontBits[(n - 1) * 64 + r * 8 + c + 1] > 0;
                if (set && 2 * x + c > 0 && 2 * x + c < 640) {
                    pixels[(y + r) * 640 + 2 * x + c] = colour;
                }
            }
        }
    };
    int32_t x = int32_t(std::lrint(scrollX));
    int32_t k = 0, j = 0;
    // Slots from x = 320 on start at column 640 or beyond, and plot cuts them away entirely.
    while (x < 640) {
        // The height follows the slot number j and the colour follows x. Adding dy to the top line
        // and subtracting it from the bottom one makes the two mirror each other.
        const double dy = 5 * std::sin((j + phase) / 7);
        j += 1;
        // Each channel stays within 125 plus or minus 94, that is 31 to 219, so it fits its byte
        // and the shifted parts cannot overlap.
        const int32_t red = int32_t(std::lrint(94 * std::sin((x + phase) / 23) + 125));
        const int32_t green = int32_t(std::lrint(94 * std::sin((x - phase) / 22) + 125));
        const int32_t blue = int32_t(std::lrint(94 * std::cos((x + phase) / 21) + 125));
        const uint32_t colour = uint32_t(red << 16 | green << 8 | blue);
        k += 1;
        if (index + k > length) {
            k = 0;
        }
        // After a wrap with index 0 the position is 0, before the first character. It gives glyph
        // 0, a blank slot, instead of reading in front of the text.
        const int32_t n = index + k >= 1 ? text[index + k - 1] - 31 : 0;
        // Both shadows go down before the faces, since they overlap the same slot's face and would
        // otherwise blacken it.
        plot(x + 1, int32_t(std::lrint(16 + dy)), n, 0);
        plot(x + 1, int32_t(std::lrint(457 - dy)), n, 0);
        plot(x, int32_t(std::lrint(15 + dy)), n, colour);
        plot(x, int32_t(std::lrint(456 - dy)), n, colour);
        x += 5;
    }
}

TEST_F(SineScrollers, FramesMatchThePlainDrawing) {
    installNumberedFont();
    buildScrollText2(scrollTexts);
    static uint32_t expected[kScreenWidth * kScreenHeight];
    struct Case {
        int32_t index;
        double scrollX, phase;
    };
    // The last two run past the end of the text and repeat it from the position.
    static const Case kCases[] = {
        {0, -1.0, 0.0}, {71, -3.0, 17.25}, {500, -4.0, 333.3}, {1880, -2.0, 98.6}, {1908, -5.0, 5000.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        fillScreen();
        // The reference draws over a copy of the same background, so the comparison also catches
        // pixels that only one of the two drawings touched.
        std::memcpy(expected, frameBuffer.pixels, sizeof expected);
        sineScrollers.sineScrollIndex = c.index;
        // The starting values lie between 0 and -4, never at the -5 that advances the position, so
        // the reference can use c.index unchanged.
        sineScrollers.sineScrollX = c.scrollX + 1.0; // this frame's step brings it to scrollX
        intro.scenePhase = c.phase;
        drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
        referenceSineScrollers(expected, scrollTexts.scrollText2, c.index, c.scrollX, c.phase);
        int32_t mismatches = 0;
        for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) {
            mismatches += frameBuffer.pixels[i] != expected[i];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace
