// The logo picture and its palette, made by tools/draw-logo.
#pragma once
#include <cstdint>

constexpr int32_t kLogoWidth = 320;
constexpr int32_t kLogoHeight = 480;

extern const uint8_t logoPalette[256 * 3];                  // red, green, blue per entry, 0..255
extern const uint8_t logoPicture[kLogoWidth * kLogoHeight]; // palette indices, rows from the top
