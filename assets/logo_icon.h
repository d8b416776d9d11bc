// The window icon: the logo scaled down, made by tools/draw-logo.
#pragma once
#include <cstdint>

constexpr int32_t kLogoIconSize = 64; // pixels per side
// 0xAARRGGBB, rows from the top. All zero (fully transparent) means "no icon of our own".
extern const uint32_t logoIconPixels[kLogoIconSize * kLogoIconSize];
