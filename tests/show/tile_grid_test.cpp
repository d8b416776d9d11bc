// Tile sizes, the projection of the solid, face culling and shading, and the whole grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "assets/built_in_tables.h"
#include "effects/background.h"
#include "effects/frame_buffer.h"
#include "effects/tile_grid.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

// The top byte is not zero, while drawn pixels keep theirs at 0, so no drawn colour can be
// mistaken for an untouched pixel.
constexpr uint32_t kUntouched = 0xA5A5A5A5;

// The tile being drawn by the projection and face tests.
TilePose pose{};
// acos(-1) is pi, so this is a quarter turn in radians.
const double kHalfPi = std::acos(-1.0) / 2.0;

// The show's solid: a cube of half-edge 5 with a pyramid of height 3 on each face.
void loadShowSolid() {
    // Eight cube corners at 5 on every axis and six apexes at 5 + 3 = 8 on one axis. The order
    // matters, because the faces below refer to vertices by position, counted from 1.
    static const double kVertices[kVertexCount][3] = {
        {5, -5, -5}, {5, 5, -5}, {-5, 5, -5}, {-5, -5, -5}, {0, 0, -8}, {8, 0, 0},   {0, 8, 0},
        {-8, 0, 0},  {0, -8, 0}, {5, -5, 5},  {5, 5, 5},    {-5, 5, 5}, {-5, -5, 5}, {0, 0, 8},
    };
    // Four triangles for each of the six pyramids. The order of the three vertices decides which
    // side faces the viewer, so swapping two of them makes a face disappear from the front.
    static const int kFaces[kFaceCount][3] = {
        {10, 9, 13}, {14, 10, 13}, {14, 13, 12}, {8, 12, 13}, {4, 8, 13},   {10, 14, 11},
        {10, 11, 6}, {4, 13, 9},   {1, 4, 9},    {1, 9, 10},  {6, 1, 10},   {5, 4, 1},
        {8, 4, 3},   {3, 12, 8},   {3, 4, 5},    {7, 12, 3},  {14, 12, 11}, {11, 12, 7},
        {6, 11, 2},  {11, 7, 2},   {1, 6, 2},    {2, 5, 1},   {2, 7, 3},    {2, 3, 5},
    };
    solid = {};
    solid.vertexCount = kVertexCount;
    solid.faceCount = kFaceCount;
    // The solid's arrays are used from index 1, while the local tables start at 0, hence the i -
    // 1.
    for (int32_t i = 1; i <= kVertexCount; ++i) {
        solid.vertexX[i] = kVertices[i - 1][0];
        solid.vertexY[i] = kVertices[i - 1][1];
        solid.vertexZ[i] = kVertices[i - 1][2];
    }
    for (int32_t f = 1; f <= kFaceCount; ++f) {
        solid.faceA[f] = kFaces[f - 1][0];
        solid.faceB[f] = kFaces[f - 1][1];
        solid.faceC[f] = kFaces[f - 1][2];
        // A face is drawn as the triangles (A, B, C) and (A, D, C); repeating C as D collapses the
        // second one to a line, which leaves a plain triangle.
        solid.faceD[f] = kFaces[f - 1][2];
        solid.faceRed[f] = solid.faceGreen[f] = solid.faceBlue[f] = 1;
    }
}

void clearScreen() {
    std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);
}

int32_t touchedPixels() {
    int32_t count = 0;
    for (const uint32_t pixel : frameBuffer.pixels) {
        count += pixel != kUntouched;
    }
    return count;
}

// One easing step for a tile: target 1 grows it, 0 shrinks it, and other values leave it as it is.
struct EaseCase {
    const char* name;
    double size;
    int32_t target;
    double frameScale;
    double expected;
};

