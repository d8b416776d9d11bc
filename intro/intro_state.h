// The state of the show, owned by the intro for the life of the process and touched by the main
// thread only: the scene clock, the frame timing and the tile pages, and the one instance of
// every table, text and effect state that the frame loop hands to the effects.
#pragma once
#include <cstdint>

#include "assets/built_in_tables.h"
#include "assets/scroll_texts.h"
#include "effects/background.h"
#include "effects/big_scroller.h"
#include "effects/frame_buffer.h"
#include "effects/logo.h"
#include "effects/sine_scrollers.h"
#include "effects/stars.h"
#include "effects/tile_grid.h"

struct IntroState {
    double scenePhase = 0.0;    // scene clock, about 105 units per second at any frame rate
    double frameScale = 0.0;    // advance of scenePhase per frame (mean frame time of 10 frames x 105)
    int32_t frameCounter = 0;   // frames presented since the last timing update
    double lastScaleTime = 0.0; // timerSeconds() at the last frame-scale update
    double lastPageTime = 0.0;  // timerSeconds() at the last tile-page switch
    int32_t tilePage = 1;       // current page of the tile grid, 1..3
    TilePages tilePages = {};   // read at start-up
    int32_t musicStatus = 0;    // result of starting the music; kept, never examined

    // Set by the frame loop before the effects that read them.
    int32_t rasterInset = 40;                     // raster lines on rows rasterInset and 480 - rasterInset
    double scrollHalfHeight = 0.0;                // half the big scroller's band height, 30..60
    double spinX = 0.0, spinY = 0.0, spinZ = 0.0; // grid rotation, advanced per frame
};

extern IntroState intro;
extern FrameBuffer frameBuffer;
extern TableCursor tableCursor; // through the built-in numbers, front to back
extern SolidTables solid;
extern FontTable font;
extern ScrollTexts scrollTexts;
extern BackgroundState background;
extern TileGridState tileGrid;
extern LogoState logo;
extern BigScrollerState bigScroller;
extern StarState stars;
extern SineScrollerState sineScrollers;

// Seconds from an arbitrary origin; only differences are used.
double timerSeconds();
// Uniform in [0, 1) with 15-bit resolution; never seeded, so the same sequence every run.
double randomUnit();

// The clock behind timerSeconds: null (the default) is the monotonic system clock.
using TimerSource = double (*)();
void setTimerSource(TimerSource source);

// A clock under the caller's control, for running the show headless at exact times (tests,
// tools, benchmarks): while it is installed, timerSeconds() reads manualClock.now.
struct ManualClock {
    double now = 0.0; // seconds
};
extern ManualClock manualClock;
void useManualClock(double startSeconds); // manualClock.now = startSeconds, and installed
void useSystemClock();                    // back to the monotonic system clock
// Back to the first value of randomUnit's sequence, as at process start (for tests and tools).
void resetRandomUnit();
