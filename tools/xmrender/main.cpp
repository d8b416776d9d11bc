// xmrender: renders XM modules offline to WAV, FLAC or raw files (or standard output), the mix
// or one file per channel, through the library alone. See docs/man/xmrender.txt.
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#ifndef TORVAN_NO_FLAC
#ifndef TORVAN_NO_FLAC
#include <FLAC/stream_encoder.h>
#endif
#endif

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "cli/command_line.h"
#include "manual_text.h"
#include "tools/common/module_tools.h"
#include "tools/common/wav_writer.h"
#include "torvanxm.h"

namespace {

constexpr const char* kTool = "xmrender";

// SIGINT or SIGTERM received: the block being rendered is finished, the file closed with its
// sizes, and the program ends with 128 + the signal.
volatile sig_atomic_t stopSignal = 0;

void onStopSignal(int number) {
    stopSignal = number;
}
constexpr double kMaxSeconds = 24.0 * 3600.0;
// A song played to its end stops here, per pass, even where it has not ended: a module's headers
// can announce patterns that take weeks to play through, all of it silence.
constexpr int64_t kPassLimitSeconds = 3600;
// Frames rendered per call: half the writer's buffer at 16 bits, all of it in float frames.
constexpr size_t kChunkFrames = kWavBufferBytes / (kWavChannels * sizeof(float));
constexpr int32_t kProgressWidth = 30;

// Keys that parseArguments compares with what nextOption returns. The output key is the letter of
// -o itself; the others count up from kFirstLongOnlyKey and have no letter.
enum RenderKey : int32_t {
    kKeyOutput = 'o',
    kKeyRaw = kFirstLongOnlyKey,
    kKeySeconds,
    kKeyStems,
    kKeyBits,
    kKeyFloat,
};

constexpr OptionEntry kOptions[] = {
    {"output", kKeyOutput, true}, {"raw", kKeyRaw, false},  {"seconds", kKeySeconds, true},
    {"stems", kKeyStems, true},   {"bits", kKeyBits, true}, {"float", kKeyFloat, false},
};
constexpr ProgramInfo kProgram{
    kTool, kUsageLine, kManualText, kOptions, int32_t(std::size(kOptions)), kSongOptions, kSongOptionCount};

// What the command line asked for. The strings point into argv and are not owned. parseArguments
// fills it, and the rendering functions take it as const.
struct RenderOptions {
    const char* output = nullptr;
    bool raw = false;
    // The sign chooses the mode: settingsOf, renderFile and the progress bar all test or use it.
    // readNumber accepts nothing below 0.001 on the command line, so a given value cannot be
    // mistaken for the default.
    double seconds = -1.0; // < 0: the song (with its repeats)
    const char* stemsDir = nullptr;
    int64_t bits = 16;
    bool floatSamples = false;
    SongOptions song{};
    char** inputs = nullptr;
    int32_t inputCount = 0;
};

enum class OutputKind { kWav, kFlac, kRaw };

// Seconds on a clock that does not jump when the system time is set. Its zero point is arbitrary,
// so only differences between two readings mean anything.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The extension of the last path component, with its dot; empty when there is none. It holds no
// other dot, so comparing it whole (case aside) is comparing the name's ending.
std::string extensionOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // Four cases count as no extension: no dot, a dot in a directory name ("a.d/song"), a trailing
    // dot ("song.") and a dot that starts the name (".wav" or "dir/.wav"). "a.d/c.tar.wav" gives
    // ".wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        return "";
    }
    return path.substr(dot);
}

bool hasRawExtension(const std::string& path) {
    const std::string extension = extensionOf(path);
    return strcasecmp(extension.c_str(), ".raw") == 0 || strcasecmp(extension.c_str(), ".pcm") == 0;
}

