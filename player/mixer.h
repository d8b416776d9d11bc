// The mixer: renders the song block by block into the output ring and keeps the song's clock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

void renderBlock(PlayerState& player);                            // fills block nextBlock, then advances it
void mixSpan(PlayerState& player, int32_t start, int32_t frames); // mixes every voice into the mix buffer

// The player's tick observer (TickObserver in player/xm_records.h); null (the default) = none.
void setTickObserver(PlayerState& player, TickObserver observer);

// Makes the unrolled copies of the song's short forward loops that the mixer reads under
// kRuleExactLoopEnds (none under other rules). Called once the song is loaded and its rules set.
// Under an interpolation of more than two taps (setInterpolation) it makes the loops' images instead.
void prepareLoopCopies(PlayerState& player);
void prepareTapImages(PlayerState& player);

// Sets how the player's voices read their samples (TXM_INTERPOLATION_*; the intro's linear is
// 0); for the windowed sinc it makes the table of coefficients, from the song's heap. 0 when
// the heap refuses it (the mode is then linear).
int32_t setInterpolation(PlayerState& player, int32_t mode);

// The sets of inner loops the mixer has (player/mixer_kernels.h), widest first: "avx512",
// "avx2", "sse4" and "plain" on x86-64, the build's one vector width elsewhere ("neon", "wasm")
// and "plain". All give the same bytes; tests and benchmarks compare them. Process-wide.
int32_t mixTargetCount();
const char* mixTargetName(int32_t target);
bool mixTargetRuns(int32_t target); // this CPU runs it
// Runs set `target` from now on; -1 (or a set the CPU does not run): the default, the widest
// the CPU runs, or the widest from the one TORVANXM_MIXER names down.
void setMixTarget(int32_t target);
const char* mixTargetInUse();
// The loader's delta decoding on the set in use.
void sumDeltas8(const uint8_t* deltas, int16_t* data, uint32_t count);
void sumDeltas16(int16_t* data, uint32_t count);
// Of count mix values, those the 16-bit output clips (the set in use).
uint32_t countClippedValues(const float* mix, size_t count);

} // namespace txm
