// Bursts of six-pointed stars set off by the big scroller's control letters.
#pragma once
#include <cstdint>

#include "effects/frame_buffer.h"
#include "effects/frame_context.h"

constexpr int32_t kStarCount = 40; // stars 1..40; slot 0 unused

struct StarState {
    double starX[kStarCount + 1] = {}, starY[kStarCount + 1] = {};       // centre, screen pixels
    double starRadius[kStarCount + 1] = {};                              // pixels
    double starAngle[kStarCount + 1] = {};                               // degrees
    double starSpin[kStarCount + 1] = {};                                // degrees per frame-scale unit
    double starVelX[kStarCount + 1] = {}, starVelY[kStarCount + 1] = {}; // pixels per unit, y down
    int32_t starHueR[kStarCount + 1] = {}, starHueG[kStarCount + 1] = {}, starHueB[kStarCount + 1] = {};
    int32_t starLife = 0; // 750 at a new burst, counted down in frame-scale units
};

// A source of uniform random numbers in [0, 1).
using RandomUnit = double (*)();

// A new burst: every star thrown from one random point; exactly 2 + 8 x 40 draws of randomUnit.
void startStarBurst(StarState& stars, RandomUnit randomUnit);
// Per frame while the burst lives (starLife >= 1): every star drawn, then moved.
void updateStars(FrameBuffer& frame, StarState& stars, const FrameContext& context);
// One star (two triangles) and its shadow; angle in degrees.
void drawStar(FrameBuffer& frame, const FrameContext& context, int32_t cx, int32_t cy, int32_t angle,
              int32_t r, int32_t g, int32_t b, int32_t radius);
