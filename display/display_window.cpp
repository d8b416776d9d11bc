// The display window: asks the full-screen question, opens the window (and for full screen the
// exact display mode), sets up OpenGL so that one glDrawPixels puts the frame buffer on the
// screen 1:1 with its first row at the top, and ends the process on Escape or a close request.
#include "display/display_window.h"

#include <GL/gl.h>
#include <cstdio>

#include "assets/logo_icon.h"
#include "platform/window.h"

namespace {

constexpr const char* kQuestion = "Fullscreen Mode ?";
constexpr int32_t kFullscreenBitsPerPixel = 32;

struct DisplayState {
    int32_t width = 0, height = 0; // of the frame buffer and the client area, pixels
};

DisplayState display{};

int32_t failDisplay() {
    std::fprintf(stderr, "torvan-oldschool: %s\n", windowFailure());
    return 0;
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
    glViewport(0, 0, display.width, display.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // y grows downward from the top edge; rows are laid downward from the top-left corner.
    glOrtho(0, display.width, display.height, 0, 0, 1);
    glPixelZoom(1, -1);
    glRasterPos2i(0, 0);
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

int32_t openDisplay(const char* title, int32_t width, int32_t height) {
    if (!windowStartVideo()) {
        return failDisplay();
    }
    // Only an explicit No means windowed; Yes, or a box that could not be shown, is full screen.
    const bool fullScreen = windowAsk(title, kQuestion) != kAnswerNo;
    if (fullScreen) {
        windowShowPointer(false);
    }
    if (!windowCreate(title, width, height, fullScreen)) {
        return failDisplay();
    }
    if (!iconIsEmpty()) {
        windowSetIcon(logoIconPixels, kLogoIconSize);
    }
    if (fullScreen && !windowEnterFullscreen(width, height, kFullscreenBitsPerPixel)) {
        return failDisplay();
    }
    display.width = width;
    display.height = height;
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
