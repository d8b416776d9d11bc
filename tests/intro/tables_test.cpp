// The built-in tables as start-up reads them: the solid, the font and the tile pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "assets/built_in_tables.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

// Every test starts from a freshly prepared show. Preparing it is what reads the tables, so it
// fills the solid, the font and the tile pages and leaves the shared cursor behind the last
// number.
class BuiltInTables : public ::testing::Test {
  protected:
    void SetUp() override {
        resetShow();
        prepareShow();
    }
};

TEST_F(BuiltInTables, StartUpConsumesEveryNumber) {
    EXPECT_TRUE(tableCursorAtEnd(tableCursor));
    EXPECT_EQ(readTableNumber(tableCursor), 0) << "a read past the end yields 0";
    EXPECT_TRUE(tableCursorAtEnd(tableCursor)) << "and leaves the cursor at the end";
    // An empty cursor stands at the first number again, so the same read that has just given 0 at
    // the end now gives 5.
    tableCursor = {};
    EXPECT_FALSE(tableCursorAtEnd(tableCursor));
    EXPECT_EQ(readTableNumber(tableCursor), 5) << "the first number is vertex 1's x";
}

TEST_F(BuiltInTables, FacesAreTrianglesOfTheFourteenVertices) {
    EXPECT_EQ(solid.vertexCount, 14);
    EXPECT_EQ(solid.faceCount, 24);
    // Vertices and faces are numbered from 1, so slot 0 stays unused and the array needs one more
    // entry than there are vertices.
    int32_t uses[kVertexCount + 1] = {};
    for (int32_t f = 1; f <= kFaceCount; ++f) {
        for (double corner : {solid.faceA[f], solid.faceB[f], solid.faceC[f], solid.faceD[f]}) {
            EXPECT_TRUE(corner >= 1 && corner <= 14) << "face " << f << ": corner " << corner;
        }
        // Each face has room for four corners. A triangle repeats its third corner as the fourth,
        // which is why only A, B and C are counted as uses below.
        EXPECT_EQ(solid.faceD[f], solid.faceC[f]) << "face " << f;
        EXPECT_EQ(solid.faceRed[f], 1.0) << "face " << f;
        EXPECT_EQ(solid.faceGreen[f], 1.0) << "face " << f;
        EXPECT_EQ(solid.faceBlue[f], 1.0) << "face " << f;
        uses[static_cast<int32_t>(solid.faceA[f])] += 1;
        uses[static_cast<int32_t>(solid.faceB[f])] += 1;
        uses[static_cast<int32_t>(solid.faceC[f])] += 1;
    }
    // Each apex tops four triangles; each cube corner touches three cube faces, two triangles each.
    static const int32_t kApexes[] = {5, 6, 7, 8, 9, 14};
    // The counts also add up over the whole solid: 6 apexes x 4 plus 8 cube corners x 6 is 72, the
    // three corners of 24 faces.
    for (int32_t v = 1; v <= kVertexCount; ++v) {
        const bool apex = std::find(std::begin(kApexes), std::end(kApexes), v) != std::end(kApexes);
        EXPECT_EQ(uses[v], apex ? 4 : 6) << "vertex " << v;
    }
}

// Seen from outside, a -> b -> c runs clockwise on every face, so the right-hand normal
// (b - a) x (c - a) points into the solid (the solid is star-shaped about the origin).
TEST_F(BuiltInTables, EveryFaceRunsClockwiseSeenFromOutside) {
    for (int32_t f = 1; f <= kFaceCount; ++f) {
        const int32_t a = static_cast<int32_t>(solid.faceA[f]);
        const int32_t b = static_cast<int32_t>(solid.faceB[f]);
        const int32_t c = static_cast<int32_t>(solid.faceC[f]);
        const double ux = solid.vertexX[b] - solid.vertexX[a], uy = solid.vertexY[b] - solid.vertexY[a],
                     uz = solid.vertexZ[b] - solid.vertexZ[a];
        const double vx = solid.vertexX[c] - solid.vertexX[a], vy = solid.vertexY[c] - solid.vertexY[a],
                     vz = solid.vertexZ[c] - solid.vertexZ[a];
        // The sum of the three corners points the same way as the face's centre, and only the sign
        // of the product matters. For a (0,0,1), b (0,1,1), c (1,0,1) the normal is (0,0,-1) and
        // the sum (1,1,3), giving -3: clockwise from outside.
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double cx = solid.vertexX[a] + solid.vertexX[b] + solid.vertexX[c];
        const double cy = solid.vertexY[a] + solid.vertexY[b] + solid.vertexY[c];
        const double cz = solid.vertexZ[a] + solid.vertexZ[b] + solid.vertexZ[c];
        EXPECT_LT(nx * cx + ny * cy + nz * cz, 0.0)
            << "face " << f << " (" << a << ", " << b << ", " << c << ") is not clockwise from outside";
    }
}

