// The frame buffer every effect draws into and the display presents.
#pragma once
#include <cstdint>

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;

// Pixel (x, y) at index y * 640 + x, row 0 at the top; each pixel 0x00RRGGBB in a
// little-endian word (bytes blue, green, red, 0), handed to GL as BGRA unchanged.
struct alignas(64) FrameBuffer { // rows start on cache lines (2560 bytes each)
    uint32_t pixels[kScreenWidth * kScreenHeight];
};
static_assert(sizeof(FrameBuffer) == 640 * 480 * 4, "the display hands the buffer over as 640 x 480 words");
