// The wave device on SDL2 audio. The SDL callback copies from the ring at its play cursor,
// one ring block (1024 frames for the intro) per call, and counts the bytes it has handed to the device.
#include "platform/wave_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

struct WaveDeviceState {
    std::atomic<SDL_AudioDeviceID> device; // 0 = none open; read by waveDeviceLost on any thread
    const uint8_t* ring;                   // the looping buffer, ringBytes long
    uint32_t ringBytes;
    uint32_t cursor;                   // byte offset of the next byte to play; callback only
    std::atomic<uint32_t> bytesPlayed; // written by the callback after each copy
    std::atomic<uint32_t> commits;     // written by the ring's writer after each block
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

} // namespace

int32_t waveDeviceOpen(int32_t frameRate, int32_t callbackFrames) {
    waveDeviceClose();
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
    // No allowed changes: SDL converts when the hardware wants another format, and the
    // callback always sees frameRate 16-bit stereo in requests of callbackFrames.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    wave.device = device;
    wave.ring = nullptr;
    wave.ringBytes = 0;
    wave.cursor = 0;
    wave.bytesPlayed.store(0, std::memory_order_relaxed);
    return 1;
}

void waveDevicePrepare(const int16_t* ring, uint32_t ringBytes) {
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
    if (wave.device != 0) {
        SDL_PauseAudioDevice(wave.device, 1);
    }
    return 0;
}

int32_t waveDeviceResume() {
    if (wave.device != 0) {
        SDL_PauseAudioDevice(wave.device, 0);
    }
    return 0;
}

int32_t waveDeviceLost() {
    const SDL_AudioDeviceID device = wave.device;
    // SDL marks a device it has lost as stopped; an open device is otherwise playing or paused.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED ? 1 : 0;
}

void waveDeviceClose() {
    if (wave.device == 0) {
        return;
    }
    SDL_CloseAudioDevice(wave.device); // waits for a running callback, then stops at once
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    wave.device = 0;
    wave.ring = nullptr;
    wave.ringBytes = 0;
    wave.cursor = 0;
}
