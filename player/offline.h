// Offline rendering: the song played by the very same renderBlock as on the device, but with no
// device and no thread, block by block into the caller's buffer. For tests and tools.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

// Stops whatever plays and starts the module as xmPlay would, without device and thread. 0 when
// the source is null, not a module, or does not load (the player is then stopped).
int32_t offlineStart(const void* source, uintptr_t sizeOrModule, int32_t sourceKind);

// Renders the next kBlockFrames frames (left, right, signed 16-bit) into frames.
void offlineRenderBlock(int16_t* frames);

// Where the song is about to go at a tick boundary, for the song-end test of the renderer:
// called before each tick with the frame of the block at which the tick begins. Null = none.
using OfflineTickWatcher = void (*)(int32_t frame);
void offlineSetTickWatcher(OfflineTickWatcher watcher);
