// Offline rendering: the song played by the very same renderBlock as on the device, but with no
// device and no thread, block by block into the caller's buffer. For tests and tools.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

// The bounds of a song's measure by the song-end watch (xmMeasureSong, the library's duration and
// seeks): whichever comes first ends it.
constexpr int64_t kMeasureLimitSeconds = 60 * 60;
constexpr int64_t kMeasureLimitTicks = int64_t(1) << 20;

// Stops whatever plays and starts the module as xmPlay would, without device and thread. 0 when
// the source is null, not a module, or does not load (the player is then stopped).
int32_t offlineStart(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                     PlayerRules rules = kIntroRules);

// Renders the next kBlockFrames frames (left, right, signed 16-bit) into frames. Returns how
// many of them belong to the song played once: all of them until the sequencer is about to play
// an (order, row) it has already played, except where a pattern loop jumps back; in that block
// the frames before that row's tick; 0 in every block after it.
int32_t offlineRenderBlock(PlayerState& player, int16_t* frames);

// The song-end watch on its own, for players that render in other ways. startSongEndWatch
// takes its bitmap from the song's heap (0 when refused) and allows `passes` more passes of the
// song after the first (-1: for ever); restartSongEndWatch clears it for the song started
// again; watchSongEnd is its tick observer; renderWatchedBlock is renderBlock with the watch's
// verdict, offlineRenderBlock's result.
int32_t startSongEndWatch(PlayerState& player, int32_t passes);
void restartSongEndWatch(PlayerState& player, int32_t passes);
void watchSongEnd(PlayerState& player, int32_t frame);
int32_t renderWatchedBlock(PlayerState& player);
size_t songEndWatchBytes(const PlayerState& player); // the bitmap's size
// Sizes the watch's bitmap for the player's song (as startSongEndWatch does) without allocating it.
void sizeSongEndWatch(PlayerState& player);

} // namespace txm
