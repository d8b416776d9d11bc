// Writing a frame buffer as an 8-bit RGB PNG file.
#pragma once
#include <cstddef>
#include <cstdint>

// pixels: width x height words 0x00RRGGBB, rows from the top. On failure returns false and puts
// a short reason (no file name) into reason.
bool writeFramePng(const char* path, const uint32_t* pixels, int32_t width, int32_t height, char* reason,
                   size_t reasonSize);
