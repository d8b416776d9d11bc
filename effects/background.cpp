// Background bands: one colour per screen row, three sine waves whose strength and position
// follow the scene clock; and the two white raster lines that bound the bright band.
#include "effects/background.h"

#include <algorithm>
#include <cmath>

#include "effects/draw_helpers.h"

namespace {

constexpr int32_t kRowValueMax = 55; // brighter wave values are cut to flat plateaus
constexpr uint32_t kRasterWhite = 0xFFFFFF;

} // namespace

void updateBackgroundRows(BackgroundState& background, double scenePhase) {
    const double p = scenePhase;
    // Wave amplitudes, each 1..51.
    const double aR = 25.0 * std::sin(p / 13.0) + 26.0;
    const double aG = 25.0 * std::sin(p / 14.0) + 26.0;
    const double aB = 25.0 * std::sin(p / 15.0) + 26.0;
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        const double row = y;
        // The blue wave runs the other way (row - phase).
        background.rowRed[y] =
            std::min(nearestInt(aR * std::sin((row + p) / 173.0) + aR + 1.0), kRowValueMax);
        background.rowGreen[y] =
            std::min(nearestInt(aG * std::cos((row + p) / 264.0) + aG + 1.0), kRowValueMax);
        background.rowBlue[y] =
            std::min(nearestInt(aB * std::sin((row - p) / 355.0) + aB + 1.0), kRowValueMax);
        background.rowColour[y] = static_cast<uint32_t>(background.rowRed[y]) << 16 |
                                  static_cast<uint32_t>(background.rowGreen[y]) << 8 |
                                  static_cast<uint32_t>(background.rowBlue[y]);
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
