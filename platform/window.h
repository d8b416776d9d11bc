// The window layer over SDL2 video: the display check, the question box, the window and its
// exact full-screen mode, the OpenGL context and its swap or the window's own pixels, the event
// pump and the way out. One window per process; main thread only. A failing operation leaves its
// reason in windowFailure().
#pragma once
#include <cstdint>

// Answers of windowAsk.
constexpr int32_t kAnswerNo = 0;
constexpr int32_t kAnswerYes = 1;
constexpr int32_t kAnswerFailed = -1; // the box could not be shown, or was closed without a button

// Events of windowNextEvent.
constexpr int32_t kWindowEventNone = 0;   // nothing pending
constexpr int32_t kWindowEventOther = 1;  // anything the show ignores
constexpr int32_t kWindowEventEscape = 2; // the Escape key went down
constexpr int32_t kWindowEventClose = 3;  // the window manager or the system asks us to close

// Starts SDL video and keeps the screensaver off. Fails when there is no display: SDL then
// picks its invisible offscreen or dummy driver, which counts only when asked for by name.
bool windowStartVideo();
// A question box with Yes (Return) and No (Escape), no owner window.
int32_t windowAsk(const char* caption, const char* text);
void windowShowPointer(bool visible);
// Kinds of window for windowCreate.
constexpr int32_t kWindowPlain = 0;             // captioned, placed by the system
constexpr int32_t kWindowFullscreenMode = 1;    // borderless at the top-left, for windowEnterFullscreen
constexpr int32_t kWindowFullscreenDesktop = 2; // covers the screen in the desktop's own mode

// How the window's picture is made, for windowCreate.
constexpr int32_t kDrawOpenGl = 0; // by an OpenGL context (windowCreateGlContext, windowSwap)
constexpr int32_t kDrawPixels = 1; // written into the window's own pixels (windowPixels, windowShowPixels)

// Plain: a captioned, non-resizable window with a client area of width x height placed by the
// system. Fullscreen mode: a borderless window of width x height at the top-left corner, still in
// windowed mode until windowEnterFullscreen. Fullscreen desktop: a window covering the whole
// screen without a mode change; width and height are ignored (see windowDrawableSize).
bool windowCreate(const char* title, int32_t width, int32_t height, int32_t kind, int32_t draw = kDrawOpenGl);
// Closes the window (and its OpenGL context), so that another can be created.
void windowDestroy();
// The part of the desktop a window may use (without panels and docks), pixels. False, with
// nothing written, when the system cannot tell.
bool windowUsableDesktop(int32_t& width, int32_t& height);
// The window frame's height and width added by the window manager (caption, borders) once known,
// else 0 x 0.
void windowFrameSize(int32_t& width, int32_t& height);
// Resizes a plain window's client area.
void windowResize(int32_t width, int32_t height);
// The size of what OpenGL draws on, pixels.
void windowDrawableSize(int32_t& width, int32_t& height);
// Switches the display to exactly width x height with bitsPerPixel bits of storage per pixel.
// Fails, without changing anything, when the display offers no such mode, and fails when the
// mode in force afterwards is not that mode.
bool windowEnterFullscreen(int32_t width, int32_t height, int32_t bitsPerPixel);
// 0xAARRGGBB pixels, rows from the top, size x size.
void windowSetIcon(const uint32_t* pixels, int32_t size);
// A double-buffered OpenGL context of the compatibility kind (the 1.1 calls), current on the
// window.
bool windowCreateGlContext();
void windowReleaseGlContext();
// The pixels of a window created with kDrawPixels: 0x00RRGGBB words, rows from the top. After the
// window's size has changed they are new ones (the earlier ones are gone), so they are fetched
// before every frame.
struct WindowPixels {
    uint32_t* pixels = nullptr;
    int32_t stride = 0; // pixels from the start of one row to the next
    int32_t width = 0, height = 0;
};
// False, with nothing written, when the window has no pixels of that kind (another pixel format,
// or none at all on this system).
bool windowPixels(WindowPixels& pixels);
// Puts the window's pixels on the screen; returns when they have been handed over.
void windowShowPixels();
// The display's refresh rate, Hz; 0 when it does not tell (a virtual X server, for example).
int32_t windowRefreshRate();
// Returns whether the driver accepted the interval.
bool windowSetSwapInterval(int32_t interval);
void windowSwap();
int32_t windowNextEvent();
// Gives back the display mode (on X11 only SDL does that, not the system) and ends the process
// at once with the exit code, without static destructors, so nothing races the music thread.
[[noreturn]] void windowEndProcess(int32_t exitCode);
const char* windowFailure();
