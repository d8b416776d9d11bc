// The display window: asks the full-screen question, opens the window (and for full screen the
// exact display mode, or the desktop's own), sets up OpenGL so that one glDrawPixels puts the
// frame buffer on the screen with its first row at the top, every pixel a scale x scale block
// (1:1 by default), and ends the process on Escape or a close request.
#include "display/display_window.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assets/logo_icon.h"
#include "platform/window.h"

namespace {

constexpr const char* kQuestion = "Fullscreen Mode ?";
constexpr int32_t kFullscreenBitsPerPixel = 32;

struct DisplayState {
    int32_t width = 0, height = 0;               // of the frame buffer, pixels
    int32_t surfaceWidth = 0, surfaceHeight = 0; // of what GL draws on, pixels
    int32_t scale = 1;                           // every frame pixel is a scale x scale block
    int32_t originX = 0, originY = 0;            // the frame's top-left corner on the surface
    bool borders = false;                        // the frame leaves black borders to clear
};

DisplayState display{};

int32_t failDisplay(const char* hint = "") {
    std::fprintf(stderr, "torvan-oldschool: %s%s\n", windowFailure(), hint);
    return 0;
}

// The largest scale at which a frame of width x height fits into space x spaceHeight; at least 1.
int32_t fittingScale(int32_t width, int32_t height, int32_t spaceWidth, int32_t spaceHeight) {
    return std::clamp(std::min(spaceWidth / width, spaceHeight / height), 1, kScaleMax);
}

// The plain window's scale for --scale fit: the client area and the window frame within the
// usable desktop. The frame is known only once the window manager has framed the window, so the
// window is shrunk afterwards if it came out too large.
int32_t fitWindowScale(int32_t width, int32_t height) {
    int32_t spaceWidth = width, spaceHeight = height;
    windowUsableDesktop(spaceWidth, spaceHeight);
    return fittingScale(width, height, spaceWidth, spaceHeight);
}

void shrinkToFrame(int32_t width, int32_t height) {
    int32_t spaceWidth = 0, spaceHeight = 0, frameWidth = 0, frameHeight = 0;
    windowFrameSize(frameWidth, frameHeight);
    if ((frameWidth == 0 && frameHeight == 0) || !windowUsableDesktop(spaceWidth, spaceHeight)) {
        return;
    }
    const int32_t scale = fittingScale(width, height, spaceWidth - frameWidth, spaceHeight - frameHeight);
    if (scale < display.scale) {
        display.scale = scale;
        windowResize(width * scale, height * scale);
    }
}

bool iconIsEmpty() {
    for (uint32_t pixel : logoIconPixels) {
        if (pixel != 0) {
            return false;
        }
    }
    return true;
}

// 0 = ready, 1 = no usable context.
int32_t initOpenGl() {
    if (!windowCreateGlContext()) {
        return 1;
    }
    glViewport(0, 0, display.surfaceWidth, display.surfaceHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // y grows downward from the top edge; rows are laid downward from the frame's top-left
    // corner, each pixel repeated scale times across and down (pixel zoom replicates, it never
    // filters).
    glOrtho(0, display.surfaceWidth, display.surfaceHeight, 0, 0, 1);
    glPixelZoom(float(display.scale), -float(display.scale));
    glRasterPos2i(display.originX, display.originY);
    glClearColor(0, 0, 0, 1);
    windowSetSwapInterval(1);
    return 0;
}

// What the window does with each event: Escape and any close request end the process; every
// other key and event is ignored.
void windowProc(int32_t event) {
    if (event == kWindowEventEscape || event == kWindowEventClose) {
        closeDisplay();
        endProcess(0);
    }
}

} // namespace

bool parseDisplayScale(const char* text, int32_t& scale) {
    if (std::strcmp(text, "fit") == 0) {
        scale = kScaleFit;
        return true;
    }
    if (text[0] >= '1' && text[0] <= '0' + kScaleMax && text[1] == '\0') {
        scale = text[0] - '0';
        return true;
    }
    return false;
}

int32_t openDisplay(const char* title, int32_t width, int32_t height, const DisplayOptions& options) {
    if (!windowStartVideo()) {
        return failDisplay();
    }
    // Only an explicit No means windowed; Yes, or a box that could not be shown, is full screen.
    const bool fullScreen = windowAsk(title, kQuestion) != kAnswerNo;
    if (fullScreen) {
        windowShowPointer(false);
    }
    const int32_t kind = !fullScreen                 ? kWindowPlain
                         : options.fullscreenDesktop ? kWindowFullscreenDesktop
                                                     : kWindowFullscreenMode;
    display.scale = kind != kWindowPlain || options.scale == kScaleUnset ? 1
                    : options.scale == kScaleFit                         ? fitWindowScale(width, height)
                                                                         : options.scale;
    if (!windowCreate(title, width * display.scale, height * display.scale, kind)) {
        return failDisplay();
    }
    if (!iconIsEmpty()) {
        windowSetIcon(logoIconPixels, kLogoIconSize);
    }
    if (kind == kWindowFullscreenMode && !windowEnterFullscreen(width, height, kFullscreenBitsPerPixel)) {
        return failDisplay(" (--fullscreen-desktop runs full screen in the desktop's own mode)");
    }
    if (kind == kWindowPlain && options.scale == kScaleFit) {
        shrinkToFrame(width, height);
    }
    display.width = width;
    display.height = height;
    windowDrawableSize(display.surfaceWidth, display.surfaceHeight);
    if (kind == kWindowFullscreenDesktop) {
        // The largest scale that fits, at most the one asked for; centred on black.
        const int32_t fits = fittingScale(width, height, display.surfaceWidth, display.surfaceHeight);
        display.scale = options.scale <= kScaleFit ? fits : std::min(fits, options.scale);
    }
    display.originX = std::max(0, (display.surfaceWidth - width * display.scale) / 2);
    display.originY = std::max(0, (display.surfaceHeight - height * display.scale) / 2);
    display.borders =
        display.surfaceWidth != width * display.scale || display.surfaceHeight != height * display.scale;
    if (initOpenGl() != 0) {
        return failDisplay();
    }
    return 1;
}

int32_t setSwapInterval(int32_t interval) {
    // Without vsync support (for example under Xvfb) the loop runs unpaced; nothing is reported.
    windowSetSwapInterval(interval);
    return 1;
}

int32_t presentFrame(const uint32_t* pixels) {
    for (int32_t event = windowNextEvent(); event != kWindowEventNone; event = windowNextEvent()) {
        windowProc(event);
    }
    if (display.borders) {
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // 0x00RRGGBB little-endian words are the bytes B, G, R, 0: handed over unchanged.
    glDrawPixels(display.width, display.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    windowSwap();
    return 1;
}

int32_t closeDisplay() {
    windowReleaseGlContext();
    return 1;
}

void endProcess(int32_t exitCode) {
    windowEndProcess(exitCode);
}
