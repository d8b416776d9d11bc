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
    // A tempo factor f (16.16) divides it by f: rate x 5 x 2^16 / (2 x bpm x f), the same at f = 1.
    const int64_t factor = player.tempoFactor16 > 0 ? player.tempoFactor16 : 65536;
    player.song.framesPerTick =
        int32_t(int64_t(outputRate(player)) * 5 * 65536 / (2 * int64_t(bpm > 0 ? bpm : 1) * factor));
    player.song.bpm = bpm;
}

} // namespace txm
