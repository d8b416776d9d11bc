// Timings of the show's drawing on one core: one complete frame through the frame loop's own
// body, and each layer on its own, with a plain memset of the frame buffer beside the
// background fill as the floor that a full-screen fill can reach; and the scaling step of a
// scaled window: the finished 640x480 frame enlarged by 1..4 into a destination laid out as a
// window's pixels are, beside a memset of the same bytes (the whole presentation, with the hand-over
// to the X server and its copy, is timed by `display-pattern --scale N --time FRAMES`).
//
// Every case that runs whole frames starts from prepareBenchShow() and draws with
// runBenchFrame(), so a case with more going on (a live star burst, say) only sets up its extra
// state between the two.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "display/enlarge.h"
#include "effects/draw_helpers.h"
#include "effects/triangles.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0; // the bench clock runs as a 60 Hz display would
constexpr double kFullTileSize = 3.9;

void dropLine(const char*) {}

// The whole show started headless, its clock at 60 frames per second from the first frame, and
// the grid grown to full size on page 1.
void prepareBenchShow() {
    useManualClock(0.0);
    setDiagnosticSink(&dropLine);
    resetShow();
    prepareShow();
    intro.frameScale = kFrameSeconds * 10 * kFrameScaleFactor;
    for (double& size : tileGrid.tileSize) {
        size = kFullTileSize;
    }
}

// One frame of the frame loop. The page switch is held off so that the grid stays on page 1.
void runBenchFrame() {
    intro.lastPageTime = manualClock.now;
    runFrameBody();
    manualClock.now += kFrameSeconds;
}

void finishBenchShow() {
    useSystemClock();
    setDiagnosticSink(nullptr);
}

// Times `step` once per iteration on the show started by prepareBenchShow, after `setUp` (when
// given) has run once.
template <typename Step> void timeShow(benchmark::State& state, void (*setUp)(), Step step) {
    prepareBenchShow();
    if (setUp) {
        setUp();
    }
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    finishBenchShow();
}

// Full-frame cases: any extra state, then runBenchFrame() per iteration. Layer cases after them
// time one step of the frame loop each.

// Everything that draws, in the frame loop's order.
void BM_FullFrame(benchmark::State& state) {
    timeShow(state, nullptr, [] { runBenchFrame(); });
}
BENCHMARK(BM_FullFrame);

// The scene moves on by one 60 Hz frame, as the frame loop would move it.
void advanceScene() {
    intro.scenePhase += intro.frameScale;
    intro.spinX += 0.01 * intro.frameScale;
    intro.spinY += 0.02 * intro.frameScale;
    intro.spinZ += 0.03 * intro.frameScale;
}

// Background, tile grid at full size and raster lines: the layers below the logo.
void BM_BackgroundGridAndLines(benchmark::State& state) {
    timeShow(state, nullptr, [] {
        advanceScene();
        updateBackgroundRows(background, intro.scenePhase);
        fillBackground(frameBuffer, background);
        easeTileSizes(tileGrid, intro.tilePages, intro.tilePage, intro.frameScale);
        intro.rasterInset = nearestInt(std::sin(intro.scenePhase / 15) * 4 + 40);
        drawTileGrid(frameBuffer, introFrameContext(), tileGrid, solid,
                     {intro.spinX, intro.spinY, intro.spinZ});
        drawRasterLines(frameBuffer, intro.rasterInset);
    });
}
BENCHMARK(BM_BackgroundGridAndLines);

void BM_UpdateBackgroundRows(benchmark::State& state) {
    timeShow(state, nullptr, [] {
        advanceScene();
        updateBackgroundRows(background, intro.scenePhase);
    });
}
BENCHMARK(BM_UpdateBackgroundRows);

void BM_FillBackground(benchmark::State& state) {
    timeShow(
        state, [] { updateBackgroundRows(background, intro.scenePhase); },
        [] { fillBackground(frameBuffer, background); });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof frameBuffer.pixels));
}
BENCHMARK(BM_FillBackground);

// The floor for a full-screen fill: the C library's memset of the same buffer.
void BM_MemsetFrameBuffer(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) {
        std::memset(frameBuffer.pixels, value, sizeof frameBuffer.pixels);
        value = (value + 1) & 0x3F;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof frameBuffer.pixels));
}
BENCHMARK(BM_MemsetFrameBuffer);

void BM_TileGridFullSize(benchmark::State& state) {
    timeShow(
        state, [] { updateBackgroundRows(background, intro.scenePhase); },
        [] {
            advanceScene();
            drawTileGrid(frameBuffer, introFrameContext(), tileGrid, solid,
                         {intro.spinX, intro.spinY, intro.spinZ});
        });
}
BENCHMARK(BM_TileGridFullSize);

void BM_EaseTileSizes(benchmark::State& state) {
    timeShow(state, nullptr,
             [] { easeTileSizes(tileGrid, intro.tilePages, intro.tilePage, intro.frameScale); });
}
BENCHMARK(BM_EaseTileSizes);

void BM_DrawRasterLines(benchmark::State& state) {
    timeShow(state, nullptr, [] { drawRasterLines(frameBuffer, intro.rasterInset); });
}
BENCHMARK(BM_DrawRasterLines);

// One fillTriangle with vertices v (x1, y1, x2, y2, x3, y3) over the scene's background rows.
void timeTriangle(benchmark::State& state, std::array<int32_t, 6> v) {
    timeShow(
        state, [] { updateBackgroundRows(background, intro.scenePhase); },
        [v] {
            fillTriangle(frameBuffer, introFrameContext(), v[0], v[1], v[2], v[3], v[4], v[5], 120, 80, 60);
        });
}

