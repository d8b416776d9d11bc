// xmplay: plays an XM module through the audio device with a one-line status display.
//
// Keys: space pauses and resumes, + and - change the master volume, q or Escape quits.
// Without --loop it stops at the end of the song.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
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
    "    xmplay [--loop] [--volume N] [--seconds S] FILE.xm\n"
    "    xmplay --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Plays FILE.xm through the audio device (44100 Hz, 16-bit stereo) and shows one status\n"
    "    line: the module's name, the song time against the song's length, PAUSED while paused,\n"
    "    the order position and row being heard, a stereo level meter (3 dB a step) and the\n"
    "    master volume. On a terminal the line is redrawn in place; otherwise one line a second\n"
    "    is written.\n"
    "\n"
    "    The song's length is found first by playing the song once offline: up to the first row\n"
    "    it would play a second time, pattern loops aside. Without --loop, playing stops there;\n"
    "    with it, the song goes on through its restart position for ever. A song that has not\n"
    "    ended within an hour shows its length as --:--.- and plays until it is quit. Times\n"
    "    are the player's song time, which loses the fractions of a millisecond at the edges of\n"
    "    its 1024-frame blocks and so runs a few percent slow.\n"
    "\n"
    "OPTIONS\n"
    "    --loop         keep playing past the end of the song\n"
    "    --volume N     master volume 0..64 to start with (default 64, unity gain)\n"
    "    --seconds S    stop after S seconds of playing (pauses not counted)\n"
    "    --pause-at S, --pause-for S\n"
    "                   pause once after S seconds of playing, for S seconds (for scripts)\n"
    "    --help         show this text\n"
    "\n"
    "KEYS\n"
    "    space          pause or resume\n"
    "    + / -          master volume up or down by 4\n"
    "    q, Escape      quit\n"
    "\n"
    "EXIT STATUS\n"
    "    0 when the song ended or was quit, 1 when the file cannot be played (unreadable, not a\n"
    "    module, or no audio device), 2 for bad arguments, 128 + N after signal N.\n";

constexpr const char* kShortUsage =
    "usage: xmplay [--loop] [--volume N] [--seconds S] FILE.xm (--help for more)\n";

constexpr int32_t kMaxVolume = 64;
constexpr int32_t kVolumeStep = 4;
constexpr int32_t kPollMs = 50;         // status refresh and key polling interval
constexpr int32_t kMeterWidth = 10;     // characters per level bar
constexpr int32_t kNameWidth = 20;      // characters of a module name
constexpr double kMaxSeconds = 86400.0; // --seconds and friends above this are refused
constexpr int32_t kStatusBytes = 256;

struct XmPlayOptions {
    bool loop = false;
    int32_t volume = kMaxVolume;
    double seconds = -1.0; // stop after this much playing; < 0 = no limit
    double pauseAt = -1.0; // < 0 = no scripted pause
    double pauseFor = 0.0;
    const char* path = nullptr;
};

struct XmPlayState {
    bool terminalRaw = false;
    termios savedTerminal{};
    volatile sig_atomic_t quitSignal = 0;
    volatile sig_atomic_t continued = 0; // back from a stop (Ctrl-Z, then fg): keys raw again
    bool statusOnTerminal = false;       // redraw in place, else one line a second
    int32_t lastStatusSecond = -1;       // for the line-a-second mode
    char name[kNameWidth + 1] = {};
};

XmPlayState app{};

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void restoreTerminal() {
    if (app.terminalRaw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &app.savedTerminal);
        app.terminalRaw = false;
    }
}

void onSignal(int number) {
    app.quitSignal = number;
}

void onContinue(int) {
    app.continued = 1;
}

// Keys arrive one at a time without echo; signals (Ctrl-C) and output processing stay on.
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
    struct stat info {};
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

// The module's name as it may be shown on a terminal: printable ASCII only (a name is
// untrusted bytes; control characters could drive the terminal), trailing blanks dropped.
void copyShownName(const char* name) {
    int32_t length = 0;
    for (; length < kNameWidth && name[length] != 0; ++length) {
        const unsigned char c = static_cast<unsigned char>(name[length]);
        app.name[length] = c >= 32 && c < 127 ? char(c) : '?';
    }
    while (length > 0 && app.name[length - 1] == ' ') {
        --length;
    }
    app.name[length] = 0;
}

