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

void plotGlyph(FrameBuffer& frame, const FontTable& font, int32_t x, int32_t y, int32_t n, uint32_t colour) {
    const int32_t left = 2 * x;
    if (n < 1 || n > kFontGlyphs || left >= kScreenWidth || left + 7 <= 0) {
        return; // no glyph, or wholly outside columns 1..639
    }
    // Glyph columns c with 0 < left + c < 640.
    const int32_t firstC = left < 1 ? 1 - left : 0;
    const int32_t lastC = left > kScreenWidth - 8 ? kScreenWidth - 1 - left : 7;
    const uint32_t columns = (0xFFu >> (7 - lastC)) & (0xFFu << firstC);
    const int32_t* glyph = &font.fontBits[(n - 1) * 64 + 1];
    for (int32_t r = 0; r < 8; ++r) {
        const int32_t row = y + r;
        if (row < 0 || row >= kScreenHeight) {
            continue; // the scrollers' own rows 10..469 always lie inside
        }
        storeWhereSet(&frame.pixels[row * kScreenWidth + left], &glyph[r * 8], colour, columns);
    }
}

// The library's value of a colour channel.
double exactChannel(double argument, bool cosine) {
    return 94 * (cosine ? std::cos(argument) : std::sin(argument)) + 125;
}

// One colour channel of a slot: the walked wave, or the library's where the walk could round
// differently (see SineWalk).
inline int32_t channel(double walked, bool walk, double argument, bool cosine) {
    double value = 94 * walked + 125;
    if (!walk || sineWalkUnsure(value)) {
        value = exactChannel(argument, cosine);
    }
    return nearestInt(value);
}

void drawSlots(FrameBuffer& frame, const FontTable& font, const char* text, int32_t length, int32_t index,
               int32_t firstX, double p) {
    int32_t x = firstX;
    int32_t k = 0;
    int32_t j = 0;
    // The waves along the slots, walked slot by slot: the bobbing with j, the colours with x.
    const bool walk = sineWalkUsable(p / 7) && sineWalkUsable((x + p) / 21);
    SineWalk bob = startSineWalk(p / 7, 1.0 / 7);
    SineWalk redWave = startSineWalk((x + p) / 23, double(kSlotStep) / 23);
    SineWalk greenWave = startSineWalk((x - p) / 22, double(kSlotStep) / 22);
    SineWalk blueWave = startSineWalk((x + p) / 21, double(kSlotStep) / 21);
    // The slots run on up to x = 640, but from x = 320 on face and shadow both start at screen
    // column 640 or beyond and draw nothing, so the walk stops there.
    while (x < 320) {
        double dy = 5 * bob.sin;
        if (!walk || sineWalkUnsure(dy)) {
            dy = 5 * std::sin((j + p) / 7); // 15 + dy, 456 - dy and the others share its fraction
        }
        j += 1;
        const int32_t red = channel(redWave.sin, walk, (x + p) / 23, false);
        const int32_t green = channel(greenWave.sin, walk, (x - p) / 22, false);
        const int32_t blue = channel(blueWave.cos, walk, (x + p) / 21, true);
        stepSineWalk(bob);
        stepSineWalk(redWave);
        stepSineWalk(greenWave);
        stepSineWalk(blueWave);
        const uint32_t colour = static_cast<uint32_t>(red << 16 | green << 8 | blue);
        k += 1;
        if (index + k > length) {
            k = 0; // continue from sineScrollIndex itself
        }
        const int32_t position = index + k;
        if (position >= 1 && position <= length) { // position 0 has no character
            const int32_t n = static_cast<unsigned char>(text[position - 1]) - 31;
            plotGlyph(frame, font, x + 1, nearestInt(16 + dy), n, 0);
            plotGlyph(frame, font, x + 1, nearestInt(457 - dy), n, 0);
            plotGlyph(frame, font, x, nearestInt(15 + dy), n, colour);
            plotGlyph(frame, font, x, nearestInt(456 - dy), n, colour);
        }
        x += kSlotStep;
    }
}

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

    const int32_t firstX = nearestInt(sineScrollers.sineScrollX);
    drawSlots(frame, font, text, length, sineScrollers.sineScrollIndex, firstX, p);
}

void plotScreenGlyph(FrameBuffer& frame, const FontTable& font, int32_t x, int32_t y, int32_t n,
                     uint32_t colour) {
    plotGlyph(frame, font, x, y, n, colour);
}
