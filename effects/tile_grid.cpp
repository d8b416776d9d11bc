// The tile grid: 9 x 7 small solids, each rotated, projected with perspective, culled face by
// face, shaded by its projected area and filled with fillTriangle. Sizes ease towards the
// current tile page.
#include "effects/tile_grid.h"

#include <algorithm>
#include <cmath>

#include "effects/draw_helpers.h"
#include "effects/triangles.h"
#include "intro/intro_state.h"

TileGridState tileGrid{};

namespace {

constexpr int32_t kGridColumns = 9;
constexpr int32_t kGridRows = 7;
constexpr double kTileSizeMax = 3.9;
constexpr double kSizeStepDivisor = 25.0; // a size moves by frameScale / 25 per frame
constexpr double kPerspectiveDepth = 40.0;
constexpr int32_t kChannelMax = 200; // base colours stay <= 200 so that base + row colour <= 255

// Nearest integer of a colour sum, clamped to 0..kChannelMax. The clamp in double first keeps a
// far-off sum inside int32 and changes no result.
inline int32_t channelValue(double sum) {
    return std::clamp(nearestInt(std::clamp(sum, -1.0, kChannelMax + 1.0)), 0, kChannelMax);
}

} // namespace

void easeTileSizes() {
    const int32_t page = intro.tilePage;
    if (page < 1 || page > 3) {
        return; // tilePage is 1..3; anything else would read outside the pages
    }
    for (int32_t row = 1; row <= kGridRows; ++row) {
        for (int32_t column = 1; column <= kGridColumns; ++column) {
            double& size = tileGrid.tileSize[column * 8 + row];
            // 0 shrinks, 1 grows, any other target holds the size.
            const int32_t target = intro.tilePages[column][row][page];
            if (target == 0) {
                size -= intro.frameScale / kSizeStepDivisor;
                if (size < 0.0) {
                    size = 0.0;
                }
            }
            if (target == 1) {
                size += intro.frameScale / kSizeStepDivisor;
                if (size > kTileSizeMax) {
                    size = kTileSizeMax;
                }
            }
        }
    }
}

void projectSolid() {
    const int32_t vertexCount = std::clamp(solid.vertexCount, 0, kVertexCount);
    const double scale = intro.objectScale;
    const double centreX = intro.tileCentreX, centreY = intro.tileCentreY;
    if (scale == 0.0) {
        // Every vertex lands exactly on the centre (0 x anything finite + centre = centre).
        for (int32_t i = 1; i <= vertexCount; ++i) {
            tileGrid.projX[i] = intro.tileCentreX;
            tileGrid.projY[i] = intro.tileCentreY;
        }
        return;
    }
    const double cosA = std::cos(intro.angleX), sinA = std::sin(intro.angleX);
    const double cosB = std::cos(intro.angleY), sinB = std::sin(intro.angleY);
    const double cosG = std::cos(intro.angleZ), sinG = std::sin(intro.angleZ);
    for (int32_t i = 1; i <= vertexCount; ++i) {
        const double x = solid.vertexX[i], y = solid.vertexY[i], z = solid.vertexZ[i];
        // About x, then y, then z.
        const double y1 = cosA * y + sinA * z;
        const double z1 = cosA * z - sinA * y;
        const double x2 = cosB * x - sinB * z1;
        const double z2 = sinB * x + cosB * z1;
        const double x3 = cosG * x2 - sinG * y1;
        const double y3 = sinG * x2 + cosG * y1;
        const double w = z2 / kPerspectiveDepth + 1.0;
        tileGrid.projX[i] = floorInt(x3 / w * scale + centreX);
        tileGrid.projY[i] = floorInt(y3 / w * scale + centreY);
    }
}

void drawSolid() {
    const int32_t faceCount = std::clamp(solid.faceCount, 0, kFaceCount);
    const int32_t* projX = tileGrid.projX;
    const int32_t* projY = tileGrid.projY;
    // Colour waves of this tile, worked out at the first face that is drawn.
    bool wavesReady = false;
    double redWaveX = 0.0, redWaveY = 0.0, greenWaveX = 0.0, greenWaveY = 0.0, blueWaveX = 0.0,
           blueWaveY = 0.0;
    for (int32_t f = 1; f <= faceCount; ++f) {
        const int32_t a = nearestInt(solid.faceA[f]), b = nearestInt(solid.faceB[f]);
        const int32_t c = nearestInt(solid.faceC[f]), d = nearestInt(solid.faceD[f]);
        if (std::min({a, b, c, d}) < 1 || std::max({a, b, c, d}) > kVertexCount) {
            continue; // not a vertex of the solid
        }
        // Differences taken in double so that no int32 subtraction can overflow.
        const double e1x = double(projX[a]) - double(projX[b]);
        const double e1y = double(projY[a]) - double(projY[b]);
        const double e2x = double(projX[c]) - double(projX[b]);
        const double e2y = double(projY[c]) - double(projY[b]);
        const double cross = e1x * e2y - e1y * e2x;
        if (cross >= 0.0) {
            continue; // turned away from the viewer, or no area
        }
        if (!wavesReady) {
            const double cx = intro.tileCentreX, cy = intro.tileCentreY, p = intro.scenePhase;
            redWaveX = 50.0 * std::sin((cx / 11.0 + p) / 23.0);
            redWaveY = 50.0 * std::cos((cy / 13.0 + p) / 21.0);
            greenWaveX = 35.0 * std::sin((cx / 5.0 + p) / 39.0);
            greenWaveY = 35.0 * std::cos((cy / 9.0 + p) / 31.0);
            blueWaveX = 35.0 * std::sin((cx / 6.0 + p) / 38.0);
            blueWaveY = 35.0 * std::cos((cy / 10.0 + p) / 32.0);
            wavesReady = true;
        }
        // The larger the face is on screen, the brighter.
        const double shade = -cross / 16.0;
        const int32_t red = channelValue(shade + solid.faceRed[f] + redWaveX + redWaveY + 101.0);
        const int32_t green = channelValue(shade + solid.faceGreen[f] + greenWaveX + greenWaveY + 71.0);
        const int32_t blue = channelValue(shade + solid.faceBlue[f] + blueWaveX + blueWaveY + 71.0);
        fillTriangle(projX[a], projY[a], projX[b], projY[b], projX[c], projY[c], red, green, blue);
        fillTriangle(projX[a], projY[a], projX[d], projY[d], projX[c], projY[c], red, green, blue);
    }
}
