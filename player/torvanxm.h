/* torvanxm: an XM and MOD module player as a library, callable from C and C++.
 *
 * A TxmPlayer is one song being played: it owns all its state (the song in its own memory,
 * voices, channels, sequencer, statistics). Instances are independent: two of them may be used
 * in two threads at once without a lock. One instance is used by one thread at a time. Any call
 * with a player that txmClose has closed is undefined (as with freed memory): forget the pointer
 * when closing it.
 *
 * Typical use:
 *     char error[256];
 *     TxmPlayer* p = txmOpenFile("song.xm", NULL, error, sizeof error);
 *     if (!p) { fprintf(stderr, "song.xm: %s\n", error); return 1; }
 *     int16_t frames[2 * 4096];
 *     size_t n;
 *     while ((n = txmRender(p, frames, 4096)) > 0) { write n left/right frame pairs }
 *     txmClose(p);
 *
 * Channels, instruments, samples, orders and patterns are numbered from 0. */
#ifndef TORVANXM_H
#define TORVANXM_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TXM_API __attribute__((visibility("default")))
#else
#define TXM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TxmPlayer TxmPlayer;

/* How effects and notes behave. TXM_RULES_TRACKER: as FastTracker 2 plays the module (an XM,
 * or a MOD it loads); TXM_RULES_INTRO: as the intro's own player plays its music (XM only);
 * TXM_RULES_PROTRACKER: as ProTracker plays a MOD (MOD only); TXM_RULES_AUTO: the format's own,
 * TXM_RULES_TRACKER for an XM and TXM_RULES_PROTRACKER for a MOD (what a null settings pointer
 * means). */
#define TXM_RULES_TRACKER 0
#define TXM_RULES_INTRO 1
#define TXM_RULES_PROTRACKER 2
#define TXM_RULES_AUTO 3

/* The module's format, found from its content (the file name plays no part). */
#define TXM_FORMAT_XM 0
#define TXM_FORMAT_MOD 1

#define TXM_MIN_SAMPLE_RATE 8000
#define TXM_MAX_SAMPLE_RATE 192000

/* How a voice reads its sample between stored frames. Linear (0, the default) is what the
 * intro plays; nearest takes the nearest stored frame; cubic is a four-point Lagrange
 * polynomial; sinc is an 8-point windowed sinc (Kaiser window) whose cutoff falls with the
 * step when a voice reads more than one frame per output frame, so that high notes do not
 * alias. Loops and sample ends read through every kernel as they play (the frames past a loop's
 * end are its start). The modes other than linear make images of the samples' loops at open,
 * sinc a table of 160 KiB as well; nothing is allocated while rendering. */
#define TXM_INTERPOLATION_LINEAR 0
#define TXM_INTERPOLATION_NEAREST 1
#define TXM_INTERPOLATION_CUBIC 2
#define TXM_INTERPOLATION_SINC 3

typedef struct TxmSettings {
    uint32_t sampleRate;   /* output frames per second, 8000..192000; 0 means 44100 */
    int32_t rules;         /* TXM_RULES_*; 0 is TXM_RULES_TRACKER */
    int32_t loopCount;     /* 0: play the song once; N: N more times; -1: for ever */
    int32_t interpolation; /* TXM_INTERPOLATION_*; 0 (linear) is the default */
} TxmSettings;

/* Opens a module from memory (the bytes are copied as needed; the caller may free them after
 * the call) or from a file. A null settings pointer means all defaults. On failure the result
 * is null and `error` (when not null, errorSize bytes) holds a one-line reason, such as
 * "not an XM or MOD module (no \"Extended Module: \" signature, no MOD header)", "truncated: header needs 336
 * bytes, file has 100", "out of memory" or the system's message for a file. Each cause has its
 * own words: a header the player cannot take ("80 channels; this player plays at most 64",
 * "instrument 3 declares 300 samples; at most 16"), a song past the memory a song may take
 * ("the song needs more than its 256 MiB of memory"), the system refusing memory ("out of
 * memory: the system refused 1048576 bytes"). A module whose data ends early is opened; its
 * info tells how many bytes were missing, and what they would have held plays as silence. */
