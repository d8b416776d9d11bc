// Read-only operations beside the public ones: the position being heard and the song's length.
#include "player/xm_query.h"

#include <algorithm>

#include "player/offline.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/shared_word.h"
#include "player/xm.h"

namespace txm {

namespace {

// The measurement gives up at whichever comes first, even if the song has not come back to a
// row it has played yet (a finite song always does, but 256 orders of long patterns with pattern
// delays and loops can take hours). Frames bound the blocks, ticks the sequencing, since a
// module may ask for ticks of a single frame. Either takes about a second to reach.
constexpr int64_t kMeasureLimitFrames = kMeasureLimitSeconds * kSampleRate;

} // namespace

int32_t xmGetPosition() {
    if (player.heap == nullptr) {
        return -1;
    }
    return loadShared(player.blockPositions[heardBlock(player)]);
}

int32_t xmMeasureSong(const void* source, uintptr_t sizeOrModule, int32_t sourceKind) {
    if (!offlineStart(player, source, sizeOrModule, sourceKind)) {
        return -1;
    }
    static int16_t block[kBlockFrames * 2]; // not on the stack: the caller's may be small
    // Where the song goes and its clock do not depend on the voices' output, so nothing is mixed.
    player.sequenceOnly = 1;
    int64_t frames = 0;
    int64_t ticks = 0; // at least the ticks begun so far
    int32_t songFrames = kBlockFrames;
    int32_t timeMs = 0; // song time at the start of the block, as xmGetTime counts it
    while (songFrames == kBlockFrames) {
        if (frames >= kMeasureLimitFrames || ticks >= kMeasureLimitTicks) {
            player.sequenceOnly = 0;
            xmStop();
            return kSongTooLong;
        }
        timeMs = player.song.timeMs;
        songFrames = offlineRenderBlock(player, block);
        frames += songFrames;
        const int32_t framesPerTick = std::max(player.song.framesPerTick, 1);
        ticks += (kBlockFrames + framesPerTick - 1) / framesPerTick;
    }
    player.sequenceOnly = 0;
    xmStop();
    // The song ends at a tick boundary inside the last block: add the frames before it the way
    // the mixer adds a span to the song time.
    return timeMs + songFrames * 20 / 882;
}

} // namespace txm
