// The intro: start-up in its fixed order, then the frame loop for ever. The process ends from
// the display window (Escape or a close request, exit code 0) or here, with exit code -1, when
// the display cannot be opened.
//
// Without arguments it runs as it always has. The options choose how the frame reaches today's
// screens (scaled windows, full screen in the desktop's own mode); --help and --version answer
// and end.
#include <getopt.h>

#include <cstdio>

#include "assets/built_in_module.h"
#include "display/display_window.h"
#include "effects/frame_buffer.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "player/xm.h"

namespace {

constexpr const char* kProgram = "torvan-oldschool";
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: torvan-oldschool [OPTION]...\n"
    "Shows the intro. It asks \"Fullscreen Mode ?\": No opens a 640x480 window, Yes switches the\n"
    "display to 640x480 (exit code 255 when the display has no such mode). Escape or closing the\n"
    "window ends it.\n"
    "  --scale N             draw every pixel as an NxN block (N = 1..8): a window of\n"
    "                        N*640 x N*480\n"
    "  --scale fit           the largest N whose window fits the usable desktop\n"
    "  --fullscreen-desktop  Yes keeps the desktop's own mode: full screen, the picture scaled by\n"
    "                        the largest whole number that fits (at most N with --scale N) and\n"
    "                        centred on black\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "Exit codes: 0 ended from the window, 255 (-1) the display could not be opened, 2 bad\n"
    "arguments.\n";

enum OptionId { kOptionScale = 1, kOptionFullscreenDesktop, kOptionHelp, kOptionVersion };

int usageError(const char* what, const char* argument) {
    std::fprintf(stderr, "%s: %s%s\nTry '%s --help'.\n", kProgram, what, argument, kProgram);
    return kExitUsage;
}

// Fills options from the command line; -1 to go on, else the exit code to end with.
int parseArguments(int argc, char** argv, DisplayOptions& options) {
    static const option longOptions[] = {
        {"scale", required_argument, nullptr, kOptionScale},
        {"fullscreen-desktop", no_argument, nullptr, kOptionFullscreenDesktop},
        {"help", no_argument, nullptr, kOptionHelp},
        {"version", no_argument, nullptr, kOptionVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0; // the messages below say it in this program's words
    for (;;) {
        const int id = getopt_long(argc, argv, ":", longOptions, nullptr);
        switch (id) {
        case -1:
            return optind < argc ? usageError("unexpected argument ", argv[optind]) : -1;
        case kOptionScale:
            if (!parseDisplayScale(optarg, options.scale)) {
                return usageError("--scale takes 1 to 8 or fit, not ", optarg);
            }
            break;
        case kOptionFullscreenDesktop:
            options.fullscreenDesktop = true;
            break;
        case kOptionHelp:
            std::fputs(kUsage, stdout);
            return 0;
        case kOptionVersion:
            std::printf("%s %s\n", kProgram, TORVAN_VERSION);
            return 0;
        case ':':
            return usageError("missing value for ", argv[optind - 1]);
        default:
            return usageError("unknown option ", argv[optind - 1]);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    DisplayOptions options{};
    if (const int exitCode = parseArguments(argc, argv, options); exitCode >= 0) {
        return exitCode;
    }
    prepareEffects();
    if (!openDisplay(kWindowTitle, kScreenWidth, kScreenHeight, options)) {
        endProcess(-1); // no music started, no frame drawn
    }
    setSwapInterval(1);
    // Kept and never examined: the show runs the same with or without sound.
    intro.musicStatus = xmPlay(builtInModule, builtInModuleSize, kSourceMemory);
    startFrameTiming();
    for (;;) {
        runFrameBody();
        presentFrame(frameBuffer.pixels);
    }
}