// What the name asks for; false (after one line) for an extension this program cannot write.
bool outputKindOf(const std::string& path, bool raw, OutputKind* kind) {
    // Standard output has no name to judge by, so this is the one place where --raw decides. For a
    // file the extension alone does.
    if (path == "-") {
        *kind = raw ? OutputKind::kRaw : OutputKind::kWav;
        return true;
    }
    const std::string extension = extensionOf(path);
    // A name without an extension gets WAV, and the name is used as it stands, with nothing
    // appended.
    if (extension.empty() || strcasecmp(extension.c_str(), ".wav") == 0) {
        *kind = OutputKind::kWav;
    } else if (strcasecmp(extension.c_str(), ".flac") == 0) {
        *kind = OutputKind::kFlac;
    } else if (strcasecmp(extension.c_str(), ".raw") == 0 || strcasecmp(extension.c_str(), ".pcm") == 0) {
        *kind = OutputKind::kRaw;
    } else {
        std::fprintf(stderr, "%s: %s: cannot write %s files (only .wav, .flac and .raw)\n", kTool,
                     path.c_str(), extension.c_str());
        return false;
    }
    return true;
}

// Float wins over --bits when both are given. Otherwise 24 selects 24-bit PCM and the only other
// accepted value, 16, selects 16-bit.
SampleFormat sampleFormatOf(const RenderOptions& options) {
    return options.floatSamples ? kSampleFloat : options.bits == 24 ? kSamplePcm24 : kSamplePcm16;
}

// Whether a standard stream (1 or 2) is a terminal. Under node the runtime takes every standard
// stream for one, so node is asked.
bool streamIsTerminal(int fd) {
#ifdef __EMSCRIPTEN__
    return EM_ASM_INT({ return (($0 == 1 ? process.stdout : process.stderr).isTTY) ? 1 : 0; }, fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

// The progress bar on standard error, redrawn at most ten times a second.
struct Progress {
    bool shown = false;
    const char* label = nullptr;
    double totalSeconds = 0.0;
    // 0.0 also means that nothing has been drawn yet, which endProgress tests before it clears the
    // line.
    double lastDrawn = 0.0;
};

void drawProgress(Progress& progress, double doneSeconds) {
    if (!progress.shown) {
        return;
    }
    const double now = monotonicSeconds();
    if (now - progress.lastDrawn < 0.1) {
        return;
    }
    progress.lastDrawn = now;
    // Clamped to 1 because rendering can run past the estimated length. An unknown or zero total
    // keeps the bar empty instead of dividing by zero.
    const double fraction =
        progress.totalSeconds > 0.0 ? std::fmin(1.0, doneSeconds / progress.totalSeconds) : 0.0;
    char bar[kProgressWidth + 1];
    // Rounded down: a fraction of 0.5 fills 15 of 30 cells, and the last cell fills only at 1.0.
    const int32_t filled = int32_t(fraction * kProgressWidth);
    for (int32_t i = 0; i < kProgressWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kProgressWidth] = 0;
    // The carriage return redraws over the same line, and the escape sequence erases what a longer
    // previous text left behind. The label is cut at 40 characters.
    std::fprintf(stderr, "\r%s: %.40s [%s] %3d%%  %.1f / %.1f s\033[K", kTool, progress.label, bar,
                 int32_t(fraction * 100.0), doneSeconds, progress.totalSeconds);
}

void endProgress(Progress& progress) {
    if (progress.shown && progress.lastDrawn > 0.0) {
        std::fprintf(stderr, "\r\033[K");
    }
}

// A sound file being written: the WAV/raw writer, or the FLAC encoder.
struct SoundOutput {
    OutputKind kind = OutputKind::kWav;
    WavWriter wav{};
#ifndef TORVAN_NO_FLAC
    FLAC__StreamEncoder* flac = nullptr;
    int32_t* flacSamples = nullptr; // kChunkFrames stereo frames as the encoder takes them
#endif
    float* floatFrames = nullptr; // kChunkFrames stereo frames, when the output needs floats
    uint64_t clipped = 0;         // samples of floatFrames the 24-bit conversion clamped
    int flacError = 0;            // errno of the FLAC encoder's failed write, 0 while all is well
};

bool closeOutput(SoundOutput& out, const char* path, bool quiet);

// Opens the file and the buffers its format needs; false after one line.
bool openOutput(SoundOutput& out, const char* path, OutputKind kind, const RenderOptions& options) {
    out = SoundOutput{};
    out.kind = kind;
    char reason[256] = {};
    if (kind == OutputKind::kFlac) {
#ifdef TORVAN_NO_FLAC
        std::fprintf(stderr, "%s: %s: this build writes no FLAC files\n", kTool, path);
        return false;
#else
        if (options.floatSamples) {
            std::fprintf(stderr, "%s: %s: FLAC has no float samples (--bits 24 keeps more than 16)\n", kTool,
                         path);
            return false;
        }
        out.flac = FLAC__stream_encoder_new();
        if (out.flac == nullptr) {
            std::fprintf(stderr, "%s: %s: out of memory\n", kTool, path);
            return false;
        }
        FLAC__stream_encoder_set_channels(out.flac, 2);
        FLAC__stream_encoder_set_bits_per_sample(out.flac, options.bits == 24 ? 24 : 16);
        FLAC__stream_encoder_set_sample_rate(out.flac, options.song.rate);
        FLAC__stream_encoder_set_compression_level(out.flac, 5);
        errno = 0;
        const FLAC__StreamEncoderInitStatus status =
            FLAC__stream_encoder_init_file(out.flac, path, nullptr, nullptr);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            // A file that cannot be opened says so in the OS's words; other refusals in the encoder's.
            const bool osError = errno != 0;
            std::fprintf(stderr, "%s: %s: %s\n", kTool, path,
                         osError ? std::strerror(errno) : FLAC__StreamEncoderInitStatusString[status]);
            FLAC__stream_encoder_delete(out.flac);
            out.flac = nullptr;
            return false;
        }
        out.flacSamples =
            static_cast<int32_t*>(allocateOrReport(kTool, path, kChunkFrames * 2 * sizeof(int32_t)));
        if (out.flacSamples == nullptr) {
            closeOutput(out, path, true);
            return false;
        }
#endif
    } else if (!openWav(out.wav, path, sampleFormatOf(options), uint32_t(options.song.rate),
                        kind == OutputKind::kRaw, reason, sizeof reason)) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, path, reason);
        return false;
    }
    const bool needsFloat =
        kind == OutputKind::kFlac ? options.bits == 24 : sampleFormatOf(options) == kSamplePcm24;
    if (needsFloat) {
        out.floatFrames =
            static_cast<float*>(allocateOrReport(kTool, path, kChunkFrames * 2 * sizeof(float)));
        if (out.floatFrames == nullptr) {
            closeOutput(out, path, true);
            return false;
        }
    }
    return true;
}

