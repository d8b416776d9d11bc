#include "display/display_window.h"

#include <unistd.h>

int32_t openDisplay(const char*, int32_t, int32_t) { return 0; }
int32_t setSwapInterval(int32_t) { return 1; }
int32_t presentFrame(const uint32_t*) { return 1; }
int32_t closeDisplay() { return 1; }
void endProcess(int32_t exitCode) { _exit(exitCode); }
