// The mixer: renders the song block by block into the output ring and keeps the song's clock.
#pragma once
#include <cstdint>

void renderBlock();                          // fills block nextBlock, then advances it
void mixSpan(int32_t start, int32_t frames); // mixes every voice into the mix buffer