// Renders up to frameCount frames into the output; the frames rendered (fewer at the song's
// end), or -1 after a write failure.
int64_t renderChunk(SoundOutput& out, TxmPlayer* player, size_t frameCount) {
#ifndef TORVAN_NO_FLAC
    if (out.kind == OutputKind::kFlac) {
        static int16_t shorts[kChunkFrames * 2];
        size_t got = 0;
        if (out.floatFrames != nullptr) {
            got = txmRenderFloat(player, out.floatFrames, frameCount);
            out.clipped += countPcmClips(out.floatFrames, got * 2, kPcm24Scale);
            for (size_t i = 0; i < got * 2; ++i) {
                out.flacSamples[i] = pcmFromFloat(out.floatFrames[i], kPcm24Scale);
            }
        } else {
            got = txmRender(player, shorts, frameCount);
            for (size_t i = 0; i < got * 2; ++i) {
                out.flacSamples[i] = shorts[i];
            }
        }
        errno = 0;
        const bool written = got == 0 || FLAC__stream_encoder_process_interleaved(out.flac, out.flacSamples,
                                                                                  uint32_t(got)) != 0;
        if (!written) {
            // The encoder's own state says only "I/O error"; its failed write left the cause.
            out.flacError = errno != 0 ? errno : EIO;
        }
        return written ? int64_t(got) : -1;
    }
#endif
    size_t got = 0;
    if (out.floatFrames != nullptr) {
        got = txmRenderFloat(player, out.floatFrames, frameCount);
        out.clipped += countPcmClips(out.floatFrames, got * 2, kPcm24Scale);
        writeWavFloat(out.wav, out.floatFrames, got);
    } else if (out.wav.format == kSampleFloat) {
        got = txmRenderFloat(player, static_cast<float*>(wavSpace(out.wav, frameCount)), frameCount);
        commitWav(out.wav, got);
    } else {
        got = txmRender(player, static_cast<int16_t*>(wavSpace(out.wav, frameCount)), frameCount);
        commitWav(out.wav, got);
    }
    return out.wav.error == 0 ? int64_t(got) : -1;
}