TXM_API TxmPlayer* txmOpenMemory(const void* bytes, size_t sizeInBytes, const TxmSettings* settings,
                                 char* error, size_t errorSize);
TXM_API TxmPlayer* txmOpenFile(const char* path, const TxmSettings* settings, char* error, size_t errorSize);

/* Closes the player and frees all it holds. Null is ignored. */
TXM_API void txmClose(TxmPlayer* player);

/* Renders up to frameCount stereo frames (left, right interleaved). Returns the frames written:
 * fewer than asked only where the song (with its repetitions) ends, then 0. The float form is
 * the same mix as the 16-bit one, scaled so that 1.0 is full scale, and not clamped. */
TXM_API size_t txmRender(TxmPlayer* player, int16_t* stereoFrames, size_t frameCount);
TXM_API size_t txmRenderFloat(TxmPlayer* player, float* stereoFrames, size_t frameCount);

typedef struct TxmInfo {
    char name[21];        /* the song's name, printable characters only */
    char trackerName[21]; /* the program that wrote the file, as stored, trailing blanks dropped */
    int32_t channels;
    int32_t orders; /* entries of the order table that are played */
    int32_t restartPosition;
    int32_t patterns;
    int32_t instruments;
    int32_t samples; /* in all instruments together */
    int32_t initialSpeed;
    int32_t initialBpm;
    int32_t linearFrequencies; /* 1: linear frequency table, 0: the Amiga periods */
    uint32_t sampleRate;       /* of the output */
    int32_t rules;
    int32_t loopCount;
    double durationSeconds;     /* with the player's settings, repetitions included (for ever: once);
                                   at most an hour */
    uint64_t missingBytes;      /* bytes the file's headers announce beyond its end (played as
                                   silence); 0 for a whole file */
    uint64_t announcedBytes;    /* the module's length as its headers announce it */
    int32_t format;             /* TXM_FORMAT_XM or TXM_FORMAT_MOD */
    char signature[5];          /* a MOD's four letters ("M.K.", "8CHN", ...); "" for an XM and a
                                   15-sample MOD */
    int32_t headerCut;          /* non-zero when the file ends inside a header: the headers after it
                                   are unknown, and announcedBytes is only a lower bound */
    int32_t droppedInstruments; /* instruments the file stores past the 255 that a pattern can
                                   name, not loaded; 0 for almost every file */
} TxmInfo;

TXM_API void txmGetInfo(const TxmPlayer* player, TxmInfo* info);
/* TxmInfo's missingBytes and announcedBytes alone, without measuring the song's duration (which
 * txmGetInfo does, once, by playing the song through without mixing). Null pointers are skipped.
 * txmGetHeaderCut is TxmInfo's headerCut, txmGetDroppedInstruments its droppedInstruments. */
TXM_API void txmGetLoadReport(const TxmPlayer* player, uint64_t* missingBytes, uint64_t* announcedBytes);
TXM_API int32_t txmGetHeaderCut(const TxmPlayer* player);
TXM_API int32_t txmGetDroppedInstruments(const TxmPlayer* player);

/* Names as stored (up to 22 characters); an empty text for an instrument or sample that does
 * not exist. The texts stay valid until txmClose. */
TXM_API const char* txmGetInstrumentName(const TxmPlayer* player, int32_t instrument);
TXM_API const char* txmGetSampleName(const TxmPlayer* player, int32_t instrument, int32_t sample);
/* The samples an instrument holds (0 for an instrument that does not exist). */
TXM_API int32_t txmGetInstrumentSampleCount(const TxmPlayer* player, int32_t instrument);

