/* A game's use of the music: the song plays on the audio output; keys start sound effects with
 * the module's own instruments and switch between parts of the song at the end of a pattern; the
 * frame loop shows the row being heard.
 * Build: cc game.c $(pkg-config --cflags --libs torvanxm-device) -o game
 *        (or with CMake: find_package(torvanxm 1.2 CONFIG), link torvanxm::device)
 * Use:   ./game song.xm
 * Keys:  1..9 sound effect with instrument 1..9   space  release the last sound
 *        n / p  next / previous part (order entry) at the end of the pattern
 *        j  jump to the next part at the next row   f / s  faster / slower   q  quit
 * Keys are read as they are typed from a terminal, or one by one from a pipe. */
#define _POSIX_C_SOURCE 200809L
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <termios.h>
#include <torvanxm.h>
#include <torvanxm_device.h>
#include <unistd.h>

static struct termios savedTerminal;
static int terminalChanged = 0;

/* Keys without Enter and without echo while the game runs. */
static void rawKeys(void) {
    struct termios raw;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        return;
    }
    raw = savedTerminal;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    terminalChanged = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

static void restoreKeys(void) {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
}

/* The next key, or 0 when none comes within `ms` milliseconds; -1 at the end of the input. */
static int nextKey(int ms) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, ms) <= 0) {
        return 0;
    }
    unsigned char key;
    const ssize_t got = read(STDIN_FILENO, &key, 1);
    return got == 1 ? key : (got == 0 ? -1 : 0);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: game SONG.xm\n");
        return 2;
    }
    char error[256];
    TxmSettings settings = {0};
    settings.loopCount = -1; /* game music plays for ever */
    TxmPlayer* player = txmOpenFile(argv[1], &settings, error, sizeof error);
    if (!player) {
        fprintf(stderr, "game: %s: %s\n", argv[1], error);
        return 1;
    }
    TxmInfo info;
    txmGetInfo(player, &info);
    txmSetEventMask(player, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    TxmDevice* device = txmDeviceOpen(player, error, sizeof error);
    if (!device) {
        fprintf(stderr, "game: %s\n", error);
        txmClose(player);
        return 1;
    }
    rawKeys();
    printf("playing %s: keys 1-9 sounds, space release, n/p parts, j jump, f/s tempo, q quit\n", info.name);
    int32_t part = 0;
    int32_t lastSound = -1;
    double tempo = 1.0;
    for (;;) {
        /* One frame of the game: the events heard since the last one, then the keys. */
        TxmEvent events[64];
        size_t count;
        while ((count = txmDeviceReadEvents(device, events, 64)) > 0) {
            for (size_t i = 0; i < count; ++i) {
                if (events[i].type == TXM_EVENT_ORDER) {
                    part = events[i].order;
                    printf("part %d (pattern %d)\n", events[i].order, events[i].pattern);
                } else if (events[i].row % 16 == 0) {
                    printf("  row %d\n", events[i].row);
                }
            }
        }
        fflush(stdout);
        const int key = nextKey(16);
        if (key < 0 || key == 'q') { /* q, or the end of the input */
            break;
        }
        if (key >= '1' && key <= '9') {
            lastSound = txmPlaySound(player, key - '0', 49 /* C-4 */, 64, 128);
            printf(lastSound >= 0 ? "sound %d\n" : "no voice free or no instrument %c\n",
                   lastSound >= 0 ? lastSound : key);
        } else if (key == ' ' && lastSound >= 0) {
            txmStopSound(player, lastSound);
        } else if (key == 'n' || key == 'p' || key == 'j') {
            const int32_t to =
                (part + (key == 'p' ? info.orders - 1 : 1)) % (info.orders > 0 ? info.orders : 1);
            if (key == 'j' ? txmQueueOrderNow(player, to) : txmQueueOrder(player, to)) {
                printf("next part: %d\n", to);
            }
        } else if (key == 'f' || key == 's') {
            tempo = key == 'f' ? (tempo < 4 ? tempo * 1.25 : tempo) : (tempo > 0.25 ? tempo / 1.25 : tempo);
            txmSetTempoFactor(player, tempo);
            printf("tempo x%.2f\n", tempo);
        }
    }
    restoreKeys();
    txmDeviceClose(device);
    txmClose(player);
    return 0;
}
