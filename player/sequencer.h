// The row sequencer: turns the patterns into channel and voice state, one tick at a time.
#pragma once

void sequencerTick(); // called by renderBlock at every tick boundary
