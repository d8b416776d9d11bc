// The device's record and the steps of txmDeviceOpen, for the process-wide operations, which
// open the output before they load the song. Internal.
#pragma once
#include <cstdint>

#include "player/torvanxm.h"

struct PlatformThread;

struct TxmDevice {
    TxmPlayer* player;
    PlatformThread* thread; // the output thread, null when none runs
    int32_t stopRequest;    // shared word: non-zero tells the output thread to end
    int32_t seekRequest;    // shared word: order entry + 1 to move to, 0 for none
    uint32_t muteRequest;   // shared word: the muted channels asked for, bit n for channel n
    uint32_t muteApplied;   // the output thread's own: the muted channels set on the player
};

namespace txm {

// Opens the audio output (one per process): 1 when open, -1 when it is in use, 0 when none can
// play. Safe to call from several threads at once.
int32_t deviceOutputOpen(int32_t frameRate);
// Fills the ring from the player, starts the output and the output thread at raised priority;
// 0 when the thread cannot be started (the output stays open).
int32_t deviceStart(TxmDevice& device, TxmPlayer* player);
// Ends and joins the output thread, if any.
void deviceStopThread(TxmDevice& device);
// Closes the audio output; harmless when it is not open.
void deviceOutputClose();

} // namespace txm