// Finishes the file; false after one line (none when quiet: a failure already said).
bool closeOutput(SoundOutput& out, const char* path, bool quiet) {
    std::free(out.floatFrames);
    out.floatFrames = nullptr;
    char reason[256] = {};
    bool good = true;
#ifndef TORVAN_NO_FLAC
    if (out.kind == OutputKind::kFlac) {
        errno = 0;
        good = FLAC__stream_encoder_finish(out.flac) != 0 && out.flacError == 0;
        const int error = out.flacError != 0 ? out.flacError : errno;
        std::snprintf(reason, sizeof reason, "%s",
                      error != 0 ? std::strerror(error) : "cannot finish the file");
        FLAC__stream_encoder_delete(out.flac);
        out.flac = nullptr;
        std::free(out.flacSamples);
        out.flacSamples = nullptr;
    } else
#endif
    {
        const int error = out.wav.error;
        good = closeWav(out.wav, reason, sizeof reason) && error == 0;
    }
    if (!good && !quiet) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, path, reason);
    }
    return good;
}

// With --seconds the song loops until that much is rendered.
TxmSettings settingsOf(const RenderOptions& options) {
    return songSettings(options.song, options.seconds >= 0.0 ? -1 : int32_t(options.song.repeat));
}

// Renders one output from an opened player. The seconds rendered, or -1 after a reported failure.
double renderFile(TxmPlayer* player, const char* input, const char* path, OutputKind kind,
                  const RenderOptions& options) {
    SoundOutput out{};
    if (!openOutput(out, path, kind, options)) {
        return -1.0;
    }
    const bool wholeSong = options.seconds < 0.0;
    const int64_t passes = int64_t(options.song.repeat) + 1;
    const int64_t wanted = wholeSong ? kPassLimitSeconds * passes * int64_t(options.song.rate)
                                     : std::llround(options.seconds * double(options.song.rate));
    Progress progress{};
    progress.shown = !options.song.quiet && streamIsTerminal(STDERR_FILENO);
    progress.label = input;
    progress.totalSeconds = options.seconds;
    if (progress.shown && wholeSong) {
        // The song's length costs a sequencing pass of its own: only for the bar.
        TxmInfo info{};
        txmGetInfo(player, &info);
        TxmPosition position{};
        txmGetPosition(player, &position);
        progress.totalSeconds = std::fmax(0.0, info.durationSeconds - position.seconds);
    }
    const uint64_t clippedBefore = txmGetClippedSamples(player);
    int64_t written = 0;
    bool failed = false;
    bool cut = false;
    while (written < wanted && stopSignal == 0) {
        const size_t ask = wanted - written > int64_t(kChunkFrames) ? kChunkFrames : size_t(wanted - written);
        const int64_t got = renderChunk(out, player, ask);
        if (got < 0) {
            failed = true;
            break;
        }
        written += got;
        drawProgress(progress, double(written) / double(options.song.rate));
        if (size_t(got) < ask) {
            break;
        }
        cut = wholeSong && written == wanted;
    }
    endProgress(progress);
    if (cut) {
        const long long hours = static_cast<long long>(kPassLimitSeconds / 3600 * passes);
        std::fprintf(stderr, "%s: %s: the song has not ended after %lld hour%s; stopped there\n", kTool,
                     input, hours, hours == 1 ? "" : "s");
    }
    if (failed) {
        // A reader that leaves early (ffprobe, head) has had what it wanted: no message, but
        // not a success either. Otherwise the cause, and what became of the file.
        closeOutput(out, path, out.wav.error == EPIPE);
        return -1.0;
    }
    // Float files clamp nothing; 24-bit ones are converted here, 16-bit ones by the library.
    const bool floatFile = out.kind != OutputKind::kFlac && out.wav.format == kSampleFloat;
    const uint64_t clipped = floatFile                    ? 0
                             : out.floatFrames != nullptr ? out.clipped
                                                          : txmGetClippedSamples(player) - clippedBefore;
    if (!closeOutput(out, path, false)) {
        return -1.0;
    }
    if (stopSignal != 0) {
        std::fprintf(stderr, "%s: %s: interrupted; the file holds the first %.3f s\n", kTool, path,
                     double(written) / double(options.song.rate));
        return -1.0;
    }
    reportClipping(kTool, std::strcmp(path, "-") == 0 ? input : path, clipped, options.song.quiet);
    return double(written) / double(options.song.rate);
}

