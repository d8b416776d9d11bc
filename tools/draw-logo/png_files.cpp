#include "png_files.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

// Collects libpng's error text so that the caller can report it in one line.
void pngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Writes rows that the caller has laid out in `rows` (one pointer per row) with the header that
// `describe` sets up. The file is written under a temporary name and renamed when complete.
template <typename Describe>
bool writePng(const char* path, std::vector<png_bytep>& rows, std::string& error, Describe describe) {
    std::string partial = std::string(path) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(partial.c_str());
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::remove(partial.c_str());
        return false;
    }
    png_init_io(png, file);
    describe(png, info);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return finishPartialFile(file, partial, path, error);
}

} // namespace

bool finishPartialFile(FILE* file, const std::string& partial, const char* path, std::string& error) {
    bool flushed = std::fflush(file) == 0 && !std::ferror(file);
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
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; y++) {
        rows[size_t(y)] = const_cast<png_bytep>(indices + size_t(y) * size_t(width));
    }
    png_color colours[256];
    for (int i = 0; i < 256; i++) {
        colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    }
    return writePng(path, rows, error, [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, colours, 256);
    });
}

bool writeArgbPng(const char* path, int32_t width, int32_t height, const uint32_t* pixels,
                  std::string& error) {
    std::vector<png_byte> bytes(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
        uint32_t p = pixels[i];
        bytes[i * 4 + 0] = png_byte(p >> 16);
        bytes[i * 4 + 1] = png_byte(p >> 8);
        bytes[i * 4 + 2] = png_byte(p);
        bytes[i * 4 + 3] = png_byte(p >> 24);
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; y++) {
        rows[size_t(y)] = bytes.data() + size_t(y) * size_t(width) * 4;
    }
    return writePng(path, rows, error, [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    });
}
