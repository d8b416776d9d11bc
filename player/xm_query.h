// Read-only operations beside the public ones, for tools that show more of the song.
#pragma once
#include <cstdint>

namespace txm {

// The order position and row of the block being heard, as order << 16 | row; -1 when stopped.
int32_t xmGetPosition();

// Plays the module once offline, with no device, and returns the song's length in
// milliseconds of song time as xmGetTime counts it: until the sequencer is about to play an
// (order, row) it has already played, except through a pattern loop jumping back. -1 when the
// module cannot be loaded; kSongTooLong when the song has not ended within an hour or about
// a million ticks (what a hostile module can ask for is bounded this way). Stops whatever plays.
constexpr int32_t kSongTooLong = -2;
int32_t xmMeasureSong(const void* source, uintptr_t sizeOrModule, int32_t sourceKind);

} // namespace txm
