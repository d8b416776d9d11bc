// The one polygon primitive: a triangle filled row by row, tinted by the row's background colour
// and dimmed to a quarter outside the raster band.
#pragma once
#include <cstdint>

#include "effects/frame_buffer.h"
#include "effects/frame_context.h"

// Vertices in screen pixels, any order, possibly off screen; r, g, b are base colours 0..200
// added to the row colour of context.background; rows outside context.rasterInset ..
// 480 - context.rasterInset are drawn at a quarter.
void fillTriangle(FrameBuffer& frame, const FrameContext& context, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g, int32_t b);

// The row tints of one frame packed for many triangles: per row the background colour as one
// 0x00RRGGBB word, and the shift and mask that dim a tinted word to a quarter per channel
// outside the bright band. Exact only while no channel sum leaves 0..255, so `packed` is set
// only when every row channel is 0..kPackedRowMax, and the overload of fillTriangle below uses
// the words only for base colours 0..kPackedBaseMax (anything else takes the plain path).
constexpr int32_t kPackedBaseMax = 200;
constexpr int32_t kPackedRowMax = 255 - kPackedBaseMax;

struct RowTint {
    uint32_t word;  // the row's background colour
    uint32_t shift; // 0 inside the bright band, 2 outside
    uint32_t mask;  // keeps each channel's own bits after the shift
};

struct RowTints {
    bool packed = false;
    RowTint row[kScreenHeight];
};

// Fills `tints` from the context's background rows and bright band.
void prepareRowTints(RowTints& tints, const FrameContext& context);

// fillTriangle with the row tints prepared for this frame's context: the same pixels.
void fillTriangle(FrameBuffer& frame, const FrameContext& context, const RowTints& tints, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r, int32_t g,
                  int32_t b);
