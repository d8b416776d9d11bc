// Writing PNG files (libpng), for every program of the project that writes one: intro-capture's
// frames, display-pattern's pattern, draw-logo's picture and icon.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class PngColours : int32_t {
    rgb,     // 3 bytes per pixel: red, green, blue
    rgba,    // 4 bytes per pixel: red, green, blue, alpha
    palette, // 1 byte per pixel: an index into the picture's 256-entry palette
};

// A picture as libpng is to store it, 8 bits per channel, rows from the top.
struct PngPicture {
    int32_t width = 0, height = 0; // pixels, 1..4096 wide
    PngColours colours = PngColours::rgb;
    const uint8_t* palette = nullptr; // for PngColours::palette: 256 entries of red, green, blue
    int32_t compressionLevel = -1;    // zlib's 0..9, -1 for libpng's default
    // Puts row y in the bytes of `colours` into `row`; `pixels` is the caller's picture.
    void (*readRow)(const void* pixels, int32_t width, int32_t y, uint8_t* row) = nullptr;
    const void* pixels = nullptr;
};

// Rows from 0x00RRGGBB words (the frame buffer's pixels) as rgb, from 0xAARRGGBB words as rgba,
// and from index bytes as palette; pixels holds width x height of them.
void rgbRowFromWords(const void* pixels, int32_t width, int32_t y, uint8_t* row);
void rgbaRowFromWords(const void* pixels, int32_t width, int32_t y, uint8_t* row);
void paletteRowFromBytes(const void* pixels, int32_t width, int32_t y, uint8_t* row);

// The picture into an open file. On failure returns false with a short reason (no file name)
// in reason; the file stays open either way.
bool writePng(FILE* file, const PngPicture& picture, char* reason, size_t reasonSize);
// The same into a new file at path, closed before returning.
bool writePngFile(const char* path, const PngPicture& picture, char* reason, size_t reasonSize);