typedef struct TxmPosition {
    int32_t order;   /* the order entry being played */
    int32_t pattern; /* the pattern it names */
    int32_t row;
    int32_t tick;  /* within the row, 0 = the row's first */
    int32_t speed; /* ticks per row */
    int32_t bpm;
    double seconds; /* output so far: frames rendered / sample rate, exact to the frame */
} TxmPosition;

/* Where the last frame rendered lies in the song. */
TXM_API void txmGetPosition(const TxmPlayer* player, TxmPosition* position);

/* Moves to the first row that starts at or after `seconds` (by playing the song from its start
 * without mixing, so tempo and effect memories are what they would be there); the voices start
 * silent, as after a jump. Returns the position reached in seconds; past the song's end, its end. */
TXM_API double txmSeekSeconds(TxmPlayer* player, double seconds);

/* Moves to the first row of order entry `order`: the first time the song reaches it when played
 * from its start, or by a jump when it never does. Non-zero on success, 0 (nothing changed) when
 * the order entry does not exist. */
TXM_API int32_t txmSeekOrder(TxmPlayer* player, int32_t order);

/* Subsongs: the songs a module holds. The first starts at order 0; each next one at the first
 * order entry that the songs before never reach when played from their starts. A module
 * holds at least one (at most 64). txmSelectSubsong moves to the start of one (as a seek:
 * the voices start silent) and from then on it is the song: its duration in txmGetInfo, the
 * start that txmSeekSeconds and txmSeekOrder count from. 0 for a subsong that does not exist. */
TXM_API int32_t txmGetSubsongCount(const TxmPlayer* player);
TXM_API int32_t txmSelectSubsong(TxmPlayer* player, int32_t subsong);
TXM_API int32_t txmGetSubsong(const TxmPlayer* player);
/* The order entry a subsong starts at; -1 for one that does not exist. */
TXM_API int32_t txmGetSubsongStart(const TxmPlayer* player, int32_t subsong);

/* Mutes (non-zero) or unmutes a channel. A muted channel goes on playing silently. */
TXM_API void txmSetChannelMute(TxmPlayer* player, int32_t channel, int32_t muted);
TXM_API int32_t txmGetChannelMute(const TxmPlayer* player, int32_t channel);

/* Renders only `channel` from now on, all others muted (a stem); -1 unmutes every channel. Any
 * other channel outside the song's changes nothing. */
TXM_API void txmSoloChannel(TxmPlayer* player, int32_t channel);

/* Peak level of a channel over the frames rendered last, 0..1 per side (an estimate from the
 * voices' gains and the sample values they passed). Measured from the first call on. */
TXM_API void txmGetChannelLevels(const TxmPlayer* player, int32_t channel, float* left, float* right);

/* The master volume, 0..64 (64 = full, the default; larger counts as 64). */
TXM_API void txmSetVolume(TxmPlayer* player, uint32_t volume);

/* Stereo separation in percent: 100 as mixed (the default), 0 mono, up to 200 wider. */
TXM_API void txmSetStereoSeparation(TxmPlayer* player, int32_t percent);

/* Gain in decibels on the output, -96..+48 (clamped); 0, the default, leaves every sample as it
 * is. The float output takes it unclamped; the 16-bit output clamps at full scale. */
TXM_API void txmSetGain(TxmPlayer* player, double decibels);

/* Samples (left and right counted apart) handed out since the player was opened, by txmRender,
 * txmRenderFloat or the ring, whose mix lay beyond full scale: the 16-bit output clamps them,
 * the float output holds them unclamped. */
TXM_API uint64_t txmGetClippedSamples(const TxmPlayer* player);