TEST_F(BuiltInTables, FontHoldsOnlyBitsAndSpaceIsEmpty) {
    // Cells are numbered from 1, with 64 per glyph. The first glyph is the space, character code
    // 32, so its cells are 1 to 64.
    for (int32_t i = 1; i <= kFontGlyphs * 64; ++i) {
        ASSERT_TRUE(font.fontBits[i] == 0 || font.fontBits[i] == 1)
            << "value " << i << " is " << font.fontBits[i];
    }
    for (int32_t i = 1; i <= 64; ++i) {
        EXPECT_EQ(font.fontBits[i], 0) << "space, cell " << i;
    }
}

// A few rows spelled out: a wrong bit order or glyph offset shows up in each of them.
TEST_F(BuiltInTables, FontRowsReadLeftToRightFromTheTop) {
    struct Case {
        char code;
        int32_t row; // 0..7 from the top
        const char* cells;
    };
    static const Case kCases[] = {
        {'!', 0, "...##..."}, {'0', 3, "##.##.##"}, {'A', 7, "##....##"}, {'(', 0, "..###..."},
        {')', 0, "...###.."}, {'_', 7, ".######."}, {'Q', 5, "##..#.##"}, {'_', 0, "........"},
    };
    for (const Case& c : kCases) {
        std::string got;
        for (int32_t column = 0; column < 8; ++column) {
            // For 'A' (65) in row 7 the first cell is 33 * 64 + 7 * 8 + 0 + 1 = 2169, and the row
            // runs on to cell 2176.
            got += font.fontBits[(c.code - 32) * 64 + c.row * 8 + column + 1] ? '#' : '.';
        }
        EXPECT_EQ(got, c.cells) << "'" << c.code << "' row " << c.row;
    }
}

TEST_F(BuiltInTables, TilePagesShowAllThenADiamondThenAFrame) {
    // The number of ones expected on each page, indexed by page from 1, so the leading 0 is only
    // filler. Page 1 is full: 9 columns x 7 rows = 63.
    static const int32_t kOnes[] = {0, 63, 39, 36};
    for (int32_t page = 1; page <= 3; ++page) {
        int32_t ones = 0;
        for (int32_t column = 1; column <= 9; ++column) {
            for (int32_t row = 1; row <= 7; ++row) {
                const int32_t t = intro.tilePages[column][row][page];
                ASSERT_TRUE(t == 0 || t == 1) << "page " << page << " column " << column << " row " << row;
                ones += t;
            }
        }
        EXPECT_EQ(ones, kOnes[page]) << "page " << page;
    }
    // Column innermost: the diamond's top row is 0 0 0 1 1 1 0 0 0, its middle row full.
    static const int32_t kDiamondTop[] = {0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    for (int32_t column = 1; column <= 9; ++column) {
        EXPECT_EQ(intro.tilePages[column][1][2], kDiamondTop[column]) << "page 2 row 1 column " << column;
        EXPECT_EQ(intro.tilePages[column][4][2], 1) << "page 2 row 4 column " << column;
    }
    // The totals alone would not notice tiles in the wrong place, so these three pin single
    // positions of the frame page.
    EXPECT_EQ(intro.tilePages[4][2][3], 0) << "page 3 row 2 column 4";
    EXPECT_EQ(intro.tilePages[3][2][3], 1) << "page 3 row 2 column 3";
    EXPECT_EQ(intro.tilePages[2][3][3], 0) << "page 3 row 3 column 2";
}

} // namespace
