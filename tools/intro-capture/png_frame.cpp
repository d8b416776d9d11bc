// PNG output through libpng. libpng reports errors by longjmp, so everything that must survive
// a failure is set up before setjmp and is trivially destructible.
#include "tools/intro-capture/png_frame.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace {

constexpr int32_t kMaxWidth = 4096; // pixels; the row buffer is on the stack

// Where onPngError puts its message: the caller's own buffer, reached through libpng's error
// pointer. It must outlive the write struct.
struct PngErrorSlot {
    char* reason;
    size_t reasonSize;
};

// libpng requires that an error handler does not return. The message is copied before the jump, so
// the setjmp branch has only to release things.
void onPngError(png_structp png, png_const_charp message) {
    auto* slot = static_cast<PngErrorSlot*>(png_get_error_ptr(png));
    std::snprintf(slot->reason, slot->reasonSize, "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to standard error.
void onPngWarning(png_structp, png_const_charp) {}

} // namespace

bool writeFramePng(const char* path, const uint32_t* pixels, int32_t width, int32_t height, char* reason,
                   size_t reasonSize) {
    // The width limit keeps a row within its buffer: 4096 pixels take 12288 bytes.
    if (width <= 0 || width > kMaxWidth || height <= 0) {
        std::snprintf(reason, reasonSize, "unsupported size %dx%d", width, height);
        return false;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::snprintf(reason, reasonSize, "%s", std::strerror(errno));
        return false;
    }
    PngErrorSlot slot{reason, reasonSize};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &slot, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        std::snprintf(reason, reasonSize, "out of memory");
        // Also reached when only the info struct failed, so the write struct may exist and need
        // freeing; there is no info to pass.
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return false;
    }
    // Static, so all calls share this one row and must not overlap in time.
    static png_byte row[kMaxWidth * 3];
    // Returns 0 when first passed; a later libpng error comes back here with 1, the reason already
    // filled in by onPngError.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // Fast settings: a capture writes thousands of frames and the files are intermediate.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* source = pixels + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            // The narrowing casts keep the low eight bits: 0x00112233 becomes the bytes 0x11,
            // 0x22, 0x33, and the top byte is dropped.
            row[x * 3 + 0] = static_cast<png_byte>(source[x] >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(source[x] >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(source[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can first show up here, after
    // libpng has finished without an error.
    if (std::fclose(file) != 0) {
        std::snprintf(reason, reasonSize, "%s", std::strerror(errno));
        return false;
    }
    return true;
}
