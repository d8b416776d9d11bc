/*
 * Checks star bursts from two sides: the numbers that startStarBurst and updateStars leave in the
 * shared stars object, and the pixels that drawStar and updateStars leave in frameBuffer. The
 * tests work on shared objects rather than locals, so both fixtures reset stars and intro before
 * each test. StarBurst replays the random sequence to predict every field of a new burst, then
 * steps stars by hand-computed amounts. StarDrawing fills the frame with a marker colour first, so
 * a pixel shows whether the face, the shadow or nothing reached it. Star arrays are indexed from 1
 * to kStarCount.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/background.h"
#include "effects/frame_buffer.h"
#include "effects/stars.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

// Two draws place the centre that all stars share, then each star takes eight of its own.
constexpr int32_t kBurstDraws = 2 + 8 * kStarCount;

class StarBurst : public ::testing::Test {
  protected:
    // Reads the sequence ahead and then rewinds the generator, so the burst under test consumes
    // the same values that the test holds in sequence.
    void SetUp() override {
        stars = {};
        intro = {};
        resetRandomUnit();
        for (double& value : sequence) {
            value = randomUnit();
        }
        resetRandomUnit();
    }
    // The first kBurstDraws + 1 values of randomUnit's sequence, numbered from 0.
    double sequence[kBurstDraws + 1] = {};
};

TEST_F(StarBurst, DrawsExactlyItsRandomNumbersInOrder) {
    startStarBurst(stars, &randomUnit);
    // The next value matches the one recorded after the burst's last draw only if the burst took
    // neither more nor fewer, which is why sequence holds one extra entry.
    EXPECT_EQ(randomUnit(), sequence[kBurstDraws]) << "expected exactly " << kBurstDraws << " draws";

    // nearbyint sends halves to the even neighbour in the default rounding mode, so a centre of
    // 310.5 becomes 310.
    const double cx = std::nearbyint(300 + 40 * sequence[0]);
    const double cy = std::nearbyint(200 + 80 * sequence[1]);
    for (int32_t i = 1; i <= kStarCount; ++i) {
        // Star 1 starts at sequence[2] and star 2 at sequence[10]; the order of r[0] to r[7] below
        // is the order in which the burst must draw. Swapping two draws in startStarBurst fails
        // here even if the total stays the same.
        const double* r = &sequence[2 + 8 * (i - 1)];
        SCOPED_TRACE(testing::Message() << "star " << i);
        EXPECT_EQ(stars.starX[i], cx);
        EXPECT_EQ(stars.starY[i], cy);
        EXPECT_EQ(stars.starRadius[i], 3 * r[0]);
        EXPECT_EQ(stars.starAngle[i], 360 * r[1]);
        EXPECT_EQ(stars.starSpin[i], 14 * r[2] - 7);
        EXPECT_EQ(stars.starVelX[i], 2 - 4 * r[3]);
        EXPECT_EQ(stars.starVelY[i], 3 - 8 * r[4]);
        EXPECT_EQ(stars.starHueR[i], std::lrint(360 * r[5]));
        EXPECT_EQ(stars.starHueG[i], std::lrint(360 * r[6]));
        EXPECT_EQ(stars.starHueB[i], std::lrint(360 * r[7]));
    }
    EXPECT_EQ(stars.starLife, 750);
}

TEST_F(StarBurst, ANewBurstReplacesEveryStarAndRestoresTheLife) {
    startStarBurst(stars, &randomUnit);
    // A nearly spent life, so that 750 afterwards can only come from the second burst.
    stars.starLife = 3;
    const double firstSpin = stars.starSpin[40];
    // The generator is not rewound between the bursts, so this one continues with the values after
    // the first and its spins come out different.
    startStarBurst(stars, &randomUnit);
    EXPECT_EQ(stars.starLife, 750);
    EXPECT_NE(stars.starSpin[40], firstSpin);
}

TEST_F(StarBurst, FrameScaleZeroMovesNothingButTheSpinsStillGrow) {
    startStarBurst(stars, &randomUnit);
    const StarState before = stars;
    // Position, gravity, angle, radius, hue and life steps are all multiplied by frameScale and
    // vanish at 0; the spin's growth is per call and does not depend on it.
    intro.frameScale = 0.0;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        updateStars(frameBuffer, stars, introFrameContext());
    }
    EXPECT_EQ(stars.starLife, before.starLife);
    for (int32_t i = 1; i <= kStarCount; ++i) {
        SCOPED_TRACE(testing::Message() << "star " << i);
        EXPECT_EQ(stars.starX[i], before.starX[i]);
        EXPECT_EQ(stars.starY[i], before.starY[i]);
        EXPECT_EQ(stars.starVelY[i], before.starVelY[i]);
        EXPECT_EQ(stars.starAngle[i], before.starAngle[i]);
        EXPECT_EQ(stars.starRadius[i], before.starRadius[i]);
        EXPECT_EQ(stars.starHueR[i], before.starHueR[i]);
        // Three separate multiplications repeat the rounding of three updates; one factor of 1.001
        // cubed could differ in the last bit and fail the exact comparison.
        EXPECT_EQ(stars.starSpin[i], before.starSpin[i] * 1.001 * 1.001 * 1.001);
    }
}

// One update with a hand-made star: velocity and spin are applied before gravity and growth,
// the hues step with the grown spin, and the life counts down to the nearest even neighbour.
TEST_F(StarBurst, OneStepAppliesEachRuleInItsOrder) {
    stars.starLife = 750;
    const int32_t i = 7;
    stars.starX[i] = 100.0;
    stars.starY[i] = 50.0;
    stars.starVelX[i] = 1.5;
    stars.starVelY[i] = -2.0;
    stars.starAngle[i] = 10.0;
    stars.starSpin[i] = 4.0;
    stars.starRadius[i] = 2.0;
    stars.starHueR[i] = 100;
    stars.starHueG[i] = 0;
    stars.starHueB[i] = -3;
    // A scale other than 1 exposes a rule that forgets to multiply by it.
    intro.frameScale = 1.5;
    updateStars(frameBuffer, stars, introFrameContext());

    const double spin = 4.0 * 1.001;
    const double hueStep = spin / 8 * 1.5; // 0.7507: every hue moves by one
    EXPECT_EQ(stars.starX[i], 100.0 + 1.5 * 1.5);
    // The old velocity gives 50 - 3 = 47; adding gravity first would give 47.05625.
    EXPECT_EQ(stars.starY[i], 50.0 + 1.5 * -2.0);
    EXPECT_EQ(stars.starVelY[i], -2.0 + 0.025 * 1.5);
    // The old spin gives 10 + 6 = 16; the grown spin 4.004 would give 16.006.
    EXPECT_EQ(stars.starAngle[i], 10.0 + 1.5 * 4.0);
    EXPECT_EQ(stars.starRadius[i], 2.0 + 0.15 * 1.5);
    EXPECT_EQ(stars.starSpin[i], spin);
    EXPECT_EQ(stars.starHueR[i], std::lrint(100 + hueStep));
    EXPECT_EQ(stars.starHueG[i], 1);
    // -3 + 0.7507 = -2.2493, whose nearest integer is -2, so negative hues climb as well.
    EXPECT_EQ(stars.starHueB[i], -2);
    EXPECT_EQ(stars.starLife, 748) << "750 - 1.5 = 748.5 rounds to the even neighbour";
}

// Hues are stored as whole numbers, so 10 + 0.125 goes back to 10 each frame and the fraction
// never adds up.
TEST_F(StarBurst, SmallHueStepsAreLost) {
    stars.starLife = 750;
    stars.starSpin[1] = 1.0;
    stars.starHueR[1] = 10;
    intro.frameScale = 1.0; // step 1.001 / 8, below one half
    for (int32_t frame = 1; frame <= 5; ++frame) {
        updateStars(frameBuffer, stars, introFrameContext());
    }
    EXPECT_EQ(stars.starHueR[1], 10);
}

// A pixel drawn in exactly this colour would count as untouched, so the colours used in the tests
// must stay clear of it.
constexpr uint32_t kSentinel = 0x00FEDCBAu;

// Stars drawn over a plain background: every row (10, 20, 30), raster band rows 40..440.
class StarDrawing : public ::testing::Test {
  protected:
    void SetUp() override {
        stars = {};
        intro = {};
        background = {};
        intro.rasterInset = 40;
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            background.rowRed[y] = 10;
            background.rowGreen[y] = 20;
            background.rowBlue[y] = 30;
        }
        for (uint32_t& pixel : frameBuffer.pixels) {
            pixel = kSentinel;
        }
    }
    // Does no bounds check; x and y must lie on the screen.
    static uint32_t screen(int32_t x, int32_t y) { return frameBuffer.pixels[y * kScreenWidth + x]; }
    static int32_t changedPixels() {
        int32_t count = 0;
        for (uint32_t pixel : frameBuffer.pixels) {
            count += pixel != kSentinel;
        }
        return count;
    }
};

TEST_F(StarDrawing, RadiusZeroDrawsNothing) {
    static const int32_t kAngles[] = {0, 17, 90, 359};
    for (int32_t angle : kAngles) {
        drawStar(frameBuffer, introFrameContext(), 320, 240, angle, 150, 100, 50, 0);
    }
    EXPECT_EQ(changedPixels(), 0);
}

TEST_F(StarDrawing, ShadowFirstThenTheFaceOnTop) {
    drawStar(frameBuffer, introFrameContext(), 320, 240, 0, 150, 100, 50, 20);
    // Each channel is the row's background plus the star's base colour: 10 + 150, 20 + 100, 30 +
    // 50.
    const uint32_t face = 160u << 16 | 120u << 8 | 80u;
    const uint32_t shadow = 10u << 16 | 20u << 8 | 30u; // the bare background colour in the band
    EXPECT_EQ(screen(320, 240), face) << "the face covers its own shadow";
    EXPECT_EQ(screen(323, 243), face);
    // The point at angle 0 lies straight below the centre (y + radius); the shadow's point
    // reaches 3 pixels further right and down, past the face.
    EXPECT_EQ(screen(323, 261), shadow);
    EXPECT_EQ(screen(317, 242), face);
    // About 45 pixels from the centre, beyond both the radius of 20 and the shadow's offset.
    EXPECT_EQ(screen(300, 200), kSentinel);
}

TEST_F(StarDrawing, ShadowOutsideTheBandIsAQuarterOfTheBackground) {
    // With centre row 15 and radius 10, even the shadow ends by row 28, above the band that starts
    // at row 40.
    drawStar(frameBuffer, introFrameContext(), 100, 15, 0, 150, 100, 50, 10);
    // The quarter drops the remainder: 10, 20 and 30 become 2, 5 and 7.
    const uint32_t quarterShadow = 2u << 16 | 5u << 8 | 7u;
    const uint32_t quarterFace = 40u << 16 | 30u << 8 | 20u;
    EXPECT_EQ(screen(100, 15), quarterFace);
    EXPECT_EQ(screen(103, 26), quarterShadow);
}

TEST_F(StarDrawing, UpdateDrawsEachStarWhereItWasThenMovesIt) {
    stars.starLife = 750;
    for (int32_t i = 1; i <= kStarCount; ++i) {
        stars.starX[i] = -500; // off screen: clipped away
        stars.starY[i] = -500;
    }
    stars.starX[3] = 200.0;
    stars.starY[3] = 300.0;
    stars.starRadius[3] = 8.4;
    stars.starVelX[3] = 100.0;
    stars.starHueR[3] = stars.starHueG[3] = stars.starHueB[3] = 0; // colour bases 100
    intro.frameScale = 1.0;
    updateStars(frameBuffer, stars, introFrameContext());
    EXPECT_EQ(screen(200, 300), 110u << 16 | 120u << 8 | 130u);
    // The star's new position after the move of 100 pixels; a marker pixel here proves that
    // drawing came before moving.
    EXPECT_EQ(screen(300, 300), kSentinel);
    EXPECT_EQ(stars.starX[3], 300.0);
    EXPECT_EQ(stars.starLife, 749);
}

TEST_F(StarDrawing, UpdateRoundsValuesNextToAHalfAsTheLibraryDoes) {
    // Stars whose point or colour level lies within 1e-7 of a rounding half (n + 0.5): a point
    // of angle -2739082 at radius 12 (sine 11.4999999925), of angle -2872125 at radius 4 (cosine
    // 3.4999999231), and hue 32582 on the red wave (level 37.4999999573). Each must come out as
    // drawStar draws it from the library's values.
    struct NearHalf {
        int32_t angle, radius, hueRed, hueGreen;
    };
    const NearHalf kStars[] = {{-2739082, 12, 0, 0}, {-2872125, 4, 32582, -32582}, {90, 30, 32582, 7}};
    // Static because a whole frame of pixels is large for the stack.
    static uint32_t drawn[kScreenWidth * kScreenHeight];
    for (const NearHalf& c : kStars) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle);
        stars = {};
        stars.starLife = 750;
        for (int32_t i = 1; i <= kStarCount; ++i) {
            stars.starX[i] = stars.starY[i] = -500; // off screen: clipped away
        }
        stars.starX[5] = 300.0;
        stars.starY[5] = 200.0;
        stars.starAngle[5] = c.angle;
        stars.starRadius[5] = c.radius;
        stars.starHueR[5] = c.hueRed;
        stars.starHueG[5] = c.hueGreen;
        std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kSentinel);
        updateStars(frameBuffer, stars, introFrameContext());
        // Both paths draw into the same frameBuffer, so the first picture is saved before the
        // buffer is refilled for drawStar.
        std::copy_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, drawn);
        std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kSentinel);
        // Maps a hue to a level from 1 to 199, with hue 0 giving 100; the red, green and blue
        // waves differ only in their divisors 13, 12 and 11.
        const auto level = [](int32_t hue, double divisor) {
            return int32_t(std::lrint(99 * std::sin(hue / divisor) + 100));
        };
        drawStar(frameBuffer, introFrameContext(), 300, 200, c.angle, level(c.hueRed, 13.0),
                 level(c.hueGreen, 12.0), level(0, 11.0), c.radius);
        // Compares the whole frame, so a single edge pixel moved by a different rounding fails, in
        // the face or in the shadow.
        EXPECT_TRUE(std::equal(drawn, drawn + kScreenWidth * kScreenHeight, frameBuffer.pixels));
    }
}

} // namespace
