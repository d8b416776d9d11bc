// What xmplay and xmrender share about a module: opening it with the library's own reason on
// failure, the line about missing bytes, the --info report, and channel lists.
#pragma once
#include <cstdint>
#include <cstdio>

#include "tools/common/status_line.h"
#include "torvanxm.h"

// Opens path with settings. On failure prints "TOOL: PATH: reason" (the library's reason, the
// same in every tool) and returns null. A module with missing bytes opens, with one line saying
// how many are missing.
TxmPlayer* openModule(const char* tool, const char* path, const TxmSettings& settings);

// The module's information as "key: value" lines, then its instruments and samples.
void printModuleInfo(FILE* out, const char* path, const TxmPlayer* player);

// Mutes the channels of mute (bit n - 1 for channel n) and, when solo is not 0, every channel
// not in solo.
void applyChannelMasks(TxmPlayer* player, uint32_t mute, uint32_t solo);
