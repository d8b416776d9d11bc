// The nearest-neighbour enlargement: every source pixel becomes exactly one factor x factor block
// at its place, for every factor, with rows packed or padded, and nothing outside the enlarged
// picture is written (the padding after each row, the memory after the last row).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/enlarge.h"

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEFu;

struct EnlargeCase {
    int32_t width, height, padding; // padding: stride minus the enlarged row, pixels
};

// A single pixel, odd sizes (no row a multiple of a vector), a wide flat row, and padded strides
// as a window's surface may have.
const EnlargeCase kCases[] = {{1, 1, 0}, {5, 3, 0}, {7, 2, 3}, {640, 1, 0}, {33, 17, 1}, {2, 9, 16}};

TEST(Enlarge, EveryPixelBecomesOneBlockAndNothingElseIsWritten) {
    for (const EnlargeCase& c : kCases) {
        std::vector<uint32_t> source(size_t(c.width) * size_t(c.height));
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu; // distinct neighbours
        }
        for (int32_t factor = 1; factor <= kEnlargeMaxFactor; ++factor) {
            const int32_t stride = c.width * factor + c.padding;
            const int32_t rows = c.height * factor;
            const int32_t kTail = 8; // after the last row
            std::vector<uint32_t> destination(size_t(stride) * size_t(rows) + kTail, kUntouched);
            enlargeFrame(source.data(), c.width, c.height, factor, destination.data(), stride);
            int32_t wrong = 0, firstWrong = -1;
            for (int32_t y = 0; y < rows; ++y) {
                for (int32_t x = 0; x < stride; ++x) {
                    const uint32_t expected =
                        x < c.width * factor
                            ? source[size_t(y / factor) * size_t(c.width) + size_t(x / factor)]
                            : kUntouched;
                    if (destination[size_t(y) * size_t(stride) + size_t(x)] != expected && wrong++ == 0) {
                        firstWrong = y * stride + x;
                    }
                }
            }
            for (int32_t i = 0; i < kTail; ++i) {
                EXPECT_EQ(destination[size_t(stride) * size_t(rows) + size_t(i)], kUntouched)
                    << c.width << "x" << c.height << " factor " << factor << ": written after the last row";
            }
            EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " padding " << c.padding << " factor "
                                << factor << ": first wrong at row " << firstWrong / stride << " column "
                                << firstWrong % stride;
        }
    }
}

} // namespace
