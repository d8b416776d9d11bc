// Two thin scrollers along the top and bottom edges, both showing scrollText2. The characters bob
// on a sine wave tied to the screen position (the bottom line in mirror image), their colour runs
// through three waves along the screen, and each has a black drop shadow. The text moves one step
// of two pixels per frame, whatever the frame rate.
#include "effects/sine_scrollers.h"

#include <cmath>
#include <cstring>

#include "effects/draw_helpers.h"

namespace {

constexpr int32_t kSlotStep = 5;    // slots lie 5 units (10 pixels) apart
constexpr int32_t kWrapMargin = 50; // the position wraps once past length - 50

} // namespace

void drawSineScrollers(FrameBuffer& frame, SineScrollerState& sineScrollers, const FrameContext& context,
                       const FontTable& font, const char* text) {
    const double p = context.scenePhase;
    const int32_t length = static_cast<int32_t>(std::strlen(text));

    sineScrollers.sineScrollX -= 1.0; // one step per frame, independent of frameScale
    if (sineScrollers.sineScrollX < -5.0) {
        sineScrollers.sineScrollX += 5.0;
        sineScrollers.sineScrollIndex += 1;
        if (sineScrollers.sineScrollIndex > length - kWrapMargin) {
            sineScrollers.sineScrollIndex = 0;
        }
    }

    int32_t x = nearestInt(sineScrollers.sineScrollX);
    int32_t k = 0;
    int32_t j = 0;
    // The slots run on up to x = 640, but from x = 320 on face and shadow both start at screen
    // column 640 or beyond and draw nothing, so the walk stops there.
    while (x < 320) {
        const double dy = 5 * std::sin((j + p) / 7);
        j += 1;
        const int32_t red = nearestInt(94 * std::sin((x + p) / 23) + 125);
        const int32_t green = nearestInt(94 * std::sin((x - p) / 22) + 125);
        const int32_t blue = nearestInt(94 * std::cos((x + p) / 21) + 125);
        const uint32_t colour = static_cast<uint32_t>(red << 16 | green << 8 | blue);
        k += 1;
        if (sineScrollers.sineScrollIndex + k > length) {
            k = 0; // continue from sineScrollIndex itself
        }
        const int32_t position = sineScrollers.sineScrollIndex + k;
        if (position >= 1 && position <= length) { // position 0 has no character
            const int32_t n = static_cast<unsigned char>(text[position - 1]) - 31;
            plotScreenGlyph(frame, font, x + 1, nearestInt(16 + dy), n, 0);
            plotScreenGlyph(frame, font, x + 1, nearestInt(457 - dy), n, 0);
            plotScreenGlyph(frame, font, x, nearestInt(15 + dy), n, colour);
            plotScreenGlyph(frame, font, x, nearestInt(456 - dy), n, colour);
        }
        x += kSlotStep;
    }
}

void plotScreenGlyph(FrameBuffer& frame, const FontTable& font, int32_t x, int32_t y, int32_t n,
                     uint32_t colour) {
    const int32_t left = 2 * x;
    if (n < 1 || n > kFontGlyphs || left >= kScreenWidth || left + 7 <= 0) {
        return; // no glyph, or wholly outside columns 1..639
    }
    // Glyph columns c with 0 < left + c < 640.
    const int32_t firstC = left < 1 ? 1 - left : 0;
    const int32_t lastC = left > kScreenWidth - 8 ? kScreenWidth - 1 - left : 7;
    const int32_t* glyph = &font.fontBits[(n - 1) * 64 + 1];
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t row = y + r;
        if (row < 0 || row >= kScreenHeight) {
            continue; // the scrollers' own rows 10..469 always lie inside
        }
        uint32_t* screen = &frame.pixels[row * kScreenWidth + left];
        const int32_t* cells = &glyph[r * 8];
        for (int32_t c = firstC; c <= lastC; ++c) {
            // A select rather than a branch on the font cell, which no predictor guesses; an
            // unset cell stores back what was there.
            screen[c] = cells[c] > 0 ? colour : screen[c];
        }
    }
}
