// The mixer: renders the song block by block into the output ring and keeps the song's clock.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

void renderBlock(PlayerState& player);                            // fills block nextBlock, then advances it
void mixSpan(PlayerState& player, int32_t start, int32_t frames); // mixes every voice into the mix buffer

// The player's tick observer (TickObserver in player/xm_records.h); null (the default) = none.
void setTickObserver(PlayerState& player, TickObserver observer);

// Makes the unrolled copies of the song's short forward loops that the mixer reads under
// kRuleExactLoopEnds (none under other rules). Called once the song is loaded and its rules set.
void prepareLoopCopies(PlayerState& player);

// The inner loops the mixer runs: the widest the CPU offers (the default: 512-bit vectors where
// it has them), those of 256-bit vectors (AVX2) at most, or the plain ones that every build has.
// All give the same bytes; tests and benchmarks compare them. Process-wide.
enum class MixPath : int32_t { widest, avx2, plain };
void setMixPath(MixPath path);

} // namespace txm
