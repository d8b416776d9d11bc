/*
 * Defines an empty module, whose size of 0 bytes is what counts.
 */
#include "assets/built_in_module.h"

// One element, because standard C++ allows no zero-length array.
const uint8_t builtInModule[1] = {0};
const uint32_t builtInModuleSize = 0;
