// The XM writer of the test fixtures is the project's one XM writer (compose-module writes the
// built-in music with it); see tools/common/xm_writer.h for its use.
#pragma once
#include "tools/common/xm_writer.h"
