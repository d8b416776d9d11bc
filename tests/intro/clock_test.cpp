// randomUnit: a reproducible uniform 15-bit sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "intro/intro_state.h"

namespace {

// The generator's state outlives a single call, so both runs begin with a reset. Without the first
// one, the recorded values would depend on which draws ran earlier in the process.
TEST(RandomUnit, SameSequenceFromTheStartEveryTime) {
    resetRandomUnit();
    std::vector<double> first;
    for (int32_t i = 0; i < 100; ++i) {
        first.push_back(randomUnit());
    }
    resetRandomUnit();
    for (int32_t i = 0; i < 100; ++i) {
        const double again = randomUnit();
        ASSERT_EQ(again, first[i]) << "value " << i;
    }
}

// Eight draws per possible value give 262144 in all, so each of 16 buckets expects 16384 and may
// be off by 1638.
TEST(RandomUnit, UniformFifteenBitValuesInZeroToOne) {
    resetRandomUnit();
    constexpr int32_t kDraws = 8 * 32768;
    int32_t buckets[16] = {};
    bool seenZeroBucketLow = false, seenTop = false;
    for (int32_t i = 0; i < kDraws; ++i) {
        const double value = randomUnit();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
        const double scaled = value * 32768.0;
        ASSERT_EQ(scaled, std::floor(scaled)) << "value " << value << " is not a multiple of 1/32768";
        // 0.5 lands in bucket 8. The check that the value is below 1.0 keeps the index from
        // reaching 16.
        buckets[static_cast<int32_t>(value * 16)] += 1;
        seenZeroBucketLow = seenZeroBucketLow || scaled < 16;
        seenTop = seenTop || scaled > 32767 - 16;
    }
    for (int32_t b = 0; b < 16; ++b) {
        EXPECT_NEAR(buckets[b], kDraws / 16, kDraws / 16 / 10) << "bucket " << b;
    }
    EXPECT_TRUE(seenZeroBucketLow && seenTop) << "the whole range 0..32767 is reached";
}

} // namespace
