// The 9 x 7 grid of spinning solids that grow and shrink to show the tile pages.
#pragma once
#include <cstdint>

#include "assets/built_in_tables.h"
#include "effects/frame_buffer.h"
#include "effects/frame_context.h"
#include "effects/triangles.h"

struct TileGridState {
    double tileSize[10 * 8] = {}; // index column * 8 + row, columns 1..9, rows 1..7; 0.0..3.9
    int32_t projX[kVertexCount + 1] = {}, projY[kVertexCount + 1] = {}; // the tile being drawn
    // The last grid drawn: the rotation about x of each column 1..9 and about y of each row 1..7
    // (radians), each one more than its left or upper neighbour's.
    double columnAngleX[kGridColumns + 1] = {}, rowAngleY[kGridRows + 1] = {};
};

// Where and how one tile's solid is drawn.
struct TilePose {
    double angleX = 0.0, angleY = 0.0, angleZ = 0.0; // radians, about x, then y, then z
    double objectScale = 0.0;                        // 0: every vertex on the centre
    int32_t centreX = 0, centreY = 0;                // screen pixels
};

// The grid's rotation, advanced by the frame loop.
struct GridSpin {
    double spinX = 0.0, spinY = 0.0, spinZ = 0.0; // radians
};

// Once per frame: every size moves towards its target on the page (1..3) by frameScale / 25.
void easeTileSizes(TileGridState& grid, const TilePages& pages, int32_t tilePage, double frameScale);
// Per tile: rotate, project and place the solid's vertices into grid.projX / projY.
void projectSolid(TileGridState& grid, const SolidTables& solid, const TilePose& pose);
// Per tile, after projectSolid: cull, shade and fill the faces of the tile centred there.
void drawSolid(FrameBuffer& frame, const FrameContext& context, const TileGridState& grid,
               const SolidTables& solid, int32_t centreX, int32_t centreY);
// The 9 x 7 solids at their current sizes, rows from the top, tiles left to right.
void drawTileGrid(FrameBuffer& frame, const FrameContext& context, TileGridState& grid,
                  const SolidTables& solid, const GridSpin& spin);
