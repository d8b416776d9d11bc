/* Prints when each row of an XM module begins and when each note starts: the timings that
 * pictures following the music need. Renders the song (once) without playing it.
 * Build: cc sync.c $(pkg-config --cflags --libs torvanxm) -o sync
 * Use:   ./sync song.xm [RATE]    (RATE in Hz, 44100 by default)
 * Prints lines such as
 *     12.345000 s  order 3  pattern 5  row 16
 *     12.345000 s    note C-4  channel 2  instrument 1  volume 64 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <torvanxm.h>

/* "C-4" for note 49: name and octave of a note 1..96. */
static const char* noteName(int32_t note, char* text) {
    static const char names[] = "C-C#D-D#E-F-F#G-G#A-A#B-";
    const int32_t n = note >= 1 && note <= 96 ? note - 1 : 0;
    text[0] = names[2 * (n % 12)];
    text[1] = names[2 * (n % 12) + 1];
    text[2] = (char)('0' + n / 12);
    text[3] = 0;
    return text;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: sync IN.xm [RATE]\n");
        return 2;
    }
    TxmSettings settings = {0};
    settings.sampleRate = argc == 3 ? (uint32_t)strtoul(argv[2], NULL, 10) : 44100;
    char error[256];
    TxmPlayer* player = txmOpenFile(argv[1], &settings, error, sizeof error);
    if (!player) {
        fprintf(stderr, "sync: %s: %s\n", argv[1], error);
        return 1;
    }
    if (!txmSetEventMask(player, TXM_EVENT_ROW | TXM_EVENT_NOTE)) {
        fprintf(stderr, "sync: out of memory\n");
        txmClose(player);
        return 1;
    }
    static int16_t frames[2 * 4096];
    TxmEvent events[256];
    size_t rendered;
    do {
        /* Read after each piece: the queue holds TXM_EVENT_QUEUE events. */
        rendered = txmRender(player, frames, 4096);
        size_t count;
        while ((count = txmReadEvents(player, events, 256)) > 0) {
            for (size_t i = 0; i < count; ++i) {
                const TxmEvent* e = &events[i];
                const double seconds = (double)e->frame / settings.sampleRate;
                char name[8];
                if (e->type == TXM_EVENT_ROW) {
                    printf("%.6f s  order %d  pattern %d  row %d\n", seconds, e->order, e->pattern, e->row);
                } else {
                    printf("%.6f s    note %s  channel %d  instrument %d  volume %d\n", seconds,
                           noteName(e->note, name), e->channel, e->instrument, e->volume);
                }
            }
        }
    } while (rendered == 4096);
    txmClose(player);
    return 0;
}
