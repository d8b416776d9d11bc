// Read-only operations beside the public ones: the position being heard and the song's length.
#include "player/xm_query.h"

#include <atomic>

#include "player/offline.h"
#include "player/xm.h"
#include "player/xm_records.h"

namespace {

// The measurement gives up here even if the song never comes back to a row it has played
// (a finite song always does, but pattern loops can make that take very long).
constexpr int64_t kMeasureLimitFrames = int64_t(3600) * kSampleRate;

} // namespace

int32_t xmGetPosition() {
    if (player.heap == nullptr) {
        return -1;
    }
    const int32_t index =
        std::atomic_ref<int32_t>(player.statIndex).load(std::memory_order_relaxed) & (kBlockCount - 1);
    return std::atomic_ref<int32_t>(player.blockPositions[index]).load(std::memory_order_relaxed);
}

int32_t xmMeasureSong(const void* source, uintptr_t sizeOrModule, int32_t sourceKind) {
    if (!offlineStart(source, sizeOrModule, sourceKind)) {
        return -1;
    }
    static int16_t block[kBlockFrames * 2]; // not on the stack: the caller's may be small
    int64_t frames = 0;
    int32_t songFrames = kBlockFrames;
    int32_t timeMs = 0; // song time at the start of the block, as xmGetTime counts it
    while (songFrames == kBlockFrames && frames < kMeasureLimitFrames) {
        timeMs = player.song.timeMs;
        songFrames = offlineRenderBlock(block);
        frames += songFrames;
    }
    // The song ends at a tick boundary inside the last block: add the frames before it the way
    // the mixer adds a span to the song time.
    const int32_t lengthMs = songFrames == kBlockFrames ? player.song.timeMs : timeMs + songFrames * 20 / 882;
    xmStop();
    return lengthMs;
}
