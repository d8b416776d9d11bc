// Background bands and the two white raster lines.
#pragma once
#include <cstdint>

#include "effects/frame_buffer.h"

struct BackgroundState {
    // Colour of each screen row, each channel 1..55; refreshed once per frame. Also the tint
    // that fillTriangle adds to every triangle row.
    int32_t rowRed[kScreenHeight] = {}, rowGreen[kScreenHeight] = {}, rowBlue[kScreenHeight] = {};
    // The same three channels as one 0x00RRGGBB word per row.
    uint32_t rowColour[kScreenHeight] = {};
};

void updateBackgroundRows(BackgroundState& background, double scenePhase);  // the rows from the clock
void fillBackground(FrameBuffer& frame, const BackgroundState& background); // every pixel
void drawRasterLines(FrameBuffer& frame, int32_t rasterInset); // rows rasterInset and 480 - rasterInset
