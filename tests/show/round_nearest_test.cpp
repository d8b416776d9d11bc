/*
 * Checks that roundNearest sends exact halves to the even neighbour and other values to the
 * nearest integer, on both sides of zero.
 */
#include <gtest/gtest.h>

#include "effects/round_nearest.h"

namespace {

TEST(RoundNearest, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double value;
        int32_t expected;
    };
    // 1e9 + 0.5 is exact in a double, a true tie.
    static const Case kCases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49, 0},
        {0.51, 1},
        {-7.6, -8},
        {1e9 + 0.5, 1000000000},
        {-123456.5, -123456},
        {748.5, 748},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(roundNearest(c.value), c.expected) << "for " << c.value;
    }
}

} // namespace
