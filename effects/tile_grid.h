// The 9 x 7 grid of spinning solids that grow and shrink to show the tile pages.
#pragma once
#include <cstdint>

#include "intro/built_in_tables.h"

struct TileGridState {
    double tileSize[10 * 8] = {}; // index column * 8 + row, columns 1..9, rows 1..7; 0.0..3.9
    int32_t projX[kVertexCount + 1] = {}, projY[kVertexCount + 1] = {}; // the tile being drawn
};

extern TileGridState tileGrid;

void easeTileSizes(); // once per frame: move every size towards its page's target
void projectSolid();  // per tile: rotate, project and place the solid's vertices
void drawSolid();     // per tile: cull, shade and fill the faces
