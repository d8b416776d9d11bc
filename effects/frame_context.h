// What the effects read of the frame being drawn, besides their own state and the frame buffer:
// the scene clock and its advance, the bright band and the background rows that tint every
// triangle. The frame loop fills it in; the effects only read it.
#pragma once
#include <cstdint>

struct BackgroundState;

struct FrameContext {
    double scenePhase = 0.0;                     // scene clock, about 105 units per second
    double frameScale = 0.0;                     // advance of scenePhase per frame
    int32_t rasterInset = 40;                    // raster lines on rows rasterInset and 480 - rasterInset
    const BackgroundState* background = nullptr; // this frame's row colours (the triangles' tint)
};
