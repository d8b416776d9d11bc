// The page's music through the player's offline block rendering: the same renderBlock as the
// device's output thread, driven by the audio callback instead of a thread.
#include "platform/web/page_music.h"

#include "player/offline.h"
#include "player/output.h"
#include "player/xm.h"
#include "player/xm_records.h"

namespace {

struct PageMusic {
    PlayerState player;
    bool playing = false;
    int16_t frames[kMusicBlockFrames * 2]; // interleaved left, right
    float planes[kMusicBlockFrames * 2];   // left plane, then right plane
};

PageMusic music{};

} // namespace

int32_t musicStart(const uint8_t* module, uint32_t sizeInBytes) {
    music.playing = offlineStart(music.player, module, sizeInBytes, kSourceMemory, kIntroRules) != 0;
    return music.playing ? 1 : 0;
}

const float* musicRenderBlock() {
    if (!music.playing) {
        for (float& sample : music.planes) {
            sample = 0.0f;
        }
        return music.planes;
    }
    // The song goes on past its end, as on the device: every frame of the block is used.
    offlineRenderBlock(music.player, music.frames);
    for (int32_t i = 0; i < kMusicBlockFrames; ++i) {
        music.planes[i] = music.frames[2 * i] * (1.0f / 32768.0f);
        music.planes[kMusicBlockFrames + i] = music.frames[2 * i + 1] * (1.0f / 32768.0f);
    }
    return music.planes;
}

void musicStop() {
    if (music.playing) {
        stopPlayer(music.player);
    }
    music.playing = false;
}
