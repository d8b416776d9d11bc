// xmplay: plays XM modules through the audio device with a one-line status display and the keys
// users of the common players know. See docs/man/xmplay.txt.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cli/command_line.h"
#include "manual_text.h"
#include "tools/common/module_tools.h"
#include "tools/common/status_line.h"
#include "torvanxm.h"
#include "torvanxm_device.h"

namespace {

constexpr const char* kTool = "xmplay";
constexpr int32_t kMaxVolume = 64;
constexpr int32_t kVolumeStep = 4;
constexpr int32_t kPollMs = 50;         // status refresh and key polling interval
constexpr double kMaxSeconds = 86400.0; // --seconds and friends above this are refused
constexpr int32_t kStatusBytes = 256;
constexpr int32_t kMaxFiles = 4096;

enum PlayKey : int32_t {
    kKeyShuffle = kFirstLongOnlyKey,
    kKeyLoop,
    kKeyVolume,
    kKeySeconds,
    kKeyPauseAt,
    kKeyPauseFor,
};

constexpr OptionEntry kOptions[] = {
    {"shuffle", kKeyShuffle, false}, {"loop", kKeyLoop, false},       {"volume", kKeyVolume, true},
    {"seconds", kKeySeconds, true},  {"pause-at", kKeyPauseAt, true}, {"pause-for", kKeyPauseFor, true},
};
constexpr ProgramInfo kProgram{
    kTool, kUsageLine, kManualText, kOptions, int32_t(std::size(kOptions)), kSongOptions, kSongOptionCount};

struct XmPlayOptions {
    bool shuffle = false;
    bool loop = false;
    int64_t volume = kMaxVolume;
    double seconds = -1.0; // stop each song after this much playing; < 0 = no limit
    double pauseAt = -1.0; // < 0 = no scripted pause
    double pauseFor = 0.0;
    SongOptions song{};
    char** files = nullptr;
    int32_t fileCount = 0;
};

struct XmPlayState {
    bool terminalRaw = false;
    termios savedTerminal{};
    volatile sig_atomic_t quitSignal = 0;
    volatile sig_atomic_t continued = 0; // back from a stop (Ctrl-Z, then fg): keys raw again
    bool statusOnTerminal = false;       // redraw in place, else one line a second
    int64_t lastStatusSecond = -1;       // for the line-a-second mode
    int32_t volume = kMaxVolume;         // kept from song to song
    int32_t order[kMaxFiles] = {};       // the playlist: indices into the files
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

int32_t terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// What the keys asked for.
struct KeyActions {
    bool quit = false;
    bool togglePause = false;
    int32_t volumeChange = 0;
    int32_t orderChange = 0;
    int32_t fileChange = 0;
    uint32_t muteToggles = 0; // channels whose mute flips
    bool unmuteAll = false;
    bool inputEnded = false;
};

// Reads the keys waiting on standard input. Escape alone quits; Right and Left (ESC [ C, ESC [ D,
// or ESC O C/D) move by order; other escape sequences (function keys) are skipped whole.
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
        if (key == 27 && i + 1 < got && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
            i += 2; // ESC [ or ESC O, parameter and intermediate bytes, then the final byte
            while (keys[i - 1] == '[' && i < got && keys[i] >= 0x20 && keys[i] < 0x40) {
                ++i;
            }
            if (i < got) {
                actions.orderChange += keys[i] == 'C' ? 1 : keys[i] == 'D' ? -1 : 0;
            }
        } else if (key == 'q' || key == 'Q' || key == 27) {
            actions.quit = true;
        } else if (key == ' ') {
            actions.togglePause = !actions.togglePause;
        } else if (key == '+' || key == '=') {
            actions.volumeChange += kVolumeStep;
        } else if (key == '-' || key == '_') {
            actions.volumeChange -= kVolumeStep;
        } else if (key == 'f' || key == 'b') {
            actions.orderChange += key == 'f' ? 1 : -1;
        } else if (key == 'n' || key == 'p') {
            actions.fileChange += key == 'n' ? 1 : -1;
        } else if (key >= '0' && key <= '9') {
            actions.muteToggles ^= uint32_t(1) << (key == '0' ? 9 : key - '1');
        } else if (key == '!') {
            actions.unmuteAll = true;
            actions.muteToggles = 0;
        }
    }
    return actions;
}

