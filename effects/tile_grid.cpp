#include "effects/tile_grid.h"

TileGridState tileGrid{};

void easeTileSizes() {}
void projectSolid() {}
void drawSolid() {}
