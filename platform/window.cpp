// The window layer over SDL2 video. See window.h for what each operation promises.
#include "platform/window.h"

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool videoStarted = false;
    char failure[256] = {}; // reason of the last failure
};

WindowState windowState{};

bool fail(const char* what) {
    std::snprintf(windowState.failure, sizeof windowState.failure, "%s: %s", what, SDL_GetError());
    return false;
}

// SDL falls back to an invisible driver when no display can be reached.
bool isInvisibleDriver(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

} // namespace

bool windowStartVideo() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail("cannot start video");
    }
    windowState.videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    // An invisible driver is a display only when the user asked for it by name.
    if (driver && isInvisibleDriver(driver) && !(requested && SDL_strcasecmp(requested, driver) == 0)) {
        std::snprintf(windowState.failure, sizeof windowState.failure,
                      "no display (SDL found only its '%s' video driver; is DISPLAY set?)", driver);
        return false;
    }
    // SDL keeps it off by default unless SDL_VIDEO_ALLOW_SCREENSAVER says otherwise; the show
    // keeps it off whatever the environment says, as it refuses power-management queries.
    SDL_DisableScreenSaver();
    return true;
}

namespace {

// While the question waits, SDL's own handlers would only queue a quit event that nobody reads:
// Ctrl-C and SIGTERM end the program there and then, as they end it before the display opens
// (nothing has changed on the screen yet). SDL shows the box from a child process of its own
// (forked, so it has this handler too); a signal sent to this process alone ends that child
// first, or the box would stay on the screen. Only async-signal-safe calls here.
void endOnSignal(int number) {
    char path[64] = "/proc/self/task/";
    size_t at = std::strlen(path);
    char digits[16];
    size_t count = 0;
    for (pid_t pid = getpid(); pid > 0 && count < sizeof digits; pid /= 10) {
        digits[count++] = char('0' + pid % 10);
    }
    while (count > 0) {
        path[at++] = digits[--count];
    }
    std::memcpy(path + at, "/children", 10);
    const int fd = open(path, O_RDONLY);
    if (fd >= 0) {
        char text[256];
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        pid_t child = 0;
        for (ssize_t i = 0; i < got; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                child = child * 10 + (text[i] - '0');
            } else if (child > 0) {
                kill(child, SIGTERM);
                child = 0;
            }
        }
    }
    _exit(128 + number);
}

} // namespace

int32_t windowAsk(const char* caption, const char* text) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kAnswerYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAnswerNo, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int buttonId = kAnswerFailed;
    struct sigaction ending {};
    ending.sa_handler = endOnSignal;
    sigemptyset(&ending.sa_mask);
    struct sigaction savedInterrupt {};
    struct sigaction savedTerminate {};
    sigaction(SIGINT, &ending, &savedInterrupt);
    sigaction(SIGTERM, &ending, &savedTerminate);
    const int shown = SDL_ShowMessageBox(&box, &buttonId);
    sigaction(SIGINT, &savedInterrupt, nullptr);
    sigaction(SIGTERM, &savedTerminate, nullptr);
    if (shown != 0) {
        return kAnswerFailed;
    }
    return buttonId == kAnswerNo ? kAnswerNo : buttonId == kAnswerYes ? kAnswerYes : kAnswerFailed;
}

void windowShowPointer(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool windowCreate(const char* title, int32_t width, int32_t height, int32_t kind, int32_t draw) {
    // 8 bits per colour and double buffering; GLX gives at least these sizes. 24 depth bits are
    // what every X server offers (the show never uses the depth buffer).
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // SDL would put a window's own pixels on the screen through one of its renderers, OpenGL on
    // X11: with a software GL driver that costs several times what writing the pixels does
    // (measured: 28 ms against 4 ms a frame for a 1920x1440 window). Its plain path hands them to
    // the X server directly (through shared memory where the server offers it). A setting in the
    // environment still wins.
    if (draw == kDrawPixels) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    const uint32_t flags = (draw == kDrawOpenGl ? SDL_WINDOW_OPENGL : 0) | SDL_WINDOW_SHOWN |
                           (kind == kWindowPlain ? 0 : SDL_WINDOW_BORDERLESS);
    // Without a window manager a full-screen window stays where it was created, at the size it
    // was created with: the top-left, and for the desktop's mode the whole screen.
    SDL_Rect area{SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height};
    if (kind == kWindowFullscreenMode) {
        area.x = area.y = 0;
    }
    if (kind == kWindowFullscreenDesktop && SDL_GetDisplayBounds(0, &area) != 0) {
        return fail("cannot find the screen's size");
    }
    windowState.window = SDL_CreateWindow(title, area.x, area.y, area.w, area.h, flags);
    if (!windowState.window) {
        return fail("cannot create the window");
    }
    // With a window manager it is asked to cover the screen, without one this only marks it.
    if (kind == kWindowFullscreenDesktop &&
        SDL_SetWindowFullscreen(windowState.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return fail("cannot switch to full screen");
    }
    if (kind != kWindowPlain) {
        // Re-applies the hidden pointer to the window that now exists.
        SDL_SetCursor(nullptr);
    }
    return true;
}

void windowDestroy() {
    windowReleaseGlContext();
    if (windowState.window) {
        SDL_DestroyWindow(windowState.window);
        windowState.window = nullptr;
    }
}

bool windowUsableDesktop(int32_t& width, int32_t& height) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
        return false;
    }
    width = bounds.w;
    height = bounds.h;
    return true;
}

