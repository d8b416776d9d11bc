// The device library: songs on the wave device, kept filled by an output thread.
//
// Two paths share the output: the process-wide player (xm_device.cpp) plays its own 16-block ring
// (deviceStart); the library's device (txmDeviceOpenWith) plays a ring of its own, sized from the
// latency, into which the output thread renders the songs one after another (txmRender), so the
// next song's first frame follows the last one's without a gap.
//
// Threads: txmDeviceOpenWith fills the whole ring on the caller's thread, then starts the output
// thread, which from then on owns the players. The two exchange only single aligned 32-bit
// words (requests, marks of what each block holds, the players' volume) and the queued player's
// pointer, which either side takes by one atomic exchange; there are no locks on the way of the
// sound. The one audio output is claimed by an atomic exchange, so that two threads opening at
// once get it one at a time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/thread.h"
#include "platform/wave_device.h"
#include "player/device/device_internal.h"
#include "player/instance.h"
#include "player/shared_word.h"
#include "player/torvanxm_device.h"

namespace txm {

namespace {

constexpr uint32_t kRingBytes = TXM_RING_BLOCKS * TXM_RING_BLOCK_FRAMES * 4; // 65536
constexpr int32_t kBlockBytesShift = 12;                                     // 4096 bytes per block
constexpr uint32_t kPollMs = 5;

std::atomic<int32_t> outputInUse{0}; // 1 while a player holds the audio output

// The muted channels asked for, bit n for channel n. Each word is written whole by the one
// caller that changes a channel in it, so the two need not be read together.
uint64_t loadMuteRequest(const TxmDevice& device) {
    return uint64_t(loadShared(device.muteRequest[1], __ATOMIC_ACQUIRE)) << 32 |
           loadShared(device.muteRequest[0], __ATOMIC_ACQUIRE);
}

void storeMuteRequest(TxmDevice& device, uint64_t muted) {
    storeShared(device.muteRequest[0], uint32_t(muted), __ATOMIC_RELEASE);
    storeShared(device.muteRequest[1], uint32_t(muted >> 32), __ATOMIC_RELEASE);
}

// What the caller asked for since the last block: a move to an order entry, muted channels.
void applyRequests(TxmDevice& device) {
    const int32_t seek = __atomic_exchange_n(&device.seekRequest, 0, __ATOMIC_ACQ_REL);
    if (seek > 0) {
        txmSeekOrder(device.player, seek - 1);
    }
    const uint64_t muted = loadMuteRequest(device);
    const uint64_t changed = muted ^ device.muteApplied;
    for (int32_t channel = 0; channel < kDeviceChannels && (changed >> channel) != 0; ++channel) {
        const uint64_t bit = uint64_t(1) << channel;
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
            waveDeviceCommit();
        }
    }
}

void setError(char* error, size_t errorSize, const char* text) {
    if (error != nullptr && errorSize > 0) {
        std::snprintf(error, errorSize, "%s", text);
    }
}

} // namespace

int32_t deviceOutputOpen(int32_t frameRate, int32_t callbackFrames) {
    if (outputInUse.exchange(1, std::memory_order_acq_rel) != 0) {
        return -1;
    }
    if (!waveDeviceOpen(frameRate, callbackFrames)) {
        outputInUse.store(0, std::memory_order_release);
        return 0;
    }
    return 1;
}

