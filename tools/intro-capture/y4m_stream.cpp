// YUV4MPEG2 frames from the 0x00RRGGBB frame buffer.
#include "tools/intro-capture/y4m_stream.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

int32_t redOf(uint32_t pixel) {
    return int32_t(pixel >> 16 & 0xFF);
}
int32_t greenOf(uint32_t pixel) {
    return int32_t(pixel >> 8 & 0xFF);
}
int32_t blueOf(uint32_t pixel) {
    return int32_t(pixel & 0xFF);
}

} // namespace

// Denominators are tried upwards, so the first match is already in lowest terms: 23.976 fails
// until 125, which gives 2997:125.
FrameRate frameRateFraction(double framesPerSecond) {
    constexpr int64_t kMaxSmallDenominator = 1001;
    for (int64_t denominator = 1; denominator <= kMaxSmallDenominator; ++denominator) {
        const double scaled = framesPerSecond * double(denominator);
        const double whole = std::nearbyint(scaled);
        // The tolerance grows with the rate. Requiring at least 1 keeps a very low rate from
        // matching as zero: 0.001 runs on to 1:1000.
        if (whole >= 1.0 && std::fabs(scaled - whole) <= 1e-9 * scaled) {
            return {int64_t(whole), denominator};
        }
    }
    constexpr int64_t kFineDenominator = 1000000;
    // Reached by rates such as 59.9401: 59940100 over 1000000 share the divisor 100, giving
    // 599401:10000. The lower bound of 1 rules out a zero numerator.
    int64_t numerator = std::max<int64_t>(1, std::llround(framesPerSecond * double(kFineDenominator)));
    const int64_t divisor = std::gcd(numerator, kFineDenominator);
    return {numerator / divisor, kFineDenominator / divisor};
}

// BT.601 in 8-bit studio range with 8 fractional bits: Y = 16 + (66 R + 129 G + 25 B) / 256,
// rounded.
uint8_t lumaOf(uint32_t pixel) {
    // Adding 128 rounds the division by 256. Black gives 0 + 16 = 16; white gives (220 * 255 +
    // 128) >> 8 = 219, plus 16 = 235.
    return uint8_t(((66 * redOf(pixel) + 129 * greenOf(pixel) + 25 * blueOf(pixel) + 128) >> 8) + 16);
}

// The same matrix applied to the mean of four pixels: the sums carry two more fractional bits.
void chromaOfBlock(int32_t redSum, int32_t greenSum, int32_t blueSum, uint8_t* cb, uint8_t* cr) {
    *cb = uint8_t(((-38 * redSum - 74 * greenSum + 112 * blueSum + 512) >> 10) + 128);
    *cr = uint8_t(((112 * redSum - 94 * greenSum - 18 * blueSum + 512) >> 10) + 128);
}

int32_t formatY4mHeader(int32_t width, int32_t height, FrameRate rate, char* output, int32_t outputSize) {
    // snprintf returns the full length even when the text is cut, so a result of outputSize or
    // more means an incomplete header.
    return std::snprintf(output, size_t(outputSize),
                         "YUV4MPEG2 W%d H%d F%lld:%lld Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n", width, height,
                         static_cast<long long>(rate.numerator), static_cast<long long>(rate.denominator));
}

void convertFrameToYuv420(const uint32_t* pixels, int32_t width, int32_t height, uint8_t* planes) {
    uint8_t* luma = planes;
    // For 640 x 480, Cb starts at byte 307200 and Cr at 384000, and the frame ends at 460800.
    uint8_t* blueDifference = planes + size_t(width) * size_t(height);
    uint8_t* redDifference = blueDifference + size_t(width / 2) * size_t(height / 2);
    for (int32_t i = 0; i < width * height; ++i) {
        luma[i] = lumaOf(pixels[i]);
    }
    for (int32_t y = 0; y < height / 2; ++y) {
        const uint32_t* top = pixels + size_t(2 * y) * size_t(width);
        const uint32_t* bottom = top + width;
        for (int32_t x = 0; x < width / 2; ++x) {
            const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            const size_t at = size_t(y) * size_t(width / 2) + size_t(x);
            // The sums go in undivided, so rounding happens once, in the shift by 10 (4 pixels
            // times 256). Four pure blue pixels sum to 1020, and (112 * 1020 + 512) >> 10 = 112
            // puts Cb at 240.
            chromaOfBlock(
                redOf(a) + redOf(b) + redOf(c) + redOf(d), greenOf(a) + greenOf(b) + greenOf(c) + greenOf(d),
                blueOf(a) + blueOf(b) + blueOf(c) + blueOf(d), &blueDifference[at], &redDifference[at]);
        }
    }
}

// The planes are not attempted if the marker fails, and a short write counts as failure. The
// stream may still hold the bytes in its buffer, so a later flush can fail after this returned
// true.
bool writeY4mFrame(FILE* stream, const uint8_t* planes, size_t planeBytes) {
    return std::fputs("FRAME\n", stream) >= 0 && std::fwrite(planes, 1, planeBytes, stream) == planeBytes;
}
