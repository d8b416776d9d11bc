// The public operations, the wave device and the output thread.
#include "player/xm.h"

#include "player/xm_records.h"

int32_t xmPlay(const void*, uintptr_t, int32_t) { return 0; }
int32_t xmStop() { return 0; }
int32_t xmPause() { return 0; }
int32_t xmResume() { return 0; }
void xmSetVolume(uint32_t) {}
uint32_t xmGetLevels() { return 0; }
int32_t xmGetTime() { return 0; }
const char* xmGetModuleName() { return ""; }