// One song being played.
struct Song {
    const char* path = nullptr;
    TxmPlayer* player = nullptr;
    TxmDevice* device = nullptr;
    char name[32] = {};
    double lengthSeconds = -1.0; // < 0: unknown (too long to measure)
    int32_t channels = 0;
    int32_t orders = 0;
    uint32_t muted = 0;
    bool paused = false;
};

TxmSettings settingsOf(const XmPlayOptions& options) {
    return songSettings(options.song, options.loop ? -1 : int32_t(options.song.repeat));
}

// The song's length as shown: what xmrender renders for the same settings (with --loop, one
// pass); unknown for a song that has not ended within the hour the library measures.
double songLength(const TxmInfo& info) {
    constexpr double kLongestMeasured = 3600.0;
    return info.durationSeconds >= kLongestMeasured ? -1.0 : info.durationSeconds;
}

// txmDeviceOpen with standard error silenced meanwhile: audio libraries that find no device
// write their own diagnostics there, and the one line of this program says it all.
TxmDevice* openDeviceQuietly(TxmPlayer* player, char* reason, size_t reasonSize) {
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (savedError >= 0 && nowhere >= 0) {
        dup2(nowhere, STDERR_FILENO);
    }
    TxmDevice* device = txmDeviceOpen(player, reason, reasonSize);
    if (savedError >= 0 && nowhere >= 0) {
        dup2(savedError, STDERR_FILENO);
    }
    if (nowhere >= 0) {
        close(nowhere);
    }
    if (savedError >= 0) {
        close(savedError);
    }
    return device;
}

void closeSong(Song& song) {
    txmDeviceClose(song.device);
    txmClose(song.player);
    song = Song{};
}

// Opens the file, moves to the start asked for and starts the device. 0 = playing, 1 = this
// file cannot be played (reported; the others may), 2 = no audio device (reported).
int32_t openSong(Song& song, const char* path, const XmPlayOptions& options) {
    song = Song{};
    song.path = path;
    song.player = openSongAt(kTool, path, options.song, settingsOf(options));
    if (song.player == nullptr) {
        return 1;
    }
    TxmInfo info{};
    txmGetInfo(song.player, &info);
    copyPrintable(info.name, song.name, sizeof song.name);
    song.channels = info.channels;
    song.orders = info.orders;
    song.lengthSeconds = songLength(info);
    for (int32_t channel = 0; channel < song.channels && channel < 32; ++channel) {
        song.muted |= txmGetChannelMute(song.player, channel) ? uint32_t(1) << channel : 0;
    }
    txmSetVolume(song.player, uint32_t(app.volume));
    char reason[256] = {};
    song.device = openDeviceQuietly(song.player, reason, sizeof reason);
    if (song.device == nullptr) {
        std::fprintf(stderr, "%s: %s: cannot play: no audio device\n", kTool, path);
        closeSong(song);
        return 2;
    }
    return 0;
}

// final: the last line of a song, written whatever the pace.
void drawStatus(const Song& song, const TxmPosition& position, bool final) {
    const int64_t second = int64_t(position.seconds);
    if (!app.statusOnTerminal && !final && second == app.lastStatusSecond) {
        return;
    }
    app.lastStatusSecond = second;
    StatusFields fields{};
    fields.name = song.name;
    fields.seconds = position.seconds;
    fields.lengthSeconds = song.lengthSeconds;
    fields.paused = song.paused;
    fields.order = position.order;
    fields.row = position.row;
    fields.speed = position.speed;
    fields.bpm = position.bpm;
    // The mean absolute level of the block being heard, 0..32767 a side.
    const uint32_t levels = txmDeviceLevels(song.device);
    fields.left = float(levels >> 16) / 32767.0f;
    fields.right = float(levels & 0xFFFF) / 32767.0f;
    fields.volume = app.volume;
    fields.muted = song.muted;
    fields.underruns = txmDeviceUnderruns(song.device);
    char line[kStatusBytes];
    formatStatusLine(fields, app.statusOnTerminal ? terminalColumns() : kStatusBytes, line, sizeof line);
    if (app.statusOnTerminal) {
        std::printf("\r%s\x1b[K%s", line, final ? "\n" : "");
    } else {
        std::printf("%s\n", line);
    }
    std::fflush(stdout);
}

