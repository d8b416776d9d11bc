// Star bursts: 40 six-pointed stars thrown from one point, falling, spinning faster, growing and
// shifting colour until the burst's life runs out. Each star is two triangles plus their shadow.
#include "effects/stars.h"

#include <cmath>
#include <iterator>

#include "effects/draw_helpers.h"
#include "effects/triangles.h"
#include "effects/wide_stores.h"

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

// The library's values, never inlined: inside the wide function, built for processors with fused
// multiply-add, the compiler may fuse the multiply and the add, which rounds differently from the
// plain build.
[[gnu::noinline]] int32_t pointX(int32_t cx, int32_t radius, double t) {
    return nearestInt(cx + radius * std::sin(t));
}

[[gnu::noinline]] int32_t pointY(int32_t cy, int32_t radius, double t) {
    return nearestInt(cy + radius * std::cos(t));
}

[[gnu::noinline]] int32_t hueLevel(int32_t hue, double divisor) {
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

#if defined(TORVAN_WIDE_STORES)
constexpr int32_t kLanes = 8;                         // stars worked out together
constexpr double kFastSineLimit = 1e5;                // larger arguments: the library
constexpr double kFastValueLimit = 1048576.0;         // 2^20: larger centres or radii: the library
constexpr double kHalfPi = 1.5707963267948966;        // pi / 2 rounded to a double
constexpr double kHalfPiRest = 6.123233995736766e-17; // pi / 2 - kHalfPi
constexpr double kTwoOverPi = 0.63661977236758134;    // 2 / pi

// (The zero-masked forms with every lane selected below are the plain operations; the unmasked
// intrinsics trip a false warning in GCC 12's header.)

struct LaneSinCos {
    __m512d sin, cos;
};

// Sine and cosine of eight arguments below kFastSineLimit, within about 1e-15 of the true
// values: the argument reduced by multiples of pi / 2 (two parts of pi / 2, each product
// subtracted by one fused multiply-add, so the rest is exact to a few units in its last place)
// and Taylor series to the 17th and 18th power, whose next terms stay below 1e-19 on
// |r| <= pi / 4.
__attribute__((target("avx512f,avx512vl"))) LaneSinCos laneSinCos(__m512d t) {
    const __m512d quarter = _mm512_maskz_roundscale_pd(0xFF, _mm512_mul_pd(t, _mm512_set1_pd(kTwoOverPi)),
                                                       _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512d r = _mm512_fnmadd_pd(quarter, _mm512_set1_pd(kHalfPi), t);
    r = _mm512_fnmadd_pd(quarter, _mm512_set1_pd(kHalfPiRest), r);
    const __m512d z = _mm512_mul_pd(r, r);
    // 1 / n! for the odd and even powers, highest first.
    static constexpr double kSin[] = {
        1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
        1.0 / 362880.0,          -1.0 / 5040.0,          1.0 / 120.0,        -1.0 / 6.0};
    static constexpr double kCos[] = {1.0 / 6402373705728000.0,
                                      -1.0 / 20922789888000.0,
                                      1.0 / 87178291200.0,
                                      -1.0 / 479001600.0,
                                      1.0 / 3628800.0,
                                      -1.0 / 40320.0,
                                      1.0 / 720.0,
                                      -1.0 / 24.0,
                                      1.0 / 2.0};
    __m512d s = _mm512_set1_pd(kSin[0]);
    for (int32_t n = 1; n < static_cast<int32_t>(std::size(kSin)); ++n) {
        s = _mm512_fmadd_pd(s, z, _mm512_set1_pd(kSin[n]));
    }
    s = _mm512_fmadd_pd(_mm512_mul_pd(s, z), r, r); // r + r^3 (-1/6 + ...)
    __m512d c = _mm512_set1_pd(kCos[0]);
    for (int32_t n = 1; n < static_cast<int32_t>(std::size(kCos)); ++n) {
        c = _mm512_fmadd_pd(c, z, _mm512_set1_pd(kCos[n]));
    }
    c = _mm512_fnmadd_pd(c, z, _mm512_set1_pd(1.0)); // 1 - r^2 (1/2 - ...)
    // Quarter q (mod 4) turns (sin, cos) of the rest into (s, c), (c, -s), (-s, -c), (-c, s).
    const __m256i q = _mm512_maskz_cvtpd_epi32(0xFF, quarter);
    const __mmask8 swap = _mm256_test_epi32_mask(q, _mm256_set1_epi32(1));
    const __mmask8 sinNegative = _mm256_test_epi32_mask(q, _mm256_set1_epi32(2));
    const __mmask8 cosNegative =
        _mm256_test_epi32_mask(_mm256_add_epi32(q, _mm256_set1_epi32(1)), _mm256_set1_epi32(2));
    const __m512d sinValue = _mm512_mask_blend_pd(swap, s, c);
    const __m512d cosValue = _mm512_mask_blend_pd(swap, c, s);
    const __m512d zero = _mm512_setzero_pd();
    return {_mm512_mask_sub_pd(sinValue, sinNegative, zero, sinValue),
            _mm512_mask_sub_pd(cosValue, cosNegative, zero, cosValue)};
}

// Lanes whose estimate may round otherwise than the library's value would, or lie too far out
// for the estimate's error bound.
__attribute__((target("avx512f"))) __mmask8 lanesUnsureOrFar(__m512d estimate) {
    return lanesUnsure(estimate) | static_cast<__mmask8>(~_mm512_cmp_pd_mask(
                                       _mm512_abs_pd(estimate), _mm512_set1_pd(kFastValueLimit), _CMP_LT_OQ));
}

// Lanes whose argument is too large (or not a number) for laneSinCos.
__attribute__((target("avx512f"))) __mmask8 lanesOutOfRange(__m512d t) {
    return static_cast<__mmask8>(
        ~_mm512_cmp_pd_mask(_mm512_abs_pd(t), _mm512_set1_pd(kFastSineLimit), _CMP_LT_OQ));
}

__attribute__((target("avx512f"))) __m512d laneDoubles(__m256i values) {
    return _mm512_maskz_cvtepi32_pd(0xFF, values);
}

// The looks of eight stars, first..first + 7, the same as lookOfStar gives: each value is
// estimated by laneSinCos, far closer to the library's than kSineWalkError, and rounded; the
// rare one that lies near a rounding half, or out of range, comes from the library.
TORVAN_WIDE_FLATTEN void looksOfEightStars(StarLook* looks, const StarState& stars, int32_t first) {
    const __m256i cx = _mm512_maskz_cvtpd_epi32(0xFF, _mm512_loadu_pd(&stars.starX[first]));
    const __m256i cy = _mm512_maskz_cvtpd_epi32(0xFF, _mm512_loadu_pd(&stars.starY[first]));
    const __m256i angle = _mm512_maskz_cvtpd_epi32(0xFF, _mm512_loadu_pd(&stars.starAngle[first]));
    const __m256i radius = _mm512_maskz_cvtpd_epi32(0xFF, _mm512_loadu_pd(&stars.starRadius[first]));
    const __m512d centreX = laneDoubles(cx), centreY = laneDoubles(cy), size = laneDoubles(radius);
    // Out-of-range centres or radii: the whole star from the library.
    const __mmask8 wild = static_cast<__mmask8>(
        ~(_mm512_cmp_pd_mask(_mm512_abs_pd(centreX), _mm512_set1_pd(kFastValueLimit), _CMP_LT_OQ) &
          _mm512_cmp_pd_mask(_mm512_abs_pd(centreY), _mm512_set1_pd(kFastValueLimit), _CMP_LT_OQ) &
          _mm512_cmp_pd_mask(_mm512_abs_pd(size), _mm512_set1_pd(kFastValueLimit), _CMP_LT_OQ)));
    alignas(64) int32_t x[kStarPoints][kLanes], y[kStarPoints][kLanes];
    __mmask8 unsure[kStarPoints];
    for (int32_t k = 0; k < kStarPoints; ++k) {
        const __m512d t =
            _mm512_div_pd(_mm512_mul_pd(laneDoubles(_mm256_add_epi32(angle, _mm256_set1_epi32(60 * k))),
                                        _mm512_set1_pd(3.14)),
                          _mm512_set1_pd(180.0));
        const LaneSinCos sc = laneSinCos(t);
        const __m512d valueX = _mm512_add_pd(centreX, _mm512_mul_pd(size, sc.sin));
        const __m512d valueY = _mm512_add_pd(centreY, _mm512_mul_pd(size, sc.cos));
        unsure[k] = static_cast<__mmask8>(wild | lanesOutOfRange(t) | lanesUnsureOrFar(valueX) |
                                          lanesUnsureOrFar(valueY));
        _mm256_store_si256(reinterpret_cast<__m256i*>(x[k]), _mm512_maskz_cvtpd_epi32(0xFF, valueX));
        _mm256_store_si256(reinterpret_cast<__m256i*>(y[k]), _mm512_maskz_cvtpd_epi32(0xFF, valueY));
    }
    const int32_t* hues[3] = {&stars.starHueR[first], &stars.starHueG[first], &stars.starHueB[first]};
    alignas(64) int32_t levels[3][kLanes];
    __mmask8 levelUnsure[3];
    for (int32_t h = 0; h < 3; ++h) {
        const __m512d t =
            _mm512_div_pd(laneDoubles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(hues[h]))),
                          _mm512_set1_pd(kHueDivisors[h]));
        const __m512d value =
            _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(99.0), laneSinCos(t).sin), _mm512_set1_pd(100.0));
        levelUnsure[h] = static_cast<__mmask8>(lanesOutOfRange(t) | lanesUnsureOrFar(value));
        _mm256_store_si256(reinterpret_cast<__m256i*>(levels[h]), _mm512_maskz_cvtpd_epi32(0xFF, value));
    }
    alignas(32) int32_t centre[2][kLanes], turn[kLanes], sizes[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(centre[0]), cx);
    _mm256_store_si256(reinterpret_cast<__m256i*>(centre[1]), cy);
    _mm256_store_si256(reinterpret_cast<__m256i*>(turn), angle);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sizes), radius);
    for (int32_t j = 0; j < kLanes; ++j) {
        StarLook& look = looks[j];
        for (int32_t k = 0; k < kStarPoints; ++k) {
            if ((unsure[k] >> j & 1) != 0) {
                const double t = pointRadians(turn[j], k);
                look.pointX[k] = pointX(centre[0][j], sizes[j], t);
                look.pointY[k] = pointY(centre[1][j], sizes[j], t);
            } else {
                look.pointX[k] = x[k][j];
                look.pointY[k] = y[k][j];
            }
        }
        int32_t* channels[3] = {&look.red, &look.green, &look.blue};
        for (int32_t h = 0; h < 3; ++h) {
            *channels[h] =
                (levelUnsure[h] >> j & 1) != 0 ? hueLevel(hues[h][j], kHueDivisors[h]) : levels[h][j];
        }
    }
}
#endif

} // namespace

void updateStars(FrameBuffer& frame, StarState& stars, const FrameContext& context) {
    // Every star's look first, from the state before any star moves; then each star drawn and
    // moved, in their order.
    StarLook looks[kStarCount + 1];
#if defined(TORVAN_WIDE_STORES)
    static_assert(kStarCount % kLanes == 0, "whole groups of eight stars");
    if (wideStoresAvailable()) {
        for (int32_t i = 1; i <= kStarCount; i += kLanes) {
            looksOfEightStars(&looks[i], stars, i);
        }
    } else
#endif
    {
        for (int32_t i = 1; i <= kStarCount; ++i) {
            lookOfStar(looks[i], stars, i);
        }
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
