// Writing frame buffers as a YUV4MPEG2 stream: 4:2:0 with chroma sited at the centre of each
// 2x2 block (C420jpeg), BT.601 studio range (Y 16..235, Cb and Cr 16..240), progressive,
// square pixels. Every video tool reads it; it is 1.5 bytes per pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// A frame rate as the stream header states it: numerator / denominator.
struct FrameRate {
    int64_t numerator;
    int64_t denominator;
};

// The exact fraction for a rate typed in decimal (60 -> 60:1, 29.97 -> 2997:100, 29.97002997
// -> 30000:1001): the smallest denominator up to 1001 that gives a whole numerator to 1e-9
// relative, else the rate to a millionth, reduced.
FrameRate frameRateFraction(double framesPerSecond);

// One pixel 0x00RRGGBB to Y, and the sums of the R, G and B of the four pixels of a 2x2 block
// to that block's Cb and Cr.
uint8_t lumaOf(uint32_t pixel);
void chromaOfBlock(int32_t redSum, int32_t greenSum, int32_t blueSum, uint8_t* cb, uint8_t* cr);

// The stream header line, "YUV4MPEG2 W640 H480 F60:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n".
// Returns its length; writes at most outputSize bytes including the terminating zero.
int32_t formatY4mHeader(int32_t width, int32_t height, FrameRate rate, char* output, int32_t outputSize);

// Bytes of one frame's planes (even width and height): width x height x 3 / 2.
constexpr size_t y4mFrameBytes(int32_t width, int32_t height) {
    return size_t(width) * size_t(height) * 3 / 2;
}

// Converts pixels (width x height words 0x00RRGGBB, rows from the top; width and height even)
// into the Y, Cb and Cr planes, one after the other, in planes (y4mFrameBytes of them).
void convertFrameToYuv420(const uint32_t* pixels, int32_t width, int32_t height, uint8_t* planes);

// Writes "FRAME\n" and the planes. False when the stream refuses them.
bool writeY4mFrame(FILE* stream, const uint8_t* planes, size_t planeBytes);
