// The music module built into the executable, an XM file made by tools/compose-module.
#pragma once
#include <cstdint>

extern const uint8_t builtInModule[];
extern const uint32_t builtInModuleSize; // bytes
