// The logo picture, its palette and the window icon, painted entirely in code: letter shapes of
// this project's own design as polygons, shaded through signed distance fields, then reduced to
// 256 palette entries. The same input always gives the same bytes.
#pragma once
#include <cstdint>

constexpr int32_t kArtWidth = 320;   // pixels
constexpr int32_t kArtHeight = 480;  // pixels
constexpr int32_t kArtIconSize = 64; // pixels per side
constexpr int32_t kArtKeyIndex = 0;  // background; the logo effect keys out its colour

struct LogoArt {
    uint8_t palette[256 * 3];                   // red, green, blue per entry, 0..255
    uint8_t pixels[kArtWidth * kArtHeight];     // palette indices, rows from the top
    uint32_t icon[kArtIconSize * kArtIconSize]; // 0xAARRGGBB, rows from the top
};

// Paints the whole picture, reduces it to the palette and scales it down to the icon.
void paintLogoArt(LogoArt& art);
