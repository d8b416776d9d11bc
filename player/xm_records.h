// The records the parts of the player share: song, patterns, instruments, samples, the 32
// sequencer channels and the 64 mixer voices, and the one player-wide state.
//
// Fixed point: voice positions and steps are unsigned 32.32 (integer part and 32-bit
// fraction), envelope values and slopes 16.16, periods signed 32-bit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/module_reader.h"
#include "player/rules.h"
#include "player/writer_traits.h"

struct PlatformHeap;
struct PlatformThread;
struct TxmPlayer;

namespace txm {

constexpr int32_t kSampleRate = 44100; // output frames per second
constexpr int32_t kBlockFrames = 1024; // frames per block of the output ring
constexpr int32_t kBlockCount = 16;    // blocks in the output ring
constexpr int32_t kRampFrames = 128;   // length of every volume ramp
// Voice volume steps per step of the intro's 0..128 scale under kRuleFineVoiceVolume.
constexpr int32_t kFineVolumeScale = 256;
constexpr int32_t kMaxChannels = 64; // pattern channels
constexpr int32_t kVoiceCount = 128; // channel k plays on voice k or k + kMaxChannels
constexpr int32_t kSoundVoices = 16; // voices of sound effects, beside the song's (library only)
constexpr int32_t kMaxSamples = 16;  // samples per instrument
constexpr int32_t kEnvelopePoints = 12;
constexpr int32_t kModuleHeaderBytes = 336;

// Channel::updateFlags bits: what updateVoice must work out again.
constexpr uint8_t kUpdateFrequency = 1;
constexpr uint8_t kUpdateVolume = 2;
constexpr uint8_t kUpdatePanning = 4;
constexpr uint8_t kUpdateTrigger = 8;        // start the note on the voice
constexpr uint8_t kUpdateResetPosition = 16; // a sample offset lay past the sample

// The module file's header as stored (little-endian), 336 bytes.
struct ModuleFileHeader {
    char signature[17]; // "Extended Module: "; only "Exte" is tested
    char name[20];
    uint8_t marker; // 0x1A
    char trackerName[20];
    uint16_t version;
    uint32_t headerSize; // the first pattern starts at 60 + headerSize
    uint16_t songLength;
    uint16_t restartPosition;
    uint16_t channelCount;
    uint16_t patternCount;
    uint16_t instrumentCount;
    uint16_t flags;
    uint16_t defaultSpeed;
    uint16_t defaultBpm;
    uint8_t orderTable[256];
};
static_assert(sizeof(ModuleFileHeader) == kModuleHeaderBytes);
static_assert(offsetof(ModuleFileHeader, headerSize) == 60);
static_assert(offsetof(ModuleFileHeader, songLength) == 64);

struct PatternCell {
    uint8_t note;       // 0 none, 1..96 C-0..B-7, 97 and up key-off
    uint8_t instrument; // 0 none
    uint8_t volume;     // the volume column
    uint8_t effect;
    uint8_t param;
};
static_assert(sizeof(PatternCell) == 5);

struct PatternSlot {
    uint16_t rowCount;
    uint16_t packedSize; // only 0 versus non-zero matters
    PatternCell* cells;  // rowCount x channelCount cells, row after row; null when that is 0
};

struct EnvelopePoint {
    uint16_t x; // tick
    uint16_t y; // value 0..64
};
static_assert(sizeof(EnvelopePoint) == 4);

struct Sample;

struct Instrument {
    uint32_t sampleCount;         // 0..16
    Sample* samples[kMaxSamples]; // entries from sampleCount on are null
    // keymap .. fadeout are the instrument header's bytes 33..240, read straight in.
    uint8_t keymap[96]; // sample entry per note; 16 or more, or an empty entry: silence
    EnvelopePoint volumeEnvelope[kEnvelopePoints];
    EnvelopePoint panningEnvelope[kEnvelopePoints]; // y 32 = centre
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustain;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeType; // bit 0 on, bit 1 sustain, bit 2 loop; 0 with fewer than 2 points
    uint8_t panningType;
    uint8_t autoVibratoType;
    uint8_t autoVibratoSweep;
    uint8_t autoVibratoDepth;
    uint8_t autoVibratoRate;
    uint16_t fadeout; // per tick after key-off, twice the file's value; 65536 = full volume
    char name[23];    // as stored, up to 22 bytes, then zero
    char sampleNames[kMaxSamples][23];
};
constexpr size_t kInstrumentHeaderBlockBytes = 208; // file offsets 33..240
static_assert(offsetof(Instrument, fadeout) + sizeof(uint16_t) - offsetof(Instrument, keymap) ==
              kInstrumentHeaderBlockBytes);

// A sample header as stored in the file, 40 bytes.
struct SampleFileHeader {
    uint32_t lengthInBytes;
    uint32_t loopStartInBytes;
    uint32_t loopLengthInBytes;
    uint8_t volume;
    int8_t finetune;
    uint8_t type; // bits 0-1 loop (0 none, 1 forward, 2 ping-pong), bit 4 16-bit
    uint8_t panning;
    int8_t relativeNote;
    uint8_t packing; // 0xAD: 4-bit delta-table packing
    char name[22];
};
static_assert(sizeof(SampleFileHeader) == 40);

// A sample's head and its data in one allocation.
struct Sample {
    uint32_t length;     // frames
    uint32_t loopStart;  // frames; 0 when not looping
    uint32_t loopLength; // frames; equal to length when not looping
    uint8_t volume;      // 0..64
    int8_t finetune;
    uint8_t is16Bit;
    uint8_t panning;     // 0..255
    int8_t relativeNote; // semitones
    uint8_t packing;
    uint8_t loopType; // 0 none, 1 forward, 2 ping-pong, 3 plays to the loop end and stops
    uint8_t loopCopy; // 1 + index of the mixer's unrolled copy of this loop (PlayerState), 0 none
    int16_t data[];   // length + 3 values: PCM, then the guard value, then zeros
};
static_assert(sizeof(Sample) == 20);

struct Voice;

struct Channel {
    uint8_t note;        // last note number - 1 (0..95)
    uint8_t updateFlags; // kUpdate* bits
    uint8_t instrument;  // last instrument number - 1
    Voice* voice;        // voice k or k + 32 for channel k
    int32_t period;
    int32_t volume;      // 0..64 once updateVoice has clamped it
    int32_t volumeDelta; // tremolo and tremor offset of the current tick
    int32_t periodDelta; // vibrato, arpeggio and auto-vibrato offset of the current tick
    int32_t panning;     // 0..255
    int32_t volumeEnvTick;
    int32_t volumeEnvPoint;
    int32_t volumeEnvSlope; // 16.16 per tick
    int32_t panningEnvPoint;
    int32_t panningEnvTick;
    int32_t panningEnvSlope; // 16.16 per tick
    int32_t autoVibratoTicks;
    int32_t autoVibratoPos;
    uint8_t keyOff; // non-zero once the note is released
    uint8_t volumeEnvDone;
    uint8_t panningEnvDone;
    uint8_t tremorPos;
    int32_t volumeEnvValue16;  // 16.16
    int32_t volumeEnvValue;    // 0..64
    int32_t panningEnvValue16; // 16.16
    int32_t panningEnvValue;   // 0..64, 32 = centre
    int32_t fadeoutVolume;     // 65536 at a new instrument, falls after key-off, not below 0
    int32_t notePeriod;
    uint32_t sampleOffset; // 9xx memory, frames
    int32_t portaTarget;
    int32_t loopRow;
    int32_t loopCount;
    uint8_t realNote; // note + relative note - 1, 8-bit
    uint8_t lastEffect;
    uint8_t portaDownSpeed;
    uint8_t portaUpSpeed;
    uint8_t extraFineDownSpeed;
    uint8_t extraFineUpSpeed;
    uint8_t volumeSlideParam;
    uint8_t panningSlideParam;
    uint8_t retrigVolumeMode;
    uint8_t retrigInterval;
    uint8_t tonePortaSpeed;
    int8_t vibratoPos; // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPos; // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorOn;
    uint8_t tremorOff;
    uint8_t waveControl; // vibrato waveform in the low nibble, tremolo in the high nibble
    int8_t fineVolumeStep;
    uint8_t finePortaUpSpeed;
    uint8_t finePortaDownSpeed;
    uint8_t retrigCount;    // ticks since Rxy last started the note (tracker rules)
    uint8_t noteInstrument; // instrument number - 1 of the note that plays (tracker rules)
    uint16_t fadeoutStep;   // fade-out per tick kept from the last instrument restart (tracker rules)
    // Tick-effect state of the tracker rules (player/rules.h).
    uint8_t fineVolumeUpSpeed; // EAx memory when EAx and EBx remember apart (EBx: fineVolumeStep)
    uint8_t volumeHeld;        // non-zero: the note plays at heldVolume until a volume command
    uint8_t heldVolume;        // 0..64, left by the tremolo or an off phase of the tremor
    int8_t portaDirection;     // the tone portamento's way: +1 period rising, -1 falling, 0 unset
    uint8_t glissando;         // E3x: non-zero plays a tone portamento in semitones
    int8_t finetune;           // finetune of the note playing (the sample's, or E5x beside the note)
    int32_t portaGoal;         // the target period of the last tone portamento given a note
};

struct Voice {
    uint32_t index;          // 0..kVoiceCount - 1, fixed (sound effects: kVoiceCount + n)
    int32_t volume;          // final volume 0..128 (x kFineVolumeScale under kRuleFineVoiceVolume)
    int32_t panning;         // final panning 0..255
    uint32_t startOffset;    // frame at which the next started note begins
    int32_t targetRight;     // volume * panning / 255
    int32_t targetLeft;      // volume * (255 - panning) / 255
    uint32_t position;       // integer part of the playing position, frames of the sample
    uint64_t step;           // 32.32 advance per output frame
    int32_t rampTargetRight; // targetRight when the running ramp was set up
    int32_t rampTargetLeft;
    float rampStepRight; // gain change per frame
    float rampStepLeft;
    const Sample* sample; // null = silent
    uint32_t positionFraction;
    int32_t backwards;    // 1 while a ping-pong loop plays backwards
    int32_t currentRight; // gain now in effect, same scale as the target
    int32_t currentLeft;
    int32_t rampFrames; // frames left of the running ramp, 0 = none
    // The sample that takes over when the playing one reaches its loop end (from its start) or
    // its end (its loop only, or silence when it has none): a MOD's sample swap. Null = none.
    const Sample* pendingSample;
    // Non-zero once the voice has turned its sample's loop (reached its end and gone on from the
    // loop start, or turned back): kernels of more than two taps then read the frames before the
    // loop start as the loop's end. Cleared when a note starts.
    int32_t loopTurned;
};

struct BlockStats {
    uint32_t levels; // high 16 bits mean |left| output of a block, low 16 bits mean |right|
    int32_t timeMs;  // song time at the end of a block
};

// The song being played: runtime fields, then the module header's fields from offset 64 on.
struct SongState {
    PatternSlot* patterns;
    Instrument* instruments;
    int32_t framesToTick; // output frames left until the next tick
    int32_t globalVolume; // 0..64
    int32_t tick;         // tick within the row, 0 = the row tick
    int32_t speed;        // ticks per row
    int32_t orderIndex;
    int32_t row;
    int32_t extraTicks;   // pattern delay ticks of the current row
    int32_t nextOrder;    // pending order position, -1 = none
    int32_t nextRow;      // pending row, -1 = none
    int32_t timeMs;       // song time
    int32_t channelCount; // at most kMaxChannels
    uint8_t globalVolumeSlideParam;
    int32_t framesPerTick;     // output frames per tick: 110250 / BPM at 44100 Hz
    int32_t bpm;               // as last set
    WriterTraits writerTraits; // what the module's tracker name says (player/writer_traits.h)
    uint16_t storedPatterns;   // patterns the file stores; patternCount may count empty slots more
    // As in the file header from offset 64 (patternCount is rewritten by the loader).
    uint16_t songLength;
    uint16_t restartPosition;
    uint16_t headerChannels;
    uint16_t patternCount;
    uint16_t instrumentCount; // only the low byte counts
    uint16_t flags;           // bit 0: linear frequency table
    uint16_t defaultSpeed;
    uint16_t defaultBpm;
    uint8_t orderTable[256];
};
constexpr size_t kSongHeaderFieldBytes = kModuleHeaderBytes - 64; // songLength .. orderTable
static_assert(offsetof(SongState, orderTable) + 256 - offsetof(SongState, songLength) ==
              kSongHeaderFieldBytes);

// A channel as ProTracker keeps it (kRuleProTracker), beside the Channel record that hands
// the results to the voice. Periods are the Amiga's (113..856 within the table).
struct ProTrackerChannel {
    const Sample* sample; // the sample a note starts: the last instrument number's; null = none
    const Sample* rest;   // what plays after it when it has no loop (its first two frames looped)
    uint32_t start;       // frame of it at which a note starts (9xx moves it on)
    uint32_t blockLength; // frames from start to the loop end (to the end without a loop)
    int32_t period;       // the channel's period
    int32_t wantedPeriod; // the tone portamento's target, 0 = none (reached or never set)
    int32_t heardPeriod;  // the period the voice was last given
    uint8_t finetune;     // 0..15, 8..15 standing for -8..-1
    uint8_t volume;       // 0..64
    uint8_t tonePortaSpeed;
    uint8_t tonePortaDown; // non-zero: the target lies below the period
    uint8_t vibrato;       // speed << 4 | depth
    uint8_t vibratoPos;    // steps by 4 x speed; bit 7 set: the negative half
    uint8_t tremolo;       // speed << 4 | depth
    uint8_t tremoloPos;
    uint8_t waveControl;  // bits 0-1 vibrato waveform, bit 2 keep its position; bits 4-6 the tremolo's
    uint8_t glissando;    // non-zero: tone portamentos play whole semitones
    uint8_t offsetMemory; // the last non-zero 9xx
    uint8_t rowNote;      // the row's note number, 0 = none
};

struct ProTrackerState {
    ProTrackerChannel channels[kMaxChannels];
    int32_t pendingBpm; // set by Fxx on a tick, in force from the next one; 0 = none
};

struct PlayerState;

constexpr int32_t kLoopStateSlots = 1024; // jump backs of one pattern loop the song-end watch keeps

// What the last load found about the module's length. A module cut short loads all the same,
// its missing bytes reading as zeros (silence); the tools report it.
struct LoadReport {
    uint64_t announcedBytes;     // bytes the module's headers announce, the 60 + header size included
    uint64_t missingBytes;       // of those, the bytes the source lacks
    uint64_t firstPatternEnd;    // where the first stored pattern ends; 0 when there is none
    bool cutEarly;               // the source ends inside the 336-byte header or the first pattern
    bool headerCut;              // the source ends inside a pattern, instrument or sample header, so
                                 // the headers after it are unknown: announcedBytes is a lower bound
    uint8_t format;              // kFormatXm or kFormatMod
    char signature[5];           // a MOD's four letters ("M.K.", "8CHN", ...), "" for XM and 15-sample MODs
    uint8_t failure;             // why the load failed (a LoadFailure), kLoadFailNone when it did not
    uint32_t failureValue;       // what the reason names: the count, the instrument or the bytes asked
    uint32_t failureDetail;      // the instrument's sample, where the reason names one
    uint16_t droppedInstruments; // stored instruments past the 255 a cell can name, not loaded
};
// Why a load failed: each cause has its own reason text (txmOpenMemory's error).
enum LoadFailure : uint8_t {
    kLoadFailNone = 0,
    kLoadFailSampleCount,  // an instrument declares more than 16 samples (failureValue: the count)
    kLoadFailPacked16Bit,  // a 16-bit sample with 4-bit delta packing, which the format does not have
    kLoadFailChannels,     // more channels than the player plays (failureValue: the count)
    kLoadFailMemoryCap,    // the song needs more than kSongMemoryCapBytes
    kLoadFailSystemMemory, // the system refused memory below the cap (failureValue: bytes asked)
};
constexpr uint8_t kFormatXm = 0;
constexpr uint8_t kFormatMod = 1;

// A short loop repeated into a longer run, read by the mixer instead of the sample inside the
// loop. Forward loop: data[k] is the loop's frame k modulo its length, data[frames] the guard.
// Ping-pong loop: the loop there and back (2 x length frames) repeated; entry k holds the two
// values the frame interpolates between (low 32 bits, as stored in the sample) and, for the way
// back, all ones in the high 32 bits (the fraction of a position on the way back is the
// complement of the forward one).
struct LoopCopy {
    const int16_t* data;     // forward loops, else null
    const uint64_t* entries; // ping-pong loops, else null
    uint32_t frames;         // a whole number of turns (forward) or round trips (ping-pong)
};

// The sequencer's own record of the row being played.
struct SequencerState {
    PatternCell rowCells[kMaxChannels]; // each channel's cell of the row being played
    bool rowJumped;                     // a Bxx ran earlier in the row being read
    int32_t nextPatternRow;             // where the next pattern starts (tracker rules; 0 = its first row)
};

// The song-end watch of offline rendering: at every row tick the (order, row) about to be
// played is noted, and the first one that comes round a second time other than through a
// pattern loop ends the song.
struct OfflineWatch {
    uint64_t* visited;    // one bit per (order, row), orderSlots x rowSlots, from the song's heap
    int32_t orderSlots;   // order entries the bitmap covers
    int32_t rowSlots;     // rows per order entry the bitmap covers
    int32_t loopOrder;    // order entry of the pattern loop being replayed, -1 = none
    int32_t loopLastRow;  // the last row that loop plays again
    int32_t songEndFrame; // frame of the current block where the song ended, -1 = not yet
    bool songEnded;       // in an earlier block
    int32_t passesLeft;   // passes of the song still to play after the current one; -1 = for ever
    // Fingerprints of the position and every channel's loop start and count at each jump back
    // of the loop being replayed: one seen twice means the loop never ends.
    uint64_t loopStates[kLoopStateSlots];
    int32_t loopStateCount; // 0..kLoopStateSlots; once full, no more are kept
    // The same for rows that come round again while a loop runs (tracker rules), for the whole
    // song.
    uint64_t revisitStates[kLoopStateSlots];
    int32_t revisitStateCount;
};

// Called at every tick boundary just before sequencerTick, with the frame of the block at which
// the tick begins; lets the offline renderer see where the song goes. Null = none.
using TickObserver = void (*)(PlayerState& player, int32_t frame);

// Called when a note starts on a song channel's voice (updateVoice), while the library renders
// with note events on. Null = none.
using NoteObserver = void (*)(PlayerState& player, const Channel& channel, const Sample& sample);

// Everything one player keeps. Words shared with the output thread (outputDivisor, statIndex,
// stats, blockPositions) are accessed through loadShared and storeShared
// (player/shared_word.h).
struct PlayerState {
    SongState song;
    PlayerRules rules; // the behaviour switches in force (player/rules.h)
    LoadReport loadReport;
    Channel channels[kMaxChannels];
    Voice voices[kVoiceCount];
    BlockStats stats[kBlockCount];
    int32_t blockPositions[kBlockCount]; // order << 16 | row at the end of each block, for xmGetPosition
    int32_t sequenceOnly; // non-zero: renderBlock keeps the song going but mixes nothing (measuring)
    char moduleName[21];  // up to 20 characters and a zero byte
    int32_t statIndex;    // 0..15, the stats entry the queries read
    int32_t nextBlock;    // 0..15, the block renderBlock fills next
    int16_t outputRing[kBlockCount * kBlockFrames * 2]; // 65536 bytes, left then right
    float mixBuffer[kBlockFrames * 2];                  // left then right
    int32_t outputDivisor; // master volume as a divisor, 16 = unity; 0 until first used
    int32_t deviceOpen;    // the wave device is open
    PlatformHeap* heap;    // the private heap of the current song
    PlatformThread* outputThread;
    SequencerState sequencer;
    OfflineWatch offline;
    TickObserver tickObserver; // null = none
    ModuleReaderState reader;  // the source of the module being loaded
    uint64_t mutedChannels;    // bit k: channel k's voices mix into mutedMix, which is never heard
    int32_t separationChange;  // stereo separation in percent minus 100: -100 mono, 0 as mixed
    float outputGain;          // factor on the finished mix (txmSetGain); 0 = none, unity
    uint64_t clippedSamples;   // samples handed out that the 16-bit output clamps (txmGetClippedSamples)
    float mutedMix[kBlockFrames * 2];
    TxmPlayer* instance; // the library's player built on this record, or null
    // Ends what plays this player's ring (output thread, device), null when nothing does; run
    // once by stopPlayer.
    void (*releaseOutput)(PlayerState& player);
    // Output frames per second, kMinSampleRate..kMaxSampleRate (any other value plays at
    // kSampleRate). Pitch, tick lengths and volume ramps follow it; at kSampleRate every frame is
    // the intro's.
    int32_t sampleRate = kSampleRate;
    const LoopCopy* loopCopies; // the mixer's unrolled short loops, from the song's heap
    int32_t loopCopyCount;
    int32_t interpolation;  // TXM_INTERPOLATION_*: 0 linear (the intro's), 1 nearest, 2 cubic, 3 sinc
    const float* sincTable; // the windowed sinc's coefficients (sinc only), from the song's heap
    // What the library's game controls set (player/play_along.cpp); all zero leaves every frame as
    // written. Written between ticks by the thread that renders.
    Voice soundVoices[kSoundVoices];    // sound effects, mixed after the song's voices, never muted
    int32_t tempoFactor16;              // ticks run this much faster, 16.16; 0 = as written
    int32_t pitchFactor16;              // the song's voices play this much higher, 16.16; 0 = as written
    uint8_t channelQuiet[kMaxChannels]; // 64 - the channel's volume (txmSetChannelVolume)
    NoteObserver noteObserver;
    ProTrackerState protracker; // the channels' ProTracker state (kRuleProTracker)
};

constexpr int32_t kMinSampleRate = 8000;
constexpr int32_t kMaxSampleRate = 192000;

// The output rate the player renders at.
inline int32_t outputRate(const PlayerState& player) {
    const int32_t rate = player.sampleRate;
    return rate >= kMinSampleRate && rate <= kMaxSampleRate ? rate : kSampleRate;
}

// The all-zero sample (length 0) played when a note has no sample.
extern const Sample& silentSample;

// Internal operations shared by the parts of the player.
// framesPerTick = 2.5 seconds / bpm in output frames, rounded down (110250 / bpm at 44100 Hz);
// bpm 0 counts as 1.
void setBpm(PlayerState& player, int32_t bpm);
void* playerAlloc(PlayerState& player,
                  size_t bytes); // zero-filled memory from the song's heap; null when refused
// The same for memory the caller fills from start to end at once (decoded samples): large
// requests may lie on huge pages.
void* playerAllocFilled(PlayerState& player, size_t bytes);

} // namespace txm
