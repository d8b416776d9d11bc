/*
 * Defines the shared scrollTexts object, value-initialised; both build functions do nothing.
 */
#include "intro/scroll_texts.h"

ScrollTexts scrollTexts{};

void buildScrollText1() {}
void buildScrollText2() {}