void windowFrameSize(int32_t& width, int32_t& height) {
    // The window manager announces its frame soon after the window is mapped; SDL learns of it
    // from the event queue. Without a window manager no frame comes: 100 ms at most.
    constexpr int kTries = 10, kTryMs = 10;
    int top = 0, left = 0, bottom = 0, right = 0;
    for (int i = 0; i < kTries && top + left + bottom + right == 0; ++i) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(windowState.window, &top, &left, &bottom, &right) != 0) {
            top = left = bottom = right = 0;
        }
        if (top + left + bottom + right == 0) {
            SDL_Delay(kTryMs);
        }
    }
    width = left + right;
    height = top + bottom;
}

void windowResize(int32_t width, int32_t height) {
    SDL_SetWindowSize(windowState.window, width, height);
}

void windowDrawableSize(int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(windowState.window, &w, &h);
    width = w;
    height = h;
}

bool windowEnterFullscreen(int32_t width, int32_t height, int32_t bitsPerPixel) {
    int displayIndex = SDL_GetWindowDisplayIndex(windowState.window);
    displayIndex = displayIndex < 0 ? 0 : displayIndex;
    // SDL would silently take the nearest larger mode, so look for an exact one first.
    SDL_DisplayMode wanted{};
    bool found = false;
    const int modeCount = SDL_GetNumDisplayModes(displayIndex);
    for (int i = 0; i < modeCount && !found; ++i) {
        SDL_DisplayMode mode{};
        found = SDL_GetDisplayMode(displayIndex, i, &mode) == 0 && mode.w == width && mode.h == height &&
                static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8 == bitsPerPixel;
        if (found) {
            wanted = mode;
        }
    }
    if (!found) {
        std::snprintf(windowState.failure, sizeof windowState.failure,
                      "the display offers no %dx%d mode at %d bits per pixel", width, height, bitsPerPixel);
        return false;
    }
    if (SDL_SetWindowDisplayMode(windowState.window, &wanted) != 0 ||
        SDL_SetWindowFullscreen(windowState.window, SDL_WINDOW_FULLSCREEN) != 0) {
        return fail("cannot switch to full screen");
    }
    SDL_DisplayMode current{};
    if (SDL_GetCurrentDisplayMode(displayIndex, &current) != 0 || current.w != width || current.h != height) {
        std::snprintf(windowState.failure, sizeof windowState.failure,
                      "the display refused %dx%d and stayed at %dx%d", width, height, current.w, current.h);
        return false;
    }
    return true;
}

void windowSetIcon(const uint32_t* pixels, int32_t size) {
    // The surface only borrows the pixels; SDL copies them into the window's icon property.
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(pixels), size, size, 32, size * 4,
                                                 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
    if (icon) {
        SDL_SetWindowIcon(windowState.window, icon);
        SDL_FreeSurface(icon);
    }
}

bool windowCreateGlContext() {
    windowState.context = SDL_GL_CreateContext(windowState.window);
    if (!windowState.context) {
        return fail("no usable OpenGL context");
    }
    if (SDL_GL_MakeCurrent(windowState.window, windowState.context) != 0) {
        return fail("cannot make the OpenGL context current");
    }
    return true;
}

void windowReleaseGlContext() {
    if (!windowState.window) {
        return;
    }
    SDL_GL_MakeCurrent(windowState.window, nullptr);
    if (windowState.context) {
        SDL_GL_DeleteContext(windowState.context);
        windowState.context = nullptr;
    }
}

bool windowPixels(WindowPixels& pixels) {
    // Cheap while the window keeps its size: SDL hands back the surface it has.
    SDL_Surface* surface = SDL_GetWindowSurface(windowState.window);
    if (!surface) {
        return fail("the window has no pixels of its own");
    }
    if (surface->format->format != SDL_PIXELFORMAT_XRGB8888 || surface->pitch % 4 != 0 ||
        SDL_MUSTLOCK(surface)) {
        std::snprintf(windowState.failure, sizeof windowState.failure, "the window's pixels are %s",
                      SDL_GetPixelFormatName(surface->format->format));
        return false;
    }
    pixels.pixels = static_cast<uint32_t*>(surface->pixels);
    pixels.stride = surface->pitch / 4;
    pixels.width = surface->w;
    pixels.height = surface->h;
    return true;
}

void windowShowPixels() {
    SDL_UpdateWindowSurface(windowState.window);
}

int32_t windowRefreshRate() {
    SDL_DisplayMode mode{};
    const int displayIndex = SDL_GetWindowDisplayIndex(windowState.window);
    if (SDL_GetCurrentDisplayMode(displayIndex < 0 ? 0 : displayIndex, &mode) != 0) {
        return 0;
    }
    return mode.refresh_rate;
}

bool windowSetSwapInterval(int32_t interval) {
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void windowSwap() {
    SDL_GL_SwapWindow(windowState.window);
}

int32_t windowNextEvent() {
    SDL_Event event;
    if (!SDL_PollEvent(&event)) {
        return kWindowEventNone;
    }
    switch (event.type) {
    case SDL_KEYDOWN:
        return event.key.keysym.sym == SDLK_ESCAPE ? kWindowEventEscape : kWindowEventOther;
    case SDL_WINDOWEVENT:
        return event.window.event == SDL_WINDOWEVENT_CLOSE ? kWindowEventClose : kWindowEventOther;
    case SDL_QUIT:
        return kWindowEventClose;
    default:
        return kWindowEventOther;
    }
}

void windowEndProcess(int32_t exitCode) {
    // Only video is shut down: that destroys the window and gives the desktop its mode back. The
    // audio device is left alone, since the music thread may be using it at this moment; the
    // process end takes both with it.
    if (windowState.videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::fflush(stdout);
    _exit(exitCode);
}

const char* windowFailure() {
    return windowState.failure;
}
