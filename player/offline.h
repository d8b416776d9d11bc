// Offline rendering: the song played by the very same renderBlock as on the device, but with no
// device and no thread, block by block into the caller's buffer. For tests and tools.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

// Stops whatever plays and starts the module as xmPlay would, without device and thread. 0 when
// the source is null, not a module, or does not load (the player is then stopped).
int32_t offlineStart(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                     PlayerRules rules = kIntroRules);

// Renders the next kBlockFrames frames (left, right, signed 16-bit) into frames. Returns how
// many of them belong to the song played once: all of them until the sequencer is about to play
// an (order, row) it has already played, except where a pattern loop jumps back; in that block
// the frames before that row's tick; 0 in every block after it.
int32_t offlineRenderBlock(PlayerState& player, int16_t* frames);