void formatTime(int32_t ms, char* out, size_t size) {
    if (ms < 0) {
        std::snprintf(out, size, "--:--.-");
        return;
    }
    std::snprintf(out, size, "%02d:%02d.%d", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
}

// A bar of kMeterWidth characters for a mean absolute level 0..32767 on a dB scale, so that
// quiet passages still move it: each character is 3 dB, a full bar is within 3 dB of full scale.
void formatMeter(uint32_t level, char* out) {
    int32_t empty = 0;
    for (uint32_t threshold = 32767 * 7 / 10; empty < kMeterWidth && level < threshold;
         threshold = threshold * 7 / 10) {
        ++empty;
    }
    for (int32_t i = 0; i < kMeterWidth; ++i) {
        out[i] = i < kMeterWidth - empty ? '#' : '.';
    }
    out[kMeterWidth] = 0;
}

int32_t terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// final: the last line, written whatever the pace.
void drawStatus(int32_t songMs, int32_t volume, bool paused, bool final) {
    const int32_t timeMs = xmGetTime();
    if (!app.statusOnTerminal && !final && timeMs / 1000 == app.lastStatusSecond) {
        return;
    }
    app.lastStatusSecond = timeMs / 1000;
    char now[16], length[16], left[kMeterWidth + 1], right[kMeterWidth + 1];
    formatTime(timeMs, now, sizeof now);
    formatTime(songMs, length, sizeof length);
    const uint32_t levels = xmGetLevels();
    formatMeter(levels >> 16, left);
    formatMeter(levels & 0xFFFF, right);
    const int32_t position = xmGetPosition();
    char line[kStatusBytes];
    int32_t used =
        std::snprintf(line, sizeof line, "%s  %s / %s%s  order %3d row %3d  L %s R %s  vol %2d", app.name,
                      now, length, paused ? "  PAUSED" : "        ", position < 0 ? 0 : position >> 16,
                      position < 0 ? 0 : position & 0xFFFF, left, right, volume);
    used = used < 0 ? 0 : used >= kStatusBytes ? kStatusBytes - 1 : used;
    if (app.statusOnTerminal) {
        // Never wider than the terminal, or the line would wrap and no longer redraw in place.
        const int32_t columns = terminalColumns() - 1;
        line[used < columns ? used : columns] = 0;
        std::printf("\r%s\x1b[K%s", line, final ? "\n" : "");
    } else {
        std::printf("%s\n", line);
    }
    std::fflush(stdout);
}

bool parseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != 0 || !std::isfinite(value) || value < 0.0 ||
        value > kMaxSeconds) {
        return false;
    }
    *seconds = value;
    return true;
}

// 0 = play, 1 = help shown, 2 = bad arguments (reported).
int32_t parseArguments(int argc, char** argv, XmPlayOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (std::strcmp(argument, "--loop") == 0) {
            options->loop = true;
            continue;
        }
        double* seconds = std::strcmp(argument, "--seconds") == 0     ? &options->seconds
                          : std::strcmp(argument, "--pause-at") == 0  ? &options->pauseAt
                          : std::strcmp(argument, "--pause-for") == 0 ? &options->pauseFor
                                                                      : nullptr;
        const bool isVolume = std::strcmp(argument, "--volume") == 0;
        if (seconds || isVolume) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "xmplay: %s needs a value\n%s", argument, kShortUsage);
                return 2;
            }
            const char* value = argv[++i];
            if (seconds && !parseSeconds(value, seconds)) {
                std::fprintf(stderr, "xmplay: %s takes a number of seconds, not %s\n%s", argument, value,
                             kShortUsage);
                return 2;
            }
            if (isVolume) {
                char* end = nullptr;
                errno = 0;
                const long volume = std::strtol(value, &end, 10);
                if (errno != 0 || end == value || *end != 0 || volume < 0 || volume > kMaxVolume) {
                    std::fprintf(stderr, "xmplay: --volume takes a number 0..64, not %s\n%s", value,
                                 kShortUsage);
                    return 2;
                }
                options->volume = int32_t(volume);
            }
        } else if (argument[0] == '-' && argument[1] != 0) {
            std::fprintf(stderr, "xmplay: unknown option %s\n%s", argument, kShortUsage);
            return 2;
        } else if (!options->path) {
            options->path = argument;
        } else {
            std::fprintf(stderr, "xmplay: one module at a time (%s, %s)\n%s", options->path, argument,
                         kShortUsage);
            return 2;
        }
    }
    if (!options->path) {
        std::fputs(kShortUsage, stderr);
        return 2;
    }
    return 0;
}

// xmPlay with the file, standard error silenced meanwhile: audio libraries that find no
// device write their own diagnostics there, and the one line of this program says it all.
bool playQuietly(const char* path) {
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (savedError >= 0 && nowhere >= 0) {
        dup2(nowhere, STDERR_FILENO);
    }
    const bool playing = xmPlay(path, 0, kSourceFile) != 0;
    if (savedError >= 0 && nowhere >= 0) {
        dup2(savedError, STDERR_FILENO);
    }
    if (nowhere >= 0) {
        close(nowhere);
    }
    if (savedError >= 0) {
        close(savedError);
    }
    return playing;
}

// What the keys asked for.
struct KeyActions {
    bool quit = false;
    bool togglePause = false;
    int32_t volumeChange = 0;
    bool inputEnded = false;
};

