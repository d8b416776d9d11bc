/*
 * Holds the show's state objects; resetShow restores each one by name, so an object added here
 * needs its own line there.
 */
#include "intro/intro_state.h"

IntroState intro{};
FrameBuffer frameBuffer{};
TableCursor tableCursor{};
SolidTables solid{};
FontTable font{};
ScrollTexts scrollTexts{};
BackgroundState background{};
TileGridState tileGrid{};
LogoState logo{};
BigScrollerState bigScroller{};
StarState stars{};
SineScrollerState sineScrollers{};
