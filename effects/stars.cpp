// Star bursts: 40 six-pointed stars thrown from one point, falling, spinning faster, growing and
// shifting colour until the burst's life runs out. Each star is two triangles plus their shadow.
#include "effects/stars.h"

#include <cmath>
#include <iterator>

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

namespace {

constexpr int32_t kStarPoints = 6;
constexpr double kHueDivisors[3] = {13.0, 12.0, 11.0}; // red, green, blue

// What a frame draws of one star: its six points and its colour.
struct StarLook {
    int32_t pointX[kStarPoints], pointY[kStarPoints];
    int32_t red, green, blue;
};

// Point k lies at angle + 60 k degrees, turned to radians as t * 3.14 / 180, in that order
// (3.14, not pi).
double pointRadians(int32_t angle, int32_t k) {
    return (angle + 60 * k) * 3.14 / 180;
}

// The library's values.
int32_t pointX(int32_t cx, int32_t radius, double t) {
    return nearestInt(cx + radius * std::sin(t));
}

int32_t pointY(int32_t cy, int32_t radius, double t) {
    return nearestInt(cy + radius * std::cos(t));
}

int32_t hueLevel(int32_t hue, double divisor) {
    return nearestInt(99 * std::sin(hue / divisor) + 100);
}

void starPoints(StarLook& look, int32_t cx, int32_t cy, int32_t angle, int32_t radius) {
    for (int32_t k = 0; k < kStarPoints; ++k) {
        const double t = pointRadians(angle, k);
        look.pointX[k] = pointX(cx, radius, t);
        look.pointY[k] = pointY(cy, radius, t);
    }
}

// The shadow first, then the face: triangle A takes the even points, B the odd ones.
void drawStarLook(FrameBuffer& frame, const FrameContext& context, const StarLook& look) {
    const int32_t* x = look.pointX;
    const int32_t* y = look.pointY;
    const int32_t o = kShadowOffset;
    fillTriangle(frame, context, x[0] + o, y[0] + o, x[2] + o, y[2] + o, x[4] + o, y[4] + o, 0, 0, 0);
    fillTriangle(frame, context, x[1] + o, y[1] + o, x[3] + o, y[3] + o, x[5] + o, y[5] + o, 0, 0, 0);
    fillTriangle(frame, context, x[0], y[0], x[2], y[2], x[4], y[4], look.red, look.green, look.blue);
    fillTriangle(frame, context, x[1], y[1], x[3], y[3], x[5], y[5], look.red, look.green, look.blue);
}

// Star i as the frame draws it, every value from the library.
void lookOfStar(StarLook& look, const StarState& stars, int32_t i) {
    starPoints(look, nearestInt(stars.starX[i]), nearestInt(stars.starY[i]), nearestInt(stars.starAngle[i]),
               nearestInt(stars.starRadius[i]));
    look.red = hueLevel(stars.starHueR[i], kHueDivisors[0]);
    look.green = hueLevel(stars.starHueG[i], kHueDivisors[1]);
    look.blue = hueLevel(stars.starHueB[i], kHueDivisors[2]);
}

} // namespace

void updateStars(FrameBuffer& frame, StarState& stars, const FrameContext& context) {
    // Every star's look first, from the state before any star moves; then each star drawn and
    // moved, in their order.
    StarLook looks[kStarCount + 1];
    for (int32_t i = 1; i <= kStarCount; ++i) {
        lookOfStar(looks[i], stars, i);
    }
    const double s = context.frameScale;
    for (int32_t i = 1; i <= kStarCount; ++i) {
        drawStarLook(frame, context, looks[i]);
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
    StarLook look;
    starPoints(look, cx, cy, angle, radius);
    look.red = r;
    look.green = g;
    look.blue = b;
    drawStarLook(frame, context, look);
}
