// The display window: the full-screen question, the window or full-screen mode, the GL context
// and the presentation of the frame buffer. Escape or a close request ends the process.
#pragma once
#include <cstdint>

// The window's title, also the caption of the full-screen question.
constexpr const char* kWindowTitle = "TORVAN-OLDSCHOOL";

int32_t openDisplay(const char* title, int32_t width, int32_t height); // 1 ready, 0 failed
int32_t setSwapInterval(int32_t interval);                             // always 1
int32_t presentFrame(const uint32_t* pixels);                          // always 1
int32_t closeDisplay();                                                // always 1

// Ends the process at once with the exit code, after giving back a changed display mode.
// Static destructors do not run, so nothing races the music thread on the way out.
[[noreturn]] void endProcess(int32_t exitCode);
