/* torvanxm-device: plays a TxmPlayer on the system's audio output.
 *
 * The device plays a ring of 16 blocks of 1024 frames (16-bit stereo at the player's rate) again and
 * again; an output thread wakes every 5 ms and renders, one by one, each block the device has
 * finished playing. Music is heard about 350 ms after it is rendered. One device per process. */
#ifndef TORVANXM_DEVICE_H
#define TORVANXM_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#include "torvanxm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TxmDevice TxmDevice;

/* Opens the default audio output, fills the ring from the player and starts playing it. Null on
 * failure, with a one-line reason in `error` (when not null). From then on the player belongs
 * to the device's thread: until txmDeviceClose only txmSetVolume, the txmDevice* operations and
 * the event, sound, transition and control calls of torvanxm.h may be used on it. The output
 * plays at the player's rate. There is one audio output per process: while it is open, or when
 * two threads ask at once, all but one get null ("in use"). The output thread runs at a
 * moderate real-time priority where the process may. */
TXM_API TxmDevice* txmDeviceOpen(TxmPlayer* player, char* error, size_t errorSize);

/* Pause and resume the output; 0 = done. While paused the song stands still. */
TXM_API int32_t txmDevicePause(TxmDevice* device);
TXM_API int32_t txmDeviceResume(TxmDevice* device);

/* Non-zero once the audio output has gone away (its sound server ended, a headset switched
 * off); the thread then goes on at about real time, unheard. Any thread may ask. */
TXM_API int32_t txmDeviceLost(const TxmDevice* device);

/* Blocks of 1024 frames the output has had to play again, unchanged, because the output thread
 * had not rendered them in time (an underrun, heard as a stutter); 0 while all is well. Any
 * thread may ask. */
TXM_API uint32_t txmDeviceUnderruns(const TxmDevice* device);

/* Non-zero once the end of the song (with its repetitions) has been played. Any thread may ask. */
TXM_API int32_t txmDeviceEnded(const TxmDevice* device);

/* What is being heard: the mean absolute left (high 16 bits) and right (low 16 bits) output of
 * the block, and the song's time in milliseconds at its end. Any thread may ask. */
TXM_API uint32_t txmDeviceLevels(const TxmDevice* device);
TXM_API int32_t txmDeviceTimeMs(const TxmDevice* device);

/* What is being heard, exactly: the position at the end of the block being played, seconds
 * counted in frames handed to the output. Any thread may ask. */
TXM_API void txmDeviceGetPosition(const TxmDevice* device, TxmPosition* position);

/* Moves to the first row of an order entry (as txmSeekOrder) on the output thread, before its next
 * block; what is already in the ring plays out first. 0 for an order outside 0..255; an entry the
 * song does not have changes nothing. */
TXM_API int32_t txmDeviceSeekOrder(TxmDevice* device, int32_t order);

/* Mutes or unmutes a channel (as txmSetChannelMute) on the output thread, from its next block. */
TXM_API void txmDeviceSetChannelMute(TxmDevice* device, int32_t channel, int32_t muted);

/* Hands out, oldest first, up to maxEvents of the player's events (txmSetEventMask) whose frame
 * has been heard: those before the end of the block being played, so never ahead of
 * txmDeviceGetPosition. For a frame loop that follows what the listener hears. Any one thread. */
TXM_API size_t txmDeviceReadEvents(TxmDevice* device, TxmEvent* events, size_t maxEvents);

/* Stops the output thread and closes the audio output; the player is the caller's again (close
 * it with txmClose). Returns within about half a second even when the sound server has stopped
 * answering: the audio system is then left to let go of the output in the background, and
 * a txmDeviceOpen before it has done so fails. Null is ignored. */
TXM_API void txmDeviceClose(TxmDevice* device);

#ifdef __cplusplus
}
#endif

#endif
