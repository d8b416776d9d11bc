// The display window: the full-screen question, the window or full-screen mode, the GL context
// and the presentation of the frame buffer. Escape or a close request ends the process.
#pragma once
#include <cstdint>

// The window's title, also the caption of the full-screen question.
constexpr const char* kWindowTitle = "TORVAN-OLDSCHOOL";

// How the frame is put on the screen. The defaults are the plain behaviour: a width x height
// window for No, the exact width x height display mode for Yes.
constexpr int32_t kScaleUnset = -1; // 1 for a window; in the desktop's mode the largest that fits
constexpr int32_t kScaleFit = 0;    // the largest scale whose window fits the usable desktop
constexpr int32_t kScaleMax = 8;
struct DisplayOptions {
    int32_t scale = kScaleUnset;    // 1..kScaleMax: every frame pixel an N x N block; or the above
    bool fullscreenDesktop = false; // Yes keeps the desktop's mode; the frame scaled and centred
};

// "1".."8" or "fit" into scale; false for anything else.
bool parseDisplayScale(const char* text, int32_t& scale);

int32_t openDisplay(const char* title, int32_t width, int32_t height,
                    const DisplayOptions& options = {}); // 1 ready, 0 failed
int32_t setSwapInterval(int32_t interval);               // always 1
int32_t presentFrame(const uint32_t* pixels);            // always 1
int32_t closeDisplay();                                  // always 1

// Ends the process at once with the exit code, after giving back a changed display mode.
// Static destructors do not run, so nothing races the music thread on the way out.
[[noreturn]] void endProcess(int32_t exitCode);
