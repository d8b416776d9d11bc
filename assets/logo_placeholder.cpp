// Stand-in until the logo generator lands: an empty picture (every pixel the background).
#include "assets/logo_picture.h"

const uint8_t logoPalette[256 * 3] = {4, 2, 4};
const uint8_t logoPicture[kLogoWidth * kLogoHeight] = {};

#include "assets/logo_icon.h"

const uint32_t logoIconPixels[kLogoIconSize * kLogoIconSize] = {};
