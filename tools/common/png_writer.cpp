// PNG output through libpng. libpng reports errors by longjmp, so everything that must survive
// a failure is set up before setjmp and is trivially destructible.
#include "tools/common/png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <png.h>

namespace {

// A wider picture is refused by writePng before a row is read, since readRow is not told the
// buffer's size.
constexpr int32_t kMaxWidth = 4096; // pixels; the row buffer is static

// Where onPngError finds the caller's buffer; libpng hands the slot back through
// png_get_error_ptr.
struct PngErrorSlot {
    char* reason;
    size_t reasonSize;
};

// Must not return, as libpng cannot go on after an error: it stores the message and jumps to the
// setjmp in writePng.
void onPngError(png_structp png, png_const_charp message) {
    auto* slot = static_cast<PngErrorSlot*>(png_get_error_ptr(png));
    std::snprintf(slot->reason, slot->reasonSize, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to standard error, which it does when given
// none.
void onPngWarning(png_structp, png_const_charp) {}

int colourType(PngColours colours) {
    switch (colours) {
    case PngColours::rgba:
        return PNG_COLOR_TYPE_RGBA;
    case PngColours::palette:
        return PNG_COLOR_TYPE_PALETTE;
    case PngColours::rgb:
        break;
    }
    return PNG_COLOR_TYPE_RGB;
}

} // namespace

namespace {

// Red, green and blue of 0x??RRGGBB words, then the top byte as alpha when there are four
// channels.
template <int32_t kChannels> void rowFromWords(const void* pixels, int32_t width, int32_t y, uint8_t* row) {
    // The cast comes before the multiplication so that a large picture does not overflow 32 bits.
    const uint32_t* source = static_cast<const uint32_t*>(pixels) + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x, row += kChannels) {
        for (int32_t channel = 0; channel < kChannels; ++channel) {
            // The shifts are 16, 8, 0 and then 24: 0x80FF4020 becomes FF 40 20, followed by 80
            // when there are four channels.
            row[channel] = static_cast<uint8_t>(source[x] >> (channel < 3 ? 16 - 8 * channel : 24));
        }
    }
}

} // namespace

void rgbRowFromWords(const void* pixels, int32_t width, int32_t y, uint8_t* row) {
    rowFromWords<3>(pixels, width, y, row);
}

void rgbaRowFromWords(const void* pixels, int32_t width, int32_t y, uint8_t* row) {
    rowFromWords<4>(pixels, width, y, row);
}

void paletteRowFromBytes(const void* pixels, int32_t width, int32_t y, uint8_t* row) {
    std::memcpy(row, static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * width,
                static_cast<size_t>(width));
}

bool writePng(FILE* file, const PngPicture& picture, char* reason, size_t reasonSize) {
    if (picture.width <= 0 || picture.width > kMaxWidth || picture.height <= 0 || !picture.readRow ||
        (picture.colours == PngColours::palette && !picture.palette)) {
        std::snprintf(reason, reasonSize, "unsupported picture %dx%d", picture.width, picture.height);
        return false;
    }
    // libpng keeps a pointer to the slot, so it has to outlive png.
    PngErrorSlot slot{reason, reasonSize};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &slot, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        std::snprintf(reason, reasonSize, "out of memory");
        // Either pointer may still be null here, which png_destroy_write_struct accepts.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Room for the widest row at 4 bytes a pixel, 16384 bytes. Being static it is shared between
    // calls, so two pictures must not be written at the same time.
    static png_byte row[kMaxWidth * 4];
    png_color colours[256];
    // Errors raised by the libpng calls below come back here with the reason already stored. png
    // and info are not changed after this point, so their values are still good after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    if (picture.compressionLevel >= 0) {
        png_set_compression_level(png, picture.compressionLevel);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, colourType(picture.colours), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes it out ahead of the pixels.
    if (picture.colours == PngColours::palette) {
        for (int32_t i = 0; i < 256; ++i) {
            colours[i] = {picture.palette[i * 3], picture.palette[i * 3 + 1], picture.palette[i * 3 + 2]};
        }
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
        // The same buffer serves each row, as png_write_row is done with it when it returns.
        picture.readRow(picture.pixels, picture.width, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePngFile(const char* path, const PngPicture& picture, char* reason, size_t reasonSize) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::snprintf(reason, reasonSize, "%s", std::strerror(errno));
        return false;
    }
    const bool written = writePng(file, picture, reason, reasonSize);
    // fclose writes out what is still buffered, so a full disk may show only here. The file is
    // closed after a failed writePng too, but then the earlier reason is kept.
    if (std::fclose(file) != 0 && written) {
        std::snprintf(reason, reasonSize, "%s", std::strerror(errno));
        return false;
    }
    return written;
}
