// fillTriangle: the exchange sort, the three drawing cases, the span rule, clipping, the row tint
// and the quarter dimming outside the raster band; and the rounding helpers it relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "effects/background.h"
#include "effects/draw_helpers.h"
#include "effects/frame_buffer.h"
#include "effects/triangles.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "support/plain_show.h"

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5; // never a colour the effects write (top byte 0)

struct Span {
    int32_t left = 0, right = 0; // columns left..right - 1; empty when right <= left
};

struct TriangleCase {
    const char* name;
    int32_t x1, y1, x2, y2, x3, y3;
    int32_t r, g, b;
    int32_t rasterInset;
    int32_t rowRed, rowGreen, rowBlue; // background colour of every row
    Span (*expectedSpan)(int32_t y);   // what each row 0..479 must hold
    uint32_t bandColour, dimColour;    // expected pixel on rows inside / outside the bright band
};

Span nothing(int32_t) {
    return {};
}

// Geometry cases use rasterInset 0 (every row in the band), background (1, 2, 3) and base
// (100, 50, 25), so each drawn pixel is 0x65341C.
constexpr uint32_t kPlain = 0x65341C;

const TriangleCase kCases[] = {
    {"flat top: row k covers 0..9-k, row 10 empty", 0, 0, 10, 0, 0, 10, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y < 10 ? Span{0, 10 - y} : Span{};
     },
     kPlain, kPlain},
    {"flat bottom: row 0 empty, row k covers 0..k-1", 0, 0, 10, 10, 0, 10, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y <= 10 ? Span{0, y} : Span{};
     },
     kPlain, kPlain},
    {"one row, x 10, 20, 30: between first and third argument", 10, 5, 20, 5, 30, 5, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y == 5 ? Span{10, 30} : Span{};
     },
     kPlain, kPlain},
    {"one row, x 10, 30, 20: the second argument is ignored", 10, 5, 30, 5, 20, 5, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y == 5 ? Span{10, 20} : Span{};
     },
     kPlain, kPlain},
    {"one row, x 30, 10, 20: spans run either way", 30, 7, 10, 7, 20, 7, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y == 7 ? Span{20, 30} : Span{};
     },
     kPlain, kPlain},
    {"line with equal first vertices draws nothing", 5, 5, 5, 5, 20, 30, 100, 50, 25, 0, 1, 2, 3, nothing,
     kPlain, kPlain},
    {"line with equal last vertices draws nothing", 5, 5, 20, 30, 20, 30, 100, 50, 25, 0, 1, 2, 3, nothing,
     kPlain, kPlain},
    {"span reaching x = 700 is cut at column 639", 600, 100, 700, 100, 600, 110, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y >= 100 && y < 110 ? Span{600, std::min(700 - 10 * (y - 100), 640)} : Span{};
     },
     kPlain, kPlain},
    {"span starting at x = -30 starts at column 0", -30, 200, 10, 200, -30, 210, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y >= 200 && y < 210 ? Span{0, 10 - 4 * (y - 200)} : Span{};
     },
     kPlain, kPlain},
    {"rows -5..-1 draw nothing, rows 0..4 as normal", 100, -5, 110, -5, 100, 5, 100, 50, 25, 0, 1, 2, 3,
     [](int32_t y) {
         return y < 5 ? Span{100, 105 - y} : Span{};
     },
     kPlain, kPlain},
    {"rows 480 and beyond draw nothing, rows 470..479 as normal", 300, 470, 320, 470, 300, 490, 100, 50, 25,
     0, 1, 2, 3,
     [](int32_t y) {
         return y >= 470 ? Span{300, 320 - (y - 470)} : Span{};
     },
     kPlain, kPlain},
    {"wholly below the screen", 10, 480, 20, 480, 10, 490, 100, 50, 25, 0, 1, 2, 3, nothing, kPlain, kPlain},
    {"wholly above the screen", 10, -20, 20, -20, 10, -5, 100, 50, 25, 0, 1, 2, 3, nothing, kPlain, kPlain},
    {"wholly left of the screen", -30, 10, -1, 10, -30, 40, 100, 50, 25, 0, 1, 2, 3, nothing, kPlain, kPlain},
    {"wholly right of the screen", 641, 10, 700, 10, 641, 40, 100, 50, 25, 0, 1, 2, 3, nothing, kPlain,
     kPlain},
    // Red over background (10, 20, 30) with rasterInset 40: (210, 20, 30) on rows 40..440, a
    // quarter (52, 5, 7) elsewhere. Right edge 500 - y, so every row holds a span.
    {"tint and quarter dimming outside rows 40..440", 0, 0, 500, 0, 0, 500, 200, 0, 0, 40, 10, 20, 30,
     [](int32_t y) {
         return Span{0, 500 - y};
     },
     0xD2141E, 0x340507},
    {"black base reproduces the row colour, a quarter outside the band", 0, 0, 500, 0, 0, 500, 0, 0, 0, 40,
     40, 81, 122, [](int32_t y) { return Span{0, 500 - y}; }, 0x28517A, 0x0A141E},
};

