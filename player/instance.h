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
};

namespace txm {

// Makes `player` the library's player over `state`, which holds a song that startSong has just
// started. 0 when the song's heap refuses the little memory this needs.
int32_t bindInstance(TxmPlayer& player, PlayerState& state, const TxmSettings& settings);

} // namespace txm