// DIR/NAME.wav for DIR/ and .../NAME.xm.
std::string outputInDirectory(const std::string& dir, const char* input) {
    std::string name = input;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    const std::string extension = extensionOf(name);
    if (!extension.empty()) {
        name.resize(name.size() - extension.size());
    }
    return dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name + ".wav";
}

// One file per channel, DIR/01.wav ...: each channel alone, from the same start.
bool renderStems(const char* input, const RenderOptions& options) {
    if (!makeDirectory(kTool, options.stemsDir)) {
        return false;
    }
    TxmPlayer* player = openSongAt(kTool, input, options.song, settingsOf(options));
    if (player == nullptr) {
        return false;
    }
    TxmInfo info{};
    txmGetInfo(player, &info);
    txmClose(player);
    double seconds = 0.0;
    for (int32_t channel = 0; channel < info.channels; ++channel) {
        if (options.song.solo != 0 && (options.song.solo & (uint64_t(1) << channel)) == 0) {
            continue;
        }
        player = openSongAt(kTool, input, options.song, settingsOf(options));
        if (player == nullptr) {
            return false;
        }
        txmSoloChannel(player, channel);
        char path[4096];
        std::snprintf(path, sizeof path, "%s/%02d.wav", options.stemsDir, channel + 1);
        seconds = renderFile(player, input, path, OutputKind::kWav, options);
        txmClose(player);
        if (seconds < 0.0) {
            return false;
        }
    }
    std::printf("duration: %.3f\n", seconds);
    return true;
}

bool renderOne(const char* input, const std::string& output, const RenderOptions& options) {
    OutputKind kind{};
    // The name is checked before the module is opened, so an extension that cannot be written
    // fails without loading anything or creating a file.
    if (!outputKindOf(output, options.raw, &kind)) {
        return false;
    }
    TxmPlayer* player = openSongAt(kTool, input, options.song, settingsOf(options));
    if (player == nullptr) {
        return false;
    }
    const double seconds = renderFile(player, input, output.c_str(), kind, options);
    txmClose(player);
    if (seconds < 0.0) {
        return false;
    }
    // The duration goes to standard error when the sound itself takes standard output.
    std::fprintf(output == "-" ? stderr : stdout, "duration: %.3f\n", seconds);
    std::fflush(stdout);
    return true;
}

