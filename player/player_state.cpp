#include "player/process_player.h"

PlayerState player{};

namespace {
// A zero-length sample with a few zero values behind its head, so that nothing that looks one
// frame ahead of a stopped voice can leave the storage.
alignas(Sample) const uint8_t silentSampleStorage[sizeof(Sample) + 4 * sizeof(int16_t)] = {};
} // namespace

const Sample& silentSample = *reinterpret_cast<const Sample*>(silentSampleStorage);

void setBpm(PlayerState& player, int32_t bpm) {
    player.song.samplesPerTick = bpm > 0 ? 110250 / bpm : 110250;
    player.song.bpm = bpm;
}
