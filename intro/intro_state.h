// State of the intro sequencer: the scene clock, the frame timing, the tile pages and the
// per-frame values that the effects read. Main thread only.
#pragma once
#include <cstdint>

struct IntroState {
    double scenePhase = 0.0;          // scene clock, about 105 units per second at any frame rate
    double frameScale = 0.0;          // advance of scenePhase per frame (mean frame time of 10 frames x 105)
    int32_t frameCounter = 0;         // frames presented since the last timing update
    double lastScaleTime = 0.0;       // timerSeconds() at the last frame-scale update
    double lastPageTime = 0.0;        // timerSeconds() at the last tile-page switch
    int32_t tilePage = 1;             // current page of the tile grid, 1..3
    int32_t tilePages[10][8][4] = {}; // [column 1..9][row 1..7][page 1..3]: 0 shrink, 1 grow
    int32_t musicStatus = 0;          // result of starting the music; kept, never examined

    // Set by the frame loop before the effects that read them.
    int32_t rasterInset = 40;                        // raster lines on rows rasterInset and 480 - rasterInset
    double objectScale = 0.0;                        // size of the solid of the tile being drawn
    double angleX = 0.0, angleY = 0.0, angleZ = 0.0; // rotation of that solid, radians
    int32_t tileCentreX = 0, tileCentreY = 0;        // its screen centre
    double scrollHalfHeight = 0.0;                   // half the big scroller's band height, 30..60
    double spinX = 0.0, spinY = 0.0, spinZ = 0.0;    // grid rotation, advanced per frame
};

extern IntroState intro;

// Seconds from an arbitrary origin; only differences are used.
double timerSeconds();
// Uniform in [0, 1) with 15-bit resolution; never seeded, so the same sequence every run.
double randomUnit();

// The clock behind timerSeconds: null (the default) is the monotonic system clock. Tests and
// tools install their own so that they control time exactly.
using TimerSource = double (*)();
void setTimerSource(TimerSource source);
// Back to the first value of randomUnit's sequence, as at process start (for tests and tools).
void resetRandomUnit();
