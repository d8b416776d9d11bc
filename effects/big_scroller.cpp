#include "effects/big_scroller.h"

BigScrollerState bigScroller{};

void updateBigScroller() {}
void plotStripGlyph(int32_t, int32_t, int32_t, int32_t) {}
void stretchScrollStrip(int32_t, int32_t, int32_t, int32_t) {}
