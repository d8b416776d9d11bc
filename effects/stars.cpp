#include "effects/stars.h"

StarState stars{};

void startStarBurst() {}
void updateStars() {}
void drawStar(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
