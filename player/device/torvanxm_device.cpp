// The device library: a TxmPlayer's ring on the wave device, kept filled by an output thread.
//
// Threads: txmDeviceOpen fills the whole ring on the caller's thread, then starts the output
// thread, which from then on owns the player. The two exchange only single aligned 32-bit
// words (the stop request, the player's volume and statistics); there are no locks on the way of
// the sound. The one audio output is claimed by an atomic exchange, so that two threads opening
// at once get it one at a time.
#include <atomic>
#include <cstdio>
#include <new>

#include "platform/thread.h"
#include "platform/wave_device.h"
#include "player/device/device_internal.h"
#include "player/shared_word.h"
#include "player/torvanxm_device.h"

namespace txm {

namespace {

constexpr uint32_t kRingBytes = TXM_RING_BLOCKS * TXM_RING_BLOCK_FRAMES * 4; // 65536
constexpr int32_t kBlockBytesShift = 12;                                     // 4096 bytes per block
constexpr uint32_t kBlockBytes = TXM_RING_BLOCK_FRAMES * 4;
constexpr uint32_t kPollMs = 5;

std::atomic<int32_t> outputInUse{0}; // 1 while a player holds the audio output

// What the caller asked for since the last block: a move to an order entry, muted channels.
void applyRequests(TxmDevice& device) {
    const int32_t seek = __atomic_exchange_n(&device.seekRequest, 0, __ATOMIC_ACQ_REL);
    if (seek > 0) {
        txmSeekOrder(device.player, seek - 1);
    }
    const uint32_t muted = loadShared(device.muteRequest, __ATOMIC_ACQUIRE);
    const uint32_t changed = muted ^ device.muteApplied;
    for (int32_t channel = 0; channel < 32 && (changed >> channel) != 0; ++channel) {
        const uint32_t bit = uint32_t(1) << channel;
        if (changed & bit) {
            txmSetChannelMute(device.player, channel, (muted & bit) != 0);
        }
    }
    device.muteApplied = muted;
}

// Polls the device every 5 ms and re-renders, one by one, each block it has finished playing;
// stops one short of the block being played.
void outputThreadProc(void* argument) {
    TxmDevice& device = *static_cast<TxmDevice*>(argument);
    for (;;) {
        applyRequests(device);
        const int32_t playing =
            int32_t((waveDeviceBytesPlayed() >> kBlockBytesShift) & uint32_t(TXM_RING_BLOCKS - 1));
        for (;;) {
            threadSleepMs(kPollMs);
            if (loadShared(device.stopRequest, __ATOMIC_ACQUIRE) != 0) {
                return;
            }
            if (!txmRingRefill(device.player, playing)) {
                break;
            }
            waveDeviceCommit(kBlockBytes);
        }
    }
}

void setError(char* error, size_t errorSize, const char* text) {
    if (error != nullptr && errorSize > 0) {
        std::snprintf(error, errorSize, "%s", text);
    }
}

} // namespace

int32_t deviceOutputOpen(int32_t frameRate) {
    if (outputInUse.exchange(1, std::memory_order_acq_rel) != 0) {
        return -1;
    }
    if (!waveDeviceOpen(frameRate)) {
        outputInUse.store(0, std::memory_order_release);
        return 0;
    }
    return 1;
}

int32_t deviceStart(TxmDevice& device, TxmPlayer* player) {
    device.player = player;
    uint32_t muted = 0;
    for (int32_t channel = 0; channel < 32; ++channel) {
        muted |= txmGetChannelMute(player, channel) ? uint32_t(1) << channel : 0;
    }
    device.muteApplied = muted;
    storeShared(device.muteRequest, muted, __ATOMIC_RELEASE);
    storeShared(device.seekRequest, 0, __ATOMIC_RELEASE);
    waveDevicePrepare(txmRing(player), kRingBytes);
    txmRingPrepare(player);
    storeShared(device.stopRequest, 0, __ATOMIC_RELEASE);
    waveDeviceStart();
    device.thread = threadCreate(outputThreadProc, &device);
    if (device.thread == nullptr) {
        return 0;
    }
    threadRaisePriority(device.thread);
    return 1;
}

void deviceStopThread(TxmDevice& device) {
    if (device.thread != nullptr) {
        PlatformThread* thread = device.thread;
        device.thread = nullptr;
        storeShared(device.stopRequest, 1, __ATOMIC_RELEASE);
        threadJoin(thread);
    }
}

void deviceOutputClose() {
    if (outputInUse.load(std::memory_order_acquire) != 0) {
        waveDeviceClose();
        outputInUse.store(0, std::memory_order_release);
    }
}

} // namespace txm

using namespace txm;

extern "C" {

TxmDevice* txmDeviceOpen(TxmPlayer* player, char* error, size_t errorSize) {
    if (player == nullptr) {
        setError(error, errorSize, "no player");
        return nullptr;
    }
    TxmInfo info;
    txmGetInfo(player, &info);
    auto* device = new (std::nothrow) TxmDevice{};
    if (device == nullptr) {
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    const int32_t opened = deviceOutputOpen(int32_t(info.sampleRate));
    if (opened <= 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "no audio output can play %u Hz 16-bit stereo", info.sampleRate);
        setError(error, errorSize, opened < 0 ? "the audio output is in use by another player" : text);
        delete device;
        return nullptr;
    }
    if (!deviceStart(*device, player)) {
        deviceOutputClose();
        delete device;
        setError(error, errorSize, "cannot start the output thread");
        return nullptr;
    }
    return device;
}

int32_t txmDevicePause(TxmDevice* device) {
    return device ? waveDevicePause() : 0;
}

int32_t txmDeviceResume(TxmDevice* device) {
    return device ? waveDeviceResume() : 0;
}

int32_t txmDeviceLost(const TxmDevice* device) {
    return device ? waveDeviceLost() : 0;
}

uint32_t txmDeviceUnderruns(const TxmDevice* device) {
    return device ? waveDeviceUnderruns() : 0;
}

int32_t txmDeviceEnded(const TxmDevice* device) {
    return device ? txmRingEnded(device->player) : 0;
}

uint32_t txmDeviceLevels(const TxmDevice* device) {
    return device ? txmRingLevels(device->player) : 0;
}

int32_t txmDeviceTimeMs(const TxmDevice* device) {
    return device ? txmRingTimeMs(device->player) : 0;
}

void txmDeviceGetPosition(const TxmDevice* device, TxmPosition* position) {
    txmRingPosition(device ? device->player : nullptr, position);
}

int32_t txmDeviceSeekOrder(TxmDevice* device, int32_t order) {
    if (device == nullptr || order < 0 || order > 255) {
        return 0;
    }
    storeShared(device->seekRequest, order + 1, __ATOMIC_RELEASE);
    return 1;
}

void txmDeviceSetChannelMute(TxmDevice* device, int32_t channel, int32_t muted) {
    if (device == nullptr || channel < 0 || channel >= 32) {
        return;
    }
    const uint32_t bit = uint32_t(1) << channel;
    const uint32_t now = loadShared(device->muteRequest, __ATOMIC_ACQUIRE);
    storeShared(device->muteRequest, muted ? now | bit : now & ~bit, __ATOMIC_RELEASE);
}

size_t txmDeviceReadEvents(TxmDevice* device, TxmEvent* events, size_t maxEvents) {
    if (device == nullptr) {
        return 0;
    }
    return txmRingReadEvents(device->player, events, maxEvents);
}

void txmDeviceClose(TxmDevice* device) {
    if (device == nullptr) {
        return;
    }
    deviceStopThread(*device);
    deviceOutputClose();
    delete device;
}

} // extern "C"