/* What a channel does at the last tick rendered. */
typedef struct TxmChannelState {
    int32_t active;      /* non-zero while a sample sounds on the channel */
    int32_t note;        /* the last note, 0..95 (C-0..B-7); 0 before any */
    int32_t instrument;  /* the last instrument, from 0; 0 before any */
    int32_t sample;      /* entry within the instrument, -1 for none */
    int32_t volume;      /* the channel's volume, 0..64 */
    int32_t finalVolume; /* after envelope, fade-out and global volume, 0..128 */
    int32_t panning;     /* 0 (left)..255 (right) */
    int32_t period;
    double frequencyHz; /* the sample's playback rate */
    int32_t keyOff;     /* non-zero once the note has been released */
    int32_t muted;
    int32_t effect; /* the row's effect and parameter, 0 for none */
    int32_t effectParam;
    int32_t volumeColumn; /* the row's volume-column byte */
} TxmChannelState;

TXM_API void txmGetChannelState(const TxmPlayer* player, int32_t channel, TxmChannelState* state);

/* The song's data: the pattern an order entry names (-1 outside the song), a pattern's rows
 * (0 for none), and one cell: note 0 none, 1..96 C-0..B-7, 97 key-off; instrument 0 none. */
typedef struct TxmCell {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t effect;
    uint8_t param;
} TxmCell;

TXM_API int32_t txmGetOrderPattern(const TxmPlayer* player, int32_t order);
TXM_API int32_t txmGetPatternRows(const TxmPlayer* player, int32_t pattern);
TXM_API int32_t txmGetCell(const TxmPlayer* player, int32_t pattern, int32_t row, int32_t channel,
                           TxmCell* cell);

/* For an audio output that plays a ring of TXM_RING_BLOCKS blocks of TXM_RING_BLOCK_FRAMES
 * 16-bit stereo frames again and again (what torvanxm_device.h does with a thread, and what an
 * audio callback can do): txmRingPrepare renders the whole ring; txmRingRefill renders the next
 * block once the output has left it, and returns 1, or 0 when the next block is the one being
 * played (`playingBlock`). Called after each 5 ms, or in a loop from a callback. Once the song
 * has ended the blocks are silent and txmRingEnded is non-zero. Do not mix with txmRender. */
#define TXM_RING_BLOCKS 16
#define TXM_RING_BLOCK_FRAMES 1024
TXM_API const int16_t* txmRing(const TxmPlayer* player);
TXM_API void txmRingPrepare(TxmPlayer* player);
TXM_API int32_t txmRingRefill(TxmPlayer* player, int32_t playingBlock);
TXM_API int32_t txmRingEnded(const TxmPlayer* player);

/* For the block being played (the one txmRingRefill last stopped at): the mean absolute left
 * (high 16 bits) and right (low 16 bits) output over the block, and the song's time in
 * milliseconds at its end. These two may be asked from any thread while another refills. */
TXM_API uint32_t txmRingLevels(const TxmPlayer* player);
TXM_API int32_t txmRingTimeMs(const TxmPlayer* player);
/* The position at the end of the block being played, as txmGetPosition would have given it
 * right after that block; seconds counts the frames handed to the output (exact to the frame).
 * May be asked from any thread while another refills. */
TXM_API void txmRingPosition(const TxmPlayer* player, TxmPosition* position);

/* Events: what the music does, each with the output frame at which it is heard, for pictures
 * that follow the music. Off by default (mask 0), which costs nothing. An event's frame counts
 * the frames handed out by txmRender/txmRenderFloat (or to the ring) since the player was
 * opened, seeks included: frame f is the f-th frame the caller got. */
#define TXM_EVENT_ROW 1   /* a row begins: order, pattern, row */
#define TXM_EVENT_NOTE 2  /* a note starts on a channel (also a retriggered one) */
#define TXM_EVENT_ORDER 4 /* an order entry begins (the song's start, its end, a jump) */

typedef struct TxmEvent {
    uint64_t frame; /* the output frame at which it sounds */
    int32_t type;   /* one TXM_EVENT_* */
    int32_t order;  /* where the song is: order entry, the pattern it names, row */
    int32_t pattern;
    int32_t row;
    int32_t channel;    /* note events: the channel (from 0); -1 for the others */
    int32_t instrument; /* note events: 1..128, as in the pattern; 0 for the others */
    int32_t note;       /* note events: 1..96 (C-0..B-7); 0 for the others */
    int32_t volume;     /* note events: the channel's volume as the note starts, 0..64 */
} TxmEvent;

