// The music the show plays over the captured frames: the built-in module rendered offline by
// the library from the start of the song, as a 16-bit stereo WAV file (the tools' WAV writer).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t kMusicRate = 44100; // frames per second of the output

// Writes exactly frames frames (left, right) of the song to path. On failure returns false and
// puts a short reason (no file name) into reason. The player is stopped afterwards.
bool writeMusicTrack(const char* path, int64_t frames, bool showProgress, char* reason, size_t reasonSize);