TEST(FillTriangle, DrawsExactlyTheSpansOfEachCase) {
    for (const TriangleCase& c : kCases) {
        intro = {};
        intro.rasterInset = c.rasterInset;
        background = {};
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            background.rowRed[y] = c.rowRed;
            background.rowGreen[y] = c.rowGreen;
            background.rowBlue[y] = c.rowBlue;
        }
        std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);

        fillTriangle(frameBuffer, introFrameContext(), c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.r, c.g, c.b);

        int32_t wrongPixels = 0;
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            const Span span = c.expectedSpan(y);
            const bool inBand = y >= c.rasterInset && y <= kScreenHeight - c.rasterInset;
            for (int32_t x = 0; x < kScreenWidth; ++x) {
                const uint32_t expected =
                    x >= span.left && x < span.right ? (inBand ? c.bandColour : c.dimColour) : kUntouched;
                const uint32_t got = frameBuffer.pixels[y * kScreenWidth + x];
                if (got != expected && ++wrongPixels <= 3) {
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") expected 0x" << std::hex
                                  << expected << ", got 0x" << got << std::dec;
                }
            }
        }
        EXPECT_EQ(wrongPixels, 0) << c.name;
    }
}

TEST(FillTriangle, DegenerateAndFarOffTrianglesStayInsideTheBuffer) {
    // Vertices far outside the screen: the spans are clipped, nothing is written out of bounds
    // (the sanitizer build checks the writes), and the covered rows are filled edge to edge.
    intro = {};
    intro.rasterInset = 0;
    background = {};
    std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);
    fillTriangle(frameBuffer, introFrameContext(), -100000, -3000, 100000, -3000, 0, 3000, 1, 1, 1);
    for (const int32_t y : {0, 240, 479}) {
        EXPECT_EQ(frameBuffer.pixels[y * kScreenWidth], 0x010101u) << "row " << y << " column 0";
        EXPECT_EQ(frameBuffer.pixels[y * kScreenWidth + 639], 0x010101u) << "row " << y << " column 639";
    }
}

// Small deterministic generator for the random triangles.
uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The intro's rows at scenePhase (red raised by redShift) in both the show and the model, raster
// band at 40, and both frames untouched.
void startBoth(plain::PlainShow& model, double scenePhase, int32_t redShift) {
    intro = {};
    intro.rasterInset = 40;
    intro.scenePhase = scenePhase;
    updateBackgroundRows(background, intro.scenePhase);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        background.rowRed[y] += redShift;
    }
    model.rasterInset = intro.rasterInset;
    std::copy_n(background.rowRed, kScreenHeight, model.rowRed);
    std::copy_n(background.rowGreen, kScreenHeight, model.rowGreen);
    std::copy_n(background.rowBlue, kScreenHeight, model.rowBlue);
    std::fill_n(frameBuffer.pixels, kScreenWidth * kScreenHeight, kUntouched);
    std::fill(model.pixels.begin(), model.pixels.end(), kUntouched);
}

// Against the plain step-by-step fill (support/plain_show.h): the same sort, cases, edge steps,
// span rule, clipping and row colour, with none of the shortcuts of the real one (early drops,
// the unclipped path, the packed row tints).
TEST(FillTriangle, MatchesTheStepByStepModelOnRandomTriangles) {
    static plain::PlainShow model;
    startBoth(model, 321.0, 0);
    uint32_t seed = 12345;
    for (int32_t n = 0; n < 3000; ++n) {
        // Mostly on screen, some reaching past every edge; a third from a tiny grid of values so
        // that equal rows, equal columns and repeated vertices come up often.
        int32_t v[6];
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t extent = i % 2 == 0 ? 640 : 480;
            v[i] = n % 3 == 0 ? int32_t(nextRandom(seed) % 4) * 7 + (n % 2 ? 0 : 300)
                              : int32_t(nextRandom(seed) % uint32_t(extent + 240)) - 120;
        }
        const int32_t r = int32_t(nextRandom(seed) % 201), g = int32_t(nextRandom(seed) % 201),
                      b = int32_t(nextRandom(seed) % 201);
        fillTriangle(frameBuffer, introFrameContext(), v[0], v[1], v[2], v[3], v[4], v[5], r, g, b);
        model.fillTriangle(v[0], v[1], v[2], v[3], v[4], v[5], r, g, b);
        const int32_t top = std::clamp(std::min({v[1], v[3], v[5]}), 0, kScreenHeight - 1);
        const int32_t bottom = std::clamp(std::max({v[1], v[3], v[5]}), 0, kScreenHeight - 1);
        const int32_t first = top * kScreenWidth, count = (bottom + 1 - top) * kScreenWidth;
        if (std::memcmp(frameBuffer.pixels + first, model.pixels.data() + first, size_t(count) * 4) != 0) {
            for (int32_t i = first; i < first + count; ++i) {
                ASSERT_EQ(frameBuffer.pixels[i], model.pixels[size_t(i)])
                    << "triangle " << n << " (" << v[0] << ", " << v[1] << "), (" << v[2] << ", " << v[3]
                    << "), (" << v[4] << ", " << v[5] << ") at pixel (" << i % kScreenWidth << ", "
                    << i / kScreenWidth << ")";
            }
        }
        std::fill_n(frameBuffer.pixels + first, count, kUntouched);
        std::fill_n(model.pixels.begin() + first, count, kUntouched);
    }
}

