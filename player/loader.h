// Reading a module: the three sources and the loader that turns the stream into the song.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

// Opens source with the reader of sourceKind, reads the 336-byte header into `header`, and when
// it begins with "Exte" runs loadModule; closes the source whatever the outcome. The song's
// heap must exist. Non-zero when the song is loaded.
int32_t readModule(const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                   ModuleFileHeader& header);

// Loads everything after the header through the current reader into player.song and the heap.
int32_t loadModule(SongState& song, const ModuleFileHeader& header);
