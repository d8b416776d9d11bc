// The player's start-up and stop, and the process-wide operations that need no device: volume,
// levels, time and name. The device, the output thread, xmPlay, xmPause and xmResume live in
// player/device/.
//
// Threads: while a device plays the process-wide player, its output thread owns the song, the
// voices and the ring; the queries and xmSetVolume exchange only single aligned 32-bit words
// with it (outputDivisor, statIndex, stats), each through loadShared and storeShared; there are
// no locks.
#include <cstring>

#include "player/loader.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/sequencer.h"
#include "player/shared_word.h"
#include "player/xm.h"

namespace txm {

namespace {

constexpr int32_t kSilentDivisor = 2147483600; // volume 0: every output value becomes 0
constexpr int32_t kUnityDivisor = 16;

} // namespace

int32_t startSong(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                  PlayerRules rules) {
    PlayerState& state = player;
    state.rules = rules;
    clearPlayback(state);
    if (!createSongHeap(state)) {
        stopPlayer(state);
        return 0;
    }
    ModuleFileHeader header{};
    if (!readModule(state, source, sizeOrModule, sourceKind, header)) {
        stopPlayer(state);
        return 0;
    }
    setSongStart(state);
    return 1;
}

void clearPlayback(PlayerState& player) {
    for (Voice& voice : player.voices) {
        voice = {};
    }
    for (Channel& channel : player.channels) {
        channel = {};
    }
    player.sequencer = {};
    player.protracker = {};
}

void setSongStart(PlayerState& player) {
    resetSongPosition(player);
    prepareLoopCopies(player);
}

void resetSongPosition(PlayerState& player) {
    PlayerState& state = player;
    if (loadShared(state.outputDivisor) == 0) {
        storeShared(state.outputDivisor, kUnityDivisor);
    }
    for (uint32_t i = 0; i < uint32_t(kVoiceCount); ++i) {
        state.voices[i].index = i;
        // Under the tracker rules a voice has no pitch until a note gives it one.
        state.voices[i].step = ruleOn(state.rules, kRuleNoteRange) ? 0 : uint64_t(1) << 32;
    }
    SongState& song = state.song;
    song.speed = song.defaultSpeed;
    song.globalVolume = 64;
    song.framesToTick = 0;
    song.tick = 0;
    song.extraTicks = 0;
    song.timeMs = 0;
    song.globalVolumeSlideParam = 0;
    song.nextOrder = playableOrder(state, 0); // past skip markers (tracker rules)
    song.nextRow = 0;
    const int32_t channels = activeChannels(state);
    for (int32_t k = 0; k < channels; ++k) {
        state.channels[k].voice = &state.voices[k];
    }
    setBpm(state, song.defaultBpm);
}

int32_t stopPlayer(PlayerState& player) {
    PlayerState& state = player;
    if (state.releaseOutput != nullptr) {
        void (*release)(PlayerState&) = state.releaseOutput;
        state.releaseOutput = nullptr;
        release(state); // ends the output thread and closes the device
    }
    storeShared(state.statIndex, 0);
    for (BlockStats& entry : state.stats) {
        storeShared(entry.levels, 0u);
        storeShared(entry.timeMs, 0);
    }
    std::memset(state.moduleName, 0, 4);
    state.nextBlock = 0;
    destroySongHeap(state);
    return 0;
}

int32_t volumeDivisor(uint32_t volume) {
    if (volume > 64) {
        volume = 64;
    }
    return volume == 0 ? kSilentDivisor : 80 - int32_t(volume);
}

void finishMix(PlayerState& player) {
    float* mix = player.mixBuffer;
    if (player.outputGain != 0.0f) {
        for (int32_t i = 0; i < kBlockFrames * 2; ++i) {
            mix[i] *= player.outputGain;
        }
    }
}

uint32_t countClipped(const float* mix, size_t count) {
    return countClippedValues(mix, count); // the mixer's vector loops
}

int32_t heardBlock(const PlayerState& player) {
    return loadShared(player.statIndex) & (kBlockCount - 1);
}

} // namespace txm

using namespace txm;

int32_t xmStop() {
    return stopPlayer(player);
}

void xmSetVolume(uint32_t volume) {
    storeShared(player.outputDivisor, volumeDivisor(volume));
}

uint32_t xmGetLevels() {
    return loadShared(player.stats[heardBlock(player)].levels);
}

int32_t xmGetTime() {
    return loadShared(player.stats[heardBlock(player)].timeMs);
}

const char* xmGetModuleName() {
    return player.moduleName;
}
