// The intro: start-up in its fixed order, then the frame loop for ever. The process ends from
// the display window (Escape or a close request, exit code 0) or here, with exit code -1, when
// the display cannot be opened.
#include "assets/built_in_module.h"
#include "display/display_window.h"
#include "effects/frame_buffer.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"
#include "player/xm.h"

int main() {
    prepareEffects();
    if (!openDisplay(kWindowTitle, kScreenWidth, kScreenHeight)) {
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
