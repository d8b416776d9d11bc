// Writing the logo and the icon as PNG files, for looking at them and for installing the icon;
// and the finishing step that every file draw-logo writes goes through.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Every file is written under PATH.partial and renamed to PATH once complete, so that a failed
// run never leaves a truncated file under the real name. This closes such a file and renames
// it; on failure it removes the partial file and returns false with the reason in `error`.
bool finishPartialFile(FILE* file, const std::string& partial, const char* path, std::string& error);
// Opens PATH.partial for writing (its name into `partial`); null with the reason in `error`.
FILE* openPartialFile(const char* path, std::string& partial, std::string& error);

// An 8-bit palette PNG. Returns false with a one-line reason in `error` when the file cannot be
// written.
bool writePalettePng(const char* path, int32_t width, int32_t height, const uint8_t* indices,
                     const uint8_t* palette, std::string& error);

// A 32-bit PNG with alpha from 0xAARRGGBB pixels, rows from the top.
bool writeArgbPng(const char* path, int32_t width, int32_t height, const uint32_t* pixels,
                  std::string& error);
