/*
 * Holds the number sequence that readSolid, readFont and readTilePages consume in turn.
 */
#include "assets/tables.h"

const int32_t builtInNumbers[kBuiltInNumberCount] = {};
