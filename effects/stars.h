// Bursts of six-pointed stars set off by the big scroller's control letters.
#pragma once
#include <cstdint>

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

extern StarState stars;

void startStarBurst();
void updateStars();
void drawStar(int32_t cx, int32_t cy, int32_t angle, int32_t r, int32_t g, int32_t b, int32_t radius);
