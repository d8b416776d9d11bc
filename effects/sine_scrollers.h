// The two thin scrollers along the top and bottom edges, bobbing on a sine wave.
#pragma once
#include <cstdint>

#include "assets/built_in_tables.h"
#include "effects/frame_buffer.h"
#include "effects/frame_context.h"

struct SineScrollerState {
    int32_t sineScrollIndex = 0; // slot k shows the character at sineScrollIndex + k
    double sineScrollX = 0.0;    // offset of slot 1 in units of two screen pixels
};

// Per frame: both lines advanced one step and drawn with the text (zero-terminated, upper case).
void drawSineScrollers(FrameBuffer& frame, SineScrollerState& sineScrollers, const FrameContext& context,
                       const FontTable& font, const char* text);
// Glyph n (1..64) at screen column 2x, row y, in colour; columns outside 1..639 are cut.
void plotScreenGlyph(FrameBuffer& frame, const FontTable& font, int32_t x, int32_t y, int32_t n,
                     uint32_t colour);
