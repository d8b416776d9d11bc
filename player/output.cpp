// The player's public operations, the wave device it feeds and the output thread.
//
// Threads: xmPlay sets everything up and prebuffers the whole ring on the caller's thread, then
// starts the output thread, which from then on owns the song, the voices and the ring. The two
// exchange only single aligned 32-bit words (stopRequest, outputDivisor, statIndex, stats), each
// through loadShared and storeShared; there are no locks.
#include <cstring>

#include "platform/thread.h"
#include "platform/wave_device.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/sequencer.h"
#include "player/shared_word.h"
#include "player/xm.h"
#include "player/xm_records.h"

namespace {

constexpr uint32_t kRingBytes = sizeof(PlayerState::outputRing); // 65536
constexpr int32_t kBlockBytesShift = 12;                         // 4096 bytes per block
constexpr uint32_t kPollMs = 5;
constexpr int32_t kSilentDivisor = 2147483600; // volume 0: every output value becomes 0
constexpr int32_t kUnityDivisor = 16;
static_assert(kRingBytes == uint32_t(kBlockCount) << kBlockBytesShift);

// Polls the device every 5 ms and re-renders, one by one, each block it has finished playing;
// stops one short of the block being played.
void outputThreadProc() {
    PlayerState& state = player;
    for (;;) {
        const int32_t playing = int32_t((waveDeviceBytesPlayed() >> kBlockBytesShift) & (kBlockCount - 1));
        for (;;) {
            threadSleepMs(kPollMs);
            if (loadShared(state.stopRequest, __ATOMIC_ACQUIRE) != 0) {
                return;
            }
            if (state.nextBlock == playing) {
                break;
            }
            storeShared(state.statIndex, (loadShared(state.statIndex) + 1) % kBlockCount);
            renderBlock(state);
            waveDeviceCommit();
        }
    }
}

} // namespace

int32_t startSong(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                  PlayerRules rules) {
    PlayerState& state = player;
    state.rules = rules;
    for (Voice& voice : state.voices) {
        voice = {};
    }
    for (Channel& channel : state.channels) {
        channel = {};
    }
    state.sequencer = {};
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

void setSongStart(PlayerState& player) {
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
    song.samplesToTick = 0;
    song.tick = 0;
    song.extraTicks = 0;
    song.timeMs = 0;
    song.globalVolumeSlideParam = 0;
    song.nextOrder = 0;
    song.nextRow = 0;
    const int32_t channels = activeChannels(state);
    for (int32_t k = 0; k < channels; ++k) {
        state.channels[k].voice = &state.voices[k];
    }
    setBpm(state, song.defaultBpm);
    prepareLoopCopies(state);
}

int32_t xmPlay(const void* source, uintptr_t sizeOrModule, int32_t sourceKind) {
    PlayerState& state = player;
    xmStop();
    if (source == nullptr) {
        return 0;
    }
    if (!waveDeviceOpen()) {
        return 0;
    }
    state.deviceOpen = 1;
    if (!startSong(state, source, sizeOrModule, sourceKind, kIntroRules)) {
        return 0; // startSong has stopped everything
    }
    setTickObserver(state, nullptr); // no offline song-end watch on the device
    waveDevicePrepare(state.outputRing, kRingBytes);
    for (int32_t b = 0; b < kBlockCount; ++b) {
        renderBlock(state);
    }
    storeShared(state.stopRequest, 0, __ATOMIC_RELEASE);
    waveDeviceStart();
    state.outputThread = threadCreate(outputThreadProc);
    if (state.outputThread == nullptr) {
        xmStop();
        return 0;
    }
    threadRaisePriority(state.outputThread);
    return 1;
}

int32_t stopPlayer(PlayerState& player) {
    PlayerState& state = player;
    if (state.outputThread != nullptr) {
        PlatformThread* thread = state.outputThread;
        state.outputThread = nullptr;
        storeShared(state.stopRequest, 1, __ATOMIC_RELEASE);
        threadJoin(thread);
    }
    storeShared(state.statIndex, 0);
    for (BlockStats& entry : state.stats) {
        storeShared(entry.levels, 0u);
        storeShared(entry.timeMs, 0);
    }
    std::memset(state.moduleName, 0, 4);
    state.nextBlock = 0;
    if (state.deviceOpen) {
        waveDeviceClose();
        state.deviceOpen = 0;
    }
    destroySongHeap(state);
    return 0;
}

int32_t xmStop() {
    return stopPlayer(player);
}

int32_t xmPause() {
    return player.deviceOpen ? waveDevicePause() : 0;
}

int32_t xmResume() {
    return player.deviceOpen ? waveDeviceResume() : 0;
}

void xmSetVolume(uint32_t volume) {
    if (volume > 64) {
        volume = 64;
    }
    storeShared(player.outputDivisor, volume == 0 ? kSilentDivisor : 80 - int32_t(volume));
}

uint32_t xmGetLevels() {
    const int32_t index = loadShared(player.statIndex) & (kBlockCount - 1);
    return loadShared(player.stats[index].levels);
}

int32_t xmGetTime() {
    const int32_t index = loadShared(player.statIndex) & (kBlockCount - 1);
    return loadShared(player.stats[index].timeMs);
}

const char* xmGetModuleName() {
    return player.moduleName;
}
