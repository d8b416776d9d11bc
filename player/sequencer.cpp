#include "player/sequencer.h"

void sequencerTick() {}
