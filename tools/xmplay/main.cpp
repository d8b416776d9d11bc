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
#include "tools/xmplay/screen_view.h"
#include "torvanxm.h"
#include "torvanxm_device.h"

namespace {

constexpr const char* kTool = "xmplay";
constexpr int32_t kMaxVolume = 64;
constexpr int32_t kVolumeStep = 4;
constexpr int32_t kPollMs = 50;         // status refresh and key polling interval
constexpr int32_t kScreenPollMs = 10;   // the same in a full-screen view: about the row rate
constexpr double kMaxSeconds = 86400.0; // --seconds and friends above this are refused
constexpr int32_t kStatusBytes = 256;
constexpr int32_t kMaxFiles = 4096;
constexpr int32_t kMaxSongs = 4;           // songs the device may hold at once: heard, queued, ending
constexpr double kSeekStep = 5.0;          // Left / Right
constexpr double kLongSeekStep = 30.0;     // Up / Down
constexpr double kSeekSettleSeconds = 0.5; // seeks within this time add up from the last target
constexpr size_t kScreenBytes = 64 * 1024;
constexpr const char* kDrivers = "pulseaudio, pipewire, alsa, disk or dummy";

enum PlayKey : int32_t {
    kKeyShuffle = kFirstLongOnlyKey,
    kKeyLoop,
    kKeyVolume,
    kKeySeconds,
    kKeyPauseAt,
    kKeyPauseFor,
    kKeyLatency,
    kKeyDriver,
    kKeyPattern,
    kKeyMeters,
};

constexpr OptionEntry kOptions[] = {
    {"shuffle", kKeyShuffle, false}, {"loop", kKeyLoop, false},       {"volume", kKeyVolume, true},
    {"seconds", kKeySeconds, true},  {"pause-at", kKeyPauseAt, true}, {"pause-for", kKeyPauseFor, true},
    {"latency", kKeyLatency, true},  {"driver", kKeyDriver, true},    {"pattern", kKeyPattern, false},
    {"meters", kKeyMeters, false},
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
    int64_t latencyMs = TXM_DEVICE_DEFAULT_LATENCY_MS;
    const char* driver = nullptr;
    ViewKind view = ViewKind::kLine;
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
    ViewKind view = ViewKind::kLine;     // the full-screen views need a terminal
    bool showHelp = false;
    int64_t lastStatusSecond = -1; // for the line-a-second mode
    int32_t volume = kMaxVolume;   // kept from song to song
    bool paused = false;
    int32_t order[kMaxFiles] = {}; // the playlist: indices into the files
    char screen[kScreenBytes] = {};
    // What the screen shows now, so that it is redrawn only when that changes.
    char lastLine[kStatusBytes] = {};
    int32_t lastRow = -1;
    int32_t lastOrder = -1;
    int32_t lastColumns = 0;
    int32_t lastRows = 0;
    bool helpShown = false;
    double lastDraw = 0.0;
};

XmPlayState app{};

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void restoreTerminal() {
    leaveScreen();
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

void terminalSize(int32_t* columns, int32_t* rows) {
    winsize size{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
    *columns = known ? size.ws_col : 80;
    *rows = known && size.ws_row > 0 ? size.ws_row : 24;
}

// What the keys asked for.
struct KeyActions {
    bool quit = false;
    bool togglePause = false;
    bool toggleHelp = false;
    int32_t volumeChange = 0;
    int32_t orderChange = 0;
    int32_t fileChange = 0;
    int32_t subsongChange = 0;
    double seekSeconds = 0.0;
    uint32_t muteToggles = 0; // channels whose mute flips
    bool unmuteAll = false;
    bool inputEnded = false;
};

// An escape sequence's final byte and whether a modifier (Shift, ...) was given: ESC [ 1 ; 2 C.
void takeArrow(KeyActions& actions, char final, bool modified) {
    if (final == 'C' || final == 'D') {
        const int32_t way = final == 'C' ? 1 : -1;
        if (modified) {
            actions.orderChange += way;
        } else {
            actions.seekSeconds += way * kSeekStep;
        }
    } else if (final == 'A' || final == 'B') {
        actions.seekSeconds += (final == 'A' ? 1 : -1) * kLongSeekStep;
    }
}

// Reads the keys waiting on standard input. Escape alone quits; the arrows seek (ESC [ C ...,
// or ESC O C ...), with a modifier by order; other escape sequences (function keys) are skipped
// whole.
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
            bool modified = false;
            while (keys[i - 1] != 'O' && i < got && keys[i] >= 0x20 && keys[i] < 0x40) {
                modified = modified || keys[i] == ';';
                ++i;
            }
            if (i < got) {
                takeArrow(actions, keys[i], modified);
            }
        } else if (key == 'q' || key == 'Q' || key == 27) {
            actions.quit = true;
        } else if (key == ' ') {
            actions.togglePause = !actions.togglePause;
        } else if (key == 'h' || key == '?') {
            actions.toggleHelp = !actions.toggleHelp;
        } else if (key == '+' || key == '=') {
            actions.volumeChange += kVolumeStep;
        } else if (key == '-' || key == '_') {
            actions.volumeChange -= kVolumeStep;
        } else if (key == 'f' || key == 'b' || key == '>' || key == '<' || key == '.' || key == ',') {
            actions.orderChange += key == 'f' || key == '>' || key == '.' ? 1 : -1;
        } else if (key == 'n' || key == 'p') {
            actions.fileChange += key == 'n' ? 1 : -1;
        } else if (key == ']' || key == '[') {
            actions.subsongChange += key == ']' ? 1 : -1;
        } else if (key >= '0' && key <= '9') {
            actions.muteToggles ^= uint32_t(1) << (key == '0' ? 9 : key - '1');
        } else if (key == '!') {
            actions.unmuteAll = true;
            actions.muteToggles = 0;
        }
    }
    return actions;
}

