// The web build has neither threads nor the wave device: the page feeds the audio context from
// its own audio callback and the renderer writes files. These stand-ins let the player link and
// refuse both, so xmPlay fails cleanly (no device) instead of reaching a missing function.
#include "platform/thread.h"
#include "platform/wave_device.h"

PlatformThread* threadCreate(ThreadProc) {
    return nullptr;
}
void threadRaisePriority(PlatformThread*) {}
void threadJoin(PlatformThread*) {}
void threadSleepMs(uint32_t) {}

int32_t waveDeviceOpen() {
    return 0;
}
void waveDevicePrepare(const int16_t*, uint32_t) {}
void waveDeviceStart() {}
void waveDeviceCommit() {}
uint32_t waveDeviceBytesPlayed() {
    return 0;
}
int32_t waveDevicePause() {
    return 0;
}
int32_t waveDeviceResume() {
    return 0;
}
void waveDeviceClose() {}
