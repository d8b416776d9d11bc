/* A program outside the project, written against the two installed headers alone, that checks
 * at 48000 Hz what games and demos use: events against the audio, the queue's overflow, sound
 * effects, queued order entries, tempo, pitch and channel volumes, and the device's heard
 * events. It makes its own module. Prints one line per check and the events' timing error;
 * exit 0 when every check holds. Needs an audio output for the device's part (SDL's dummy
 * driver will do). */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <torvanxm.h>
#include <torvanxm_device.h>

/* From these come the frame numbers the checks compare with: a tick is 48000 * 5 / 250 = 960
   frames, a row 3 * 960 = 2880, a pattern 16 * 2880 = 46080 and one pass of the song 138240. The
   tick divides without a remainder, so row starts can be compared exactly. */
enum { kRate = 48000, kChannels = 2, kRows = 16, kOrders = 3, kSpeed = 3, kBpm = 125 };
enum { kTickFrames = kRate * 5 / (2 * kBpm), kRowFrames = kSpeed * kTickFrames, kRamp = 139 };

static int failures = 0;

/* A failed check is counted and the run goes on, so one failure doesn't hide the later results;
   main turns the count into the exit code. */
static void check(int holds, const char* what) {
    printf("%s: %s\n", holds ? "ok" : "FAIL", what);
    failures += !holds;
}

/* ---- a small XM module, byte by byte ---- */
static uint8_t module[65536];
static size_t moduleSize = 0;

/* Appends at moduleSize without a bounds check, as the other put functions do. The whole module
   takes 1753 bytes of the 65536, so larger samples or more patterns have to be weighed against the
   array. */
static void put(const void* bytes, size_t count) {
    memcpy(module + moduleSize, bytes, count);
    moduleSize += count;
}
static void putU8(uint32_t v) {
    module[moduleSize++] = (uint8_t)v;
}
/* XM stores numbers low byte first, whatever the host's order: 0x0104 becomes 04 01. putU32 builds
   on this with the low half first. */
static void putU16(uint32_t v) {
    putU8(v & 0xFF);
    putU8(v >> 8);
}
static void putU32(uint32_t v) {
    putU16(v & 0xFFFF);
    putU16(v >> 16);
}
static void putZeros(size_t count) {
    memset(module + moduleSize, 0, count);
    moduleSize += count;
}

/* An instrument of one 8-bit sample (a square wave), with or without a loop and a volume
 * envelope held at its sustain point until the release, then a fade-out. */
static void putInstrument(uint32_t frames, int loops, uint16_t fadeout) {
    /* The instrument header's own size, counting these four bytes. The fields up to the fade-out
       fill 241 bytes and zeros pad the rest, so a field added or removed here must be balanced in
       the padding, or the sample header is read from the wrong place. */
    putU32(263);
    putZeros(22);
    putU8(0);
    putU16(1);
    putU32(40);
    putZeros(96); /* every note plays sample 0 */
    /* Two envelope points as tick and value: 64 at tick 0, falling to 48 at tick 4. The second is
       the sustain point, so a held tone stays at 48 of 64. */
    const uint16_t envelope[4] = {0, 64, 4, 48};
    for (int i = 0; i < 4; ++i) {
        putU16(envelope[i]);
    }
    /* The ten unused volume points (40 bytes), then the whole panning envelope (48 bytes). */
    putZeros(48 - 8 + 48);
    putU8(loops ? 2 : 0); /* volume points */
    putU8(0);
    putU8(1); /* sustain at point 1 */
    putZeros(5);
    putU8(loops ? 3 : 0); /* volume envelope on, with sustain */
    putU8(0);
    putZeros(4); /* auto-vibrato */
    putU16(fadeout);
    putZeros(263 - 241);
    putU32(frames);
    putU32(0);
    /* The loop covers the whole sample. With 64 frames that is four full periods of 16, so the
       wave joins itself without a jump. */
    putU32(loops ? frames : 0);
    putU8(64);
    putU8(0);
    putU8(loops ? 1 : 0);
    putU8(128);
    putU8(0);
    putU8(0);
    putZeros(22);
    int8_t previous = 0;
    for (uint32_t k = 0; k < frames; ++k) { /* delta-coded */
        /* Eight frames up, eight down. A step from 90 to -90 is -180, stored as 76; the reader's
           8-bit sum wraps the same way, 90 + 76 = 166, which is -90 again. */
        const int8_t value = (k / 8) % 2 ? -90 : 90;
        putU8((uint8_t)(value - previous));
        previous = value;
    }
}

