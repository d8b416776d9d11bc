#include "effects/sine_scrollers.h"

SineScrollerState sineScrollers{};

void drawSineScrollers() {}
void plotScreenGlyph(int32_t, int32_t, int32_t, uint32_t) {}
