// The mixer: renders the song block by block into the output ring and keeps the song's clock.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

void renderBlock(PlayerState& player);                            // fills block nextBlock, then advances it
void mixSpan(PlayerState& player, int32_t start, int32_t frames); // mixes every voice into the mix buffer

// The player's tick observer (TickObserver in player/xm_records.h); null (the default) = none.
void setTickObserver(PlayerState& player, TickObserver observer);
