// Reading a module: the three sources and the loader that turns the stream into the song.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

// All the memory one song may take (patterns, instruments, samples, bookkeeping). A module
// that needs more fails to load.
constexpr size_t kSongMemoryCapBytes = size_t(256) << 20;

// Creates the song's private heap (destroying any previous one) with the cap above and makes it
// player.heap; 0 when the system refuses. destroySongHeap frees the whole song in one call (also
// after player has been reset to {}, and also a heap that was put into player.heap directly);
// harmless without a heap.
int32_t createSongHeap(PlayerState& player);
void destroySongHeap(PlayerState& player);

// Opens source with the reader of sourceKind, reads the 336-byte header into `header`, and when
// it begins with "Exte" copies its fields from offset 64 on into player.song and runs
// loadModule; closes the source whatever the outcome. A source that cannot be opened or holds
// fewer bytes reads as zeros, so it fails the signature test. The song's heap must exist.
// Non-zero when the song is loaded.
int32_t readModule(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                   ModuleFileHeader& header);

// Loads everything after the header through the active reader into `song`, player.moduleName
// and the heap. Non-zero on success; on failure song.patterns and song.instruments are null.
int32_t loadModule(PlayerState& player, SongState& song, const ModuleFileHeader& header);

} // namespace txm
