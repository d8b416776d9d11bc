// The page's music: one player on the built-in module with the intro's rules, rendered block by
// block from the audio callback into planes of floats for the audio context.
#pragma once
#include <cstdint>

constexpr int32_t kMusicBlockFrames = 1024; // frames per audio callback, one block of the player
constexpr int32_t kMusicRate = 44100;       // frames per second the audio context is opened at

// Starts the module; 0 when it does not load (the block is then silence).
int32_t musicStart(const uint8_t* module, uint32_t sizeInBytes);
// The next kMusicBlockFrames frames: left plane, then right plane, full scale at 1.0.
const float* musicRenderBlock();
// Ends the music; later blocks are silence.
void musicStop();
