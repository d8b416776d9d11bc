// Start-up and the frame loop of the show: the scene clock, the order in which the effects
// paint into the one frame buffer, and the timing update that keeps the motion at the same speed
// in real time at any frame rate.
#include "intro/frame_loop.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/draw_helpers.h"
#include "intro/intro_state.h"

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
    tableCursor = {};
    resetRandomUnit();
}

void prepareEffects() {
    tableCursor = {};
    intro.tilePage = 1;
    // The vertex, projection, face and star tables are fixed-size members of their states.
    solid.vertexCount = kVertexCount;
    solid.faceCount = kFaceCount;
    buildScrollText1(scrollTexts);
    bigScroller.bigScrollIndex = 0;
    bigScroller.bigScrollX = 0.0;
    buildScrollText2(scrollTexts);
    // The sprite is built twice, around the table reads; the second pass sees the same input and
    // gives the same sprite.
    loadLogoPalette(logo);
    buildLogoSprite(logo, 0, 0);
    readSolid(tableCursor, solid);
    readFont(tableCursor, font);
    buildLogoSprite(logo, 0, 0);
    findLogoSpans(logo);
}

void startFrameTiming() {
    intro.lastScaleTime = timerSeconds();
    readTilePages(tableCursor, intro.tilePages);
    intro.lastPageTime = timerSeconds();
}

void prepareShow() {
    prepareEffects();
    startFrameTiming();
}

void runFrameBody() {
    intro.scenePhase += intro.frameScale;
    FrameContext context = introFrameContext();
    updateBackgroundRows(background, context.scenePhase);
    fillBackground(frameBuffer, background); // writes every pixel, so the buffer is never cleared separately
    easeTileSizes(tileGrid, intro.tilePages, intro.tilePage, context.frameScale);
    intro.rasterInset = nearestInt(std::sin(intro.scenePhase / 15) * 4 + 40);
    context.rasterInset = intro.rasterInset;
    drawTileGrid(frameBuffer, context, tileGrid, solid, {intro.spinX, intro.spinY, intro.spinZ});
    drawRasterLines(frameBuffer, context.rasterInset);
    drawLogo(frameBuffer, logo, context);
    // A burst started here is drawn and moved in this same frame.
    if (updateBigScroller(bigScroller, context, font, scrollTexts.scrollText1)) {
        startStarBurst(stars, &randomUnit);
    }
    drawSineScrollers(frameBuffer, sineScrollers, context, font, scrollTexts.scrollText2);
    if (stars.starLife >= 1) {
        updateStars(frameBuffer, stars, context);
    }
    intro.scrollHalfHeight = std::sin(intro.scenePhase / 35) * 15 + 45;
    // 565.2 is 180 x 3.14: x2 is, up to 3.14 against pi, x1 mirrored about x = 320, so the band
    // turns over as the two ends cross.
    const int32_t x1 = nearestInt(std::sin(intro.scenePhase / 1.5 * 3.14 / 180) * 310 + 320);
    const int32_t y1 = nearestInt(240 - intro.scrollHalfHeight);
    const int32_t x2 = nearestInt(std::sin((intro.scenePhase / 1.5 * 3.14 + 565.2) / 180) * 310 + 320);
    const int32_t y2 = nearestInt(240 + intro.scrollHalfHeight);
    stretchScrollStrip(frameBuffer, bigScroller, context, x1, y1, x2, y2);
    intro.spinX += 0.01 * intro.frameScale;
    intro.spinY += 0.02 * intro.frameScale;
    intro.spinZ += 0.03 * intro.frameScale;
    if (intro.frameCounter >= kTimingFrames) {
        updateFrameTiming();
    }
    // The frame is presented here, by the caller.
    intro.frameCounter += 1;
}

FrameContext introFrameContext() {
    return {intro.scenePhase, intro.frameScale, intro.rasterInset, &background};
}

const uint32_t* introFrame() {
    runFrameBody();
    return frameBuffer.pixels;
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