// The clamp cases overshoot on purpose: 3.88 + 1 / 25 = 3.92 is cut to 3.9, and 0.02 - 0.04 is
// raised to 0.
const EaseCase kEaseCases[] = {
    {"grow by frameScale / 25", 1.0, 1, 2.5, 1.1},      {"shrink by frameScale / 25", 1.0, 0, 2.5, 0.9},
    {"grow stops at 3.9", 3.88, 1, 1.0, 3.9},           {"full size stays at 3.9", 3.9, 1, 1.0, 3.9},
    {"shrink stops at 0.0", 0.02, 0, 1.0, 0.0},         {"empty stays at 0.0", 0.0, 0, 1.0, 0.0},
    {"target 2 holds the size", 1.7, 2, 1.0, 1.7},      {"target -1 holds the size", 1.7, -1, 1.0, 1.7},
    {"frameScale 0 changes nothing", 1.7, 1, 0.0, 1.7},
};

TEST(EaseTileSizes, MovesTowardsTheTargetOfTheCurrentPageAndClamps) {
    for (const int32_t page : {1, 2, 3}) {
        for (const EaseCase& c : kEaseCases) {
            intro = {};
            tileGrid = {};
            intro.tilePage = page;
            intro.frameScale = c.frameScale;
            for (int32_t column = 1; column <= 9; ++column) {
                for (int32_t row = 1; row <= 7; ++row) {
                    // The other pages ask for the opposite, so reading the wrong page shows.
                    for (int32_t other = 1; other <= 3; ++other) {
                        intro.tilePages[column][row][other] = c.target == 1 ? 0 : 1;
                    }
                    // Has to follow the loop above, which also writes the opposite target into the
                    // current page.
                    intro.tilePages[column][row][page] = c.target;
                    // Each column takes eight entries, with rows using offsets 1 to 7: tile (1, 1)
                    // is entry 9 and tile (9, 7) is entry 79.
                    tileGrid.tileSize[column * 8 + row] = c.size;
                }
            }
            easeTileSizes(tileGrid, intro.tilePages, intro.tilePage, intro.frameScale);
            for (int32_t column = 1; column <= 9; ++column) {
                for (int32_t row = 1; row <= 7; ++row) {
                    // An assertion that ends the test at the first wrong tile, since one broken
                    // rule would otherwise be reported for all 63 tiles.
                    ASSERT_DOUBLE_EQ(tileGrid.tileSize[column * 8 + row], c.expected)
                        << c.name << ", page " << page << ", tile (" << column << ", " << row << ")";
                }
            }
        }
    }
}

// One vertex, counted from 1, followed through projectSolid under a given pose.
struct ProjectionCase {
    const char* name;
    double angleX, angleY, angleZ, scale;
    int32_t vertex;
    int32_t dx, dy; // expected projection minus the centre
};

// Centre (300, 200). Perspective w = z / 40 + 1 after rotation; results are floored.
const ProjectionCase kProjectionCases[] = {
    {"near corner, no rotation: 5 / 0.875 floors to 5, -5.71 to -6", 0, 0, 0, 1.0, 1, 5, -6},
    {"far apex, no rotation: lands on the centre", 0, 0, 0, 1.0, 14, 0, 0},
    {"side apex scaled by 2.5", 0, 0, 0, 2.5, 6, 20, 0},
    {"quarter turn about x takes (0, 0, -8) to y = -8", kHalfPi, 0, 0, 1.0, 5, 0, -8},
    {"quarter turn about y takes (0, 0, 8) to x = -8", 0, kHalfPi, 0, 1.0, 14, -8, 0},
    {"quarter turn about z takes (8, 0, 0) to y = 8", 0, 0, kHalfPi, 1.0, 6, 0, 8},
};

// The three quarter-turn cases fix the direction of rotation about each axis, so a flipped sign of
// a sine shows as 8 instead of -8 or the reverse. The first case separates floor from truncation:
// -5 / 0.875 = -5.71 must become -6, not -5.
TEST(ProjectSolid, RotatesProjectsAndFloors) {
    loadShowSolid();
    for (const ProjectionCase& c : kProjectionCases) {
        intro = {};
        // Clears the projected points, so a result left by the previous case cannot pass for this
        // one.
        tileGrid = {};
        pose = {c.angleX, c.angleY, c.angleZ, c.scale, 300, 200};
        projectSolid(tileGrid, solid, pose);
        EXPECT_EQ(tileGrid.projX[c.vertex] - 300, c.dx) << c.name;
        EXPECT_EQ(tileGrid.projY[c.vertex] - 200, c.dy) << c.name;
    }
}

