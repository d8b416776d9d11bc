/* Renders an XM module to a 16-bit stereo WAV file with the torvanxm library alone.
 * Build: cc play.c $(pkg-config --cflags --libs torvanxm) -o play
 * Use:   ./play song.xm song.wav */
#include <stdint.h>
#include <stdio.h>
#include <torvanxm.h>

static void putLe(FILE* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        fputc((int)((value >> (8 * i)) & 0xFF), out);
    }
}

static void writeHeader(FILE* out, uint32_t rate, uint32_t dataBytes) {
    fwrite("RIFF", 1, 4, out);
    putLe(out, 36 + dataBytes, 4);
    fwrite("WAVEfmt ", 1, 8, out);
    putLe(out, 16, 4);
    putLe(out, 1, 2); /* PCM */
    putLe(out, 2, 2); /* stereo */
    putLe(out, rate, 4);
    putLe(out, rate * 4, 4);
    putLe(out, 4, 2);
    putLe(out, 16, 2);
    fwrite("data", 1, 4, out);
    putLe(out, dataBytes, 4);
}

int main(int argc, char** argv) {
    char error[256];
    if (argc != 3) {
        fprintf(stderr, "usage: play IN.xm OUT.wav\n");
        return 2;
    }
    TxmPlayer* player = txmOpenFile(argv[1], NULL, error, sizeof error);
    if (!player) {
        fprintf(stderr, "play: %s: %s\n", argv[1], error);
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        perror(argv[2]);
        txmClose(player);
        return 1;
    }
    static int16_t frames[2 * 4096]; /* little-endian machines write the samples as they are */
    uint32_t dataBytes = 0;
    size_t count;
    writeHeader(out, 44100, 0);
    while ((count = txmRender(player, frames, 4096)) > 0) {
        dataBytes += (uint32_t)fwrite(frames, 4, count, out) * 4;
    }
    fseek(out, 0, SEEK_SET);
    writeHeader(out, 44100, dataBytes);
    txmClose(player);
    return fclose(out) == 0 ? 0 : 1;
}
