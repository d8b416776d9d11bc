// The mixer: renders the song block by block into the output ring and keeps the song's clock.
#pragma once
#include <cstdint>

void renderBlock();                          // fills block nextBlock, then advances it
void mixSpan(int32_t start, int32_t frames); // mixes every voice into the mix buffer

// Called at every tick boundary just before sequencerTick, with the frame of the block at which
// the tick begins; lets the offline renderer see where the song goes. Null (the default) = none.
using TickObserver = void (*)(int32_t frame);
void setTickObserver(TickObserver observer);

// The inner loops the mixer runs: the widest the CPU offers (the default) or the plain ones that
// every build has. Both give the same bytes; tests and benchmarks compare them.
enum class MixPath : int32_t { widest, plain };
void setMixPath(MixPath path);
