// Start-up and the frame loop of the show, split so that the same code runs in the real
// program (with a display and music) and headless (tests, tools, benchmarks) against a clock
// that the caller controls through setTimerSource.
//
// The real program runs: prepareEffects; openDisplay; setSwapInterval(1); xmPlay;
// startFrameTiming; then for ever introFrame, whose pixels it presents. A host that owns its own
// loop (a web page's animation callback) calls introFrame once per frame the same way.
#pragma once
#include <cstdint>

#include "assets/built_in_tables.h"
#include "effects/frame_context.h"

constexpr double kFrameScaleFactor = 10.5; // scene-clock units per second per frame of ten
constexpr double kPageSeconds = 5.0;       // the tile page switches at least this often
constexpr int32_t kTimingFrames = 10;      // frames between two timing updates

// Every piece of state of the show back to its start value: the intro, the tables, the texts,
// the effects, the frame buffer and the random sequence. The timer source is left alone.
void resetShow();

// Start-up before the display opens: the table cursor, the tile page, the texts, the logo
// sprite, the solid and the font.
void prepareEffects();
// Start-up after the music has started: the first timing reading and the tile pages.
void startFrameTiming();
// Both of the above, for running without display and music.
void prepareShow();

// One pass of the frame loop without presenting: the scene clock, every effect in its order,
// the spins, the timing update every tenth frame, and the frame count. The caller presents
// frameBuffer afterwards.
void runFrameBody();
// What the effects read of the current frame, from the intro's state: the scene clock, the frame
// scale, the raster inset and the background rows.
FrameContext introFrameContext();
// runFrameBody, then the frame to present: 640 x 480 words 0x00RRGGBB, rows from the top.
const uint32_t* introFrame();

// Every tenth frame: frame scale from the clock, the diagnostic line, the tile-page switch.
void updateFrameTiming();

// The diagnostic line for a frame scale: up to 15 significant digits, no trailing decimal
// point, then CR LF. Writes at most outputSize bytes including the terminating zero and returns
// the length of the line.
int32_t formatFrameScaleLine(double frameScale, char* output, int32_t outputSize);

// Where the diagnostic line goes: null (the default) is standard output, flushed per line.
using DiagnosticSink = void (*)(const char* line);
void setDiagnosticSink(DiagnosticSink sink);