// What ends a song.
enum class SongEnd { kFinished, kNext, kPrevious, kQuit, kDeviceLost };

SongEnd playSong(Song& song, const XmPlayOptions& options, pollfd& input) {
    bool scriptedPauseDone = options.pauseAt < 0.0;
    double playedSeconds = 0.0; // wall-clock time spent playing, pauses not counted
    double scriptedResumeAt = -1.0;
    double lastClock = monotonicSeconds();
    TxmPosition position{};
    for (;;) {
        if (app.quitSignal) {
            return SongEnd::kQuit;
        }
        if (app.continued) {
            // The shell puts back its own terminal settings while a job is stopped.
            app.continued = 0;
            if (app.terminalRaw) {
                app.terminalRaw = false;
                makeTerminalRaw();
            }
        }
        if (txmDeviceLost(song.device)) {
            return SongEnd::kDeviceLost;
        }
        txmDeviceGetPosition(song.device, &position);
        if (!options.song.quiet) {
            drawStatus(song, position, false);
        }
        if (txmDeviceEnded(song.device)) {
            return SongEnd::kFinished;
        }
        if (input.fd >= 0 && poll(&input, 1, kPollMs) > 0) {
            const KeyActions actions = readKeys();
            if (actions.inputEnded) {
                input.fd = -1; // poll ignores it from now on; the loop keeps its pace below
            }
            if (actions.quit) {
                return SongEnd::kQuit;
            }
            if (actions.fileChange != 0) {
                return actions.fileChange > 0 ? SongEnd::kNext : SongEnd::kPrevious;
            }
            if (actions.togglePause) {
                song.paused ? txmDeviceResume(song.device) : txmDevicePause(song.device);
                song.paused = !song.paused;
            }
            if (actions.volumeChange != 0) {
                app.volume = std::clamp(app.volume + actions.volumeChange, 0, kMaxVolume);
                txmSetVolume(song.player, uint32_t(app.volume));
            }
            if (actions.orderChange != 0) {
                const int32_t order = std::clamp(position.order + actions.orderChange, 0, song.orders - 1);
                txmDeviceSeekOrder(song.device, order);
            }
            const uint32_t toggles =
                actions.muteToggles & (song.channels >= 32 ? ~0u : (1u << song.channels) - 1);
            const uint32_t muted = actions.unmuteAll ? 0 : song.muted ^ toggles;
            for (int32_t channel = 0; channel < song.channels && channel < 32; ++channel) {
                const uint32_t bit = uint32_t(1) << channel;
                if ((muted ^ song.muted) & bit) {
                    txmDeviceSetChannelMute(song.device, channel, (muted & bit) != 0);
                }
            }
            song.muted = muted;
        } else if (input.fd < 0) {
            usleep(kPollMs * 1000);
        }
        const double clock = monotonicSeconds();
        if (!song.paused) {
            playedSeconds += clock - lastClock;
        }
        lastClock = clock;
        if (!scriptedPauseDone && !song.paused && playedSeconds >= options.pauseAt) {
            scriptedPauseDone = true;
            txmDevicePause(song.device);
            song.paused = true;
            scriptedResumeAt = clock + options.pauseFor;
        } else if (scriptedResumeAt >= 0.0 && clock >= scriptedResumeAt) {
            scriptedResumeAt = -1.0;
            if (song.paused) {
                txmDeviceResume(song.device);
                song.paused = false;
            }
        }
        if (options.seconds >= 0.0 && playedSeconds >= options.seconds) {
            return SongEnd::kFinished;
        }
    }
}

