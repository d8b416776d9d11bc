// The library's player (TxmPlayer of torvanxm.h) around a player record: what the public
// operations keep beside the record. Internal.
#pragma once
#include <cstdint>

#include "player/torvanxm.h"
#include "player/xm_records.h"

namespace txm {

// Where a tick began within the block being handed out, and the song's position in it.
struct TickMark {
    int32_t frame; // within the block
    int32_t order;
    int32_t row;
    int32_t tick;
    int32_t speed; // as that tick left them
    int32_t bpm;
};

// The position at the end of one ring block, for the thread that asks what is being heard:
// shared words, written when the block is rendered, read one turn of the ring later.
struct RingMark {
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    uint32_t framesLow; // frames handed to the output up to the block's end
    uint32_t framesHigh;
    uint64_t handed; // atomic: the same counted since the player was opened (seeks keep it)
};

// One queued event. Every field is read and written as a relaxed atomic word, so that another
// thread may read the queue while the rendering thread writes it.
struct EventSlot {
    uint64_t frame;
    int32_t fields[8]; // type, order, pattern, row, channel, instrument, note, volume
};

// The bounded queue of a player's events: `written` and `read` count events since the start
// (the slot of event k is k modulo the size); the thread that renders moves `written`, the
// reader `read`. Events the writer has gone past by more than the size are the dropped ones.
struct EventQueue {
    EventSlot slots[TXM_EVENT_QUEUE];
    uint64_t written;
    uint64_t read;
    uint64_t dropped; // counted by the reader as it skips them
    uint64_t claimed; // raised by the writer before it fills a slot: events below it may be written
};
static_assert((TXM_EVENT_QUEUE & (TXM_EVENT_QUEUE - 1)) == 0);

// A sound effect as asked for by txmPlaySound (shared words: the asking thread fills a free
// slot and then sets its state; the rendering thread starts it, and frees the slot once the
// sound has ended), and as it plays (the rendering thread's own).
enum SoundState : int32_t { kSoundFree = 0, kSoundAsked = 1, kSoundPlaying = 2 };
struct SoundSlot {
    int32_t state; // SoundState
    int32_t id;
    int32_t instrument; // 0-based
    int32_t note;       // 0..95
    int32_t volume;     // 0..64
    int32_t panning;    // 0..255, -1 the sample's
    int32_t stopId;     // id to release, -1 none
};
struct SoundPlay {
    Channel channel; // plays on the state's sound voice of the same index
    const Instrument* instrument;
    const Sample* sample;
    int32_t id;
    bool released;
};

constexpr int32_t kMaxSubsongs = 64; // songs a module may hold, each from an order not reached before
constexpr int32_t kTickMarks = 8;    // a tick lasts at least 432 frames at 44100 Hz: 3 per block

} // namespace txm

struct TxmPlayer {
    txm::PlayerState* state; // the record: the player's own, or the process-wide one
    bool ownsState;
    TxmSettings settings;       // in force: the rate resolved, rules and repetitions
    bool watching;              // the song ends (loopCount is not -1)
    txm::SongState songAtStart; // the song record right after the start, for playing it again
    uint64_t framesOut;         // frames handed out since the start or the last seek
    int32_t block;              // the ring block being handed out
    int32_t blockFrames;        // frames of it that belong to the song
    int32_t blockRead;          // frames of it handed out
    bool ended;                 // the song has ended: no more blocks to render
    uint64_t refills;           // ring blocks rendered after the ring was filled
    uint64_t endHeardAt;        // refills once the block holding the end is played
    int32_t endHeard;           // shared word: non-zero once that has happened
    txm::TickMark marks[txm::kTickMarks];
    int32_t markCount;
    txm::TickMark lastMark;                    // the last tick before the block
    txm::RingMark ringMarks[txm::kBlockCount]; // per ring block
    int8_t* finetunes; // every sample's finetune as loaded (E5y changes them), then room for a copy
    int32_t sampleTotal;
    char trackerName[21];
    int32_t storedPatterns;
    bool metering;                      // channel levels are measured
    float levels[txm::kMaxChannels][2]; // peak left and right of each channel over the last block
    bool durationKnown;
    double duration;
    int32_t startOrder;   // where the song starts: order 0, or the selected subsong's first order
    int32_t subsong;      // the selected subsong, from 0
    int32_t subsongCount; // 0 until the subsongs have been found
    uint8_t subsongStarts[txm::kMaxSubsongs];
    // Events and game controls (player/play_along.cpp). Words marked shared may be written by
    // another thread while this one renders.
    uint64_t handedFrames;    // atomic: frames handed out since the player was opened
    uint64_t blockStartFrame; // handedFrames at the first frame of the block being rendered
    int32_t tickFrame;        // within that block, where the tick being sequenced begins
    uint32_t eventMask;       // shared: TXM_EVENT_* bits asked for
    uint32_t eventsOn;        // the mask in force for the tick being sequenced
    bool orderEventDue;       // the next row tick begins an order entry (the start, a seek)
    txm::EventQueue* events;  // atomic pointer: made on the first non-zero mask, else null
    int32_t queuedOrder;      // shared: order + 1 to go to, | kQueueNow for the next row; 0 none
    int32_t tempoRequest16;   // shared: the tempo factor asked for, 16.16; 0 as written
    int32_t pitchRequest16;   // shared: the pitch factor asked for, 16.16; 0 as written
    int32_t channelQuietAsked[txm::kMaxChannels]; // shared: 64 - volume per channel
    int32_t channelVolumesDirty;                  // shared: non-zero once one changed
    int32_t soundSerial;                          // shared: sounds asked for so far
    uint32_t requests;                            // shared: raised by every request above
    uint32_t requestsSeen;                        // requests when controlTick last looked
    int32_t soundsActive;                         // sounds asked or playing as controlTick saw them
    txm::SoundSlot sounds[txm::kSoundVoices];
    txm::SoundPlay soundPlays[txm::kSoundVoices];
};

namespace txm {

// Makes `player` the library's player over `state`, which holds a song that startSong has just
// started. 0 when the song's heap refuses the little memory this needs.
int32_t bindInstance(TxmPlayer& player, PlayerState& state, const TxmSettings& settings);

// Events and game controls (player/play_along.cpp), on the rendering thread:
// at each tick before the song-end watch (queued orders, factors, channel volumes, sounds)...
void controlTick(TxmPlayer& player);
// ...after it (the tick's row and order events, and note events from this tick's notes on)...
void eventTick(TxmPlayer& player, int32_t frame);
// ...once the block is rendered (no note events outside rendering, as while seeking).
void endEventBlock(TxmPlayer& player);
// After a seek: events of frames never handed out are taken back; the next row begins an order.
void eventsAfterSeek(TxmPlayer& player);
// Frames handed out: handedFrames advanced by `frames`.
void handFrames(TxmPlayer& player, uint64_t frames);
// The events up to (not including) frame `before`, at most maxEvents, into `events`.
size_t readEventsBefore(TxmPlayer& player, TxmEvent* events, size_t maxEvents, uint64_t before);
// The frames handed out up to the end of the ring block being played.
uint64_t heardFrames(const TxmPlayer& player);
void freeEvents(TxmPlayer& player);

} // namespace txm
