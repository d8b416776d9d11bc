// The player's start-up shared by xmPlay and the offline renderer.
#pragma once
#include <cstdint>

#include "player/xm_records.h"

namespace txm {

// Clears all voices and channels, creates the song's heap, reads the module from the source and
// sets the song's runtime fields for its start (row 0 of order position 0, default speed and
// BPM, voice i with index i and step 1.0, channel k on voice k). On failure everything is
// undone by stopPlayer and the result is 0. The caller has stopped any earlier song.
// `rules` are the behaviour switches the song plays with (player/rules.h).
int32_t startSong(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                  PlayerRules rules);

// The first step of startSong, and of a song started again: all voices, channels and the
// sequencer's row state cleared.
void clearPlayback(PlayerState& player);

// The last step of startSong, for a song already loaded into cleared voices and channels: the
// song's runtime fields for its start, voice i with index i and step 1.0, channel k on voice k,
// and the master volume at unity unless it has been set.
void setSongStart(PlayerState& player);

// setSongStart without the mixer's loop copies (which it makes once per song): for a song
// started again.
void resetSongPosition(PlayerState& player);

// What xmStop does, for any player: ends what plays its ring (releaseOutput), clears its
// statistics and name, and frees the song. Always 0.
int32_t stopPlayer(PlayerState& player);

// The master volume 0..64 (larger counts as 64) as the output divisor: 80 - volume, and for 0
// one so large that every output value becomes 0.
int32_t volumeDivisor(uint32_t volume);

// The end of a block's mix, before the output takes it: the gain (txmSetGain).
void finishMix(PlayerState& player);

// The samples of a mix (the mix buffer's scale) that the 16-bit conversion clamps: those that
// round beyond -32768..32767.
uint32_t countClipped(const float* mix, size_t count);

// The index (0..kBlockCount - 1) of the block being heard, for the entries kept per ring block
// (stats, blockPositions, the library's ring marks): statIndex as the output thread last set it.
int32_t heardBlock(const PlayerState& player);

} // namespace txm
