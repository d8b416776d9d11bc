// The device's record and the steps of txmDeviceOpen, for the process-wide operations, which
// open the output before they load the song. Internal.
#pragma once
#include <cstdint>

#include "player/torvanxm.h"

struct PlatformThread;

namespace txm {

constexpr int32_t kDeviceChannels = 64; // channels whose mutes and levels the device carries
constexpr int32_t kSongRecords = 4;     // finished songs whose end positions are kept

// What one block of the device's ring holds, written when it is rendered and read while it is
// heard: shared words, so that any thread may ask what is being heard.
struct HeardMark {
    int32_t song; // the number of the song at the block's end
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    uint32_t framesLow; // the song's position at the block's end, in frames
    uint32_t framesHigh;
    uint32_t levels;                         // mean absolute left << 16 | right over the block
    int32_t silent;                          // 1: rendered after the last song had ended, nothing queued
    int32_t timeMs;                          // the song's position at the block's end, milliseconds
    uint32_t channelLevels[kDeviceChannels]; // peak left << 16 | right, 0..65535 a side
};

} // namespace txm

struct TxmDevice {
    TxmPlayer* player;
    PlatformThread* thread;  // the output thread, null when none runs
    int32_t stopRequest;     // shared word: non-zero tells the output thread to end
    int32_t seekRequest;     // shared word: order entry + 1 to move to, 0 for none
    uint32_t muteRequest[2]; // shared words: the muted channels asked for, bit n % 32 of word n / 32
    uint64_t muteApplied;    // the output thread's own: the muted channels set on the player

    // The library's device (txmDeviceOpenWith): a ring of its own, songs one after another.
    int16_t* ring;       // blockCount blocks of blockFrames stereo frames
    int32_t blockFrames; // a power of two
    int32_t blockCount;  // 2 or more
    uint32_t sampleRate;
    uint32_t pollMs;           // the output thread's wake interval: half a block, 1..5 ms
    uint64_t songFrameLimit;   // frames of playing per song; 0 = none
    txm::HeardMark* marks;     // one per block
    TxmPlayer** markPlayers;   // atomic pointers, one per block: the song at the block's end
    uint64_t* markHanded;      // atomic, one per block: its frames handed out (for events)
    TxmPlayer* queued;         // exchanged atomically: the song to follow, or null
    int32_t seekMsRequest;     // shared word: milliseconds + 1 to move to, 0 for none
    int32_t skipRequest;       // shared word: non-zero ends the current song
    int32_t meterRequest;      // shared word: non-zero once channel levels are asked for
    int32_t heardSlot;         // shared word: the block being played
    int32_t songSerial;        // the output thread's: the number of the song rendered
    uint64_t songPlayedFrames; // the output thread's: frames of it played (for the limit)
    uint64_t blocksRendered;   // the output thread's: blocks rendered since the start
    uint64_t blocksPlayed;     // the output thread's: blocks played, from the bytes played
    uint32_t lastBytesPlayed;  // the output thread's: bytes played at its last look
    uint64_t bytesPlayed;      // the output thread's: bytes played, not wrapped
    uint32_t underrunsLow;     // shared words: blocks played before they were rendered
    uint32_t underrunsHigh;
    int32_t endSerial[txm::kSongRecords]; // shared words: finished songs and their end positions
    uint32_t endFramesLow[txm::kSongRecords];
    uint32_t endFramesHigh[txm::kSongRecords];
    txm::HeardMark lastMark; // the output thread's: the mark of the block rendered last
};

namespace txm {

// Opens the audio output (one per process): 1 when open, -1 when it is in use, 0 when none can
// play. Safe to call from several threads at once.
int32_t deviceOutputOpen(int32_t frameRate, int32_t callbackFrames = 1024);
// Fills the ring from the player, starts the output and the output thread at raised priority;
// 0 when the thread cannot be started (the output stays open).
int32_t deviceStart(TxmDevice& device, TxmPlayer* player);
// Ends and joins the output thread, if any.
void deviceStopThread(TxmDevice& device);
// Closes the audio output; harmless when it is not open.
void deviceOutputClose();

} // namespace txm
