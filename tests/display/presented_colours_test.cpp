// The colours the display puts in the window: a frame buffer pixel 0x00RRGGBB is shown with
// red RR, green GG and blue BB, first row at the top, both through OpenGL (1:1) and through the
// window's own pixels (scaled). Each case opens the display in a child process of its own (the
// display is one per process), on SDL's offscreen driver, with the full-screen question
// answered No.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/display_window.h"
#include "platform/window.h"

// The full-screen question, answered as Escape would: No, a plain window.
extern "C" int SDL_ShowMessageBox(const SDL_MessageBoxData* box, int* button) {
    for (int i = 0; i < box->numbuttons; ++i) {
        if (box->buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) {
            *button = box->buttons[i].buttonid;
        }
    }
    return 0;
}

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr int kNoDisplay = 77; // the child found no offscreen display to open

// Pure red, green and blue, their mixtures and a colour of three distinct bytes, at places
// that tell left from right and top from bottom.
struct Probe {
    int32_t x, y;
    uint32_t pixel;
};
constexpr Probe kProbes[] = {{0, 0, 0x00FF0000u},           {1, 0, 0x0000FF00u},
                             {2, 0, 0x000000FFu},           {kWidth - 1, 0, 0x00FFFF00u},
                             {0, kHeight - 1, 0x0000FFFFu}, {5, 7, 0x00123456u}};
constexpr uint32_t kBackground = 0x00804020u;

// What the window shows at frame pixel (x, y) as 0x00RRGGBB; false when it cannot be read.
using ShownPixel = bool (*)(int32_t scale, int32_t x, int32_t y, uint32_t& shown);

bool shownByOpenGl(int32_t, int32_t x, int32_t y, uint32_t& shown) {
    uint8_t rgba[4] = {};
    glReadBuffer(GL_FRONT);
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba); // rows from the bottom
    shown = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    return glGetError() == GL_NO_ERROR;
}

// The window's own pixels are 0x00RRGGBB words (platform/window.h).
bool shownInWindowPixels(int32_t scale, int32_t x, int32_t y, uint32_t& shown) {
    WindowPixels window{};
    if (!windowPixels(window) || window.width < kWidth * scale || window.height < kHeight * scale) {
        return false;
    }
    shown = window.pixels[size_t(y * scale) * size_t(window.stride) + size_t(x * scale)] & 0xFFFFFFu;
    return true;
}

// In a child: opens the display at `scale`, presents the frame and compares what is shown.
// The exit code: 0 all shown right, kNoDisplay, or 1 + the first probe shown wrong.
int presentAndCompare(int32_t scale, ShownPixel shownPixel) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    DisplayOptions options{};
    options.scale = scale;
    if (openDisplay("colours", kWidth, kHeight, options) == 0) {
        return kNoDisplay;
    }
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight, kBackground);
    for (const Probe& probe : kProbes) {
        frame[size_t(probe.y) * kWidth + size_t(probe.x)] = probe.pixel;
    }
    presentFrame(frame.data());
    int index = 0;
    for (const Probe& probe : kProbes) {
        uint32_t shown = 0;
        if (!shownPixel(scale, probe.x, probe.y, shown) || shown != probe.pixel) {
            return 1 + index;
        }
        ++index;
    }
    uint32_t shown = 0;
    return shownPixel(scale, 10, 10, shown) && shown == kBackground ? 0 : 1 + index;
}

} // namespace

TEST(PresentedColours, EveryPixelShowsItsOwnRedGreenAndBlue) {
    static const struct {
        const char* path;
        int32_t scale;
        ShownPixel shown;
    } kCases[] = {{"OpenGL, 1:1", kScaleUnset, shownByOpenGl},
                  {"the window's own pixels, x2", 2, shownInWindowPixels}};
    for (const auto& c : kCases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(presentAndCompare(c.scale, c.shown));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.path << ": the child ended by signal " << WTERMSIG(status);
        const int code = WEXITSTATUS(status);
        if (code == kNoDisplay) {
            GTEST_SKIP() << c.path << ": SDL's offscreen driver opens no display here";
        }
        EXPECT_EQ(code, 0) << c.path << ": probe " << code - 1 << " is shown in other colours (index "
                           << int(std::size(kProbes)) << " is the background)";
    }
}
