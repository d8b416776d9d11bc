// The song's private heap: everything loadModule allocates, freed as a whole by xmStop.
//
// The heap createSongHeap made is also kept here, so that a reset of the player record
// (player = {}) before destroySongHeap cannot lose it.
#include "platform/heap.h"
#include "player/loader.h"

namespace {
PlatformHeap* songHeap = nullptr;
} // namespace

void* playerAlloc(size_t bytes) {
    return heapAlloc(player.heap, bytes);
}

int32_t createSongHeap() {
    destroySongHeap();
    songHeap = heapCreate(kSongMemoryCapBytes);
    player.heap = songHeap;
    return player.heap != nullptr;
}

void destroySongHeap() {
    if (player.heap != songHeap) {
        heapDestroy(player.heap); // a heap made elsewhere and handed to the player
    }
    heapDestroy(songHeap);
    songHeap = nullptr;
    player.heap = nullptr;
}
