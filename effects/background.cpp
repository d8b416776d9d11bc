#include "effects/background.h"

BackgroundState background{};

void updateBackgroundRows() {}
void fillBackground() {}
void drawRasterLines() {}