// Fisher-Yates over the playlist, seeded from the clock and the process.
void shuffle(int32_t count) {
    uint64_t state = uint64_t(monotonicSeconds() * 1e9) ^ (uint64_t(getpid()) << 32);
    for (int32_t i = count - 1; i > 0; --i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const int32_t j = int32_t((state >> 33) % uint64_t(i + 1));
        std::swap(app.order[i], app.order[j]);
    }
}

// kArgumentsEnd = go on; otherwise the exit code.
int32_t parseArguments(int argc, char** argv, XmPlayOptions* options) {
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, argc, argv);
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        if (key == kArgumentsExit) {
            return cursor.exitCode;
        }
        const bool good = readSongOption(cursor, key, &options->song) >= 0 &&
                          (key != kKeyVolume || readInteger(cursor, 0, kMaxVolume, &options->volume)) &&
                          (key != kKeySeconds || readNumber(cursor, 0.0, kMaxSeconds, &options->seconds)) &&
                          (key != kKeyPauseAt || readNumber(cursor, 0.0, kMaxSeconds, &options->pauseAt)) &&
                          (key != kKeyPauseFor || readNumber(cursor, 0.0, kMaxSeconds, &options->pauseFor));
        if (!good) {
            return cursor.exitCode;
        }
        options->shuffle = options->shuffle || key == kKeyShuffle;
        options->loop = options->loop || key == kKeyLoop;
    }
    options->files = argv + cursor.operandIndex;
    options->fileCount = argc - cursor.operandIndex;
    if (options->fileCount == 0) {
        return argumentError(cursor, "no module named"), 2;
    }
    if (options->fileCount > kMaxFiles) {
        return argumentError(cursor, "at most %d files at a time", kMaxFiles), 2;
    }
    if (checkSongOptions(cursor, options->song) != kArgumentsEnd) {
        return cursor.exitCode;
    }
    if (options->loop && options->song.repeat > 0) {
        return argumentError(cursor, "--loop and --repeat exclude each other"), 2;
    }
    return kArgumentsEnd;
}

int playFiles(XmPlayOptions& options) {
    if (options.song.info) {
        return printInfoOfFiles(kTool, options.files, options.fileCount, settingsOf(options));
    }
    app.volume = int32_t(options.volume);
    for (int32_t i = 0; i < options.fileCount; ++i) {
        app.order[i] = i;
    }
    if (options.shuffle) {
        shuffle(options.fileCount);
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGCONT, onContinue);
    // A reader of the status lines that goes away must not end the player with the terminal raw.
    std::signal(SIGPIPE, SIG_IGN);
    makeTerminalRaw();
    std::atexit(restoreTerminal);
    app.statusOnTerminal = isatty(STDOUT_FILENO) != 0;

    pollfd input{STDIN_FILENO, POLLIN, 0};
    int32_t exitCode = 0;
    int32_t index = 0;
    int32_t step = 1; // the way through the playlist after a file that cannot be played
    while (index >= 0 && index < options.fileCount && !app.quitSignal) {
        Song song{};
        const int32_t opened = openSong(song, options.files[app.order[index]], options);
        if (opened == 2) {
            exitCode = 1;
            break;
        }
        if (opened == 1) {
            exitCode = 1;
            index += step;
            continue;
        }
        const SongEnd end = playSong(song, options, input);
        if (!options.song.quiet) {
            TxmPosition position{};
            txmDeviceGetPosition(song.device, &position);
            drawStatus(song, position, true);
        }
        closeSong(song);
        if (end == SongEnd::kDeviceLost) {
            restoreTerminal();
            std::fprintf(stderr, "%s: audio device lost\n", kTool);
            return 1;
        }
        if (end == SongEnd::kQuit) {
            break;
        }
        step = end == SongEnd::kPrevious ? -1 : 1;
        index = end == SongEnd::kPrevious && index == 0 ? 0 : index + step;
    }
    restoreTerminal();
    return app.quitSignal ? 128 + app.quitSignal : exitCode;
}

} // namespace

int main(int argc, char** argv) {
    return runProgram(argc, argv, parseArguments, playFiles);
}
