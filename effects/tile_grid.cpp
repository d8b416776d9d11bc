// The tile grid: 9 x 7 small solids, each rotated, projected with perspective, culled face by
// face, shaded by its projected area and filled with fillTriangle. Sizes ease towards the
// current tile page.
//
// Every sine and cosine of the grid depends on a tile's column, its row or its diagonal only
// (the rotation about x on the column, about y on the row, the colour waves on the centre's x or
// y, the breathing of the size on x + y), so a frame works each out once per column, row or
// diagonal and the 63 tiles share them: about a hundred evaluations instead of eight hundred.
#include "effects/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/draw_helpers.h"
#include "effects/triangles.h"

namespace {

constexpr double kTileSizeMax = 3.9;
constexpr double kSizeStepDivisor = 25.0; // a size moves by frameScale / 25 per frame
constexpr double kPerspectiveDepth = 40.0;
constexpr int32_t kChannelMax = 200; // base colours stay <= 200 so that base + row colour <= 255
constexpr int32_t kFirstCentre = 35; // centre of column 1 and of row 1, pixels
constexpr int32_t kTileStep = 70;    // from one centre to the next, pixels

// Nearest integer of a colour sum, clamped to 0..kChannelMax. The clamp in double first keeps a
// far-off sum inside int32 and changes no result.
inline int32_t channelValue(double sum) {
    return std::clamp(nearestInt(std::clamp(sum, -1.0, kChannelMax + 1.0)), 0, kChannelMax);
}

struct Rotation {
    double cosA, sinA, cosB, sinB, cosG, sinG; // about x (A), y (B) and z (G)
};

// The colour waves of one tile: each channel's wave along x and along y.
struct TileWaves {
    double redX, redY, greenX, greenY, blueX, blueY;
};

void projectRotated(TileGridState& grid, const SolidTables& solid, const Rotation& r, double scale,
                    int32_t centreX, int32_t centreY) {
    const int32_t vertexCount = std::clamp(solid.vertexCount, 0, kVertexCount);
    if (scale == 0.0) {
        // Every vertex lands exactly on the centre (0 x anything finite + centre = centre).
        for (int32_t i = 1; i <= vertexCount; ++i) {
            grid.projX[i] = centreX;
            grid.projY[i] = centreY;
        }
        return;
    }
    const double cx = centreX, cy = centreY;
    for (int32_t i = 1; i <= vertexCount; ++i) {
        const double x = solid.vertexX[i], y = solid.vertexY[i], z = solid.vertexZ[i];
        // About x, then y, then z.
        const double y1 = r.cosA * y + r.sinA * z;
        const double z1 = r.cosA * z - r.sinA * y;
        const double x2 = r.cosB * x - r.sinB * z1;
        const double z2 = r.sinB * x + r.cosB * z1;
        const double x3 = r.cosG * x2 - r.sinG * y1;
        const double y3 = r.sinG * x2 + r.cosG * y1;
        const double w = z2 / kPerspectiveDepth + 1.0;
        grid.projX[i] = floorInt(x3 / w * scale + cx);
        grid.projY[i] = floorInt(y3 / w * scale + cy);
    }
}

// The waves along x of a tile centred in column centreX, and those along y of one in row centreY:
// a grid works each out once per column or row.
void wavesAlongX(TileWaves& waves, int32_t centreX, double p) {
    const double cx = centreX;
    waves.redX = 50.0 * std::sin((cx / 11.0 + p) / 23.0);
    waves.greenX = 35.0 * std::sin((cx / 5.0 + p) / 39.0);
    waves.blueX = 35.0 * std::sin((cx / 6.0 + p) / 38.0);
}

void wavesAlongY(TileWaves& waves, int32_t centreY, double p) {
    const double cy = centreY;
    waves.redY = 50.0 * std::cos((cy / 13.0 + p) / 21.0);
    waves.greenY = 35.0 * std::cos((cy / 9.0 + p) / 31.0);
    waves.blueY = 35.0 * std::cos((cy / 10.0 + p) / 32.0);
}

TileWaves tileWaves(int32_t centreX, int32_t centreY, double p) {
    TileWaves waves;
    wavesAlongX(waves, centreX, p);
    wavesAlongY(waves, centreY, p);
    return waves;
}

// The corners of every face as vertex numbers, read from the solid's tables once for all the
// tiles that share it; faces whose corners are not vertices of the solid are left out.
struct FaceCorners {
    int32_t count = 0;
    int32_t a[kFaceCount] = {}, b[kFaceCount] = {}, c[kFaceCount] = {}, d[kFaceCount] = {};
    double red[kFaceCount] = {}, green[kFaceCount] = {}, blue[kFaceCount] = {}; // the faces' own
};

FaceCorners faceCorners(const SolidTables& solid) {
    FaceCorners corners;
    const int32_t faceCount = std::clamp(solid.faceCount, 0, kFaceCount);
    for (int32_t f = 1; f <= faceCount; ++f) {
        const int32_t a = nearestInt(solid.faceA[f]), b = nearestInt(solid.faceB[f]);
        const int32_t c = nearestInt(solid.faceC[f]), d = nearestInt(solid.faceD[f]);
        if (std::min({a, b, c, d}) < 1 || std::max({a, b, c, d}) > kVertexCount) {
            continue; // not a vertex of the solid
        }
        const int32_t i = corners.count++;
        corners.a[i] = a;
        corners.b[i] = b;
        corners.c[i] = c;
        corners.d[i] = d;
        corners.red[i] = solid.faceRed[f];
        corners.green[i] = solid.faceGreen[f];
        corners.blue[i] = solid.faceBlue[f];
    }
    return corners;
}

// fill(x1, y1, x2, y2, x3, y3, r, g, b) draws one triangle.
template <typename Fill>
void drawFaces(const TileGridState& grid, const FaceCorners& corners, const TileWaves& waves, Fill fill) {
    const int32_t* projX = grid.projX;
    const int32_t* projY = grid.projY;
    // First the faces turned towards the viewer, in table order, with their cross products:
    // which ones they are depends on the tile's turn, so they are sorted out without a branch.
    int32_t visible[kFaceCount + 1];
    double visibleCross[kFaceCount + 1];
    int32_t visibleCount = 0;
    for (int32_t i = 0; i < corners.count; ++i) {
        const int32_t a = corners.a[i], b = corners.b[i], c = corners.c[i];
        // Differences taken in double so that no int32 subtraction can overflow.
        const double e1x = double(projX[a]) - double(projX[b]);
        const double e1y = double(projY[a]) - double(projY[b]);
        const double e2x = double(projX[c]) - double(projX[b]);
        const double e2y = double(projY[c]) - double(projY[b]);
        const double cross = e1x * e2y - e1y * e2x;
        visible[visibleCount] = i;
        visibleCross[visibleCount] = cross;
        visibleCount += cross < 0.0; // cross >= 0: turned away from the viewer, or no area
    }
    for (int32_t k = 0; k < visibleCount; ++k) {
        const int32_t i = visible[k];
        const int32_t a = corners.a[i], b = corners.b[i], c = corners.c[i], d = corners.d[i];
        // The larger the face is on screen, the brighter.
        const double shade = -visibleCross[k] / 16.0;
        const int32_t red = channelValue(shade + corners.red[i] + waves.redX + waves.redY + 101.0);
        const int32_t green = channelValue(shade + corners.green[i] + waves.greenX + waves.greenY + 71.0);
        const int32_t blue = channelValue(shade + corners.blue[i] + waves.blueX + waves.blueY + 71.0);
        fill(projX[a], projY[a], projX[b], projY[b], projX[c], projY[c], red, green, blue);
        // With d = c (every face of the built-in solid) the second triangle is a line, which fills
        // nothing unless a and c lie on one row.
        if (d != c || projY[a] == projY[c]) {
            fill(projX[a], projY[a], projX[d], projY[d], projX[c], projY[c], red, green, blue);
        }
    }
}

} // namespace