/* Two channels of short bursts on silence: channel 0 on rows 0, 4, 8, 12, channel 1 on rows 2,
 * 6, 10 (the last with volume 32); the notes differ from pattern to pattern. */
static void makeModule(void) {
    put("Extended Module: ", 17);
    put("play along check    ", 20);
    putU8(0x1A);
    put("check               ", 20);
    putU16(0x0104);
    /* Header size counted from this field: 4 bytes here, eight 16-bit fields and the 256-byte
       order table. The table keeps its full length although just the first three entries are used. */
    putU32(276);
    putU16(kOrders);
    putU16(0);
    putU16(kChannels);
    putU16(kOrders);
    putU16(2); /* instruments */
    putU16(1); /* linear frequencies */
    putU16(kSpeed);
    putU16(kBpm);
    for (int i = 0; i < 256; ++i) {
        putU8(i < kOrders ? (uint32_t)i : 0);
    }
    for (int p = 0; p < kOrders; ++p) {
        putU32(9);
        putU8(0);
        putU16(kRows);
        /* Cells are stored unpacked, five bytes each, so the data size is fixed at 160. This works
           because notes stay below 0x80; a first byte with the top bit set would be read as a
           packing mask. */
        putU16(kRows * kChannels * 5);
        for (int row = 0; row < kRows; ++row) {
            for (int channel = 0; channel < kChannels; ++channel) {
                /* Even rows alternate between the channels: row 4 gives 2 % 2 = 0, row 6 gives 3 %
                   2 = 1. Stopping before row 14 leaves seven notes per pattern, the number the
                   event counts rely on. */
                const int plays = row < 14 && row % 2 == 0 && (row / 2) % 2 == channel;
                putU8(plays ? (uint32_t)(49 + p * 2 + row % 3) : 0);
                putU8(plays ? 1 : 0);
                /* In the volume column 0x10 stands for volume 0, so 0x30 is 32; 0 leaves the
                   sample's own volume of 64. */
                putU8(plays && row == 10 ? 0x30 : 0);
                putU8(0);
                putU8(0);
            }
        }
    }
    putInstrument(240, 0, 0);     /* 1: a burst of 240 frames of sample */
    putInstrument(64, 1, 0x0800); /* 2: a looping tone, for sounds */
}

/* ---- rendering ---- */
typedef struct Run {
    int16_t* audio;
    size_t frames;
    TxmEvent* events;
    size_t eventCount;
} Run;

/* Never returns null: a module that doesn't open ends the program. A loopCount of 0 plays the song
   once, 1 twice and 199 two hundred times. */
static TxmPlayer* openModule(int32_t loopCount) {
    TxmSettings settings;
    memset(&settings, 0, sizeof settings);
    settings.sampleRate = kRate;
    settings.loopCount = loopCount;
    char error[256];
    TxmPlayer* player = txmOpenMemory(module, moduleSize, &settings, error, sizeof error);
    if (!player) {
        fprintf(stderr, "play_along_check: %s\n", error);
        exit(1);
    }
    return player;
}

/* Renders up to `limit` frames (the rest of the song when less) in pieces of 600, reading the
 * events after each piece when `read` is set. */
static void render(TxmPlayer* player, Run* run, size_t limit, int read) {
    for (;;) {
        /* The limit is a total for the run, not an amount to add, so successive calls on one Run
           need rising limits; a limit below run->frames would wrap around. From 0 to 5000 this
           gives eight pieces of 600, one of 200, then a want of 0 that ends the loop. */
        const size_t want = limit - run->frames < 600 ? limit - run->frames : 600;
        run->audio = realloc(run->audio, (run->frames + 600) * 4);
        /* Room for a full queue is kept free before each read, so one call can empty it whatever
           has piled up. */
        run->events = realloc(run->events, (run->eventCount + TXM_EVENT_QUEUE) * sizeof(TxmEvent));
        if (!run->audio || !run->events) {
            fprintf(stderr, "play_along_check: out of memory\n");
            exit(1);
        }
        const size_t got = txmRender(player, run->audio + 2 * run->frames, want);
        run->frames += got;
        if (read) {
            run->eventCount += txmReadEvents(player, run->events + run->eventCount, TXM_EVENT_QUEUE);
        }
        /* Fewer frames than asked for means the song has ended; a want of 0 means the limit is
           reached. */
        if (got < want || want == 0) {
            return;
        }
    }
}

