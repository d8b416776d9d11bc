// The one process-wide player behind the xm* operations (and what tests of the parts use).
#pragma once
#include "player/xm_records.h"

namespace txm {

extern PlayerState player;

} // namespace txm
