// Start-up and the frame loop of the show: the scene clock, the order in which the effects
// paint into the one frame buffer, and the timing update that keeps the motion at the same speed
// in real time at any frame rate.
#include "intro/frame_loop.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/background.h"
#include "effects/big_scroller.h"
#include "effects/draw_helpers.h"
#include "effects/frame_buffer.h"
#include "effects/logo.h"
#include "effects/sine_scrollers.h"
#include "effects/stars.h"
#include "effects/tile_grid.h"
#include "intro/built_in_tables.h"
#include "intro/intro_state.h"
#include "intro/scroll_texts.h"

namespace {

struct FrameLoopState {
    DiagnosticSink diagnosticSink = nullptr; // null: standard output
};

FrameLoopState frameLoop{};

void writeDiagnosticLine(const char* line) {
    if (frameLoop.diagnosticSink) {
        frameLoop.diagnosticSink(line);
        return;
    }
    std::fputs(line, stdout);
    // Flushed per line: the process ends by _exit, which would drop anything still buffered.
    std::fflush(stdout);
}

} // namespace

void resetShow() {
    intro = {};
    solid = {};
    font = {};
    scrollTexts = {};
    background = {};
    tileGrid = {};
    logo = {};
    bigScroller = {};
    stars = {};
    sineScrollers = {};
    std::memset(frameBuffer.pixels, 0, sizeof frameBuffer.pixels);
    resetTableCursor();
    resetRandomUnit();
}

void prepareEffects() {
    resetTableCursor();
    intro.tilePage = 1;
    // The vertex, projection, face and star tables are fixed-size members of their states.
    solid.vertexCount = kVertexCount;
    solid.faceCount = kFaceCount;
    buildScrollText1();
    bigScroller.bigScrollIndex = 0;
    bigScroller.bigScrollX = 0.0;
    buildScrollText2();
    // The sprite is built twice, around the table reads; the second pass sees the same input and
    // gives the same sprite.
    loadLogoPalette();
    buildLogoSprite(0, 0);
    readSolid();
    readFont();
    buildLogoSprite(0, 0);
    findLogoSpans();
}

void startFrameTiming() {
    intro.lastScaleTime = timerSeconds();
    for (int32_t page = 1; page <= kTilePageCount; ++page) {
        for (int32_t row = 1; row <= 7; ++row) {
            for (int32_t column = 1; column <= 9; ++column) {
                intro.tilePages[column][row][page] = readTableNumber();
            }
        }
    }
    intro.lastPageTime = timerSeconds();
}

void prepareShow() {
    prepareEffects();
    startFrameTiming();
}

void runFrameBody() {
    intro.scenePhase += intro.frameScale;
    updateBackgroundRows();
    fillBackground(); // writes every pixel, so the buffer is never cleared separately
    easeTileSizes();
    intro.rasterInset = nearestInt(std::sin(intro.scenePhase / 15) * 4 + 40);
    drawTileGrid();
    drawRasterLines();
    drawLogo();
    updateBigScroller(); // may start a burst, which is drawn and moved in this same frame
    drawSineScrollers();
    if (stars.starLife >= 1) {
        updateStars();
    }
    intro.scrollHalfHeight = std::sin(intro.scenePhase / 35) * 15 + 45;
    // 565.2 is 180 x 3.14: x2 is, up to 3.14 against pi, x1 mirrored about x = 320, so the band
    // turns over as the two ends cross.
    const int32_t x1 = nearestInt(std::sin(intro.scenePhase / 1.5 * 3.14 / 180) * 310 + 320);
    const int32_t y1 = nearestInt(240 - intro.scrollHalfHeight);
    const int32_t x2 = nearestInt(std::sin((intro.scenePhase / 1.5 * 3.14 + 565.2) / 180) * 310 + 320);
    const int32_t y2 = nearestInt(240 + intro.scrollHalfHeight);
    stretchScrollStrip(x1, y1, x2, y2);
    std::memset(bigScroller.scrollStrip, 0, sizeof bigScroller.scrollStrip);
    intro.spinX += 0.01 * intro.frameScale;
    intro.spinY += 0.02 * intro.frameScale;
    intro.spinZ += 0.03 * intro.frameScale;
    if (intro.frameCounter >= kTimingFrames) {
        updateFrameTiming();
    }
    // The frame is presented here, by the caller.
    intro.frameCounter += 1;
}

// The 9 x 7 grid: rows from the top, tiles left to right. Each tile turns 1 radian further about
// x than its left neighbour and 1 radian further about y than the tile above it.
void drawTileGrid() {
    intro.angleY = intro.spinY;
    intro.angleZ = intro.spinZ;
    int32_t row = 1;
    intro.tileCentreY = 35;
    while (intro.tileCentreY <= kScreenHeight) {
        intro.angleX = intro.spinX;
        int32_t column = 1;
        intro.tileCentreX = 35;
        while (intro.tileCentreX <= kScreenWidth) {
            const double size = tileGrid.tileSize[column * 8 + row];
            const double halfSum = (intro.tileCentreX + intro.tileCentreY) / 2.0;
            intro.objectScale = size / 2 * std::sin((halfSum + intro.scenePhase) / 15) + size;
            projectSolid();
            drawSolid();
            intro.angleX += 1.0;
            column += 1;
            intro.tileCentreX += 70;
        }
        intro.angleY += 1.0;
        row += 1;
        intro.tileCentreY += 70;
    }
}

void updateFrameTiming() {
    intro.frameScale = (timerSeconds() - intro.lastScaleTime) * kFrameScaleFactor;
    intro.lastScaleTime = timerSeconds();
    intro.frameCounter = 0;
    char line[64];
    formatFrameScaleLine(intro.frameScale, line, sizeof line);
    writeDiagnosticLine(line);
    if (timerSeconds() - intro.lastPageTime >= kPageSeconds) {
        intro.tilePage += 1;
        if (intro.tilePage > kTilePageCount) {
            intro.tilePage = 1;
        }
        intro.lastPageTime = timerSeconds();
    }
}

int32_t formatFrameScaleLine(double frameScale, char* output, int32_t outputSize) {
    if (outputSize < 1) {
        return 0;
    }
    char digits[40];
    int32_t length = std::snprintf(digits, sizeof digits, "%.15g", frameScale);
    if (length > 0 && digits[length - 1] == '.') {
        digits[--length] = '\0';
    }
    const int32_t written = std::snprintf(output, outputSize, "%s\r\n", digits);
    return written < outputSize ? written : outputSize - 1;
}

void setDiagnosticSink(DiagnosticSink sink) {
    frameLoop.diagnosticSink = sink;
}
