#include "player/loader.h"

int32_t readModule(const void*, uintptr_t, int32_t, ModuleFileHeader&) { return 0; }
int32_t loadModule(SongState&, const ModuleFileHeader&) { return 0; }
void* playerAlloc(size_t) { return nullptr; }
