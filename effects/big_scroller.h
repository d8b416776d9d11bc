// The big rubber-band text scroller: glyphs drawn into a small strip, then stretched onto a
// swinging, turning band across the middle of the screen.
#pragma once
#include <cstdint>

constexpr int32_t kScrollStripCells = 1431; // rows of 100 cells; row 14 holds 31

struct BigScrollerState {
    int32_t scrollStrip[kScrollStripCells] = {}; // grey 0x00LLLLLL or 0 (empty); cleared every frame
    int32_t bigScrollIndex = 0;  // text position; characters drawn are bigScrollIndex + 1, + 2, ...
    double bigScrollX = 0.0;     // offset of the first character, in units of two strip columns
    double bigScrollPause = 0.0; // while above 0 the scroller stands still (frame-scale units)
};

extern BigScrollerState bigScroller;

void updateBigScroller();
void plotStripGlyph(int32_t x, int32_t y, int32_t n, int32_t level);
void stretchScrollStrip(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
