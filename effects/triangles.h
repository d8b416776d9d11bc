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
