// Star bursts: 40 six-pointed stars thrown from one point, falling, spinning faster, growing and
// shifting colour until the burst's life runs out. Each star is two triangles plus their shadow.
#include "effects/stars.h"

#include <cmath>

#include "effects/draw_helpers.h"
#include "effects/triangles.h"

namespace {

constexpr int32_t kBurstLife = 750;  // frame-scale units, about 7 s
constexpr int32_t kShadowOffset = 3; // pixels right of and below the star

} // namespace

void startStarBurst(StarState& stars, RandomUnit randomUnit) {
    const double cx = nearestInt(300 + 40 * randomUnit());
    const double cy = nearestInt(200 + 80 * randomUnit());
    for (int32_t i = 1; i <= kStarCount; ++i) {
        stars.starX[i] = cx;
        stars.starY[i] = cy;
        stars.starRadius[i] = 3 * randomUnit();
        stars.starAngle[i] = 360 * randomUnit();
        stars.starSpin[i] = 14 * randomUnit() - 7;
        stars.starVelX[i] = 2 - 4 * randomUnit();
        stars.starVelY[i] = 3 - 8 * randomUnit();
        stars.starHueR[i] = nearestInt(360 * randomUnit());
        stars.starHueG[i] = nearestInt(360 * randomUnit());
        stars.starHueB[i] = nearestInt(360 * randomUnit());
    }
    stars.starLife = kBurstLife;
}

void updateStars(FrameBuffer& frame, StarState& stars, const FrameContext& context) {
    const double s = context.frameScale;
    for (int32_t i = 1; i <= kStarCount; ++i) {
        drawStar(frame, context, nearestInt(stars.starX[i]), nearestInt(stars.starY[i]),
                 nearestInt(stars.starAngle[i]), nearestInt(99 * std::sin(stars.starHueR[i] / 13.0) + 100),
                 nearestInt(99 * std::sin(stars.starHueG[i] / 12.0) + 100),
                 nearestInt(99 * std::sin(stars.starHueB[i] / 11.0) + 100), nearestInt(stars.starRadius[i]));
        stars.starX[i] += s * stars.starVelX[i];
        stars.starY[i] += s * stars.starVelY[i];
        stars.starVelY[i] += 0.025 * s; // gravity
        stars.starAngle[i] += s * stars.starSpin[i];
        stars.starRadius[i] += 0.15 * s;
        stars.starSpin[i] *= 1.001; // once per frame, whatever the frame scale
        const double hueStep = stars.starSpin[i] / 8 * s;
        stars.starHueR[i] = nearestInt(stars.starHueR[i] + hueStep);
        stars.starHueG[i] = nearestInt(stars.starHueG[i] + hueStep);
        stars.starHueB[i] = nearestInt(stars.starHueB[i] + hueStep);
    }
    if (stars.starLife > 0) {
        stars.starLife = nearestInt(stars.starLife - s);
    }
}

void drawStar(FrameBuffer& frame, const FrameContext& context, int32_t cx, int32_t cy, int32_t angle,
              int32_t r, int32_t g, int32_t b, int32_t radius) {
    // Points P(angle + 60 k), k = 0..5; triangle A takes the even ones, B the odd ones.
    int32_t pointX[6], pointY[6];
    for (int32_t k = 0; k < 6; ++k) {
        // Degrees to radians as t * 3.14 / 180, in that order (3.14, not pi).
        const double t = (angle + 60 * k) * 3.14 / 180;
        pointX[k] = nearestInt(cx + radius * std::sin(t));
        pointY[k] = nearestInt(cy + radius * std::cos(t));
    }
    const int32_t o = kShadowOffset;
    fillTriangle(frame, context, pointX[0] + o, pointY[0] + o, pointX[2] + o, pointY[2] + o, pointX[4] + o,
                 pointY[4] + o, 0, 0, 0);
    fillTriangle(frame, context, pointX[1] + o, pointY[1] + o, pointX[3] + o, pointY[3] + o, pointX[5] + o,
                 pointY[5] + o, 0, 0, 0);
    fillTriangle(frame, context, pointX[0], pointY[0], pointX[2], pointY[2], pointX[4], pointY[4], r, g, b);
    fillTriangle(frame, context, pointX[1], pointY[1], pointX[3], pointY[3], pointX[5], pointY[5], r, g, b);
}