// At scale 0 every vertex lands on the centre whatever the angles, so all faces have zero area and
// are dropped.
TEST(DrawSolid, SizeZeroTileDrawsNothing) {
    loadShowSolid();
    intro = {};
    tileGrid = {};
    pose = {};
    pose.angleX = 0.3;
    pose.angleY = 1.1;
    pose.angleZ = 2.0;
    pose.objectScale = 0.0;
    // The centre of the tile in column 2, row 3 of the grid: 35 + 70 * 1 = 105 and 35 + 70 * 2 =
    // 175.
    pose.centreX = 105;
    pose.centreY = 175;
    clearScreen();
    // projectSolid must run before drawSolid, which gets neither the angles nor the scale and
    // works from the projected points left in tileGrid.
    projectSolid(tileGrid, solid, pose);
    for (int32_t i = 1; i <= kVertexCount; ++i) {
        EXPECT_EQ(tileGrid.projX[i], 105) << "vertex " << i;
        EXPECT_EQ(tileGrid.projY[i], 175) << "vertex " << i;
    }
    drawSolid(frameBuffer, introFrameContext(), tileGrid, solid, pose.centreX, pose.centreY);
    EXPECT_EQ(touchedPixels(), 0);
}

// A one-face solid in the plane z = 0, no rotation, scale 1, centre (110, 130): vertex 1 on the
// centre, 2 ten pixels right, 3 ten pixels down, 4 ten pixels up and left. The face (1, 2, 3, 4)
// has cross -100 (facing the viewer); listed as (3, 2, 1, 4) it has cross +100.
void loadOneFace(int32_t a, int32_t b, int32_t c, int32_t d, double faceRed) {
    solid = {};
    solid.vertexCount = 4;
    solid.faceCount = 1;
    // The leading 0 in each list is filler, so that the index equals the vertex number.
    const double xs[5] = {0, 0, 10, 0, -10}, ys[5] = {0, 0, 0, 10, -10};
    for (int32_t i = 1; i <= 4; ++i) {
        solid.vertexX[i] = xs[i];
        solid.vertexY[i] = ys[i];
    }
    // The caller's vertex order sets the sign of the cross product, and with it whether the face
    // is seen.
    solid.faceA[1] = a;
    solid.faceB[1] = b;
    solid.faceC[1] = c;
    solid.faceD[1] = d;
    solid.faceRed[1] = faceRed;
    intro = {};
    tileGrid = {};
    background = {};
    // An inset of 0 puts every row in the bright band, so the colours are not cut to a quarter.
    intro.rasterInset = 0;
    pose = {};
    pose.objectScale = 1.0;
    pose.centreX = 110;
    pose.centreY = 130;
    // Phase -10 zeroes both arguments of the red waves: 50 sin(0) + 50 cos(0) = 50.
    intro.scenePhase = -10.0;
}

// Each of the three parts loads, clears, projects and draws again, because loadOneFace also wipes
// the projected points. The last part shows that the first two stay empty because of culling and
// not because nothing can be drawn here.
TEST(DrawSolid, BackFacingFaceDrawsNeitherTriangle) {
    loadOneFace(3, 2, 1, 4, 1.0);
    clearScreen();
    projectSolid(tileGrid, solid, pose);
    drawSolid(frameBuffer, introFrameContext(), tileGrid, solid, pose.centreX, pose.centreY);
    EXPECT_EQ(touchedPixels(), 0) << "back-facing";

    // (1, 2, 2, 2) has cross 0: no area, although its triangles would fill row 130.
    loadOneFace(1, 2, 2, 2, 1.0);
    clearScreen();
    projectSolid(tileGrid, solid, pose);
    drawSolid(frameBuffer, introFrameContext(), tileGrid, solid, pose.centreX, pose.centreY);
    EXPECT_EQ(touchedPixels(), 0) << "no area";

    // The same face turned towards the viewer draws both triangles: (1, 2, 3) below-right of the
    // centre and (1, 4, 3) to the left.
    loadOneFace(1, 2, 3, 4, 1.0);
    clearScreen();
    projectSolid(tileGrid, solid, pose);
    drawSolid(frameBuffer, introFrameContext(), tileGrid, solid, pose.centreX, pose.centreY);
    EXPECT_NE(frameBuffer.pixels[131 * kScreenWidth + 111], kUntouched) << "first triangle";
    // On row 125 the left triangle spans x from 102.5 to 105, so column 103 lies inside it.
    EXPECT_NE(frameBuffer.pixels[125 * kScreenWidth + 103], kUntouched) << "second triangle";
}

