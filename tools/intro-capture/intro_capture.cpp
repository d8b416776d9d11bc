// intro-capture: runs the show without a display against a clock that reads 0.0 through
// start-up and advances by exactly 1/F seconds at each presented frame, and writes every
// presented frame as DIR/frame-000001.png, DIR/frame-000002.png, ..., as a YUV4MPEG2 stream,
// and the music the show plays over them as a WAV file.
//
// The outputs are independent writers, each with its own option; any of them may be chosen.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "effects/frame_buffer.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "tools/intro-capture/music_track.h"
#include "tools/intro-capture/png_frame.h"
#include "tools/intro-capture/y4m_stream.h"

namespace {

constexpr const char* kTool = "intro-capture";

struct CaptureOptions {
    double framesPerSecond = 0.0;
    int64_t frameCount = 0;
    const char* outDir = nullptr;  // PNG frames; null = none
    const char* y4mPath = nullptr; // YUV4MPEG2 stream, "-" = standard output; null = none
    const char* wavPath = nullptr; // the music over the frames; null = none
};

// The open video stream and its frame planes, sized once.
struct VideoOutput {
    FILE* stream = nullptr;
    uint8_t planes[y4mFrameBytes(kScreenWidth, kScreenHeight)];
};

VideoOutput video{};

struct CaptureClock {
    double now = 0.0; // seconds
};

CaptureClock captureClock{};

double captureSeconds() {
    return captureClock.now;
}
void dropDiagnosticLine(const char*) {}

void printUsage(FILE* to) {
    std::fprintf(to,
                 "Usage: %s --fps F --frames N [--out DIR] [--y4m FILE|-] [--wav FILE]\n"
                 "Runs the show headless with a clock advancing exactly 1/F s per frame and writes\n"
                 "frames 1..N to one or more of these outputs (at least one):\n"
                 "\n"
                 "  --fps F        frames per second, a positive number (for example 60 or 29.97)\n"
                 "  --frames N     number of frames to write, a positive integer\n"
                 "  --out DIR      the frames as DIR/frame-000001.png, ... (640x480 RGB); DIR is\n"
                 "                 made if missing\n"
                 "  --y4m FILE     the frames as a YUV4MPEG2 stream at F frames per second,\n"
                 "                 640x480, 4:2:0 (C420jpeg), BT.601 studio range; - = standard\n"
                 "                 output\n"
                 "  --wav FILE     the music from the start of the song, exactly N / F seconds,\n"
                 "                 44100 Hz 16-bit stereo\n"
                 "  --help         this text\n",
                 kTool);
}

int32_t usageError(const char* message, const char* detail) {
    std::fprintf(stderr, "%s: %s%s\n", kTool, message, detail);
    printUsage(stderr);
    return 2;
}

bool parsePositiveNumber(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed <= 0.0) {
        return false;
    }
    *value = parsed;
    return true;
}

bool parsePositiveInteger(const char* text, int64_t* value) {
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed <= 0) {
        return false;
    }
    *value = parsed;
    return true;
}

// 0 = run, 1 = help shown, 2 = bad arguments (reported).
int32_t parseArguments(int argc, char** argv, CaptureOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            printUsage(stdout);
            return 1;
        }
        const bool takesValue = std::strcmp(argument, "--fps") == 0 ||
                                std::strcmp(argument, "--frames") == 0 ||
                                std::strcmp(argument, "--out") == 0 || std::strcmp(argument, "--y4m") == 0 ||
                                std::strcmp(argument, "--wav") == 0;
        if (!takesValue) {
            return usageError("unknown argument ", argument);
        }
        if (i + 1 >= argc) {
            return usageError("missing value after ", argument);
        }
        const char* value = argv[++i];
        if (std::strcmp(argument, "--fps") == 0 && !parsePositiveNumber(value, &options->framesPerSecond)) {
            return usageError("--fps needs a positive number, not ", value);
        }
        if (std::strcmp(argument, "--frames") == 0 && !parsePositiveInteger(value, &options->frameCount)) {
            return usageError("--frames needs a positive integer, not ", value);
        }
        if (std::strcmp(argument, "--out") == 0) {
            options->outDir = value;
        }
        if (std::strcmp(argument, "--y4m") == 0) {
            options->y4mPath = value;
        }
        if (std::strcmp(argument, "--wav") == 0) {
            options->wavPath = value;
        }
    }
    if (options->framesPerSecond <= 0.0) {
        return usageError("missing ", "--fps");
    }
    if (options->frameCount <= 0) {
        return usageError("missing ", "--frames");
    }
    if (!options->outDir && !options->y4mPath && !options->wavPath) {
        return usageError("missing an output: ", "--out, --y4m or --wav");
    }
    if (options->wavPath && std::strcmp(options->wavPath, "-") == 0) {
        return usageError("the WAV file needs a name, not ", "-");
    }
    if (options->y4mPath && std::strcmp(options->y4mPath, "-") == 0 && isatty(STDOUT_FILENO)) {
        return usageError("not writing a video stream to a terminal: ", "--y4m -");
    }
    return 0;
}

