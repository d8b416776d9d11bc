// The swaying logo on the left of the screen.
#pragma once
#include <cstdint>

#include "assets/logo_picture.h"
#include "effects/frame_buffer.h"
#include "effects/frame_context.h"

constexpr int32_t kMaxLogoRuns = kLogoHeight * (kLogoWidth / 2); // every other pixel opaque

struct LogoState {
    int32_t paletteRed[256] = {}, paletteGreen[256] = {};
    int16_t paletteBlue[256] = {};
    int32_t logoPixels[320 * 480] = {}; // palette indices, index row * 320 + column
    int32_t logoSprite[321 * 481] = {}; // 0x00RRGGBB, column by column: index row + column * 481
    // First and last non-key column per row (within 1..319); a row without one has first 1 and
    // last 0 and draws nothing.
    int32_t logoRowFirst[480] = {}, logoRowLast[480] = {};
    // logoSprite laid out row by row (index row * 320 + column) for drawing, made by findLogoSpans:
    // a frame then reads each row's span from consecutive words.
    int32_t logoRows[320 * 480] = {};
    // The runs of non-key pixels of every row, left to right, made by findLogoSpans: run k
    // covers columns runStart[k] .. runStart[k] + runLength[k] - 1 of its row, and the runs of
    // row r are rowRuns[r] .. rowRuns[r + 1] - 1. A frame copies the runs and never looks at a
    // key pixel.
    int16_t runStart[kMaxLogoRuns] = {}, runLength[kMaxLogoRuns] = {};
    int32_t rowRuns[kLogoHeight + 1] = {};
    // The picture that loadLogoPalette reads: the built-in asset unless a test points elsewhere.
    const uint8_t* sourcePalette = logoPalette; // 256 entries of red, green, blue
    const uint8_t* sourcePicture = logoPicture; // 320 x 480 palette indices, rows from the top
};

// Start-up, in this order: the palette split and the picture widened; the sprite built (the
// offsets move the picture within the store); every row's opaque span found.
void loadLogoPalette(LogoState& logo);
void buildLogoSprite(LogoState& logo, int32_t offsetX, int32_t offsetY);
void putSpritePixel(LogoState& logo, int32_t column, int32_t row, int32_t colour);
void findLogoSpans(LogoState& logo);
// Per frame: the sprite, swaying with the scene clock, at screen column 10 + its column.
void drawLogo(FrameBuffer& frame, const LogoState& logo, const FrameContext& context);

int32_t logoKeyColour(const LogoState& logo); // the sprite value at column 1, row 1: never drawn