// Random triangles with the row tints of one frame, one after another, against the model filling
// them the same way: overlaps keep their order; large triangles anywhere around the screen and
// small ones around a point (a third from a tiny grid of values: equal rows and vertices), base
// colours past what the packed tints take now and then, and, with the bright rows past 55, a
// frame whose tints are not packed.
void compareTinted(int32_t rowValueShift) {
    static plain::PlainShow model;
    static RowTints tints;
    startBoth(model, 123.0, rowValueShift);
    const FrameContext context = introFrameContext();
    prepareRowTints(tints, context);
    uint32_t seed = 777;
    for (int32_t n = 0; n < 5000; ++n) {
        int32_t v[6];
        const int32_t centreX = int32_t(nextRandom(seed) % 700) - 30,
                      centreY = int32_t(nextRandom(seed) % 540) - 30;
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t extent = i % 2 == 0 ? 640 : 480, centre = i % 2 == 0 ? centreX : centreY;
            v[i] = n < 1500     ? int32_t(nextRandom(seed) % uint32_t(extent + 240)) - 120
                   : n % 3 == 0 ? centre + int32_t(nextRandom(seed) % 3) * 4
                                : centre + int32_t(nextRandom(seed) % 40) - 20;
        }
        const int32_t limit = n % 97 == 0 && n / 11 % 2 == 0 ? 256 : 201;
        const int32_t r = int32_t(nextRandom(seed) % uint32_t(limit)), g = int32_t(nextRandom(seed) % 201),
                      b = int32_t(nextRandom(seed) % 201);
        model.fillTriangle(v[0], v[1], v[2], v[3], v[4], v[5], r, g, b);
        fillTriangle(frameBuffer, context, tints, v[0], v[1], v[2], v[3], v[4], v[5], r, g, b);
    }
    int32_t wrong = 0;
    for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) {
        if (frameBuffer.pixels[i] != model.pixels[size_t(i)] && wrong++ < 5) {
            ADD_FAILURE() << "pixel (" << i % kScreenWidth << ", " << i / kScreenWidth << ")"
                          << (rowValueShift > 0 ? ", tints not packed" : "");
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(FillTriangle, WithRowTintsFillsWhatTheModelFills) {
    compareTinted(0);
    compareTinted(60); // rows past 55: the tints are not packed
}

struct RoundingCase {
    double value;
    int32_t nearest, floor;
};

// Halves go to the even neighbour; floor goes towards minus infinity.
const RoundingCase kRoundingCases[] = {
    {0.5, 0, 0},
    {1.5, 2, 1},
    {2.5, 2, 2},
    {3.5, 4, 3},
    {-0.5, 0, -1},
    {-1.5, -2, -2},
    {-2.5, -2, -3},
    {2.4999, 2, 2},
    {-0.25, 0, -1},
    {639.5, 640, 639},
    // At and past the ends of int32's range, and values no integer holds: INT32_MIN.
    {2147483647.4, INT32_MAX, INT32_MAX},
    {2147483647.5, INT32_MIN, INT32_MAX},
    {-2147483648.5, INT32_MIN, INT32_MIN},
    {-2147483647.5, -2147483648, -2147483648},
    {4503599627370497.0, INT32_MIN, INT32_MIN},
    {-1e300, INT32_MIN, INT32_MIN},
    {std::numeric_limits<double>::infinity(), INT32_MIN, INT32_MIN},
    {std::numeric_limits<double>::quiet_NaN(), INT32_MIN, INT32_MIN},
};

TEST(DrawHelpers, NearestGoesToEvenAndFloorGoesDown) {
    for (const RoundingCase& c : kRoundingCases) {
        EXPECT_EQ(nearestInt(c.value), c.nearest) << "nearest of " << c.value;
        EXPECT_EQ(floorInt(c.value), c.floor) << "floor of " << c.value;
    }
}

TEST(DrawHelpers, FillRunStoresExactlyCountWords) {
    for (int32_t count = 0; count <= 27; ++count) {
        uint32_t words[32];
        std::fill_n(words, 32, kUntouched);
        fillRun(words + 2, count, 0x123456);
        for (int32_t i = 0; i < 32; ++i) {
            const uint32_t expected = i >= 2 && i < 2 + count ? 0x123456u : kUntouched;
            EXPECT_EQ(words[i], expected) << "count " << count << ", word " << i;
        }
    }
}

} // namespace