bool prepareOutDir(const char* dir) {
    struct stat info {};
    if (stat(dir, &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "%s: %s: not a directory\n", kTool, dir);
            return false;
        }
        return true;
    }
    if (mkdir(dir, 0777) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, dir, std::strerror(errno));
        return false;
    }
    return true;
}

bool writeFrame(const CaptureOptions& options, int64_t frame) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/frame-%06lld.png", options.outDir, static_cast<long long>(frame));
    char reason[256];
    if (!writeFramePng(path, frameBuffer.pixels, kScreenWidth, kScreenHeight, reason, sizeof reason)) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, path, reason);
        return false;
    }
    return true;
}

bool openVideo(const CaptureOptions& options) {
    const bool toStandardOutput = std::strcmp(options.y4mPath, "-") == 0;
    video.stream = toStandardOutput ? stdout : std::fopen(options.y4mPath, "wb");
    if (!video.stream) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, options.y4mPath, std::strerror(errno));
        return false;
    }
    // Whole frames at a time: far fewer write calls than the default buffer would make.
    std::setvbuf(video.stream, nullptr, _IOFBF, size_t(1) << 20);
    char header[128];
    formatY4mHeader(kScreenWidth, kScreenHeight, frameRateFraction(options.framesPerSecond), header,
                    sizeof header);
    if (std::fputs(header, video.stream) < 0) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, options.y4mPath, std::strerror(errno));
        return false;
    }
    return true;
}

bool writeVideoFrame(const CaptureOptions& options) {
    convertFrameToYuv420(frameBuffer.pixels, kScreenWidth, kScreenHeight, video.planes);
    if (!writeY4mFrame(video.stream, video.planes, sizeof video.planes)) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, options.y4mPath, std::strerror(errno));
        return false;
    }
    return true;
}

bool closeVideo(const CaptureOptions& options) {
    const bool flushed = std::fflush(video.stream) == 0;
    const int flushError = errno;
    const bool closed = video.stream == stdout || std::fclose(video.stream) == 0;
    video.stream = nullptr;
    if (!flushed || !closed) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, options.y4mPath,
                     std::strerror(flushed ? errno : flushError));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CaptureOptions options{};
    const int32_t parsed = parseArguments(argc, argv, &options);
    if (parsed != 0) {
        return parsed == 1 ? 0 : 2;
    }
    if (options.outDir && !prepareOutDir(options.outDir)) {
        return 1;
    }
    // A reader that goes away (a video tool that ends early) is a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (options.y4mPath && !openVideo(options)) {
        return 1;
    }
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    if (options.wavPath) {
        // The music does not depend on the frames, so it is written first, in one go.
        const int64_t musicFrames =
            std::llround(double(options.frameCount) * kMusicRate / options.framesPerSecond);
        char reason[256];
        if (!writeMusicTrack(options.wavPath, musicFrames, showProgress, reason, sizeof reason)) {
            std::fprintf(stderr, "%s: %s: %s\n", kTool, options.wavPath, reason);
            return 1;
        }
    }

    captureClock = {};
    setTimerSource(&captureSeconds);
    setDiagnosticSink(&dropDiagnosticLine);
    resetShow();
    prepareShow();
    for (int64_t frame = 1; frame <= options.frameCount; ++frame) {
        runFrameBody();
        if (options.outDir && !writeFrame(options, frame)) {
            return 1;
        }
        if (options.y4mPath && !writeVideoFrame(options)) {
            return 1;
        }
        // Computed, not summed, so that frame n is presented at exactly n / F seconds.
        captureClock.now = static_cast<double>(frame) / options.framesPerSecond;
        if (showProgress && (frame % 25 == 0 || frame == options.frameCount)) {
            std::fprintf(stderr, "\r%s: frame %lld of %lld", kTool, static_cast<long long>(frame),
                         static_cast<long long>(options.frameCount));
            if (frame == options.frameCount) {
                std::fputc('\n', stderr);
            }
        }
    }
    if (options.y4mPath && !closeVideo(options)) {
        return 1;
    }
    return 0;
}
