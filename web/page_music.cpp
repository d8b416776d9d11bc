// The page's music through the library's ring: the audio callback plays the ring's blocks in
// turn, as the native audio device does, and then runs the output loop's body (txmRingRefill)
// that the native output thread runs every 5 ms, re-rendering each block that has been played.
#include "web/page_music.h"

#include "torvanxm.h"

namespace {

static_assert(kMusicBlockFrames == TXM_RING_BLOCK_FRAMES);

struct PageMusic {
    TxmPlayer* player = nullptr;
    int32_t playingBlock = 0;            // the ring block the audio context plays next
    float planes[kMusicBlockFrames * 2]; // left plane, then right plane
};

PageMusic music{};

} // namespace

int32_t musicStart(const uint8_t* module, uint32_t sizeInBytes) {
    musicStop();
    // The intro's rules, the song for ever: as the desktop program plays its music.
    const TxmSettings settings{kMusicRate, TXM_RULES_INTRO, -1, TXM_INTERPOLATION_LINEAR};
    music.player = txmOpenMemory(module, sizeInBytes, &settings, nullptr, 0);
    if (music.player == nullptr) {
        return 0;
    }
    txmRingPrepare(music.player);
    music.playingBlock = 0;
    return 1;
}

const float* musicRenderBlock() {
    if (music.player == nullptr) {
        for (float& sample : music.planes) {
            sample = 0.0f;
        }
        return music.planes;
    }
    const int16_t* block = txmRing(music.player) + music.playingBlock * kMusicBlockFrames * 2;
    for (int32_t i = 0; i < kMusicBlockFrames; ++i) {
        music.planes[i] = block[2 * i] * (1.0f / 32768.0f);
        music.planes[kMusicBlockFrames + i] = block[2 * i + 1] * (1.0f / 32768.0f);
    }
    // That block has been handed to the audio context; the next one plays now.
    music.playingBlock = (music.playingBlock + 1) % TXM_RING_BLOCKS;
    while (txmRingRefill(music.player, music.playingBlock) != 0) {
    }
    return music.planes;
}

void musicStop() {
    txmClose(music.player);
    music.player = nullptr;
}
