/*
 * Sends every output of the tool through one sequence: open a temporary file, write it, then
 * finish it under its real name. The two PNG writers only describe their picture (size, colours,
 * and a row reader matched to the pixel type) and leave the sequence to writePartialPng. No state
 * is shared; the temporary name travels in the caller's `partial` string, which must reach
 * finishPartialFile unchanged.
 */
#include "png_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/common/png_writer.h"

namespace {

// Writes the picture under PATH.partial and renames it to PATH when complete.
bool writePartialPng(const char* path, const PngPicture& picture, std::string& error) {
    std::string partial;
    FILE* file = openPartialFile(path, partial, error);
    if (!file) {
        return false;
    }
    char reason[256];
    if (!writePng(file, picture, reason, sizeof reason)) {
        // A failed encode must not go on to finishPartialFile, which would rename an incomplete
        // picture over the real file.
        std::fclose(file);
        std::remove(partial.c_str());
        error = reason;
        return false;
    }
    return finishPartialFile(file, partial, path, error);
}

} // namespace

FILE* openPartialFile(const char* path, std::string& partial, std::string& error) {
    // The partial file sits in the target's own directory, so the later rename need not cross file
    // systems.
    partial = std::string(path) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
    }
    return file;
}

bool finishPartialFile(FILE* file, const std::string& partial, const char* path, std::string& error) {
    bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    // fclose comes first in the condition so that the file is closed even after a failed flush.
    if (std::fclose(file) != 0 || !flushed) {
        error = std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path) != 0) {
        error = std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool writePalettePng(const char* path, int32_t width, int32_t height, const uint8_t* indices,
                     const uint8_t* palette, std::string& error) {
    PngPicture picture{};
    picture.width = width;
    picture.height = height;
    picture.colours = PngColours::palette;
    picture.palette = palette;
    picture.readRow = &paletteRowFromBytes;
    picture.pixels = indices;
    return writePartialPng(path, picture, error);
}

bool writeArgbPng(const char* path, int32_t width, int32_t height, const uint32_t* pixels,
                  std::string& error) {
    PngPicture picture{};
    picture.width = width;
    picture.height = height;
    picture.colours = PngColours::rgba;
    picture.readRow = &rgbaRowFromWords;
    picture.pixels = pixels;
    return writePartialPng(path, picture, error);
}
