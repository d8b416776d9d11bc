// The song's private heap: everything loadModule allocates, freed as a whole by xmStop.
//
// The heap createSongHeap made for the process-wide player is also kept here, so that a reset
// of that record (player = {}) before destroySongHeap cannot lose it.
#include "platform/heap.h"
#include "player/loader.h"
#include "player/process_player.h"

namespace txm {

namespace {
PlatformHeap* songHeap = nullptr; // the process-wide player's heap
} // namespace

void* playerAlloc(PlayerState& player, size_t bytes) {
    return heapAlloc(player.heap, bytes);
}

void* playerAllocFilled(PlayerState& player, size_t bytes) {
    return heapAllocFilled(player.heap, bytes);
}

int32_t createSongHeap(PlayerState& player) {
    destroySongHeap(player);
    player.heap = heapCreate(kSongMemoryCapBytes);
    if (&player == &txm::player) {
        songHeap = player.heap;
    }
    return player.heap != nullptr;
}

void destroySongHeap(PlayerState& player) {
    if (&player != &txm::player) {
        heapDestroy(player.heap);
        player.heap = nullptr;
        return;
    }
    if (player.heap != songHeap) {
        heapDestroy(player.heap); // a heap made elsewhere and handed to the player
    }
    heapDestroy(songHeap);
    songHeap = nullptr;
    player.heap = nullptr;
}

} // namespace txm
