// Background bands: one colour per screen row, three sine waves whose strength and position
// follow the scene clock; and the two white raster lines that bound the bright band.
#include "effects/background.h"

#include <algorithm>
#include <cmath>

#include "effects/draw_helpers.h"

namespace {

constexpr int32_t kRowValueMax = 55; // brighter wave values are cut to flat plateaus
constexpr uint32_t kRasterWhite = 0xFFFFFF;

// A row's three values as the library gives them, for every row where a walk could round
// differently (the blue wave runs the other way, row - phase).
double exactRed(double aR, int32_t y, double p) {
    return aR * std::sin((y + p) / 173.0) + aR + 1.0;
}
double exactGreen(double aG, int32_t y, double p) {
    return aG * std::cos((y + p) / 264.0) + aG + 1.0;
}
double exactBlue(double aB, int32_t y, double p) {
    return aB * std::sin((y - p) / 355.0) + aB + 1.0;
}

void storeRow(BackgroundState& background, int32_t y, double redValue, double greenValue, double blueValue) {
    background.rowRed[y] = std::min(nearestInt(redValue), kRowValueMax);
    background.rowGreen[y] = std::min(nearestInt(greenValue), kRowValueMax);
    background.rowBlue[y] = std::min(nearestInt(blueValue), kRowValueMax);
    background.rowColour[y] = static_cast<uint32_t>(background.rowRed[y]) << 16 |
                              static_cast<uint32_t>(background.rowGreen[y]) << 8 |
                              static_cast<uint32_t>(background.rowBlue[y]);
}

} // namespace

void updateBackgroundRows(BackgroundState& background, double scenePhase) {
    const double p = scenePhase;
    // Wave amplitudes, each 1..51.
    const double aR = 25.0 * std::sin(p / 13.0) + 26.0;
    const double aG = 25.0 * std::sin(p / 14.0) + 26.0;
    const double aB = 25.0 * std::sin(p / 15.0) + 26.0;
    // The three waves walked row by row (see SineWalk); each value is recomputed with the
    // library where the walk could round differently.
    const bool walk = sineWalkUsable(p / 173.0) && sineWalkUsable(p / 355.0);
    SineWalk red = startSineWalk(p / 173.0, 1.0 / 173.0);
    SineWalk green = startSineWalk(p / 264.0, 1.0 / 264.0);
    SineWalk blue = startSineWalk(-p / 355.0, 1.0 / 355.0);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        double redValue = aR * red.sin + aR + 1.0;
        double greenValue = aG * green.cos + aG + 1.0;
        double blueValue = aB * blue.sin + aB + 1.0;
        if (!walk || sineWalkUnsure(redValue)) {
            redValue = exactRed(aR, y, p);
        }
        if (!walk || sineWalkUnsure(greenValue)) {
            greenValue = exactGreen(aG, y, p);
        }
        if (!walk || sineWalkUnsure(blueValue)) {
            blueValue = exactBlue(aB, y, p);
        }
        storeRow(background, y, redValue, greenValue, blueValue);
        stepSineWalk(red);
        stepSineWalk(green);
        stepSineWalk(blue);
    }
}

void fillBackground(FrameBuffer& frame, const BackgroundState& background) {
    uint32_t* pixels = frame.pixels;
    for (int32_t y = 0; y < kScreenHeight; ++y, pixels += kScreenWidth) {
        fillRun(pixels, kScreenWidth, background.rowColour[y]);
    }
}

void drawRasterLines(FrameBuffer& frame, int32_t rasterInset) {
    // rasterInset stays within 36..44; the row check only keeps a wild value inside the buffer.
    const int32_t rows[2] = {rasterInset, kScreenHeight - rasterInset};
    for (const int32_t y : rows) {
        if (y >= 0 && y < kScreenHeight) {
            fillRun(frame.pixels + y * kScreenWidth, kScreenWidth, kRasterWhite);
        }
    }
}
