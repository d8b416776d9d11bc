#include "player/mixer.h"

#include "player/xm_records.h"

void renderBlock() { player.nextBlock = (player.nextBlock + 1) % kBlockCount; }
void mixSpan(int32_t, int32_t) {}
