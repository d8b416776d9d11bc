// The wave device on SDL2 audio. The SDL callback copies from the ring at its play cursor,
// one ring block (1024 frames for the intro) per call, and counts the bytes it has handed to the device.
//
// Threads: open, prepare, start and close take openLock, so that two callers never open the one
// device together. The callback runs on SDL's audio thread and shares with the writer only
// atomic words and the ring itself, whose pointer changes only while SDL's device lock is held.
#include "platform/wave_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The SDL_CloseAudioDevice of a device, run on a thread of its own so that the caller can stop
// waiting for it; `done` is posted when it has returned.
struct PendingClose {
    SDL_Thread* thread;
    SDL_sem* done;
};

struct WaveDeviceState {
    std::mutex openLock;
    std::atomic<SDL_AudioDeviceID> device; // 0 = none open; read by waveDeviceLost on any thread
    const uint8_t* ring;                   // the looping buffer, ringBytes long; under SDL's lock
    uint32_t ringBytes;
    uint32_t cursor;                   // byte offset of the next byte to play; callback only
    std::atomic<uint32_t> bytesPlayed; // written by the callback after each copy
    std::atomic<uint32_t> commits;     // written by the ring's writer after each block
    PendingClose pending;              // a close that has not returned yet; under openLock
};

WaveDeviceState wave{};

void playCallback(void*, Uint8* stream, int length) {
    WaveDeviceState& state = wave;
    (void)state.commits.load(std::memory_order_acquire); // see the writer's latest blocks
    uint32_t left = uint32_t(length);
    if (state.ring == nullptr || state.ringBytes == 0) {
        std::memset(stream, 0, left);
        return;
    }
    while (left > 0) {
        const uint32_t run = std::min(left, state.ringBytes - state.cursor);
        std::memcpy(stream, state.ring + state.cursor, run);
        stream += run;
        left -= run;
        state.cursor = (state.cursor + run) % state.ringBytes;
    }
    state.bytesPlayed.fetch_add(uint32_t(length), std::memory_order_release);
}

int closeThreadMain(void* argument) {
    SDL_CloseAudioDevice(SDL_AudioDeviceID(uintptr_t(argument))); // waits for SDL's audio thread
    SDL_SemPost(wave.pending.done);
    return 0;
}

// Waits up to ms for a pending close; once it has returned, the audio subsystem is released.
// true when no close is pending any more. Under openLock.
bool finishPendingClose(uint32_t ms) {
    PendingClose& pending = wave.pending;
    if (pending.done == nullptr) {
        return true;
    }
    if (SDL_SemWaitTimeout(pending.done, ms) != 0) {
        return false;
    }
    SDL_WaitThread(pending.thread, nullptr);
    SDL_DestroySemaphore(pending.done);
    pending = PendingClose{};
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

} // namespace

int32_t waveDeviceOpen(int32_t frameRate, int32_t callbackFrames) {
    waveDeviceClose();
    std::lock_guard<std::mutex> hold(wave.openLock);
    if (wave.device != 0 || !finishPendingClose(kWaveCloseWaitMs)) {
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = frameRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = Uint16(callbackFrames);
    wanted.callback = playCallback;
    SDL_AudioSpec obtained{};
    wave.ring = nullptr;
    wave.ringBytes = 0;
    wave.cursor = 0;
    wave.bytesPlayed.store(0, std::memory_order_relaxed);
    // No allowed changes: SDL converts when the hardware wants another format, and the
    // callback always sees frameRate 16-bit stereo in requests of callbackFrames.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    wave.device = device;
    return 1;
}

void waveDevicePrepare(const int16_t* ring, uint32_t ringBytes) {
    std::lock_guard<std::mutex> hold(wave.openLock);
    if (wave.device == 0) {
        return;
    }
    SDL_LockAudioDevice(wave.device);
    wave.ring = reinterpret_cast<const uint8_t*>(ring);
    wave.ringBytes = ringBytes;
    wave.cursor = 0;
    wave.bytesPlayed.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(wave.device);
}

void waveDeviceStart() {
    std::lock_guard<std::mutex> hold(wave.openLock);
    if (wave.device != 0) {
        waveDeviceCommit();
        SDL_PauseAudioDevice(wave.device, 0);
    }
}

void waveDeviceCommit() {
    wave.commits.fetch_add(1, std::memory_order_release);
}

uint32_t waveDeviceBytesPlayed() {
    return wave.bytesPlayed.load(std::memory_order_acquire);
}

int32_t waveDevicePause() {
    const SDL_AudioDeviceID device = wave.device;
    if (device != 0) {
        SDL_PauseAudioDevice(device, 1);
    }
    return 0;
}

int32_t waveDeviceResume() {
    const SDL_AudioDeviceID device = wave.device;
    if (device != 0) {
        SDL_PauseAudioDevice(device, 0);
    }
    return 0;
}

int32_t waveDeviceLost() {
    const SDL_AudioDeviceID device = wave.device;
    // SDL marks a device it has lost as stopped; an open device is otherwise playing or paused.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED ? 1 : 0;
}

int32_t waveDeviceClose() {
    std::lock_guard<std::mutex> hold(wave.openLock);
    const SDL_AudioDeviceID device = wave.device;
    if (device == 0) {
        return 1;
    }
    // The callback holds SDL's device lock only while it copies, never while SDL waits on the
    // sound server, so this returns at once; from here the callback plays zeros and the ring may
    // go away, whatever becomes of the close.
    SDL_LockAudioDevice(device);
    wave.ring = nullptr;
    wave.ringBytes = 0;
    wave.cursor = 0;
    SDL_UnlockAudioDevice(device);
    wave.device = 0;
    PendingClose& pending = wave.pending;
    pending.done = SDL_CreateSemaphore(0);
    void* argument = reinterpret_cast<void*>(uintptr_t(device));
    pending.thread = pending.done ? SDL_CreateThread(closeThreadMain, "wave close", argument) : nullptr;
    if (pending.thread == nullptr) {
        // No thread to wait with: close here, without a bound.
        if (pending.done != nullptr) {
            SDL_DestroySemaphore(pending.done);
        }
        pending = PendingClose{};
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 1;
    }
    return finishPendingClose(kWaveCloseWaitMs) ? 1 : 0;
}
