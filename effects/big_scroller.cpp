// The big scroller. Each frame the visible characters of scrollText1 are drawn with the 8 x 8 font
// into a strip of 100-cell rows (a dark shadow, then the face in a pulsing grey), and the strip is
// then stretched onto a band across the middle of the screen whose ends swing about the centre.
// Every band row is pushed sideways by a sine and every screen column up or down by two slow
// waves. The control letters of the text set off star bursts when they leave the strip.
#include "effects/big_scroller.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "effects/frame_buffer.h"
#include "effects/round_nearest.h"
#include "effects/stars.h"
#include "intro/built_in_tables.h"
#include "intro/intro_state.h"
#include "intro/scroll_texts.h"

BigScrollerState bigScroller{};

namespace {

constexpr int32_t kStripWidth = 100;          // cells per strip row
constexpr int32_t kCharacterStep = 5;         // characters lie 5 units (10 cells) apart
constexpr int32_t kShadowLevel = 10;          // grey of the drop shadow
constexpr int32_t kMaxLevel = 250;            // brightest face grey
constexpr double kPauseUnits = 500.0;         // hold after an "a", frame-scale units (about 4.8 s)
constexpr int32_t kWrapMargin = 20;           // the position wraps once past length - 20
constexpr int32_t kDisplacementColumns = 641; // screen columns 0..640

// The character at 1-based position in scrollText1, or 0 where there is none (position 0 and
// positions past the end).
int32_t text1Character(int32_t position, int32_t length) {
    if (position < 1 || position > length) {
        return 0;
    }
    return static_cast<unsigned char>(scrollTexts.scrollText1[position - 1]);
}

int32_t text1Length() {
    return static_cast<int32_t>(strnlen(scrollTexts.scrollText1, sizeof(scrollTexts.scrollText1)));
}

} // namespace

void updateBigScroller() {
    const int32_t length = text1Length();
    int32_t x0 = roundNearest(bigScroller.bigScrollX);
    int32_t k = 1;
    const int32_t level = std::abs(roundNearest(250 * std::sin(intro.scenePhase / 1.5 * 3.14 / 180)));
    // Every character up to x0 = 200 is visited; plotStripGlyph clips all but the first ten or so.
    while (x0 < 200) {
        const int32_t code = text1Character(bigScroller.bigScrollIndex + k, length);
        if (code != 0) {
            const int32_t n = code - 31;
            plotStripGlyph(x0, 2, n, kShadowLevel);
            plotStripGlyph(x0 + 1, 1, n, level);
        }
        x0 += kCharacterStep;
        k += 1;
    }

    if (bigScroller.bigScrollPause > 0) {
        bigScroller.bigScrollPause -= intro.frameScale;
        if (bigScroller.bigScrollPause < 0) {
            bigScroller.bigScrollPause = 0;
        }
    }
    if (!(bigScroller.bigScrollPause > 0)) {
        // Normally one unit per frame; more only below about ten frames per second.
        bigScroller.bigScrollX = bigScroller.bigScrollX - std::floor(intro.frameScale / 10) - 1;
    }
    if (bigScroller.bigScrollX <= -kCharacterStep) {
        // The first character has left the strip.
        const int32_t code = text1Character(bigScroller.bigScrollIndex, length);
        if (code == 'a') {
            startStarBurst();
            bigScroller.bigScrollPause = kPauseUnits;
        } else if (code == 'b') {
            startStarBurst();
        }
        bigScroller.bigScrollIndex += 1;
        if (bigScroller.bigScrollIndex > length - kWrapMargin) {
            bigScroller.bigScrollIndex = 0;
        }
        bigScroller.bigScrollX += kCharacterStep;
    }
}

void plotStripGlyph(int32_t x, int32_t y, int32_t n, int32_t level) {
    if (n < 1 || n > kFontGlyphs) {
        return; // no glyph: control letters and codes outside 32..95
    }
    if (level > kMaxLevel) {
        level = kMaxLevel;
    }
    const int32_t value = level << 16 | level << 8 | level;
    const int32_t* glyph = &font.fontBits[(n - 1) * 64 + 1];
    const int32_t left = 2 * x;
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t rowStart = (2 * y + r) * kStripWidth;
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t column = left + c;
            if (glyph[r * 8 + c] > 0 && column > 0 && column < kStripWidth) {
                // Cells past the strip's end are dropped; the scroller's own rows 2..11 always
                // lie inside.
                const int32_t cell = rowStart + column;
                if (cell >= 0 && cell < kScrollStripCells) {
                    bigScroller.scrollStrip[cell] = value;
                }
            }
        }
    }
}

void stretchScrollStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const double p = intro.scenePhase;
    // Vertical displacement of each screen column, in rows (-60..60).
    int32_t columnDrop[kDisplacementColumns];
    for (int32_t x = 0; x < kDisplacementColumns; ++x) {
        columnDrop[x] = roundNearest(25 * std::sin((x + p) / 133) + 35 * std::cos((x + p) / 173));
    }

    // When x1 = x2 the band is one column wide and only u = 0 is read, so du is never applied;
    // likewise dv when no band row is drawn. Both are left at 0 then rather than divided by zero.
    const double du = x2 != x1 ? 100.0 / (x2 - x1) : 0.0;
    const double dv = y2 > y1 ? 12.0 / (y2 - y1) : 0.0;
    double v = 2.0;
    const int32_t left = x1 < x2 ? x1 : x2;
    const int32_t right = x1 < x2 ? x2 : x1;
    const int32_t* strip = bigScroller.scrollStrip;
    uint32_t* pixels = frameBuffer.pixels;

    for (int32_t y = y1 + 1; y <= y2; ++y) {
        double u = 0.0;
        const int32_t base = kStripWidth * (roundNearest(v) - 1);
        const int32_t shift = roundNearest(7 * std::sin((y + p) / 44));
        for (int32_t x = left + shift; x <= right + shift; ++x) {
            // The strip is read as one flat run of cells: with du < 0 the reads fall below base,
            // into the strip row above, which shows the text mirrored and one strip row lower.
            const int32_t cell = roundNearest(base + u);
            u += du;
            // The band's own geometry keeps every read and write inside; these guards only keep
            // other arguments from reaching outside the strip, the table or the frame buffer.
            if (static_cast<uint32_t>(cell) >= static_cast<uint32_t>(kScrollStripCells) ||
                static_cast<uint32_t>(x) >= static_cast<uint32_t>(kScreenWidth)) {
                continue;
            }
            const int32_t t = strip[cell];
            if (t != 0) {
                const int32_t screenY = y + columnDrop[x];
                if (static_cast<uint32_t>(screenY) < static_cast<uint32_t>(kScreenHeight)) {
                    pixels[screenY * kScreenWidth + x] = static_cast<uint32_t>(t);
                }
            }
        }
        v += dv;
    }
}