// Reads the keys waiting on standard input. Escape alone quits; the escape sequences of other
// keys (arrows, function keys: ESC [ ... or ESC O x, which arrive in one read) are skipped.
KeyActions readKeys() {
    KeyActions actions{};
    char keys[64];
    const ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return actions;
    }
    if (got <= 0) {
        actions.inputEnded = true;
        return actions;
    }
    for (ssize_t i = 0; i < got; ++i) {
        const char key = keys[i];
        if (key == 27 && i + 1 < got && keys[i + 1] == '[') {
            i += 2; // ESC [, parameter and intermediate bytes, then the final byte
            while (i < got && keys[i] >= 0x20 && keys[i] < 0x40) {
                ++i;
            }
        } else if (key == 27 && i + 1 < got && keys[i + 1] == 'O') {
            i += 2; // ESC O and the one byte that names the key
        } else if (key == 'q' || key == 'Q' || key == 27) {
            actions.quit = true;
        } else if (key == ' ') {
            actions.togglePause = !actions.togglePause;
        } else if (key == '+' || key == '=') {
            actions.volumeChange += kVolumeStep;
        } else if (key == '-' || key == '_') {
            actions.volumeChange -= kVolumeStep;
        }
    }
    return actions;
}

} // namespace

int main(int argc, char** argv) {
    XmPlayOptions options{};
    const int32_t parsed = parseArguments(argc, argv, &options);
    if (parsed != 0) {
        return parsed == 1 ? 0 : 2;
    }
    const char* path = options.path;
    if (const char* reason = checkModuleFile(path)) {
        std::fprintf(stderr, "xmplay: %s: %s\n", path, reason);
        return 1;
    }
    // The song's length comes from playing it once offline, which also proves that it loads.
    const int32_t songMs = xmMeasureSong(path, 0, kSourceFile);
    if (songMs < 0 && songMs != kSongTooLong) {
        std::fprintf(stderr, "xmplay: %s: not a valid XM module (it does not load)\n", path);
        return 1;
    }
    int32_t volume = options.volume;
    xmSetVolume(uint32_t(volume));
    if (!playQuietly(path)) {
        std::fprintf(stderr, "xmplay: %s: cannot play: no audio device\n", path);
        return 1;
    }
    copyShownName(xmGetModuleName());

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGCONT, onContinue);
    // A reader of the status lines that goes away must not end the player with the terminal raw.
    std::signal(SIGPIPE, SIG_IGN);
    makeTerminalRaw();
    std::atexit(restoreTerminal);
    app.statusOnTerminal = isatty(STDOUT_FILENO) != 0;

    bool paused = false;
    bool scriptedPauseDone = options.pauseAt < 0.0;
    double playedSeconds = 0.0; // wall-clock time spent playing, pauses not counted
    double scriptedResumeAt = -1.0;
    double lastClock = monotonicSeconds();
    // A negative descriptor makes poll ignore standard input once it has ended, so the loop
    // keeps its 50 ms pace and just plays on.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    bool quit = false;
    while (!quit && !app.quitSignal) {
        if (app.continued) {
            // The shell puts back its own terminal settings while a job is stopped.
            app.continued = 0;
            if (app.terminalRaw) {
                app.terminalRaw = false;
                makeTerminalRaw();
            }
        }
        drawStatus(songMs, volume, paused, false);
        if (poll(&input, 1, kPollMs) > 0) {
            const KeyActions actions = readKeys();
            if (actions.inputEnded) {
                input.fd = -1;
            }
            quit = actions.quit;
            if (actions.togglePause) {
                paused ? xmResume() : xmPause();
                paused = !paused;
            }
            if (actions.volumeChange != 0) {
                volume += actions.volumeChange;
                volume = volume < 0 ? 0 : volume > kMaxVolume ? kMaxVolume : volume;
                xmSetVolume(uint32_t(volume));
            }
        }
        const double clock = monotonicSeconds();
        if (!paused) {
            playedSeconds += clock - lastClock;
        }
        lastClock = clock;
        if (!scriptedPauseDone && !paused && playedSeconds >= options.pauseAt) {
            scriptedPauseDone = true;
            xmPause();
            paused = true;
            scriptedResumeAt = clock + options.pauseFor;
        } else if (scriptedResumeAt >= 0.0 && clock >= scriptedResumeAt) {
            scriptedResumeAt = -1.0;
            if (paused) {
                xmResume();
                paused = false;
            }
        }
        if (options.seconds >= 0.0 && playedSeconds >= options.seconds) {
            quit = true;
        }
        if (!options.loop && !paused && songMs >= 0 && xmGetTime() >= songMs) {
            quit = true;
        }
    }
    drawStatus(songMs, volume, paused, true);
    restoreTerminal();
    xmStop();
    return app.quitSignal ? 128 + app.quitSignal : 0;
}
