// Writing the logo and the icon as PNG files, for looking at them and for installing the icon.
#pragma once
#include <cstdint>
#include <string>

// An 8-bit palette PNG. Returns false with a one-line reason in `error` when the file cannot be
// written.
bool writePalettePng(const char* path, int32_t width, int32_t height, const uint8_t* indices,
                     const uint8_t* palette, std::string& error);

// A 32-bit PNG with alpha from 0xAARRGGBB pixels, rows from the top.
bool writeArgbPng(const char* path, int32_t width, int32_t height, const uint32_t* pixels,
                  std::string& error);
