// The YUV4MPEG2 writer of intro-capture: the BT.601 studio-range matrix, the 4:2:0 chroma of
// each 2x2 block, the plane layout and the frame-rate fraction of the header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/intro-capture/y4m_stream.h"

namespace {

struct ColourCase {
    uint32_t pixel;
    int32_t y, cb, cr; // BT.601 studio range, from the real-valued matrix, rounded
};

// Reference values: Y = 16 + 219 E'y, Cb = 128 + 224 (E'b - E'y) / 1.772,
// Cr = 128 + 224 (E'r - E'y) / 1.402 with E'y = 0.299 R + 0.587 G + 0.114 B.
const ColourCase kColours[] = {
    {0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0xFF0000, 81, 90, 240},
    {0x00FF00, 145, 54, 34},  {0x0000FF, 41, 240, 110},  {0xFFFF00, 210, 16, 146},
    {0x00FFFF, 170, 166, 16}, {0xFF00FF, 106, 202, 222}, {0x808080, 126, 128, 128},
};

TEST(Y4mColour, SolidBlocksMatchTheBt601Matrix) {
    for (const ColourCase& c : kColours) {
        const uint32_t pixels[4] = {c.pixel, c.pixel, c.pixel, c.pixel};
        uint8_t planes[6];
        convertFrameToYuv420(pixels, 2, 2, planes);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(planes[i], c.y, 1) << "Y of " << std::hex << c.pixel << ": expected " << std::dec
                                           << c.y << ", got " << int32_t(planes[i]);
        }
        EXPECT_NEAR(planes[4], c.cb, 1) << "Cb of " << std::hex << c.pixel << ": expected " << std::dec
                                        << c.cb << ", got " << int32_t(planes[4]);
        EXPECT_NEAR(planes[5], c.cr, 1) << "Cr of " << std::hex << c.pixel << ": expected " << std::dec
                                        << c.cr << ", got " << int32_t(planes[5]);
    }
}

// A 4x2 picture: the left 2x2 block half red, half blue by columns, the right block white on top
// and black below. Luma stays per pixel; each block's chroma is that of its mean colour.
TEST(Y4mColour, PlanesAreLumaThenCbThenCrWithBlockMeanChroma) {
    const uint32_t pixels[8] = {0xFF0000, 0x0000FF, 0xFFFFFF, 0xFFFFFF,
                                0xFF0000, 0x0000FF, 0x000000, 0x000000};
    std::vector<uint8_t> planes(y4mFrameBytes(4, 2));
    ASSERT_EQ(planes.size(), 12u);
    convertFrameToYuv420(pixels, 4, 2, planes.data());
    const int32_t expected[12] = {81, 41, 235, 235, 81, 41, 16, 16,
                                  // Cb: mean (127.5, 0, 127.5) and grey; Cr likewise
                                  165, 128, 175, 128};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_NEAR(planes[size_t(i)], expected[i], 1)
            << "byte " << i << ": expected " << expected[i] << ", got " << int32_t(planes[size_t(i)]);
    }
}

TEST(Y4mHeader, FrameRateIsTheExactFractionOfTheTypedRate) {
    struct Case {
        double fps;
        int64_t numerator, denominator;
    };
    static const Case kCases[] = {
        {60.0, 60, 1},       {25.0, 25, 1}, {29.97, 2997, 100}, {30000.0 / 1001.0, 30000, 1001},
        {23.976, 2997, 125}, {12.5, 25, 2}, {0.5, 1, 2},        {0.1234567, 123457, 1000000},
    };
    for (const Case& c : kCases) {
        const FrameRate rate = frameRateFraction(c.fps);
        EXPECT_TRUE(rate.numerator == c.numerator && rate.denominator == c.denominator)
            << "fps " << c.fps << ": expected " << c.numerator << ":" << c.denominator << ", got "
            << rate.numerator << ":" << rate.denominator;
    }
}

TEST(Y4mHeader, NamesSizeRateAndChromaLayout) {
    char header[128];
    const int32_t length = formatY4mHeader(640, 480, FrameRate{2997, 100}, header, sizeof header);
    const std::string expected = "YUV4MPEG2 W640 H480 F2997:100 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
    EXPECT_EQ(std::string(header), expected);
    EXPECT_EQ(length, int32_t(expected.size()));
}

} // namespace
