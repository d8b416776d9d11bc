#include "player/process_player.h"

namespace txm {

PlayerState player{};

namespace {
// A zero-length sample with a few zero values behind its head, so that nothing that looks one
// frame ahead of a stopped voice can leave the storage.
alignas(Sample) const uint8_t silentSampleStorage[sizeof(Sample) + 4 * sizeof(int16_t)] = {};
} // namespace

const Sample& silentSample = *reinterpret_cast<const Sample*>(silentSampleStorage);

void setBpm(PlayerState& player, int32_t bpm) {
    // 2.5 s x rate / bpm, exactly 110250 / bpm at 44100 Hz.
    player.song.framesPerTick = int32_t(int64_t(outputRate(player)) * 5 / (2 * int64_t(bpm > 0 ? bpm : 1)));
    player.song.bpm = bpm;
}

} // namespace txm