// One song given to the device: its file, its number there, what the status line shows of it.
struct Song {
    int32_t index = -1; // in the playlist
    int32_t serial = -1;
    int32_t subsong = 0;
    TxmPlayer* player = nullptr;
    char name[kStatusBytes] = {};
    double lengthSeconds = -1.0; // < 0: unknown (too long to measure)
    int32_t channels = 0;
    int32_t orders = 0;
    int32_t subsongs = 1;
    uint64_t muted = 0;
    const char* path = nullptr;
    const char* interpolation = nullptr; // for the status line: null for linear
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

// txmDeviceOpenWith with standard error silenced meanwhile: audio libraries that find no device
// write their own diagnostics there, and the one line of this program says it all.
TxmDevice* openDeviceQuietly(TxmPlayer* player, const TxmDeviceSettings& settings, char* reason,
                             size_t reasonSize) {
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (savedError >= 0 && nowhere >= 0) {
        dup2(nowhere, STDERR_FILENO);
    }
    TxmDevice* device = txmDeviceOpenWith(player, &settings, reason, reasonSize);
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

// The file's name without its folders, for a song that has no name of its own.
const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr && slash[1] != 0 ? slash + 1 : path;
}

// Opens a file of the playlist as a song: moved to the start asked for (the first song only),
// its mutes and volume set. False after one line when it cannot be played.
bool openSong(Song& song, const XmPlayOptions& options, int32_t index, int32_t subsong, bool first) {
    song = Song{};
    const char* path = options.files[app.order[index]];
    SongOptions songOptions = options.song;
    if (!first) {
        songOptions.start = -1.0;
        songOptions.startOrder = -1;
    }
    songOptions.subsong = subsong;
    song.player = openSongAt(kTool, path, songOptions, settingsOf(options));
    if (song.player == nullptr) {
        return false;
    }
    song.index = index;
    song.subsong = subsong;
    song.path = path;
    song.interpolation = options.song.interpolation != TXM_INTERPOLATION_LINEAR
                             ? interpolationName(options.song.interpolation)
                             : nullptr;
    TxmInfo info{};
    txmGetInfo(song.player, &info);
    copyPrintable(info.name, song.name, sizeof song.name);
    if (song.name[0] == 0) {
        copyPrintable(baseName(path), song.name, sizeof song.name);
    }
    song.channels = info.channels;
    song.orders = info.orders;
    song.subsongs = std::max(1, txmGetSubsongCount(song.player));
    song.lengthSeconds = songLength(info);
    for (int32_t channel = 0; channel < song.channels && channel < 64; ++channel) {
        song.muted |= txmGetChannelMute(song.player, channel) ? uint64_t(1) << channel : 0;
    }
    txmSetVolume(song.player, uint32_t(app.volume));
    return true;
}

// A song that has been heard tells its clipped samples unless quiet; the device's thread has let
// go of its player by then.
void closeSong(Song& song, bool heard = false, bool quiet = true) {
    if (heard && song.player != nullptr) {
        reportClipping(kTool, song.path, txmGetClippedSamples(song.player), quiet);
    }
    txmClose(song.player);
    song = Song{};
}

// The songs the device holds, by their numbers there; the one heard is `heard`.
struct Playlist {
    Song songs[kMaxSongs];
    int32_t nextSerial = 1;
    Song* find(int32_t serial) {
        for (Song& song : songs) {
            if (song.player != nullptr && song.serial == serial) {
                return &song;
            }
        }
        return nullptr;
    }
    Song* freeSlot() {
        for (Song& song : songs) {
            if (song.player == nullptr) {
                return &song;
            }
        }
        return nullptr;
    }
    // The song after `serial` (queued), if any.
    Song* after(int32_t serial) {
        Song* best = nullptr;
        for (Song& song : songs) {
            if (song.player != nullptr && song.serial > serial &&
                (best == nullptr || song.serial < best->serial)) {
                best = &song;
            }
        }
        return best;
    }
};

// The status line of the song heard at the position given.
void formatStatus(const Song& song, const TxmDevice* device, const TxmPosition& position, int32_t columns,
                  char* line, size_t size) {
    StatusFields fields{};
    fields.name = song.name;
    fields.seconds = position.seconds;
    fields.lengthSeconds = song.lengthSeconds;
    fields.paused = app.paused;
    fields.order = position.order;
    fields.row = position.row;
    fields.speed = position.speed;
    fields.bpm = position.bpm;
    // The mean absolute level of the block being heard, 0..32767 a side.
    const uint32_t levels = txmDeviceLevels(device);
    fields.left = float(levels >> 16) / 32767.0f;
    fields.right = float(levels & 0xFFFF) / 32767.0f;
    fields.volume = app.volume;
    fields.muted = song.muted;
    fields.interpolation = song.interpolation;
    fields.subsong = song.subsongs > 1 ? song.subsong + 1 : 0;
    fields.subsongs = song.subsongs;
    fields.underruns = txmDeviceUnderruns(device);
    formatStatusLine(fields, columns, line, size);
}

// final: the last line of a song, written whatever the pace.
void drawStatus(const Song& song, const TxmDevice* device, const TxmPosition& position, bool final) {
    const int64_t second = int64_t(position.seconds);
    if (!app.statusOnTerminal && !final && second == app.lastStatusSecond) {
        return;
    }
    app.lastStatusSecond = second;
    char line[kStatusBytes];
    int32_t columns = 0;
    int32_t rows = 0;
    terminalSize(&columns, &rows);
    formatStatus(song, device, position, app.statusOnTerminal ? columns : kStatusBytes, line, sizeof line);
    if (app.view != ViewKind::kLine) {
        // Redrawn when what it shows changes: at the row rate, the meters at most every 20 ms.
        const double now = monotonicSeconds();
        const bool changed = std::strcmp(line, app.lastLine) != 0 || position.row != app.lastRow ||
                             position.order != app.lastOrder || app.showHelp != app.helpShown ||
                             columns != app.lastColumns || rows != app.lastRows ||
                             (app.view == ViewKind::kMeters && now - app.lastDraw >= 0.02);
        if (!changed && !final) {
            return;
        }
        std::snprintf(app.lastLine, sizeof app.lastLine, "%s", line);
        app.lastRow = position.row;
        app.lastOrder = position.order;
        app.helpShown = app.showHelp;
        app.lastColumns = columns;
        app.lastRows = rows;
        app.lastDraw = now;
        ScreenFrame frame{};
        frame.kind = app.view;
        frame.player = song.player;
        frame.device = device;
        frame.heard = position;
        frame.channels = song.channels;
        frame.muted = song.muted;
        frame.status = line;
        frame.columns = columns;
        frame.rows = rows;
        frame.help = app.showHelp;
        std::fflush(stdout);
        drawScreen(frame, app.screen, sizeof app.screen);
        return;
    }
    if (app.statusOnTerminal) {
        std::printf("\r%s\x1b[K%s", line, final ? "\n" : "");
    } else {
        std::printf("%s\n", line);
    }
    std::fflush(stdout);
}

// A line above the status line (a file that cannot be played, the keys).
void beginNote() {
    if (app.statusOnTerminal && app.view == ViewKind::kLine) {
        std::printf("\r\x1b[K");
        std::fflush(stdout);
    }
}

void printKeyHelp() {
    beginNote();
    for (int32_t i = 0; i < kKeyHelpLines; ++i) {
        std::printf("%s\n", kKeyHelp[i]);
    }
    std::fflush(stdout);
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
                          (key != kKeyPauseFor || readNumber(cursor, 0.0, kMaxSeconds, &options->pauseFor)) &&
                          (key != kKeyLatency || readInteger(cursor, TXM_DEVICE_MIN_LATENCY_MS,
                                                             TXM_DEVICE_MAX_LATENCY_MS, &options->latencyMs));
        if (!good) {
            return cursor.exitCode;
        }
        if (key == kKeyDriver) {
            if (cursor.value[0] == 0 || std::strchr(cursor.value, '/') != nullptr) {
                return argumentError(cursor, "--driver takes a name such as %s", kDrivers), 2;
            }
            options->driver = cursor.value;
        }
        options->shuffle = options->shuffle || key == kKeyShuffle;
        options->loop = options->loop || key == kKeyLoop;
        if (key == kKeyPattern || key == kKeyMeters) {
            if (options->view != ViewKind::kLine) {
                return argumentError(cursor, "--pattern and --meters exclude each other"), 2;
            }
            options->view = key == kKeyPattern ? ViewKind::kPattern : ViewKind::kMeters;
        }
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
    if (options->view != ViewKind::kLine && options->song.quiet) {
        return argumentError(cursor, "--quiet shows nothing: it excludes --pattern and --meters"), 2;
    }
    return kArgumentsEnd;
}

// The playlist position after `index` going `step` (+1, -1); -1 past either end.
int32_t stepIndex(const XmPlayOptions& options, int32_t index, int32_t step) {
    const int32_t next = index + step;
    return next >= 0 && next < options.fileCount ? next : -1;
}

// Opens the first file from `index` on (going `step`) that can be played, into `song`; false
// when none can (each failure reported). exitCode becomes 1 on a failure.
bool openPlayable(Song& song, const XmPlayOptions& options, int32_t index, int32_t step, bool first,
                  int32_t* exitCode) {
    for (; index >= 0; index = stepIndex(options, index, step)) {
        beginNote();
        if (openSong(song, options, index, 0, first)) {
            return true;
        }
        *exitCode = 1;
    }
    return false;
}

// Hands `song` to the device to follow the one playing, replacing a queued one that has not
// started (which is closed).
void queueSong(Playlist& list, TxmDevice* device, Song& song) {
    TxmPlayer* replaced = txmDeviceQueue(device, song.player);
    Song* old = nullptr;
    for (Song& other : list.songs) {
        if (replaced != nullptr && other.player == replaced) {
            old = &other;
        }
    }
    if (old != nullptr) {
        song.serial = old->serial;
        closeSong(*old);
    } else {
        song.serial = list.nextSerial++;
    }
}

// The seek target of a time key: from the last target while the last seek is still on its way
// to being heard, else from what is heard.
struct SeekState {
    double target = -1.0;
    double at = -1.0;
};

int playFiles(XmPlayOptions& options) {
    if (options.song.info) {
        return printInfoOfFiles(kTool, options.files, options.fileCount, settingsOf(options));
    }
    if (options.driver != nullptr) {
        setenv("SDL_AUDIODRIVER", options.driver, 1);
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
    app.view = app.statusOnTerminal ? options.view : ViewKind::kLine;

    int32_t exitCode = 0;
    Playlist list{};
    Song& first = list.songs[0];
    if (!openPlayable(first, options, 0, 1, true, &exitCode)) {
        return 1;
    }
    first.serial = 0;
    TxmDeviceSettings settings{};
    settings.latencyMs = int32_t(options.latencyMs);
    settings.songSeconds = options.seconds;
    char reason[256] = {};
    TxmDevice* device = openDeviceQuietly(first.player, settings, reason, sizeof reason);
    if (device == nullptr) {
        closeSong(first);
        restoreTerminal();
        if (std::strstr(reason, "no audio output") != nullptr) {
            std::fprintf(stderr,
                         "%s: cannot play: no audio device%s%s%s; choose one with --driver NAME (%s)\n",
                         kTool, options.driver ? " for driver '" : "", options.driver ? options.driver : "",
                         options.driver ? "'" : "", kDrivers);
        } else {
            std::fprintf(stderr, "%s: cannot play: %s\n", kTool, reason);
        }
        return 1;
    }
    if (app.view != ViewKind::kLine) {
        enterScreen();
    }

    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int32_t pollMs = app.view != ViewKind::kLine ? kScreenPollMs : kPollMs;
    int32_t heardSerial = 0;
    TxmPosition position{};
    bool scriptedPauseDone = options.pauseAt < 0.0;
    double scriptedResumeAt = -1.0;
    SeekState seek{};
    bool lost = false;
    for (;;) {
        if (app.quitSignal) {
            break;
        }
        if (app.continued) {
            // The shell puts back its own terminal settings while a job is stopped.
            app.continued = 0;
            if (app.terminalRaw) {
                app.terminalRaw = false;
                makeTerminalRaw();
            }
        }
        if (txmDeviceLost(device)) {
            lost = true;
            break;
        }
        // The song heard changed: the last line of the one before, whose player is then free.
        const int32_t serial = txmDeviceSong(device);
        Song* heard = list.find(heardSerial);
        if (serial != heardSerial) {
            if (heard != nullptr && !options.song.quiet) {
                const double end = txmDeviceSongSeconds(device, heardSerial);
                if (end >= 0.0) {
                    position.seconds = end;
                }
                drawStatus(*heard, device, position, true);
            }
            for (Song& song : list.songs) {
                if (song.player != nullptr && song.serial < serial) {
                    closeSong(song, song.serial <= heardSerial, options.song.quiet);
                }
            }
            heardSerial = serial;
            heard = list.find(serial);
            scriptedPauseDone = options.pauseAt < 0.0;
            seek = SeekState{};
        }
        if (heard == nullptr) {
            break; // cannot happen: the device plays only songs it was given
        }
        // Keep the next file queued, so that it follows without a gap.
        if (list.after(heardSerial) == nullptr) {
            const int32_t nextIndex = stepIndex(options, heard->index, 1);
            Song* slot = list.freeSlot();
            if (nextIndex >= 0 && slot != nullptr && !txmDeviceEnded(device) &&
                openPlayable(*slot, options, nextIndex, 1, false, &exitCode)) {
                queueSong(list, device, *slot);
            }
        }
        txmDeviceGetPosition(device, &position);
        const bool ended = txmDeviceEnded(device) && list.after(heardSerial) == nullptr;
        if (!options.song.quiet) {
            drawStatus(*heard, device, position, false);
        }
        if (ended) {
            if (!options.song.quiet) {
                const double end = txmDeviceSongSeconds(device, heardSerial);
                if (end >= 0.0) {
                    position.seconds = end;
                }
                drawStatus(*heard, device, position, true);
            }
            break;
        }
        if (input.fd >= 0 && poll(&input, 1, pollMs) > 0) {
            const KeyActions actions = readKeys();
            if (actions.inputEnded) {
                input.fd = -1; // poll ignores it from now on; the loop keeps its pace below
            }
            if (actions.quit) {
                if (!options.song.quiet) {
                    drawStatus(*heard, device, position, true);
                }
                break;
            }
            if (actions.toggleHelp) {
                app.showHelp = !app.showHelp;
                if (app.view == ViewKind::kLine && app.showHelp) {
                    printKeyHelp();
                    app.showHelp = false;
                }
            }
            if (actions.fileChange > 0) {
                txmDeviceSkip(device); // the queued file follows, or the playlist ends
            } else if (actions.fileChange < 0 || actions.subsongChange != 0) {
                // The file before (the same one again at the start), or another song of this
                // file: queued in place of the next, then the current one skipped.
                Song* slot = list.freeSlot();
                const int32_t subsong = heard->subsong + actions.subsongChange;
                bool opened = false;
                if (slot != nullptr && actions.subsongChange != 0) {
                    opened = subsong >= 0 && subsong < heard->subsongs &&
                             openSong(*slot, options, heard->index, subsong, false);
                } else if (slot != nullptr) {
                    opened =
                        openPlayable(*slot, options, std::max(heard->index - 1, 0), -1, false, &exitCode);
                }
                if (opened) {
                    queueSong(list, device, *slot);
                    txmDeviceSkip(device);
                }
            }
            if (actions.togglePause) {
                app.paused ? txmDeviceResume(device) : txmDevicePause(device);
                app.paused = !app.paused;
            }
            if (actions.volumeChange != 0) {
                app.volume = std::clamp(app.volume + actions.volumeChange, 0, kMaxVolume);
                for (Song& song : list.songs) {
                    if (song.player != nullptr) {
                        txmSetVolume(song.player, uint32_t(app.volume));
                    }
                }
            }
            if (actions.orderChange != 0 && actions.fileChange == 0) {
                const int32_t order = std::clamp(position.order + actions.orderChange, 0, heard->orders - 1);
                txmDeviceSeekOrder(device, order);
                seek = SeekState{};
            }
            if (actions.seekSeconds != 0.0 && actions.fileChange == 0) {
                const double now = monotonicSeconds();
                const double from =
                    seek.at >= 0.0 && now - seek.at < kSeekSettleSeconds ? seek.target : position.seconds;
                seek.target = std::max(0.0, from + actions.seekSeconds);
                seek.at = now;
                txmDeviceSeekSeconds(device, seek.target);
            }
            const uint64_t toggles =
                actions.muteToggles &
                (heard->channels >= 64 ? ~uint64_t(0) : (uint64_t(1) << heard->channels) - 1);
            const uint64_t muted = actions.unmuteAll ? 0 : heard->muted ^ toggles;
            for (int32_t channel = 0; channel < heard->channels && channel < 64; ++channel) {
                const uint64_t bit = uint64_t(1) << channel;
                if ((muted ^ heard->muted) & bit) {
                    txmDeviceSetChannelMute(device, channel, (muted & bit) != 0);
                }
            }
            heard->muted = muted;
        } else if (input.fd < 0) {
            usleep(useconds_t(pollMs) * 1000);
        }
        const double clock = monotonicSeconds();
        if (!scriptedPauseDone && !app.paused && position.seconds >= options.pauseAt) {
            scriptedPauseDone = true;
            txmDevicePause(device);
            app.paused = true;
            scriptedResumeAt = clock + options.pauseFor;
        } else if (scriptedResumeAt >= 0.0 && clock >= scriptedResumeAt) {
            scriptedResumeAt = -1.0;
            if (app.paused) {
                txmDeviceResume(device);
                app.paused = false;
            }
        }
    }
    txmDeviceClose(device);
    for (Song& song : list.songs) {
        if (song.player != nullptr) {
            closeSong(song, song.serial <= heardSerial, options.song.quiet);
        }
    }
    restoreTerminal();
    if (lost) {
        std::fprintf(stderr, "%s: audio device lost\n", kTool);
        return 1;
    }
    return app.quitSignal ? 128 + app.quitSignal : exitCode;
}

} // namespace

int main(int argc, char** argv) {
    return runProgram(argc, argv, parseArguments, playFiles);
}