void easeTileSizes(TileGridState& grid, const TilePages& pages, int32_t tilePage, double frameScale) {
    if (tilePage < 1 || tilePage > kTilePageCount) {
        return; // tilePage is 1..3; anything else would read outside the pages
    }
    for (int32_t row = 1; row <= kGridRows; ++row) {
        for (int32_t column = 1; column <= kGridColumns; ++column) {
            double& size = grid.tileSize[column * 8 + row];
            // 0 shrinks, 1 grows, any other target holds the size.
            const int32_t target = pages[column][row][tilePage];
            if (target == 0) {
                size -= frameScale / kSizeStepDivisor;
                if (size < 0.0) {
                    size = 0.0;
                }
            }
            if (target == 1) {
                size += frameScale / kSizeStepDivisor;
                if (size > kTileSizeMax) {
                    size = kTileSizeMax;
                }
            }
        }
    }
}

void projectSolid(TileGridState& grid, const SolidTables& solid, const TilePose& pose) {
    const Rotation rotation{std::cos(pose.angleX), std::sin(pose.angleX), std::cos(pose.angleY),
                            std::sin(pose.angleY), std::cos(pose.angleZ), std::sin(pose.angleZ)};
    projectRotated(grid, solid, rotation, pose.objectScale, pose.centreX, pose.centreY);
}

