// The two thin scrollers along the top and bottom edges, bobbing on a sine wave.
#pragma once
#include <cstdint>

struct SineScrollerState {
    int32_t sineScrollIndex = 0; // slot k shows the character at sineScrollIndex + k
    double sineScrollX = 0.0;    // offset of slot 1 in units of two screen pixels
};

extern SineScrollerState sineScrollers;

void drawSineScrollers();
void plotScreenGlyph(int32_t x, int32_t y, int32_t n, uint32_t colour);
