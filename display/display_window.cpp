// The display window: asks the full-screen question, opens the window (and for full screen the
// exact display mode, or the desktop's own), puts the frame buffer on the screen with its first
// row at the top, every pixel a scale x scale block, and ends the process on Escape or a close
// request.
//
// At 1:1 (a plain window, the exact full-screen mode) OpenGL presents the frame: one
// glDrawPixels. A scaled window and the desktop's full screen are presented without OpenGL: the
// frame is enlarged straight into the window's own pixels, which costs a software GL driver a
// tenth of what it spends filling that many pixels (and a hardware driver no more than an upload
// of the enlarged picture). Where the window has no such pixels, OpenGL's pixel zoom scales.
#include "display/display_window.h"

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "assets/logo_icon.h"
#include "display/enlarge.h"
#include "platform/window.h"

namespace {

constexpr const char* kQuestion = "Fullscreen Mode ?";
constexpr int32_t kFullscreenBitsPerPixel = 32;

using Clock = std::chrono::steady_clock;

struct DisplayState {
    int32_t width = 0, height = 0;               // of the frame buffer, pixels
    int32_t surfaceWidth = 0, surfaceHeight = 0; // of what the frame is drawn on, pixels
    int32_t scale = 1;                           // every frame pixel is a scale x scale block
    int32_t originX = 0, originY = 0;            // the frame's top-left corner on the surface
    bool borders = false;                        // the frame leaves black borders to clear
    // Desktop full screen and the window's own pixels: the scale follows the surface's size, the
    // largest that fits and at most scaleLimit.
    bool scaleFollowsSurface = false;
    int32_t scaleLimit = kScaleMax;
    bool drawsPixels = false;        // presented through the window's own pixels, not OpenGL
    WindowPixels target{};           // the window's pixels the frame was last laid out on
    Clock::duration refreshPeriod{}; // the pixels' frame pacing; zero: unpaced
    Clock::time_point nextFrame{};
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

// Fits the frame onto a surface of surfaceWidth x surfaceHeight pixels: its scale, the top-left
// corner that centres it, and whether black borders are left around it.
void layOut(int32_t surfaceWidth, int32_t surfaceHeight) {
    display.surfaceWidth = surfaceWidth;
    display.surfaceHeight = surfaceHeight;
    if (display.scaleFollowsSurface) {
        display.scale = std::min(fittingScale(display.width, display.height, surfaceWidth, surfaceHeight),
                                 display.scaleLimit);
    }
    display.originX = std::max(0, (surfaceWidth - display.width * display.scale) / 2);
    display.originY = std::max(0, (surfaceHeight - display.height * display.scale) / 2);
    display.borders =
        surfaceWidth != display.width * display.scale || surfaceHeight != display.height * display.scale;
}

// Writes the frame into the window's own pixels. They are fetched before every frame: after a size
// change they are new ones, and the frame is laid out on them again, on black.
void presentPixels(const uint32_t* frame) {
    WindowPixels target{};
    if (!windowPixels(target)) {
        return; // none at the moment; asked again next frame
    }
    if (target.pixels != display.target.pixels || target.width != display.target.width ||
        target.height != display.target.height || target.stride != display.target.stride) {
        display.target = target;
        layOut(target.width, target.height);
        for (int32_t y = 0; y < target.height; ++y) {
            std::memset(target.pixels + ptrdiff_t(y) * target.stride, 0,
                        size_t(target.width) * sizeof(uint32_t));
        }
    }
    // A surface smaller than the frame (a window manager refusing the window's size) stays black.
    if (display.width * display.scale <= target.width && display.height * display.scale <= target.height) {
        enlargeFrame(frame, display.width, display.height, display.scale,
                     target.pixels + ptrdiff_t(display.originY) * target.stride + display.originX,
                     target.stride);
    }
    windowShowPixels();
}

// The window's own pixels have no swap that waits for the display: with the swap interval set,
// the loop waits here for the display's next refresh, so that it draws no more frames than are
// shown. A display that does not tell its rate is not waited for (nor is a GL swap there).
void paceFrame() {
    if (display.refreshPeriod == Clock::duration::zero()) {
        return;
    }
    const Clock::time_point now = Clock::now();
    display.nextFrame += display.refreshPeriod;
    if (display.nextFrame < now) {
        display.nextFrame = now; // late: start again from now rather than catch up in a burst
        return;
    }
    std::this_thread::sleep_until(display.nextFrame);
}

// Opens the window the frame is drawn in: by OpenGL, or into its own pixels when drawPixels and
// the window has pixels of the frame's kind.
bool openWindow(const char* title, int32_t width, int32_t height, int32_t kind, bool drawPixels) {
    WindowPixels probe{};
    display.drawsPixels =
        drawPixels && windowCreate(title, width, height, kind, kDrawPixels) && windowPixels(probe);
    if (drawPixels && !display.drawsPixels) {
        windowDestroy();
    }
    if (!display.drawsPixels && !windowCreate(title, width, height, kind, kDrawOpenGl)) {
        return false;
    }
    if (!iconIsEmpty()) {
        windowSetIcon(logoIconPixels, kLogoIconSize);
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
    // Every scaled picture goes to the window's own pixels; 1:1 in a window or the exact mode is
    // OpenGL's.
    const bool drawPixels = kind == kWindowFullscreenDesktop || (kind == kWindowPlain && display.scale > 1);
    if (!openWindow(title, width * display.scale, height * display.scale, kind, drawPixels)) {
        return failDisplay();
    }
    if (kind == kWindowFullscreenMode && !windowEnterFullscreen(width, height, kFullscreenBitsPerPixel)) {
        return failDisplay(" (--fullscreen-desktop runs full screen in the desktop's own mode)");
    }
    if (kind == kWindowPlain && options.scale == kScaleFit) {
        shrinkToFrame(width, height);
    }
    display.width = width;
    display.height = height;
    // In the desktop's mode the largest scale that fits, at most the one asked for; centred on
    // black. A window's own pixels keep its scale unless they come out smaller.
    display.scaleFollowsSurface = kind == kWindowFullscreenDesktop || display.drawsPixels;
    display.scaleLimit = kind != kWindowFullscreenDesktop ? display.scale
                         : options.scale <= kScaleFit     ? kScaleMax
                                                          : options.scale;
    if (display.drawsPixels) {
        return 1; // laid out on the window's pixels when the first frame comes
    }
    int32_t surfaceWidth = 0, surfaceHeight = 0;
    windowDrawableSize(surfaceWidth, surfaceHeight);
    layOut(surfaceWidth, surfaceHeight);
    if (initOpenGl() != 0) {
        return failDisplay();
    }
    return 1;
}

int32_t setSwapInterval(int32_t interval) {
    // Without vsync support (for example under Xvfb) the loop runs unpaced; nothing is reported.
    if (!display.drawsPixels) {
        windowSetSwapInterval(interval);
        return 1;
    }
    const int32_t rate = interval > 0 ? windowRefreshRate() : 0;
    display.refreshPeriod = rate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(double(interval) / rate))
                                     : Clock::duration::zero();
    display.nextFrame = Clock::now();
    return 1;
}

int32_t presentFrame(const uint32_t* pixels) {
    for (int32_t event = windowNextEvent(); event != kWindowEventNone; event = windowNextEvent()) {
        windowProc(event);
    }
    if (display.drawsPixels) {
        presentPixels(pixels);
        paceFrame();
        return 1;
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
