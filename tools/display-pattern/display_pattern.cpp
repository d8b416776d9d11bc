// display-pattern: opens the display exactly as the intro does (the question, the window or full
// screen) and presents a fixed pattern every frame until Escape or a close request, so that a
// screenshot can be compared with the pattern pixel by pixel. With --write FILE it only writes the
// pattern as a PNG. --scale and --fullscreen-desktop put it on the screen as they do the intro's
// frame. --time N presents N frames without waiting for the display's refresh, prints the median
// time of one presentFrame and ends: the cost of putting a frame on the screen at each scale.
//
// Every pixel is distinct: red = x mod 256, green = y mod 256, blue = 0x80 | (x / 256) << 4 |
// y / 256. A shifted, flipped or scaled picture therefore differs from it somewhere.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/command_line.h"
#include "display/display_window.h"
#include "effects/frame_buffer.h"
#include "manual_text.h"
#include "tools/common/png_writer.h"

namespace {

constexpr const char* kTool = "display-pattern";

FrameBuffer frameBuffer{};

void fillPattern() {
    for (int32_t y = 0; y < kScreenHeight; ++y) {
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            const uint32_t red = x & 0xFF, green = y & 0xFF, blue = 0x80 | (x >> 8) << 4 | (y >> 8);
            frameBuffer.pixels[y * kScreenWidth + x] = red << 16 | green << 8 | blue;
        }
    }
}

enum PatternKey : int32_t { kKeyWrite = kFirstLongOnlyKey, kKeyScale, kKeyTime, kKeyFullscreenDesktop };
constexpr OptionEntry kOptions[] = {{"write", kKeyWrite, true},
                                    {"scale", kKeyScale, true},
                                    {"time", kKeyTime, true},
                                    {"fullscreen-desktop", kKeyFullscreenDesktop, false}};
constexpr ProgramInfo kProgram{kTool, kUsageLine, kManualText, kOptions, 4};

// Presents frames frames, prints the median time of one presentFrame, and ends with 0.
[[noreturn]] void timePresentation(int32_t frames) {
    std::vector<double> milliseconds(static_cast<size_t>(frames));
    for (double& spent : milliseconds) {
        const auto start = std::chrono::steady_clock::now();
        presentFrame(frameBuffer.pixels);
        spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::nth_element(milliseconds.begin(), milliseconds.begin() + frames / 2, milliseconds.end());
    std::printf("presentFrame: median %.3f ms over %d frames\n", milliseconds[size_t(frames / 2)], frames);
    endProcess(0);
}

} // namespace

int main(int argc, char** argv) {
    const char* writePath = nullptr;
    DisplayOptions options{};
    int32_t timedFrames = 0;
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, argc, argv);
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        int64_t frames = 0;
        if (key == kArgumentsExit) {
            return cursor.exitCode;
        }
        if (key == kKeyWrite) {
            writePath = cursor.value;
        } else if (key == kKeyScale && !parseDisplayScale(cursor.value, options.scale)) {
            return argumentError(cursor, "--scale takes 1..8 or fit, not '%s'", cursor.value), 2;
        } else if (key == kKeyTime) {
            if (!readInteger(cursor, 1, 1000000, &frames)) {
                return cursor.exitCode;
            }
            timedFrames = int32_t(frames);
        } else if (key == kKeyFullscreenDesktop) {
            options.fullscreenDesktop = true;
        }
    }
    if (cursor.operandIndex < argc) {
        return argumentError(cursor, "unexpected argument '%s'", argv[cursor.operandIndex]), 2;
    }
    fillPattern();
    if (writePath) {
        PngPicture picture{};
        picture.width = kScreenWidth;
        picture.height = kScreenHeight;
        picture.compressionLevel = 3; // as intro-capture writes its frames
        picture.readRow = &rgbRowFromWords;
        picture.pixels = frameBuffer.pixels;
        char reason[256];
        if (!writePngFile(writePath, picture, reason, sizeof reason)) {
            std::fprintf(stderr, "%s: %s: %s\n", kTool, writePath, reason);
            return 1;
        }
        return 0;
    }
    if (!openDisplay(kWindowTitle, kScreenWidth, kScreenHeight, options)) {
        endProcess(-1);
    }
    if (timedFrames > 0) {
        timePresentation(timedFrames); // unpaced: the cost of presenting, not the wait for the display
    }
    setSwapInterval(1);
    for (;;) {
        presentFrame(frameBuffer.pixels);
    }
}