// kArgumentsEnd = go on; otherwise the exit code.
int32_t parseArguments(int argc, char** argv, RenderOptions* options) {
    bool bitsGiven = false;
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, argc, argv);
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        if (key == kArgumentsExit) {
            return cursor.exitCode;
        }
        const int32_t shared = readSongOption(cursor, key, &options->song);
        if (shared < 0 || (key == kKeySeconds && !readNumber(cursor, 1e-3, kMaxSeconds, &options->seconds))) {
            return cursor.exitCode;
        }
        if (key == kKeyOutput) {
            if (cursor.value[0] == 0) {
                return argumentError(cursor, "-o needs a file name"), 2;
            }
            options->output = cursor.value;
        } else if (key == kKeyRaw) {
            options->raw = true;
        } else if (key == kKeyStems) {
            options->stemsDir = cursor.value;
        } else if (key == kKeyFloat) {
            options->floatSamples = true;
        } else if (key == kKeyBits) {
            if (std::strcmp(cursor.value, "16") != 0 && std::strcmp(cursor.value, "24") != 0) {
                return argumentError(cursor, "--bits takes 16 or 24, not '%s'", cursor.value), 2;
            }
            options->bits = std::atoi(cursor.value);
            bitsGiven = true;
        }
    }
    options->inputs = argv + cursor.operandIndex;
    options->inputCount = argc - cursor.operandIndex;
    if (options->inputCount == 0) {
        return argumentError(cursor, "no module named"), 2;
    }
    if (options->song.info) {
        return kArgumentsEnd;
    }
    if (checkSongOptions(cursor, options->song) != kArgumentsEnd) {
        return cursor.exitCode;
    }
    if (options->floatSamples && bitsGiven) {
        return argumentError(cursor, "--bits %lld and --float exclude each other (float samples are 32-bit)",
                             static_cast<long long>(options->bits)),
               2;
    }
    if (options->raw && (options->stemsDir != nullptr || options->output == nullptr ||
                         (std::strcmp(options->output, "-") != 0 && !hasRawExtension(options->output)))) {
        return argumentError(cursor, "--raw is for -o - (a .raw file is raw by its name); not with %s%s",
                             options->stemsDir != nullptr ? "--stems"
                             : options->output            ? "-o "
                                                          : "no -o",
                             options->stemsDir == nullptr && options->output ? options->output : ""),
               2;
    }
    if (options->stemsDir != nullptr) {
        if (options->output != nullptr || options->inputCount > 1) {
            return argumentError(cursor, "--stems takes one module and no -o"), 2;
        }
        return kArgumentsEnd;
    }
    if (options->output == nullptr) {
        return argumentError(cursor, "no output: -o FILE, -o - or -o DIR/"), 2;
    }
    const bool toDirectory = options->output[std::strlen(options->output) - 1] == '/';
    if (options->inputCount > 1 && !toDirectory) {
        return argumentError(cursor, "%d modules need -o DIR/ (a directory, ending in /)",
                             options->inputCount),
               2;
    }
    if (std::strcmp(options->output, "-") == 0 && streamIsTerminal(STDOUT_FILENO)) {
        return argumentError(cursor, "not writing sound to a terminal: -o -"), 2;
    }
    return kArgumentsEnd;
}

int renderFiles(RenderOptions& options) {
    // A reader that goes away (a pipe closed early) is a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A file limit (ulimit -f) is a write error too ("File too large").
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl-C stays ignored where whoever started the program ignores it (a job started with & by
    // a script).
    if (std::signal(SIGINT, onStopSignal) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
    std::signal(SIGTERM, onStopSignal);
    bool allGood = true;
    if (options.song.info) {
        return printInfoOfFiles(kTool, options.inputs, options.inputCount, settingsOf(options));
    }
    if (options.stemsDir != nullptr) {
        const bool rendered = renderStems(options.inputs[0], options);
        return stopSignal != 0 ? 128 + stopSignal : rendered ? 0 : 1;
    }
    const std::string output = options.output;
    const bool toDirectory = output.back() == '/';
    if (toDirectory && !makeDirectory(kTool, output.c_str())) {
        return 1;
    }
    for (int32_t i = 0; i < options.inputCount && stopSignal == 0; ++i) {
        const char* input = options.inputs[i];
        allGood =
            renderOne(input, toDirectory ? outputInDirectory(output, input) : output, options) && allGood;
    }
    return stopSignal != 0 ? 128 + stopSignal : allGood ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    endWhenOutOfMemory(kTool);
    return runProgram(argc, argv, parseArguments, renderFiles);
}
