// The swaying logo on the left of the screen.
#pragma once
#include <cstdint>

struct LogoState {
    int32_t paletteRed[256] = {}, paletteGreen[256] = {};
    int16_t paletteBlue[256] = {};
    int32_t logoPixels[320 * 480] = {}; // palette indices, index row * 320 + column
    int32_t logoSprite[321 * 481] = {}; // 0x00RRGGBB, column by column: index row + column * 481
    int32_t logoRowFirst[480] = {}, logoRowLast[480] = {}; // first and last non-key column per row
};

extern LogoState logo;

void loadLogoPalette();
void buildLogoSprite(int32_t offsetX, int32_t offsetY);
void putSpritePixel(int32_t column, int32_t row, int32_t colour);
void findLogoSpans();
void drawLogo();
