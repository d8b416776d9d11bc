// The MOD writer of the test fixtures is the project's one MOD writer (benchmarks and fuzz seeds
// use it too); see tools/common/mod_writer.h for its use.
#pragma once
#include "tools/common/mod_writer.h"
