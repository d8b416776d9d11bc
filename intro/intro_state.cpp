#include "intro/intro_state.h"

#include "effects/frame_buffer.h"

IntroState intro{};
FrameBuffer frameBuffer{};
