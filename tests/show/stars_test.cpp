#include <gtest/gtest.h>

#include <cmath>

#include "effects/stars.h"
#include "intro/intro_state.h"

namespace {

constexpr int32_t kBurstDraws = 2 + 8 * kStarCount;

class StarBurst : public ::testing::Test {
  protected:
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
    startStarBurst();
    EXPECT_EQ(randomUnit(), sequence[kBurstDraws]) << "expected exactly " << kBurstDraws << " draws";

    const double cx = std::nearbyint(300 + 40 * sequence[0]);
    const double cy = std::nearbyint(200 + 80 * sequence[1]);
    for (int32_t i = 1; i <= kStarCount; ++i) {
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
    startStarBurst();
    stars.starLife = 3;
    const double firstSpin = stars.starSpin[40];
    startStarBurst();
    EXPECT_EQ(stars.starLife, 750);
    EXPECT_NE(stars.starSpin[40], firstSpin);
}

TEST_F(StarBurst, FrameScaleZeroMovesNothingButTheSpinsStillGrow) {
    startStarBurst();
    const StarState before = stars;
    intro.frameScale = 0.0;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        updateStars();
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
    intro.frameScale = 1.5;
    updateStars();

    const double spin = 4.0 * 1.001;
    const double hueStep = spin / 8 * 1.5; // 0.7507: every hue moves by one
    EXPECT_EQ(stars.starX[i], 100.0 + 1.5 * 1.5);
    EXPECT_EQ(stars.starY[i], 50.0 + 1.5 * -2.0);
    EXPECT_EQ(stars.starVelY[i], -2.0 + 0.025 * 1.5);
    EXPECT_EQ(stars.starAngle[i], 10.0 + 1.5 * 4.0);
    EXPECT_EQ(stars.starRadius[i], 2.0 + 0.15 * 1.5);
    EXPECT_EQ(stars.starSpin[i], spin);
    EXPECT_EQ(stars.starHueR[i], std::lrint(100 + hueStep));
    EXPECT_EQ(stars.starHueG[i], 1);
    EXPECT_EQ(stars.starHueB[i], -2);
    EXPECT_EQ(stars.starLife, 748) << "750 - 1.5 = 748.5 rounds to the even neighbour";
}

TEST_F(StarBurst, SmallHueStepsAreLost) {
    stars.starLife = 750;
    stars.starSpin[1] = 1.0;
    stars.starHueR[1] = 10;
    intro.frameScale = 1.0; // step 1.001 / 8, below one half
    for (int32_t frame = 1; frame <= 5; ++frame) {
        updateStars();
    }
    EXPECT_EQ(stars.starHueR[1], 10);
}

} // namespace