struct ShadeCase {
    double faceRed;
    int32_t red;
};

// red = nearest(shade 100 / 16 + faceRed + 50 + 101), clamped to 0..200.
const ShadeCase kShadeCases[] = {{1.0, 158}, {-0.75, 156}, {100.0, 200}, {-300.0, 0}};

// Traced for faceRed 1: 6.25 + 1 + 50 + 101 = 158.25 gives 158. For -0.75 the sum is 156.5, a half
// that goes to the even 156. The other two sums, 257.25 and -141.75, run into the limits 200 and
// 0.
TEST(DrawSolid, ShadesByAreaAndClampsTheChannels) {
    for (const ShadeCase& c : kShadeCases) {
        // D repeats C, so only the triangle (1, 2, 3) is filled, and the sampled pixel lies inside
        // it.
        loadOneFace(1, 2, 3, 3, c.faceRed);
        clearScreen();
        projectSolid(tileGrid, solid, pose);
        drawSolid(frameBuffer, introFrameContext(), tileGrid, solid, pose.centreX, pose.centreY);
        const uint32_t pixel = frameBuffer.pixels[131 * kScreenWidth + 111];
        // The shift alone yields red because the top byte is 0; loadOneFace has zeroed the
        // background, so nothing is added to the face's colour.
        EXPECT_EQ(int32_t(pixel >> 16), c.red) << "faceRed " << c.faceRed;
    }
}

TEST(TileGrid, FullPageCoversEveryTileCentreAndEmptyPageNothing) {
    loadShowSolid();
    // Several phases give different spins and background rows, so coverage is checked at more than
    // one orientation.
    for (const double phase : {0.0, 250.0, 1234.5}) {
        intro = {};
        tileGrid = {};
        intro.scenePhase = phase;
        intro.spinX = phase * 0.01;
        intro.spinY = phase * 0.02;
        intro.spinZ = phase * 0.03;
        updateBackgroundRows(background, intro.scenePhase);
        clearScreen();
        drawTileGrid(frameBuffer, introFrameContext(), tileGrid, solid,
                     {intro.spinX, intro.spinY, intro.spinZ});
        EXPECT_EQ(touchedPixels(), 0) << "empty grid, phase " << phase;

        // 3.9 is the full size at which easing stops.
        for (double& size : tileGrid.tileSize) {
            size = 3.9;
        }
        // No second clear is needed, since the check above has just shown that the empty grid left
        // the screen untouched.
        drawTileGrid(frameBuffer, introFrameContext(), tileGrid, solid,
                     {intro.spinX, intro.spinY, intro.spinZ});
        // Each solid covers at least a disc of about 11 pixels round its centre.
        for (int32_t row = 1; row <= 7; ++row) {
            for (int32_t column = 1; column <= 9; ++column) {
                // Tile centres lie 70 pixels apart, from (35, 35) to (595, 455), so the 15 by 15
                // patch round each one stays on the screen.
                const int32_t cx = 35 + 70 * (column - 1), cy = 35 + 70 * (row - 1);
                int32_t painted = 0;
                for (int32_t y = cy - 7; y <= cy + 7; ++y) {
                    for (int32_t x = cx - 7; x <= cx + 7; ++x) {
                        painted += frameBuffer.pixels[y * kScreenWidth + x] != kUntouched;
                    }
                }
                // 225 * 9 / 10 is 202 in integer arithmetic. The patch's corners are about 9.9
                // pixels from the centre, inside the disc of 11, which leaves some slack for edge
                // pixels.
                EXPECT_GE(painted, 15 * 15 * 9 / 10) << "tile (" << column << ", " << row << "), phase "
                                                     << phase << ": expected the centre covered";
            }
        }
    }
}

} // namespace