void drawSolid(FrameBuffer& frame, const FrameContext& context, const TileGridState& grid,
               const SolidTables& solid, int32_t centreX, int32_t centreY) {
    RowTints tints;
    prepareRowTints(tints, context);
    drawFaces(grid, faceCorners(solid), tileWaves(centreX, centreY, context.scenePhase),
              [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r,
                  int32_t g,
                  int32_t b) { fillTriangle(frame, context, tints, x1, y1, x2, y2, x3, y3, r, g, b); });
}

// Rows from the top, tiles left to right. Each tile turns 1 radian further about x than its left
// neighbour and 1 radian further about y than the tile above it; the angles are summed one step
// at a time, as the grid walks.
void drawTileGrid(FrameBuffer& frame, const FrameContext& context, TileGridState& grid,
                  const SolidTables& solid, const GridSpin& spin) {
    const double p = context.scenePhase;
    double cosX[kGridColumns + 1], sinX[kGridColumns + 1], cosY[kGridRows + 1], sinY[kGridRows + 1];
    double angle = spin.spinX;
    for (int32_t column = 1; column <= kGridColumns; ++column, angle += 1.0) {
        grid.columnAngleX[column] = angle;
        cosX[column] = std::cos(angle);
        sinX[column] = std::sin(angle);
    }
    angle = spin.spinY;
    for (int32_t row = 1; row <= kGridRows; ++row, angle += 1.0) {
        grid.rowAngleY[row] = angle;
        cosY[row] = std::cos(angle);
        sinY[row] = std::sin(angle);
    }
    const double cosZ = std::cos(spin.spinZ), sinZ = std::sin(spin.spinZ);
    // The size breathes with the half-sum of the centre's coordinates: one value per diagonal.
    double breath[kGridColumns + kGridRows + 1];
    for (int32_t diagonal = 2; diagonal <= kGridColumns + kGridRows; ++diagonal) {
        const int32_t centreSum = 2 * kFirstCentre + kTileStep * (diagonal - 2);
        breath[diagonal] = std::sin((centreSum / 2.0 + p) / 15);
    }
    TileWaves columnWaves[kGridColumns + 1] = {}, rowWaves[kGridRows + 1] = {}; // x and y parts only
    for (int32_t column = 1; column <= kGridColumns; ++column) {
        wavesAlongX(columnWaves[column], kFirstCentre + kTileStep * (column - 1), p);
    }
    for (int32_t row = 1; row <= kGridRows; ++row) {
        wavesAlongY(rowWaves[row], kFirstCentre + kTileStep * (row - 1), p);
    }

    const FaceCorners corners = faceCorners(solid);
    RowTints tints; // the same for every tile of the frame
    prepareRowTints(tints, context);
    const auto fill = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t r,
                          int32_t g, int32_t b) {
        fillTriangle(frame, context, tints, x1, y1, x2, y2, x3, y3, r, g, b);
    };
    for (int32_t row = 1; row <= kGridRows; ++row) {
        const int32_t centreY = kFirstCentre + kTileStep * (row - 1);
        for (int32_t column = 1; column <= kGridColumns; ++column) {
            const int32_t centreX = kFirstCentre + kTileStep * (column - 1);
            const double size = grid.tileSize[column * 8 + row];
            const double scale = size / 2 * breath[column + row] + size;
            const Rotation rotation{cosX[column], sinX[column], cosY[row], sinY[row], cosZ, sinZ};
            projectRotated(grid, solid, rotation, scale, centreX, centreY);
            const TileWaves& x = columnWaves[column];
            const TileWaves& y = rowWaves[row];
            const TileWaves waves{x.redX, y.redY, x.greenX, y.greenY, x.blueX, y.blueY};
            drawFaces(grid, corners, waves, fill);
        }
    }
}
