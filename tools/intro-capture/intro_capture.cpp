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
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "effects/frame_buffer.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "manual_text.h"
#include "tools/common/png_writer.h"
#include "tools/intro-capture/music_track.h"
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

void dropDiagnosticLine(const char*) {}

enum CaptureKey : int32_t { kKeyFps = kFirstLongOnlyKey, kKeyFrames, kKeyOut, kKeyY4m, kKeyWav };

constexpr OptionEntry kOptions[] = {
    {"fps", kKeyFps, true}, {"frames", kKeyFrames, true}, {"out", kKeyOut, true},
    {"y4m", kKeyY4m, true}, {"wav", kKeyWav, true},
};
constexpr ProgramInfo kProgram{kTool, kUsageLine, kManualText, kOptions, int32_t(std::size(kOptions))};

// kArgumentsEnd = run; otherwise the exit code (0 after --help, 2 after a reported mistake).
int32_t parseArguments(int argc, char** argv, CaptureOptions* options) {
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, argc, argv);
    constexpr int64_t kMostFrames = int64_t(1) << 40;
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        if (key == kArgumentsExit) {
            return cursor.exitCode;
        }
        if (key == kKeyFps && !readNumber(cursor, 1e-3, 1e6, &options->framesPerSecond)) {
            return cursor.exitCode;
        }
        if (key == kKeyFrames && !readInteger(cursor, 1, kMostFrames, &options->frameCount)) {
            return cursor.exitCode;
        }
        if (key == kKeyOut) {
            options->outDir = cursor.value;
        } else if (key == kKeyY4m) {
            options->y4mPath = cursor.value;
        } else if (key == kKeyWav) {
            options->wavPath = cursor.value;
        }
    }
    if (cursor.operandIndex < argc) {
        return argumentError(cursor, "unexpected argument '%s'", argv[cursor.operandIndex]), 2;
    }
    if (options->framesPerSecond <= 0.0) {
        return argumentError(cursor, "missing --fps"), 2;
    }
    if (options->frameCount <= 0) {
        return argumentError(cursor, "missing --frames"), 2;
    }
    if (!options->outDir && !options->y4mPath && !options->wavPath) {
        return argumentError(cursor, "missing an output: --out, --y4m or --wav"), 2;
    }
    if (options->wavPath && std::strcmp(options->wavPath, "-") == 0) {
        return argumentError(cursor, "the WAV file needs a name, not -"), 2;
    }
    if (options->y4mPath && std::strcmp(options->y4mPath, "-") == 0 && isatty(STDOUT_FILENO)) {
        return argumentError(cursor, "not writing a video stream to a terminal: --y4m -"), 2;
    }
    return kArgumentsEnd;
}

bool writeFrame(const CaptureOptions& options, int64_t frame) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/frame-%06lld.png", options.outDir, static_cast<long long>(frame));
    PngPicture picture{};
    picture.width = kScreenWidth;
    picture.height = kScreenHeight;
    picture.compressionLevel = 3; // a capture writes thousands of frames; the files are intermediate
    picture.readRow = &rgbRowFromWords;
    picture.pixels = frameBuffer.pixels;
    char reason[256];
    if (!writePngFile(path, picture, reason, sizeof reason)) {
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

int capture(CaptureOptions& options) {
    if (options.outDir && !makeDirectory(kTool, options.outDir)) {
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

    useManualClock(0.0);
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
        manualClock.now = static_cast<double>(frame) / options.framesPerSecond;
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

} // namespace

int main(int argc, char** argv) {
    return runProgram(argc, argv, parseArguments, capture);
}