// One triangle of about the size of a tile solid's face at full size: 30 rows, up to 40 pixels.
void BM_FillTriangleTileFace(benchmark::State& state) {
    timeTriangle(state, {300, 200, 340, 215, 310, 230});
}
BENCHMARK(BM_FillTriangleTileFace);

// A large triangle: 400 rows, spans up to 500 pixels, clipped on the left.
void BM_FillTriangleLarge(benchmark::State& state) {
    timeTriangle(state, {-50, 20, 450, 60, 100, 420});
}
BENCHMARK(BM_FillTriangleLarge);

// Three vertices on one row: the cheapest triangle that still draws.
void BM_FillTriangleOneRow(benchmark::State& state) {
    timeTriangle(state, {100, 240, 140, 240, 120, 240});
}
BENCHMARK(BM_FillTriangleOneRow);

// The layers above the raster lines. "Full swing" holds the scene clock where the big scroller's
// ends stand furthest apart (x1 = 630, x2 = 10, a band of 621 columns) and keeps a stretch of
// text in the strip; "burst alive" starts a new burst whenever the last one has died.
constexpr double kFullSwingPhase = 135.0; // sin(135 / 1.5 x 3.14 / 180) = 1
constexpr int32_t kTextPosition = 130;    // scrollText1 shows words from here on

void holdFullSwing() {
    intro.scenePhase = kFullSwingPhase - intro.frameScale; // the frame adds frameScale back
    bigScroller.bigScrollIndex = kTextPosition;
    bigScroller.bigScrollPause = 0.0;
}

void keepBurstAlive() {
    if (stars.starLife < 1) {
        startStarBurst(stars, &randomUnit);
    }
}

// The complete frame as the frame loop runs it, with a star burst alive and the big scroller
// at full swing: the case that the frame budget is judged by.
void BM_FullFrameBurstAndFullSwing(benchmark::State& state) {
    timeShow(state, nullptr, [] {
        holdFullSwing();
        keepBurstAlive();
        runBenchFrame();
    });
}
BENCHMARK(BM_FullFrameBurstAndFullSwing);

void BM_DrawLogo(benchmark::State& state) {
    timeShow(state, nullptr, [] {
        advanceScene();
        drawLogo(frameBuffer, logo, introFrameContext());
    });
}
BENCHMARK(BM_DrawLogo);

// The strip emptied and the text drawn into it.
void BM_UpdateBigScroller(benchmark::State& state) {
    timeShow(state, nullptr, [] {
        holdFullSwing();
        updateBigScroller(bigScroller, introFrameContext(), font, scrollTexts.scrollText1);
    });
}
BENCHMARK(BM_UpdateBigScroller);

// The strip stretched onto the screen in its worst case: ends at full swing and the band at
// its full height of 120 rows (the two never quite coincide in the show), with the text of one
// frame in the strip.
void BM_StretchScrollStripFullSwing(benchmark::State& state) {
    timeShow(
        state,
        [] {
            holdFullSwing();
            intro.scenePhase = kFullSwingPhase;
            updateBigScroller(bigScroller, introFrameContext(), font, scrollTexts.scrollText1);
        },
        [] { stretchScrollStrip(frameBuffer, bigScroller, introFrameContext(), 630, 180, 10, 300); });
}
BENCHMARK(BM_StretchScrollStripFullSwing);

void BM_DrawSineScrollers(benchmark::State& state) {
    timeShow(
        state,
        [] {
            sineScrollers.sineScrollIndex = 200; // past the opening spaces
        },
        [] {
            advanceScene();
            drawSineScrollers(frameBuffer, sineScrollers, introFrameContext(), font, scrollTexts.scrollText2);
            sineScrollers.sineScrollIndex = 200;
        });
}
BENCHMARK(BM_DrawSineScrollers);

// A live burst drawn and moved: 40 stars of four triangles each.
void BM_UpdateStarsBurstAlive(benchmark::State& state) {
    timeShow(
        state, [] { updateBackgroundRows(background, intro.scenePhase); },
        [] {
            keepBurstAlive();
            updateStars(frameBuffer, stars, introFrameContext());
        });
}
BENCHMARK(BM_UpdateStarsBurstAlive);

// A frame with every neighbour distinct, as the show's frames mostly are.
const std::vector<uint32_t>& benchFrame() {
    static const std::vector<uint32_t> frame = [] {
        std::vector<uint32_t> pixels(size_t(kScreenWidth) * kScreenHeight);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
        }
        return pixels;
    }();
    return frame;
}

void BM_Enlarge(benchmark::State& state) {
    const auto factor = int32_t(state.range(0));
    const int32_t stride = kScreenWidth * factor;
    std::vector<uint32_t> window(size_t(stride) * size_t(kScreenHeight * factor));
    const std::vector<uint32_t>& frame = benchFrame();
    for (auto _ : state) {
        enlargeFrame(frame.data(), kScreenWidth, kScreenHeight, factor, window.data(), stride);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_Enlarge)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_MemsetEnlargedSize(benchmark::State& state) {
    const auto factor = size_t(state.range(0));
    std::vector<uint32_t> window(size_t(kScreenWidth) * kScreenHeight * factor * factor);
    for (auto _ : state) {
        std::memset(window.data(), 0x40, window.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_MemsetEnlargedSize)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
