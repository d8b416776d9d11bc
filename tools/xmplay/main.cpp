// xmplay: plays an XM module through the audio device with a one-line status display.
//
// Keys: space pauses and resumes, + and - change the master volume, q or Escape quits.
// Without --loop it stops at the end of the song.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/xm.h"
#include "player/xm_query.h"

namespace {

constexpr const char* kUsage =
    "NAME\n"
    "    xmplay - play an XM module\n"
    "\n"
    "SYNOPSIS\n"
    "    xmplay [--loop] [--volume N] FILE.xm\n"
    "    xmplay --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Plays FILE.xm through the audio device (44100 Hz, 16-bit stereo) and shows one status\n"
    "    line: the module's name, the song time against the song's length, the order and row\n"
    "    being heard, a stereo level meter and the master volume.\n"
    "\n"
    "    Without --loop, playing stops at the end of the song; with it, the song goes on through\n"
    "    its restart position for ever.\n"
    "\n"
    "OPTIONS\n"
    "    --loop        keep playing past the end of the song\n"
    "    --volume N    master volume 0..64 to start with (default 64, unity gain)\n"
    "    --help        show this text\n"
    "\n"
    "KEYS\n"
    "    space         pause or resume\n"
    "    + / -         master volume up or down by 4\n"
    "    q, Escape     quit\n"
    "\n"
    "EXIT STATUS\n"
    "    0 when the song ended or was quit, 1 when the file cannot be played (unreadable, not a\n"
    "    module, or no audio device), 2 for bad arguments.\n";

constexpr int32_t kMaxVolume = 64;
constexpr int32_t kVolumeStep = 4;
constexpr int32_t kPollMs = 50;     // status refresh and key polling interval
constexpr int32_t kMeterWidth = 12; // characters per level bar

struct XmPlayState {
    bool terminalRaw = false;
    termios savedTerminal{};
    volatile sig_atomic_t quitSignal = 0;
};

XmPlayState app{};

void restoreTerminal() {
    if (app.terminalRaw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &app.savedTerminal);
        app.terminalRaw = false;
    }
}

void onSignal(int) { app.quitSignal = 1; }

// Keys arrive one at a time without echo; output processing stays on so that "\n" still works.
void makeTerminalRaw() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &app.savedTerminal) != 0) {
        return;
    }
    termios raw = app.savedTerminal;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        app.terminalRaw = true;
    }
}

// One reason why the file cannot be a module, or null when it may be one.
const char* checkModuleFile(const char* path) {
    static char reason[128];
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::snprintf(reason, sizeof reason, "%s", std::strerror(errno));
        return reason;
    }
    struct stat info{};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        return "is a directory";
    }
    char signature[17] = {};
    ssize_t got = read(fd, signature, sizeof signature);
    int readError = errno;
    close(fd);
    if (got < 0) {
        std::snprintf(reason, sizeof reason, "%s", std::strerror(readError));
        return reason;
    }
    if (got == 0) {
        return "empty file";
    }
    if (got < 17 || std::memcmp(signature, "Extended Module: ", 17) != 0) {
        return "not an XM module (no \"Extended Module: \" signature)";
    }
    return nullptr;
}

void formatTime(int32_t ms, char* out, size_t size) {
    if (ms < 0) {
        std::snprintf(out, size, "--:--.-");
        return;
    }
    std::snprintf(out, size, "%02d:%02d.%d", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
}

// A bar of kMeterWidth characters for a mean absolute level 0..32767, on a rough dB scale so
// that quiet passages still move it: each character is 3 dB.
void formatMeter(uint32_t level, char* out) {
    int32_t filled = 0;
    for (uint32_t threshold = 32767; filled < kMeterWidth && level < threshold; threshold = threshold * 7 / 10) {
        ++filled;
    }
    filled = kMeterWidth - filled;
    for (int32_t i = 0; i < kMeterWidth; ++i) {
        out[i] = i < filled ? '#' : '.';
    }
    out[kMeterWidth] = 0;
}

void drawStatus(int32_t songMs, int32_t volume, bool paused) {
    char now[16], length[16], left[kMeterWidth + 1], right[kMeterWidth + 1];
    formatTime(xmGetTime(), now, sizeof now);
    formatTime(songMs, length, sizeof length);
    uint32_t levels = xmGetLevels();
    formatMeter(levels >> 16, left);
    formatMeter(levels & 0xFFFF, right);
    int32_t position = xmGetPosition();
    std::printf("\r%-20s %s / %s  order %3d row %2d  L %s R %s  vol %2d%s\x1b[K", xmGetModuleName(), now,
                length, position < 0 ? 0 : position >> 16, position < 0 ? 0 : position & 0xFFFF, left, right,
                volume, paused ? "  PAUSED" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    bool loop = false;
    int32_t volume = kMaxVolume;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--loop") == 0) {
            loop = true;
        } else if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || value < 0 || value > kMaxVolume) {
                std::fprintf(stderr, "xmplay: --volume takes a number 0..64\n");
                return 2;
            }
            volume = int32_t(value);
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "xmplay: unknown option %s\nusage: xmplay [--loop] [--volume N] FILE.xm\n",
                         argv[i]);
            return 2;
        } else if (!path) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: xmplay [--loop] [--volume N] FILE.xm\n");
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: xmplay [--loop] [--volume N] FILE.xm\n");
        return 2;
    }
    if (const char* reason = checkModuleFile(path)) {
        std::fprintf(stderr, "xmplay: %s: %s\n", path, reason);
        return 1;
    }
    // The song's length comes from playing it once offline, which also proves that it loads.
    int32_t songMs = xmMeasureSong(path, 0, kSourceFile);
    if (songMs < 0) {
        std::fprintf(stderr, "xmplay: %s: not a valid XM module\n", path);
        return 1;
    }
    xmSetVolume(uint32_t(volume));
    if (!xmPlay(path, 0, kSourceFile)) {
        std::fprintf(stderr, "xmplay: %s: cannot play: no audio device\n", path);
        return 1;
    }

    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    signal(SIGHUP, onSignal);
    makeTerminalRaw();
    std::atexit(restoreTerminal);

    bool paused = false;
    bool quit = false;
    // A negative descriptor makes poll ignore standard input once it has ended, so the loop
    // keeps its 50 ms pace and just plays on.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!quit && !app.quitSignal) {
        drawStatus(songMs, volume, paused);
        if (poll(&input, 1, kPollMs) > 0) {
            char key = 0;
            ssize_t got = read(STDIN_FILENO, &key, 1);
            if (got <= 0) {
                input.fd = -1;
            } else if (key == 'q' || key == 'Q' || key == 27) {
                quit = true;
            } else if (key == ' ') {
                paused ? xmResume() : xmPause();
                paused = !paused;
            } else if (key == '+' || key == '=') {
                volume = volume + kVolumeStep > kMaxVolume ? kMaxVolume : volume + kVolumeStep;
                xmSetVolume(uint32_t(volume));
            } else if (key == '-' || key == '_') {
                volume = volume - kVolumeStep < 0 ? 0 : volume - kVolumeStep;
                xmSetVolume(uint32_t(volume));
            }
        }
        if (!loop && !paused && xmGetTime() >= songMs) {
            quit = true;
        }
    }
    drawStatus(songMs, volume, paused);
    std::printf("\n");
    restoreTerminal();
    xmStop();
    return 0;
}