/* Events wait in a queue of TXM_EVENT_QUEUE per player; when it is full the oldest are dropped
 * and counted. */
#define TXM_EVENT_QUEUE 8192

/* Which events are kept: TXM_EVENT_* bits ORed, 0 for none (the default). The queue is made on
 * the first non-zero mask; 0 when that memory is refused. Takes effect from the next tick. */
TXM_API int32_t txmSetEventMask(TxmPlayer* player, uint32_t mask);
/* Hands out, oldest first, up to maxEvents events of the frames handed out so far; the result is
 * their number. May be called from another thread than the one rendering. */
TXM_API size_t txmReadEvents(TxmPlayer* player, TxmEvent* events, size_t maxEvents);
/* Events dropped so far because the queue was full. */
TXM_API uint64_t txmGetEventsDropped(const TxmPlayer* player);

/* Sound effects: an instrument of the module played on a voice of its own, beside the song's
 * channels (TXM_SOUND_VOICES of them), with its envelopes, fade-out and auto-vibrato, but
 * untouched by the song's effects, muting, channel volumes, pitch factor and seeks. It starts at
 * the next tick. instrument 1..128 (as in the pattern), note 1..96 (49 = C-4), volume 0..64,
 * panning 0 (left)..255 (right) or -1 for the sample's own. The result is the sound's id (0 or
 * more), or -1 when no voice is free or an argument is out of range. */
#define TXM_SOUND_VOICES 16
TXM_API int32_t txmPlaySound(TxmPlayer* player, int32_t instrument, int32_t note, int32_t volume,
                             int32_t panning);
/* Releases the sound (key-off): its envelope goes on past the sustain and it fades out. An id
 * that has ended is ignored. */
TXM_API void txmStopSound(TxmPlayer* player, int32_t id);

/* Transitions: the song goes on at order entry `order` (its first row) when the pattern playing
 * now ends, at the frame where the next pattern would have begun. A later call replaces an
 * earlier one; -1 takes it back. txmQueueOrderNow does it at the next row. 0 for an order entry
 * the song does not have, else 1. */
TXM_API int32_t txmQueueOrder(TxmPlayer* player, int32_t order);
TXM_API int32_t txmQueueOrderNow(TxmPlayer* player, int32_t order);

/* Tempo and pitch of the song, 1 as written: 2 plays twice as fast (ticks half as long), or an
 * octave higher. 0.25..4 (values outside are clamped). From the next tick. */
TXM_API void txmSetTempoFactor(TxmPlayer* player, double factor);
TXM_API void txmSetPitchFactor(TxmPlayer* player, double factor);

/* A channel's volume, 0..64 (64, the default, as written): for music in layers that fades parts
 * in and out. From the next tick. */
TXM_API void txmSetChannelVolume(TxmPlayer* player, int32_t channel, int32_t volume);

/* The events, sound, transition and control calls above may be used from one other thread while
 * a device (torvanxm_device.h) plays the player. */

/* For an output of one's own (an audio callback) that knows how many frames have been heard:
 * the events before output frame `frame`, as txmReadEvents otherwise. */
TXM_API size_t txmReadEventsBefore(TxmPlayer* player, TxmEvent* events, size_t maxEvents, uint64_t frame);

/* For a ring output: the events (txmSetEventMask) before the end of the block being played, as
 * txmReadEvents otherwise; from any one thread while another refills. */
TXM_API size_t txmRingReadEvents(TxmPlayer* player, TxmEvent* events, size_t maxEvents);

/* The library's version, "MAJOR.MINOR.PATCH". */
TXM_API const char* txmVersion(void);

#ifdef __cplusplus
}
#endif

#endif