/* With no limit this returns only when the song ends, so the player needs a finite loopCount. The
   caller owns the buffers and releases them with freeRun. */
static Run renderSong(TxmPlayer* player, int read) {
    Run run = {0};
    render(player, &run, SIZE_MAX, read);
    return run;
}

static void freeRun(Run* run) {
    free(run->audio);
    free(run->events);
}

/* Silence here means exactly zero on both sides, with no threshold. The frame must lie below
   run->frames. */
static int sounds(const Run* run, size_t frame) {
    return run->audio[2 * frame] != 0 || run->audio[2 * frame + 1] != 0;
}

static const TxmEvent* nthEvent(const Run* run, int32_t type, size_t n) {
    for (size_t i = 0; i < run->eventCount; ++i) {
        /* The countdown runs only on events of the wanted type, because && skips it for the
           others; n is therefore zero-based among them. */
        if (run->events[i].type == type && n-- == 0) {
            return &run->events[i];
        }
    }
    return NULL;
}

/* ---- the checks ---- */
static void checkNoteTiming(void) {
    size_t worst = 0;
    size_t notes = 0;
    int fits = 1;
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        TxmPlayer* player = openModule(0);
        txmSetEventMask(player, TXM_EVENT_NOTE);
        /* With one channel soloed, the sound around an event can be put down to that channel's
           note. Events of the other channel are passed over below. */
        txmSoloChannel(player, channel);
        Run run = renderSong(player, 1);
        for (size_t i = 0; i < run.eventCount; ++i) {
            const TxmEvent* e = &run.events[i];
            if (e->channel != channel) {
                continue;
            }
            ++notes;
            /* The 400 frames before a note must be silent. The window is cut at 0 for the first
               note, as the unsigned subtraction would wrap. */
            for (size_t f = e->frame >= 400 ? e->frame - 400 : 0; f < e->frame; ++f) {
                fits &= !sounds(&run, f);
            }
            size_t start = (size_t)e->frame;
            /* If nothing sounds any more, start runs to the end of the audio and the large
               distance fails the check through worst. */
            while (start < run.frames && !sounds(&run, start)) {
                ++start;
            }
            worst = start - e->frame > worst ? start - e->frame : worst;
            /* The order table maps entry i to pattern i, so e->order can stand for the pattern in
               makeModule's note formula: order 1, row 4 gives 49 + 2 + 1 = 52. */
            fits &= e->instrument == 1 && e->volume == (e->row == 10 ? 32 : 64) &&
                    e->note == 49 + e->order * 2 + e->row % 3;
        }
        txmClose(player);
        freeRun(&run);
    }
    check(fits && notes == (size_t)kOrders * 7 && worst <= kRamp,
          "each note event is where its channel starts to sound, within the ramp");
    printf("timing error: the sound begins 0..%zu frames (%.3f ms) after its note event at %d Hz\n", worst,
           1000.0 * (double)worst / kRate, kRate);
}

