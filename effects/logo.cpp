#include "effects/logo.h"

LogoState logo{};

void loadLogoPalette() {}
void buildLogoSprite(int32_t, int32_t) {}
void putSpritePixel(int32_t, int32_t, int32_t) {}
void findLogoSpans() {}
void drawLogo() {}
