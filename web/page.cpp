// The show in a web page: what the page's script calls through the exported web* functions.
// The script owns the timing (requestAnimationFrame), the canvas and the audio context; this
// unit owns the show, its frame in the canvas's byte order, and the music's block rendering.
//
// Everything runs on the page's one thread: the frame callback and the audio callback are both
// events of the same loop, so nothing here is shared between threads.
#include <cstdio>
#include <cstring>
#include <emscripten/emscripten.h>

#include "assets/built_in_module.h"
#include "effects/frame_buffer.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "web/page_music.h"

namespace {

constexpr int32_t kPixelCount = kScreenWidth * kScreenHeight;
constexpr uint32_t kOpaque = 0xFF000000u;

struct PageState {
    uint32_t canvasPixels[kPixelCount]; // bytes red, green, blue, 255: the canvas's image data
};

PageState page{};

// The frame's 0x00RRGGBB words (bytes blue, green, red, 0) as the canvas's bytes.
const uint32_t* convertFrame(const uint32_t* pixels) {
    for (int32_t i = 0; i < kPixelCount; ++i) {
        const uint32_t pixel = pixels[i];
        page.canvasPixels[i] =
            kOpaque | (pixel & 0x0000FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
    }
    return page.canvasPixels;
}

// The frame-scale line goes to the browser's console, without its CR LF.
void consoleLine(const char* line) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", line);
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) {
        text[--length] = '\0';
    }
    std::puts(text);
}

// The capture mode writes no diagnostic lines, as intro-capture writes none.
void dropLine(const char*) {}

} // namespace

extern "C" {

// Start-up before the question: the texts, the logo sprite, the solid and the font.
EMSCRIPTEN_KEEPALIVE void webPrepareShow() {
    setDiagnosticSink(&consoleLine);
    prepareEffects();
}

// Start-up after the answer: the music from the built-in module (0 when it cannot start; the
// show runs the same either way), then the first timing reading and the tile pages.
EMSCRIPTEN_KEEPALIVE int32_t webStartShow() {
    intro.musicStatus = musicStart(builtInModule, builtInModuleSize);
    startFrameTiming();
    return intro.musicStatus;
}

// One frame of the show; returns its pixels in the canvas's byte order (640 x 480 x 4 bytes).
EMSCRIPTEN_KEEPALIVE const uint32_t* webShowFrame() {
    return convertFrame(introFrame());
}

// Frame `frame` (from 1) of the show against a clock that reads 0.0 through start-up and
// frame / framesPerSecond after frame `frame` has been drawn: the frames intro-capture writes.
EMSCRIPTEN_KEEPALIVE const uint32_t* webCaptureFrame(int32_t frame, double framesPerSecond) {
    useManualClock(0.0);
    setDiagnosticSink(&dropLine);
    resetShow();
    prepareShow();
    const uint32_t* pixels = introFrame(); // frame 1; the page asks for no frame before it
    manualClock.now = 1.0 / framesPerSecond;
    for (int32_t n = 2; n <= frame; ++n) {
        pixels = introFrame();
        manualClock.now = static_cast<double>(n) / framesPerSecond;
    }
    return convertFrame(pixels);
}

// The next block of music, kMusicBlockFrames frames as two planes of floats (left, then right);
// silence when no music plays.
EMSCRIPTEN_KEEPALIVE const float* webMusicBlock() {
    return musicRenderBlock();
}

EMSCRIPTEN_KEEPALIVE int32_t webMusicBlockFrames() {
    return kMusicBlockFrames;
}

EMSCRIPTEN_KEEPALIVE void webStopMusic() {
    musicStop();
}

} // extern "C"
