// The song's private heap: everything loadModule allocates, freed as a whole by xmStop.
#include "platform/heap.h"
#include "player/loader.h"

void* playerAlloc(size_t bytes) { return heapAlloc(player.heap, bytes); }

int32_t createSongHeap() {
    destroySongHeap();
    player.heap = heapCreate(kSongMemoryCapBytes);
    return player.heap != nullptr;
}

void destroySongHeap() {
    heapDestroy(player.heap);
    player.heap = nullptr;
}
