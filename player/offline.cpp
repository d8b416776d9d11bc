// Offline rendering through the same renderBlock as the output thread.
#include "player/offline.h"

#include <cstring>

#include "player/mixer.h"
#include "player/output.h"
#include "player/xm.h"

int32_t offlineStart(const void* source, uintptr_t sizeOrModule, int32_t sourceKind) {
    xmStop();
    if (source == nullptr) {
        return 0;
    }
    return startSong(source, sizeOrModule, sourceKind);
}

void offlineRenderBlock(int16_t* frames) {
    const int32_t block = player.nextBlock;
    renderBlock();
    std::memcpy(frames, player.outputRing + block * kBlockFrames * 2,
                sizeof(int16_t) * kBlockFrames * 2);
}

void offlineSetTickWatcher(OfflineTickWatcher watcher) { setTickObserver(watcher); }
