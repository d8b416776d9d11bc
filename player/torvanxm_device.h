/* torvanxm-device: plays TxmPlayers on the system's audio output, one song after another.
 *
 * The device plays a ring of blocks (16-bit stereo at the player's rate) again and again; an
 * output thread wakes every 5 ms and renders, one by one, each block the device has finished
 * playing. The ring's size follows the latency asked for (50 ms by default): music, and every
 * request below, is heard that long after it is rendered. Songs queued with txmDeviceQueue
 * follow one another without a gap: the first frame of the next right after the last frame of
 * the one before. One device per process. */
#ifndef TORVANXM_DEVICE_H
#define TORVANXM_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#include "torvanxm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TxmDevice TxmDevice;

#define TXM_DEVICE_DEFAULT_LATENCY_MS 50
#define TXM_DEVICE_MIN_LATENCY_MS 10
#define TXM_DEVICE_MAX_LATENCY_MS 2000

typedef struct TxmDeviceSettings {
    int32_t latencyMs;  /* from rendering to hearing, 10..2000; 0 means 50 */
    double songSeconds; /* each song ends after this much playing (pauses and seeks aside);
                           0 or less: songs play to their end */
} TxmDeviceSettings;

/* Opens the default audio output, fills the ring from the player and starts playing it. Null on
 * failure, with a one-line reason in `error` (when not null). From then on the player belongs
 * to the device's thread: until txmDeviceClose only txmSetVolume, the txmDevice* operations,
 * the event, sound, transition and control calls of torvanxm.h and the song's data (txmGetCell,
 * txmGetOrderPattern, txmGetPatternRows, which read what never changes) may be used on it. The
 * output plays at the player's rate. A null settings pointer means all defaults; txmDeviceOpen
 * is txmDeviceOpenWith(player, NULL, ...). There is one audio output per process: while it is
 * open, or when two threads ask at once, all but one get null ("in use"). The output thread
 * runs at a moderate real-time priority where the process may. */
TXM_API TxmDevice* txmDeviceOpen(TxmPlayer* player, char* error, size_t errorSize);
TXM_API TxmDevice* txmDeviceOpenWith(TxmPlayer* player, const TxmDeviceSettings* settings, char* error,
                                     size_t errorSize);

/* The latency in force, in milliseconds: the ring's blocks, and the output's and the sound
 * server's buffers of about two blocks. A request is rendered into the next block, so it is
 * heard within this latency and one block. */
TXM_API int32_t txmDeviceLatencyMs(const TxmDevice* device);
/* The frames of one block: the device's unit of rendering and of what is heard. */
TXM_API int32_t txmDeviceBlockFrames(const TxmDevice* device);

/* Queues the song to play next, right after the last frame of the current one (at once when
 * the songs before have ended). It must have the rate of the player the device was opened
 * with (0 and nothing queued otherwise). From then on it belongs to the device as the first
 * player does, until the device has been heard playing a later song or is closed. Returns
 * the song queued before that had not started (the caller's again), or null. Songs are
 * numbered in the order they start: 0 for the player of txmDeviceOpen, 1 for the next... */
TXM_API TxmPlayer* txmDeviceQueue(TxmDevice* device, TxmPlayer* next);

/* Ends the current song at the next block; the queued one, if any, follows at once. */
TXM_API void txmDeviceSkip(TxmDevice* device);

/* The number of the song being heard (see txmDeviceQueue). Any thread may ask. */
TXM_API int32_t txmDeviceSong(const TxmDevice* device);

/* The song position the song numbered `song` had reached when it ended, in seconds; -1 while
 * it plays or once it is more than a few songs back. Any thread may ask. */
TXM_API double txmDeviceSongSeconds(const TxmDevice* device, int32_t song);

/* Blocks the output played that had not been rendered in time (each heard as a repeat of an
 * old block). Any thread may ask. */
TXM_API int64_t txmDeviceUnderruns(const TxmDevice* device);

/* Pause and resume the output; 0 = done. While paused the song stands still. */
TXM_API int32_t txmDevicePause(TxmDevice* device);
TXM_API int32_t txmDeviceResume(TxmDevice* device);

/* Non-zero once the audio output has gone away (its sound server ended, a headset switched
 * off); the thread then goes on at about real time, unheard. Any thread may ask. */
TXM_API int32_t txmDeviceLost(const TxmDevice* device);

/* Non-zero once the end of the last song (with its repetitions) has been played and nothing is
 * queued after it. Any thread may ask. */
TXM_API int32_t txmDeviceEnded(const TxmDevice* device);

/* What is being heard: the mean absolute left (high 16 bits) and right (low 16 bits) output of
 * the block, and the song's time in milliseconds at its end. Any thread may ask. */
TXM_API uint32_t txmDeviceLevels(const TxmDevice* device);
TXM_API int32_t txmDeviceTimeMs(const TxmDevice* device);

/* What is being heard, exactly: the position at the end of the block being played, seconds
 * counted in frames handed to the output. Any thread may ask. */
TXM_API void txmDeviceGetPosition(const TxmDevice* device, TxmPosition* position);

/* A channel's peak level over the block being heard, 0..1 a side (as txmGetChannelLevels);
 * measured from the first call on. Any thread may ask. */
TXM_API void txmDeviceChannelLevels(const TxmDevice* device, int32_t channel, float* left, float* right);

/* Moves the current song to `seconds` (as txmSeekSeconds) on the output thread, before its next
 * block; what is already in the ring plays out first. 0 for a time below 0. */
TXM_API int32_t txmDeviceSeekSeconds(TxmDevice* device, double seconds);

/* Moves to the first row of an order entry (as txmSeekOrder) on the output thread, before its next
 * block; what is already in the ring plays out first. 0 for an order outside 0..255; an entry the
 * song does not have changes nothing. */
TXM_API int32_t txmDeviceSeekOrder(TxmDevice* device, int32_t order);

/* Mutes or unmutes a channel (as txmSetChannelMute) on the output thread, from its next block. */
TXM_API void txmDeviceSetChannelMute(TxmDevice* device, int32_t channel, int32_t muted);

/* Hands out, oldest first, up to maxEvents of the heard song's events (txmSetEventMask) whose
 * frame has been heard: those before the end of the block being played, so never ahead of
 * txmDeviceGetPosition. For a frame loop that follows what the listener hears. Any one thread. */
TXM_API size_t txmDeviceReadEvents(TxmDevice* device, TxmEvent* events, size_t maxEvents);

/* Stops the output thread and closes the audio output; every player given to it is the caller's
 * again (close them with txmClose). Returns within about half a second even when the sound
 * server has stopped answering: the audio system is then left to let go of the output in the
 * background, and a txmDeviceOpen before it has done so fails. Null is ignored. */
TXM_API void txmDeviceClose(TxmDevice* device);

#ifdef __cplusplus
}
#endif

#endif
