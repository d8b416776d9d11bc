// The synthesised sounds of the piece. Every function returns one sample as plain values in
// -1..1 (before scaling to 8 or 16 bits), rendered at the rate its comment names. Pitched
// sounds are built from a cycle of `cycleFrames` frames, so that played at 8363 Hz they sound
// at 8363 / cycleFrames Hz (32 frames: C-4); the instruments' relative notes make up for the
// longer cycles.
#pragma once
#include <cstdint>
#include <vector>

using Wave = std::vector<double>;

constexpr double kRateC4 = 8363.0;          // frames per second of a sample played at C-4
constexpr double kDrumRate = 2.0 * kRateC4; // drums play at C-4 with relative note +12
constexpr double kMetalRate = 22327.0;      // cymbals: C-4 with relative note +17

Wave synthKick();  // at kDrumRate: a sine swept from 200 Hz down to 42 Hz, with a click
Wave synthSnare(); // at kDrumRate: a falling 200 Hz body and band-passed noise
Wave synthHat();   // at kMetalRate: steady high-passed noise and metal, loops from 512
Wave synthCrash(); // at kMetalRate: steady bright noise, loops from 1024
Wave synthBass(int32_t cycleFrames, int32_t cycles); // a pluck: saw-square, its brightness falling
Wave synthLead(int32_t cycleFrames, int32_t cycles); // a pulse whose width turns once per sample
Wave synthPad(int32_t cycleFrames, int32_t frames);  // three detuned soft saws and a sub sine
Wave synthArp(int32_t cycleFrames);                  // one cycle of a 25 % pulse
Wave synthSquare(int32_t cycleFrames);               // one cycle of a softened square

// Scales to `peak` of full scale at `bits` (8 or 16) and rounds.
std::vector<int32_t> toPcm(const Wave& wave, int32_t bits, double peak);
