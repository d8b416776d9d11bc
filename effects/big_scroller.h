// The big rubber-band text scroller: glyphs drawn into a small strip, then stretched onto a
// swinging, turning band across the middle of the screen.
#pragma once
#include <cstdint>

#include "assets/built_in_tables.h"
#include "effects/frame_buffer.h"
#include "effects/frame_context.h"

constexpr int32_t kScrollStripCells = 1431; // rows of 100 cells; row 14 holds 31

struct BigScrollerState {
    int32_t scrollStrip[kScrollStripCells] = {}; // grey 0x00LLLLLL or 0 (empty); this frame's text
    int32_t bigScrollIndex = 0;  // text position; characters drawn are bigScrollIndex + 1, + 2, ...
    double bigScrollX = 0.0;     // offset of the first character, in units of two strip columns
    double bigScrollPause = 0.0; // while above 0 the scroller stands still (frame-scale units)
};

// Per frame: the strip emptied and the visible characters of the text (zero-terminated, with the
// control letters "a" and "b") drawn into it, then the text advanced. True when a control letter
// has left the strip: the caller starts a star burst (an "a" has also started the pause).
bool updateBigScroller(BigScrollerState& bigScroller, const FrameContext& context, const FontTable& font,
                       const char* text);
// Glyph n (1..64) into the strip at cell column 2x and cell row 2y in grey level (at most 250).
void plotStripGlyph(BigScrollerState& bigScroller, const FontTable& font, int32_t x, int32_t y, int32_t n,
                    int32_t level);
// The strip stretched onto the screen band with ends (x1, y1) and (x2, y2); y2 > y1.
void stretchScrollStrip(FrameBuffer& frame, const BigScrollerState& bigScroller, const FrameContext& context,
                        int32_t x1, int32_t y1, int32_t x2, int32_t y2);
