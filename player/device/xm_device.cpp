// The process-wide operations that play on the device: xmPlay, xmPause and xmResume, over the
// one process-wide player with the intro's rules, played for ever.
//
// Threads: xmPlay sets everything up and prebuffers the whole ring on the caller's thread, then
// starts the output thread, which from then on owns the song, the voices and the ring; xmStop
// (any stopPlayer of the process-wide player) ends it through releaseOutput.
#include "platform/wave_device.h"
#include "player/device/device_internal.h"
#include "player/instance.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/xm.h"

namespace txm {

namespace {

TxmPlayer processPlayer{};
TxmDevice processDevice{};

// The process-wide player's releaseOutput: the thread ends first, then the device closes.
void releaseDevice(PlayerState& state) {
    deviceStopThread(processDevice);
    state.outputThread = nullptr;
    if (state.deviceOpen) {
        deviceOutputClose();
        state.deviceOpen = 0;
    }
}

} // namespace

} // namespace txm

using namespace txm;

int32_t xmPlay(const void* source, uintptr_t sizeOrModule, int32_t sourceKind) {
    PlayerState& state = player;
    xmStop();
    if (source == nullptr) {
        return 0;
    }
    if (deviceOutputOpen(kWaveRate) <= 0) {
        return 0;
    }
    state.deviceOpen = 1;
    state.releaseOutput = releaseDevice;
    if (!startSong(state, source, sizeOrModule, sourceKind, kIntroRules)) {
        xmStop();
        return 0;
    }
    const TxmSettings settings{uint32_t(kWaveRate), TXM_RULES_INTRO, -1, TXM_INTERPOLATION_LINEAR};
    if (!bindInstance(processPlayer, state, settings) || !deviceStart(processDevice, &processPlayer)) {
        xmStop();
        return 0;
    }
    state.outputThread = processDevice.thread;
    return 1;
}

int32_t xmPause() {
    return player.deviceOpen ? waveDevicePause() : 0;
}

int32_t xmResume() {
    return player.deviceOpen ? waveDeviceResume() : 0;
}
