// The intro: start-up in its fixed order, then the frame loop for ever. The process ends from
// the display window (Escape or a close request, exit code 0) or here, with exit code -1, when
// the display cannot be opened.
//
// Without arguments it runs as it always has. The options choose how the frame reaches today's
// screens (scaled windows, full screen in the desktop's own mode); --help and --version answer
// and end.
#include <iterator>

#include "assets/built_in_module.h"
#include "cli/command_line.h"
#include "display/display_window.h"
#include "effects/frame_buffer.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "manual_text.h"
#include "player/xm.h"

namespace {

enum IntroKey : int32_t { kKeyScale = kFirstLongOnlyKey, kKeyFullscreenDesktop };
constexpr OptionEntry kOptions[] = {{"scale", kKeyScale, true},
                                    {"fullscreen-desktop", kKeyFullscreenDesktop, false}};
constexpr ProgramInfo kProgram{"torvan-oldschool", kUsageLine, kManualText, kOptions,
                               int32_t(std::size(kOptions))};

// Fills options from the command line; -1 to go on, else the exit code to end with (0 after
// --help or --version, 2 after a mistake, which has been reported).
int32_t parseArguments(int argc, char** argv, DisplayOptions& options) {
    ArgumentCursor cursor{};
    startArguments(cursor, kProgram, argc, argv);
    for (int32_t key = nextOption(cursor); key != kArgumentsEnd; key = nextOption(cursor)) {
        if (key == kArgumentsExit) {
            return cursor.exitCode;
        }
        if (key == kKeyScale && !parseDisplayScale(cursor.value, options.scale)) {
            argumentError(cursor, "%s takes a whole number 1..%d or fit, not '%s'", cursor.spelling,
                          kScaleMax, cursor.value);
            return cursor.exitCode;
        }
        if (key == kKeyFullscreenDesktop) {
            options.fullscreenDesktop = true;
        }
    }
    if (cursor.operandIndex < argc) {
        argumentError(cursor, "unexpected argument '%s'", argv[cursor.operandIndex]);
        return cursor.exitCode;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    DisplayOptions options{};
    if (const int32_t exitCode = parseArguments(argc, argv, options); exitCode >= 0) {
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
        presentFrame(introFrame());
    }
}
