// A MOD's rows and ticks as ProTracker plays them (kRuleProTracker): in place of the XM
// sequencer, on the same song, channels and voices.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

// One tick: the row tick (tick 0) reads a row for every channel, the other ticks run its
// effects; the song position advances as sequencerTick's does.
void proTrackerTick(PlayerState& player);

} // namespace txm
