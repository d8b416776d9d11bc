// The logo: a 320 x 480 palette picture on the left of the screen, one colour keyed out, swaying
// like a banner fixed at its foot. The picture is converted once at start-up into 0x00RRGGBB and
// every row's opaque span is found, so a frame only walks the opaque part of each row.
#include "effects/logo.h"

#include <algorithm>
#include <cmath>

#include "effects/draw_helpers.h"

namespace {

constexpr int32_t kSpriteRows = kLogoHeight + 1;   // rows 0..480 in the sprite store
constexpr int32_t kSpriteColumns = kLogoWidth + 1; // columns 0..320
constexpr int32_t kScreenLeft = 10;                // screen x of sprite column 0 at rest
constexpr double kTopAmplitude = 9.0;              // sway of the top row, pixels
constexpr double kAmplitudeStep = 0.02;            // amplitude lost per row downwards
constexpr int32_t kPrefetchRows = 4;               // sprite rows asked for ahead of their copy
constexpr int32_t kLineWords = 16;                 // words per 64-byte cache line

int32_t spriteAt(const LogoState& logo, int32_t column, int32_t row) {
    return logo.logoSprite[row + column * kSpriteRows];
}

} // namespace

int32_t logoKeyColour(const LogoState& logo) {
    return spriteAt(logo, 1, 1);
}

void loadLogoPalette(LogoState& logo) {
    for (int32_t i = 0; i < 256; ++i) {
        logo.paletteRed[i] = logo.sourcePalette[3 * i];
        logo.paletteGreen[i] = logo.sourcePalette[3 * i + 1];
        logo.paletteBlue[i] = logo.sourcePalette[3 * i + 2];
    }
    for (int32_t i = 0; i < kLogoWidth * kLogoHeight; ++i) {
        logo.logoPixels[i] = logo.sourcePicture[i];
    }
}

void buildLogoSprite(LogoState& logo, int32_t offsetX, int32_t offsetY) {
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        for (int32_t column = 1; column < kLogoWidth; ++column) { // column 0 is never used
            const int32_t i = logo.logoPixels[row * kLogoWidth + column];
            putSpritePixel(logo, offsetX + column, offsetY + row,
                           logo.paletteRed[i] << 16 | logo.paletteGreen[i] << 8 | logo.paletteBlue[i]);
        }
    }
}

void putSpritePixel(LogoState& logo, int32_t column, int32_t row, int32_t colour) {
    // Offsets that push a pixel outside the store drop it.
    if (column < 0 || column >= kSpriteColumns || row < 0 || row >= kSpriteRows) {
        return;
    }
    logo.logoSprite[row + column * kSpriteRows] = colour;
}

void findLogoSpans(LogoState& logo) {
    const int32_t key = logoKeyColour(logo);
    int32_t runs = 0;
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        int32_t first = 1;
        while (first < kLogoWidth && spriteAt(logo, first, row) == key) {
            ++first;
        }
        int32_t last = kLogoWidth - 1;
        while (last >= 1 && spriteAt(logo, last, row) == key) {
            --last;
        }
        if (first == kLogoWidth) {
            first = 1; // no opaque pixel: last is 0, so the span is empty
        }
        logo.logoRowFirst[row] = first;
        logo.logoRowLast[row] = last;
        for (int32_t column = 0; column < kLogoWidth; ++column) {
            logo.logoRows[row * kLogoWidth + column] = spriteAt(logo, column, row);
        }
        logo.rowRuns[row] = runs;
        for (int32_t column = first; column <= last;) {
            if (spriteAt(logo, column, row) == key) {
                ++column;
                continue;
            }
            const int32_t start = column;
            while (column <= last && spriteAt(logo, column, row) != key) {
                ++column;
            }
            logo.runStart[runs] = static_cast<int16_t>(start);
            logo.runLength[runs] = static_cast<int16_t>(column - start);
            ++runs; // at most one run per two columns, so within kMaxLogoRuns
        }
    }
    logo.rowRuns[kLogoHeight] = runs;
}

namespace {

void copyRuns(FrameBuffer& frame, const LogoState& logo, double s) {
    double amplitude = kTopAmplitude;
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        if (amplitude > 0) {
            amplitude -= kAmplitudeStep; // 8.98 on row 0; about 0 from row 449 on
        }
        const int32_t sway = nearestInt(s * amplitude);
        uint32_t* screenRow = &frame.pixels[row * kScreenWidth + sway + kScreenLeft];
        const uint32_t* spriteRow = reinterpret_cast<const uint32_t*>(&logo.logoRows[row * kLogoWidth]);
        if (row + kPrefetchRows < kLogoHeight) {
            // The sprite is read from memory far from the core: its rows are asked for a few
            // rows ahead of their copy.
            const int32_t* ahead = &logo.logoRows[(row + kPrefetchRows) * kLogoWidth];
            for (int32_t c = 0; c < kLogoWidth; c += kLineWords) {
                __builtin_prefetch(ahead + c, 0, 3);
            }
        }
        for (int32_t k = logo.rowRuns[row]; k < logo.rowRuns[row + 1]; ++k) {
            const int32_t start = logo.runStart[k];
            copyRun(screenRow + start, spriteRow + start, logo.runLength[k]);
        }
    }
}

} // namespace

void drawLogo(FrameBuffer& frame, const LogoState& logo, const FrameContext& context) {
    const double s = std::sin(context.scenePhase / 15);
    copyRuns(frame, logo, s);
}