static void checkRowsAndOverflow(void) {
    TxmPlayer* player = openModule(1);
    txmSetEventMask(player, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    Run run = renderSong(player, 1);
    int rows = 0;
    int orderly = 1;
    /* The loop ends at the first missing row event, leaving the count in rows. Row event 50, for
       example, must be at frame 144000, on row 2 of order 0 in the second pass. */
    for (const TxmEvent* e; (e = nthEvent(&run, TXM_EVENT_ROW, (size_t)rows)) != NULL; ++rows) {
        orderly &= e->frame == (uint64_t)rows * kRowFrames && e->row == rows % kRows &&
                   e->order == (rows / kRows) % kOrders;
    }
    check(orderly && rows == 2 * kOrders * kRows && run.frames == (size_t)rows * kRowFrames,
          "row events at every row's first frame, through the song's repetition");
    const TxmEvent* second = nthEvent(&run, TXM_EVENT_ORDER, 1);
    check(second && second->order == 1 && second->frame == (uint64_t)kRows * kRowFrames,
          "order events where order entries begin");
    txmClose(player);
    freeRun(&run);

    /* Behind the writer: the oldest are dropped and counted. */
    player = openModule(199); /* 200 passes of 72 events */
    txmSetEventMask(player, TXM_EVENT_ROW | TXM_EVENT_NOTE | TXM_EVENT_ORDER);
    Run unread = renderSong(player, 0);
    /* Each order entry yields 16 row events, 1 order event and 7 notes, so 200 passes make 14400.
       The subtraction below needs the queue to be no larger than that. */
    const uint64_t total = (uint64_t)200 * kOrders * (kRows + 1 + 7);
    check(txmGetEventsDropped(player) == total - TXM_EVENT_QUEUE, "a full queue counts what it drops");
    TxmEvent* kept = malloc(sizeof(TxmEvent) * TXM_EVENT_QUEUE);
    const size_t count = kept ? txmReadEvents(player, kept, TXM_EVENT_QUEUE) : 0;
    /* Row 15 has no notes, so the newest event is its row event, exactly one row before the end.
       If malloc failed, count is 0 and kept isn't touched. */
    check(count == TXM_EVENT_QUEUE && kept[count - 1].frame + kRowFrames == unread.frames,
          "and keeps the newest events");
    free(kept);
    txmClose(player);
    freeRun(&unread);
}

static void checkSoundsAndTransitions(void) {
    TxmPlayer* player = openModule(0);
    Run song = renderSong(player, 0);
    txmClose(player);

    player = openModule(0);
    Run mixed = {0};
    render(player, &mixed, 5000, 0);
    const int32_t id = txmPlaySound(player, 1, 61, 64, 200);
    render(player, &mixed, SIZE_MAX, 0);
    txmClose(player);
    size_t first = song.frames;
    size_t last = 0;
    for (size_t f = 0; f < song.frames && f < mixed.frames; ++f) {
        if (song.audio[2 * f] != mixed.audio[2 * f] || song.audio[2 * f + 1] != mixed.audio[2 * f + 1]) {
            first = f < first ? f : first;
            last = f;
        }
    }
    check(id >= 0 && mixed.frames == song.frames && first >= 5000 && last < first + 3000,
          "a sound effect is heard, and the song's bytes are unchanged once it has ended");
    freeRun(&mixed);

    /* A looping sound: heard with the song muted and through a seek, released, faded out. */
    player = openModule(-1);
    /* With both song channels muted, whatever is heard comes from the sound itself. */
    txmSetChannelMute(player, 0, 1);
    txmSetChannelMute(player, 1, 1);
    const int32_t tone = txmPlaySound(player, 2, 49, 64, -1);
    Run alone = {0};
    render(player, &alone, 20000, 0);
    txmSeekOrder(player, 2);
    render(player, &alone, 40000, 0);
    int heard = sounds(&alone, 19999) && sounds(&alone, 39999);
    txmStopSound(player, tone);
    /* Leaves 60000 frames, 62.5 ticks, between the release at frame 40000 and the last frame
       tested. */
    render(player, &alone, 100000, 0);
    check(tone >= 0 && heard && !sounds(&alone, 99999),
          "a looping sound plays on until released, then fades out");
    freeRun(&alone);
    txmClose(player);

    /* txmQueueOrder: order 2 begins where order 1 would have. */
    player = openModule(0);
    txmSetEventMask(player, TXM_EVENT_ORDER | TXM_EVENT_ROW);
    Run queued = {0};
    /* Frame 3000 lies in row 1, long before the pattern's end at 46080, so the request has to
       wait. */
    render(player, &queued, 3000, 1);
    txmQueueOrder(player, 2);
    render(player, &queued, SIZE_MAX, 1);
    const TxmEvent* jump = nthEvent(&queued, TXM_EVENT_ORDER, 1);
    const size_t pattern = (size_t)kRows * kRowFrames;
    check(jump && jump->order == 2 && jump->frame == pattern &&
              memcmp(queued.audio + 2 * pattern, song.audio + 4 * pattern, pattern * 4) == 0,
          "a queued order entry begins exactly at the pattern's end");
    txmClose(player);
    freeRun(&queued);

    /* txmQueueOrderNow: at the next row. */
    player = openModule(0);
    txmSetEventMask(player, TXM_EVENT_ROW);
    Run now = {0};
    render(player, &now, 3000, 1);
    txmQueueOrderNow(player, 1);
    /* Stopping at 12000 keeps order 1 from being reached by normal play, which would take 46080
       frames. */
    render(player, &now, 12000, 1);
    const TxmEvent* row = NULL;
    for (size_t i = 0; i < now.eventCount && !row; ++i) {
        row = now.events[i].order == 1 ? &now.events[i] : NULL;
    }
    /* The request comes after frame 3000, so the next row starts at 5760. The bound of 6904 admits
       it with 1024 frames to spare and shuts out the following row at 8640. */
    check(row && row->row == 0 && row->frame % kRowFrames == 0 && row->frame < 3000 + 1024 + kRowFrames,
          "txmQueueOrderNow goes there at the next row");
    txmClose(player);
    freeRun(&now);

    /* Tempo, pitch, channel volume. */
    player = openModule(0);
    txmSetTempoFactor(player, 2.0);
    Run fast = renderSong(player, 0);
    txmClose(player);
    check(fabs((double)fast.frames - (double)song.frames / 2) <= kTickFrames,
          "tempo factor 2 halves the song");
    freeRun(&fast);
    player = openModule(0);
    int16_t buffer[2 * 1024];
    TxmChannelState before;
    TxmChannelState after;
    /* Both renders together take 2048 frames, less than a row, so the two states belong to the
       same note and the ratio shows the pitch factor alone. */
    txmRender(player, buffer, 1024);
    txmGetChannelState(player, 0, &before);
    txmSetPitchFactor(player, 2.0);
    txmRender(player, buffer, 1024);
    txmGetChannelState(player, 0, &after);
    txmClose(player);
    check(fabs(after.frequencyHz / before.frequencyHz - 2.0) < 1e-6, "pitch factor 2 plays an octave higher");
    player = openModule(0);
    txmSetChannelMute(player, 1, 1);
    Run muted = renderSong(player, 0);
    txmClose(player);
    player = openModule(0);
    txmSetChannelVolume(player, 1, 0);
    Run quiet = renderSong(player, 0);
    txmClose(player);
    check(quiet.frames == muted.frames && memcmp(quiet.audio, muted.audio, quiet.frames * 4) == 0,
          "channel volume 0 sounds as the channel muted");
    freeRun(&muted);
    freeRun(&quiet);
    freeRun(&song);
}

static void checkDevice(void) {
    TxmPlayer* player = openModule(-1);
    txmSetEventMask(player, TXM_EVENT_ROW | TXM_EVENT_NOTE | TXM_EVENT_ORDER);
    char error[256];
    TxmDevice* device = txmDeviceOpen(player, error, sizeof error);
    if (!device) {
        /* The device's error text serves as the name of the failed check, so a machine without an
           audio output makes the program exit with 1. */
        check(0, error);
        txmClose(player);
        return;
    }
    size_t count = 0;
    int ahead = 0;
    for (int frame = 0; frame < 100; ++frame) { /* a game's frame loop, about 1.2 s */
        TxmEvent events[64];
        const size_t n = txmDeviceReadEvents(device, events, 64);
        TxmPosition heard;
        /* The position is taken after the events. The other way round, an event heard between the
           two calls would be counted as ahead. */
        txmDeviceGetPosition(device, &heard);
        for (size_t i = 0; i < n; ++i) {
            /* Half a frame of slack absorbs the rounding when seconds are turned back into frames. */
            ahead += (double)events[i].frame >= heard.seconds * kRate + 0.5;
        }
        count += n;
        if (frame == 10) {
            txmPlaySound(player, 1, 49, 64, 128);
        }
        struct timespec wait = {0, 12 * 1000 * 1000};
        nanosleep(&wait, NULL);
    }
    /* The device goes first, as it was opened on this player. */
    txmDeviceClose(device);
    txmClose(player);
    check(count > 10 && ahead == 0, "the device hands out only events that have been heard");
}

int main(void) {
    /* Has to come first: the checks open their players from the module bytes it writes. */
    makeModule();
    checkNoteTiming();
    checkRowsAndOverflow();
    checkSoundsAndTransitions();
    checkDevice();
    printf("%s\n", failures ? "some checks failed" : "all checks passed");
    return failures ? 1 : 0;
}
