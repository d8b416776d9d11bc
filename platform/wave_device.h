// The wave-audio output device: 44100 Hz, 16-bit stereo PCM from one ring buffer that the device
// plays again and again, and the count of bytes played since the start. One device per process.
#pragma once
#include <cstdint>

constexpr int32_t kWaveRate = 44100;          // frames per second
constexpr int32_t kWaveCallbackFrames = 1024; // frames the device takes per request (the intro's)

// How long waveDeviceClose waits for the audio system to let go of the device. A sound server
// that has stopped answering (frozen, stopped by a debugger) can hold the audio library's own
// thread for minutes; past this bound the close gives up on it, so that the process can end.
constexpr uint32_t kWaveCloseWaitMs = 400;

// Opens the default output device, paused, for the format above at frameRate frames per second
// (8000..192000; the intro's is kWaveRate), taking callbackFrames frames per request (a power of
// two, 64..4096): the device's own buffer, and with it the latency it adds. 0 when no device can
// play it, and also when an earlier close that gave up is still waiting on the audio system.
// Safe to call from several threads at once: one of them gets the device, the others 0.
int32_t waveDeviceOpen(int32_t frameRate = kWaveRate, int32_t callbackFrames = kWaveCallbackFrames);

// Hands over the ring (ringBytes a multiple of 4 x callbackFrames) to be played from its start in
// an endless loop once waveDeviceStart is called. The ring must stay valid until waveDeviceClose.
void waveDevicePrepare(const int16_t* ring, uint32_t ringBytes);

// Starts playing the prepared ring.
void waveDeviceStart();

// Tells the device that the writer has finished writing a part of the ring it has played, so
// that its next pass reads the new values (orders the writer's stores before the device's reads).
void waveDeviceCommit();

// Bytes played since waveDeviceStart, modulo 2^32; stands still while paused.
uint32_t waveDeviceBytesPlayed();

// Pause and restart the playback; 0 = done (the device's result code), also without a device.
int32_t waveDevicePause();
int32_t waveDeviceResume();

// 1 once the open device has gone away (its sound server ended, a headset switched off), 0 while
// it plays and when none is open. SDL goes on calling the callback at about real time after a
// loss, so the played-bytes count keeps advancing and a writer polling it does not spin. Any
// thread may ask.
int32_t waveDeviceLost();

// Ends the playback at once and closes the device; from its return the ring is no longer read.
// Waits at most kWaveCloseWaitMs for the audio system; past that, the closing goes on by itself
// in the background and waveDeviceClose returns 0 (1 when closed). Harmless when none is open.
int32_t waveDeviceClose();
