// Background bands and the two white raster lines.
#pragma once
#include <cstdint>

struct BackgroundState {
    // Colour of each screen row, each channel 1..55; refreshed once per frame. Also the tint
    // that fillTriangle adds to every triangle row.
    int32_t rowRed[480] = {}, rowGreen[480] = {}, rowBlue[480] = {};
};

extern BackgroundState background;

void updateBackgroundRows(); // recompute the row colours from the scene clock
void fillBackground();       // write every pixel of the frame buffer
void drawRasterLines();      // rows rasterInset and 480 - rasterInset become white