int32_t deviceStart(TxmDevice& device, TxmPlayer* player) {
    device.player = player;
    uint64_t muted = 0;
    for (int32_t channel = 0; channel < kDeviceChannels; ++channel) {
        muted |= txmGetChannelMute(player, channel) ? uint64_t(1) << channel : 0;
    }
    device.muteApplied = muted;
    storeMuteRequest(device, muted);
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

namespace {

constexpr int32_t kMinBlockFrames = 128;
constexpr int32_t kMaxBlockFrames = 1024;
constexpr int32_t kMaxBlockCount = 256;
constexpr int32_t kMinAheadMs = 12;

uint64_t joinWords(uint32_t low, uint32_t high) {
    return uint64_t(high) << 32 | low;
}

void storeFrames(uint32_t& low, uint32_t& high, uint64_t frames) {
    storeShared(high, uint32_t(frames >> 32));
    storeShared(low, uint32_t(frames));
}

// The ring for a latency: blocks of a power of two frames, an eighth of the latency or less
// (128..1024), and as many as the latency holds beside what else delays a block: the wait for
// the block being played to end, the output's own buffer and the sound server's (about two
// blocks). At least two.
void sizeRing(TxmDevice& device, int32_t latencyMs) {
    const int64_t latencyFrames = int64_t(device.sampleRate) * latencyMs / 1000;
    int32_t block = kMinBlockFrames;
    while (block < kMaxBlockFrames && int64_t(block) * 2 * 8 <= latencyFrames) {
        block *= 2;
    }
    device.blockFrames = block;
    // The writer wakes every few milliseconds: the ring keeps at least kMinAheadMs ahead of the
    // block being played whatever the latency, or a short one would run dry between wakes.
    const int64_t aheadBlocks = (int64_t(device.sampleRate) * kMinAheadMs / 1000 + block - 1) / block;
    device.blockCount =
        int32_t(std::clamp<int64_t>(std::max(latencyFrames / block - 3, aheadBlocks + 1), 2, kMaxBlockCount));
    device.pollMs = uint32_t(std::clamp<int64_t>(int64_t(block) * 1000 / device.sampleRate / 2, 1, kPollMs));
}

// The song that follows (or none): its number, its mutes as the requests to apply.
void startNextSong(TxmDevice& device) {
    TxmPlayer* next = __atomic_exchange_n(&device.queued, nullptr, __ATOMIC_ACQ_REL);
    device.player = next;
    device.songPlayedFrames = 0;
    if (next == nullptr) {
        return;
    }
    ++device.songSerial;
    uint64_t muted = 0;
    for (int32_t channel = 0; channel < kDeviceChannels; ++channel) {
        muted |= txmGetChannelMute(next, channel) ? uint64_t(1) << channel : 0;
    }
    device.muteApplied = muted;
    storeMuteRequest(device, muted);
}

// Keeps where the current song ended, for txmDeviceSongSeconds.
void finishSong(TxmDevice& device) {
    TxmPosition position{};
    txmGetPosition(device.player, &position);
    const int32_t record = device.songSerial & (kSongRecords - 1);
    storeShared(device.endSerial[record], -1, __ATOMIC_RELEASE);
    storeFrames(device.endFramesLow[record], device.endFramesHigh[record],
                uint64_t(std::llround(position.seconds * double(device.sampleRate))));
    storeShared(device.endSerial[record], device.songSerial, __ATOMIC_RELEASE);
    startNextSong(device);
}

// Requests made since the last block: skip, seeks, mutes, all for the current song.
void applySongRequests(TxmDevice& device) {
    if (__atomic_exchange_n(&device.skipRequest, 0, __ATOMIC_ACQ_REL) != 0 && device.player != nullptr) {
        finishSong(device);
    }
    if (device.player == nullptr) {
        if (__atomic_load_n(&device.queued, __ATOMIC_ACQUIRE) != nullptr) {
            startNextSong(device); // queued after the songs before had ended
        }
        if (device.player == nullptr) {
            return;
        }
    }
    const int32_t seekMs = __atomic_exchange_n(&device.seekMsRequest, 0, __ATOMIC_ACQ_REL);
    if (seekMs > 0) {
        txmSeekSeconds(device.player, double(seekMs - 1) / 1000.0);
    }
    applyRequests(device);
}

// Renders ring block `slot`: the current song, then at its end the next one in the same block,
// or silence once none follows; and marks what the block holds.
void renderDeviceBlock(TxmDevice& device, int32_t slot) {
    applySongRequests(device);
    int16_t* out = device.ring + size_t(slot) * size_t(device.blockFrames) * 2;
    const bool silent = device.player == nullptr;
    int32_t done = 0;
    while (done < device.blockFrames && device.player != nullptr) {
        uint64_t want = uint64_t(device.blockFrames - done);
        if (device.songFrameLimit > 0) {
            want = std::min(want, device.songFrameLimit - device.songPlayedFrames);
        }
        const size_t got = want > 0 ? txmRender(device.player, out + size_t(done) * 2, size_t(want)) : 0;
        done += int32_t(got);
        device.songPlayedFrames += got;
        const bool limitReached =
            device.songFrameLimit > 0 && device.songPlayedFrames >= device.songFrameLimit;
        if (got < want || limitReached) {
            finishSong(device);
        }
    }
    std::memset(out + size_t(done) * 2, 0, size_t(device.blockFrames - done) * 2 * sizeof(int16_t));

    HeardMark& mark = device.lastMark;
    uint64_t left = 0;
    uint64_t right = 0;
    for (int32_t i = 0; i < device.blockFrames; ++i) {
        left += uint64_t(std::abs(int32_t(out[2 * i])));
        right += uint64_t(std::abs(int32_t(out[2 * i + 1])));
    }
    mark.levels =
        uint32_t(left / uint64_t(device.blockFrames)) << 16 | uint32_t(right / uint64_t(device.blockFrames));
    mark.silent = silent && device.player == nullptr;
    if (device.player != nullptr) {
        TxmPosition position{};
        txmGetPosition(device.player, &position);
        mark.song = device.songSerial;
        mark.order = position.order;
        mark.pattern = position.pattern;
        mark.row = position.row;
        mark.tick = position.tick;
        mark.speed = position.speed;
        mark.bpm = position.bpm;
        const uint64_t frames = uint64_t(std::llround(position.seconds * double(device.sampleRate)));
        mark.framesLow = uint32_t(frames);
        mark.framesHigh = uint32_t(frames >> 32);
        mark.timeMs = int32_t(frames * 1000 / device.sampleRate);
        const bool metering = loadShared(device.meterRequest, __ATOMIC_ACQUIRE) != 0;
        for (int32_t channel = 0; channel < kDeviceChannels; ++channel) {
            float l = 0.0f;
            float r = 0.0f;
            if (metering) {
                txmGetChannelLevels(device.player, channel, &l, &r);
            }
            mark.channelLevels[channel] = uint32_t(std::lround(std::clamp(l, 0.0f, 1.0f) * 65535.0f)) << 16 |
                                          uint32_t(std::lround(std::clamp(r, 0.0f, 1.0f) * 65535.0f));
        }
    } else {
        std::memset(mark.channelLevels, 0, sizeof(mark.channelLevels));
    }
    // Field by field, as shared words: a reader may see a mark in the middle of being written.
    if (device.player != nullptr) {
        __atomic_store_n(&device.markPlayers[slot], device.player, __ATOMIC_RELEASE);
        __atomic_store_n(&device.markHanded[slot],
                         __atomic_load_n(&device.player->handedFrames, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    }
    HeardMark& shared = device.marks[slot];
    const int32_t* from = reinterpret_cast<const int32_t*>(&mark);
    int32_t* to = reinterpret_cast<int32_t*>(&shared);
    for (size_t i = 0; i < sizeof(HeardMark) / sizeof(int32_t); ++i) {
        storeShared(to[i], from[i], __ATOMIC_RELEASE);
    }
    ++device.blocksRendered;
}

// The blocks played so far, from the device's byte count (which wraps at 2^32).
void countPlayedBlocks(TxmDevice& device) {
    const uint32_t bytes = waveDeviceBytesPlayed();
    device.bytesPlayed += uint32_t(bytes - device.lastBytesPlayed);
    device.lastBytesPlayed = bytes;
    device.blocksPlayed = device.bytesPlayed / (uint64_t(device.blockFrames) * 4);
}

// Polls the device every 5 ms and renders each block it has finished playing, up to one short
// of the block being played. A block played before it was rendered counts as an underrun; the
// writer then goes on after the block being played.
void songThreadProc(void* argument) {
    TxmDevice& device = *static_cast<TxmDevice*>(argument);
    const uint64_t count = uint64_t(device.blockCount);
    for (;;) {
        if (loadShared(device.stopRequest, __ATOMIC_ACQUIRE) != 0) {
            return;
        }
        countPlayedBlocks(device);
        const uint64_t playing = device.blocksPlayed;
        if (playing >= device.blocksRendered) {
            const uint64_t missed = playing - device.blocksRendered + 1;
            const uint64_t total = joinWords(device.underrunsLow, device.underrunsHigh) + missed;
            storeFrames(device.underrunsLow, device.underrunsHigh, total);
            device.blocksRendered = playing + 1;
        }
        storeShared(device.heardSlot, int32_t(playing % count), __ATOMIC_RELEASE);
        bool rendered = false;
        while (device.blocksRendered < playing + count) {
            renderDeviceBlock(device, int32_t(device.blocksRendered % count));
            rendered = true;
        }
        if (rendered) {
            waveDeviceCommit();
        }
        threadSleepMs(device.pollMs);
    }
}

const HeardMark* heardMark(const TxmDevice* device) {
    if (device == nullptr || device->marks == nullptr) {
        return nullptr;
    }
    return &device->marks[loadShared(device->heardSlot, __ATOMIC_ACQUIRE)];
}

void freeDevice(TxmDevice* device) {
    std::free(device->ring);
    std::free(device->marks);
    std::free(device->markPlayers);
    std::free(device->markHanded);
    delete device;
}

} // namespace

} // namespace txm

using namespace txm;

extern "C" {

TxmDevice* txmDeviceOpen(TxmPlayer* player, char* error, size_t errorSize) {
    return txmDeviceOpenWith(player, nullptr, error, errorSize);
}

TxmDevice* txmDeviceOpenWith(TxmPlayer* player, const TxmDeviceSettings* settings, char* error,
                             size_t errorSize) {
    if (player == nullptr) {
        setError(error, errorSize, "no player");
        return nullptr;
    }
    const int32_t latencyMs =
        settings != nullptr && settings->latencyMs != 0 ? settings->latencyMs : TXM_DEVICE_DEFAULT_LATENCY_MS;
    if (latencyMs < TXM_DEVICE_MIN_LATENCY_MS || latencyMs > TXM_DEVICE_MAX_LATENCY_MS) {
        char text[96];
        std::snprintf(text, sizeof(text), "latency %d ms is outside %d..%d", latencyMs,
                      TXM_DEVICE_MIN_LATENCY_MS, TXM_DEVICE_MAX_LATENCY_MS);
        setError(error, errorSize, text);
        return nullptr;
    }
    TxmInfo info;
    txmGetInfo(player, &info);
    if (outputInUse.load(std::memory_order_acquire) != 0) {
        setError(error, errorSize, "the audio output is in use by another player");
        return nullptr;
    }
    auto* device = new (std::nothrow) TxmDevice{};
    if (device == nullptr) {
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    device->sampleRate = info.sampleRate;
    sizeRing(*device, latencyMs);
    const double songSeconds = settings != nullptr ? settings->songSeconds : 0.0;
    device->songFrameLimit =
        songSeconds > 0.0
            ? std::max<uint64_t>(1, uint64_t(std::llround(songSeconds * double(info.sampleRate))))
            : 0;
    device->ring = static_cast<int16_t*>(
        std::calloc(size_t(device->blockCount) * size_t(device->blockFrames) * 2, sizeof(int16_t)));
    device->marks = static_cast<HeardMark*>(std::calloc(size_t(device->blockCount), sizeof(HeardMark)));
    device->markPlayers =
        static_cast<TxmPlayer**>(std::calloc(size_t(device->blockCount), sizeof(TxmPlayer*)));
    device->markHanded = static_cast<uint64_t*>(std::calloc(size_t(device->blockCount), sizeof(uint64_t)));
    if (device->ring == nullptr || device->marks == nullptr || device->markPlayers == nullptr ||
        device->markHanded == nullptr) {
        freeDevice(device);
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    const int32_t opened = deviceOutputOpen(int32_t(info.sampleRate), device->blockFrames);
    if (opened <= 0) {
        char text[96];
        std::snprintf(text, sizeof(text), "no audio output can play %u Hz 16-bit stereo", info.sampleRate);
        setError(error, errorSize, opened < 0 ? "the audio output is in use by another player" : text);
        freeDevice(device);
        return nullptr;
    }
    for (int32_t& serial : device->endSerial) {
        serial = -1;
    }
    device->player = player;
    uint64_t muted = 0;
    for (int32_t channel = 0; channel < kDeviceChannels; ++channel) {
        muted |= txmGetChannelMute(player, channel) ? uint64_t(1) << channel : 0;
    }
    device->muteApplied = muted;
    device->muteRequest[0] = uint32_t(muted);
    device->muteRequest[1] = uint32_t(muted >> 32);
    waveDevicePrepare(device->ring, uint32_t(device->blockCount * device->blockFrames * 4));
    for (int32_t slot = 0; slot < device->blockCount; ++slot) {
        renderDeviceBlock(*device, slot);
    }
    waveDeviceStart();
    device->thread = threadCreate(songThreadProc, device);
    if (device->thread == nullptr) {
        deviceOutputClose();
        freeDevice(device);
        setError(error, errorSize, "cannot start the output thread");
        return nullptr;
    }
    threadRaisePriority(device->thread);
    return device;
}

int32_t txmDeviceLatencyMs(const TxmDevice* device) {
    if (device == nullptr || device->sampleRate == 0) {
        return 0;
    }
    return int32_t(int64_t(device->blockCount + 2) * device->blockFrames * 1000 / device->sampleRate);
}

int32_t txmDeviceBlockFrames(const TxmDevice* device) {
    return device ? device->blockFrames : 0;
}

TxmPlayer* txmDeviceQueue(TxmDevice* device, TxmPlayer* next) {
    if (device == nullptr || next == nullptr) {
        return nullptr;
    }
    TxmInfo info;
    txmGetInfo(next, &info);
    if (info.sampleRate != device->sampleRate) {
        return nullptr;
    }
    return __atomic_exchange_n(&device->queued, next, __ATOMIC_ACQ_REL);
}

void txmDeviceSkip(TxmDevice* device) {
    if (device != nullptr) {
        storeShared(device->skipRequest, 1, __ATOMIC_RELEASE);
    }
}

int32_t txmDeviceSong(const TxmDevice* device) {
    const HeardMark* mark = heardMark(device);
    return mark ? loadShared(mark->song) : 0;
}

double txmDeviceSongSeconds(const TxmDevice* device, int32_t song) {
    if (device == nullptr || song < 0) {
        return -1.0;
    }
    const int32_t record = song & (kSongRecords - 1);
    if (loadShared(device->endSerial[record], __ATOMIC_ACQUIRE) != song) {
        return -1.0;
    }
    const uint64_t frames = joinWords(loadShared(device->endFramesLow[record], __ATOMIC_ACQUIRE),
                                      loadShared(device->endFramesHigh[record], __ATOMIC_ACQUIRE));
    return double(frames) / double(device->sampleRate);
}

int64_t txmDeviceUnderruns(const TxmDevice* device) {
    if (device == nullptr) {
        return 0;
    }
    return int64_t(joinWords(loadShared(device->underrunsLow), loadShared(device->underrunsHigh)));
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

int32_t txmDeviceEnded(const TxmDevice* device) {
    const HeardMark* mark = heardMark(device);
    return mark ? loadShared(mark->silent) : 0;
}

uint32_t txmDeviceLevels(const TxmDevice* device) {
    const HeardMark* mark = heardMark(device);
    return mark ? loadShared(mark->levels) : 0;
}

int32_t txmDeviceTimeMs(const TxmDevice* device) {
    const HeardMark* mark = heardMark(device);
    return mark ? loadShared(mark->timeMs) : 0;
}

void txmDeviceGetPosition(const TxmDevice* device, TxmPosition* position) {
    if (position == nullptr) {
        return;
    }
    *position = {};
    const HeardMark* mark = heardMark(device);
    if (mark == nullptr) {
        return;
    }
    position->order = loadShared(mark->order);
    position->pattern = loadShared(mark->pattern);
    position->row = loadShared(mark->row);
    position->tick = loadShared(mark->tick);
    position->speed = loadShared(mark->speed);
    position->bpm = loadShared(mark->bpm);
    const uint64_t frames = joinWords(loadShared(mark->framesLow), loadShared(mark->framesHigh));
    position->seconds = double(frames) / double(device->sampleRate);
}

void txmDeviceChannelLevels(const TxmDevice* device, int32_t channel, float* left, float* right) {
    uint32_t levels = 0;
    const HeardMark* mark = heardMark(device);
    if (mark != nullptr && channel >= 0 && channel < kDeviceChannels) {
        storeShared(const_cast<TxmDevice*>(device)->meterRequest, 1, __ATOMIC_RELEASE);
        levels = loadShared(mark->channelLevels[channel]);
    }
    if (left != nullptr) {
        *left = float(levels >> 16) / 65535.0f;
    }
    if (right != nullptr) {
        *right = float(levels & 0xFFFF) / 65535.0f;
    }
}

int32_t txmDeviceSeekSeconds(TxmDevice* device, double seconds) {
    if (device == nullptr || !(seconds >= 0.0)) {
        return 0;
    }
    const double ms = std::min(seconds * 1000.0, 2.0e9);
    storeShared(device->seekMsRequest, int32_t(std::llround(ms)) + 1, __ATOMIC_RELEASE);
    return 1;
}

int32_t txmDeviceSeekOrder(TxmDevice* device, int32_t order) {
    if (device == nullptr || order < 0 || order > 255) {
        return 0;
    }
    storeShared(device->seekRequest, order + 1, __ATOMIC_RELEASE);
    return 1;
}

void txmDeviceSetChannelMute(TxmDevice* device, int32_t channel, int32_t muted) {
    if (device == nullptr || channel < 0 || channel >= kDeviceChannels) {
        return;
    }
    uint32_t& word = device->muteRequest[channel / 32];
    const uint32_t bit = uint32_t(1) << (channel % 32);
    const uint32_t now = loadShared(word, __ATOMIC_ACQUIRE);
    storeShared(word, muted ? now | bit : now & ~bit, __ATOMIC_RELEASE);
}

size_t txmDeviceReadEvents(TxmDevice* device, TxmEvent* events, size_t maxEvents) {
    if (device == nullptr || device->marks == nullptr) {
        return 0;
    }
    const int32_t slot = loadShared(device->heardSlot, __ATOMIC_ACQUIRE);
    TxmPlayer* heard = __atomic_load_n(&device->markPlayers[slot], __ATOMIC_ACQUIRE);
    if (heard == nullptr) {
        return 0;
    }
    // Through the library's public call: the installed device library sees no other.
    return txmReadEventsBefore(heard, events, maxEvents,
                               __atomic_load_n(&device->markHanded[slot], __ATOMIC_ACQUIRE));
}

void txmDeviceClose(TxmDevice* device) {
    if (device == nullptr) {
        return;
    }
    deviceStopThread(*device);
    deviceOutputClose();
    freeDevice(device);
}

} // extern "C"
