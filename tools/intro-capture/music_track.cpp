// The built-in module through the offline renderer into a WAV file.
#include "tools/intro-capture/music_track.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/built_in_module.h"
#include "player/offline.h"
#include "player/process_player.h"
#include "player/xm.h"
#include "player/xm_records.h"

static_assert(kMusicRate == kSampleRate);

bool writeMusicTrack(const char* path, int64_t frames, bool showProgress, char* reason, size_t reasonSize) {
    if (!offlineStart(player, builtInModule, builtInModuleSize, kSourceMemory)) {
        std::snprintf(reason, reasonSize, "the built-in module does not load");
        return false;
    }
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    errno = 0;
    SNDFILE* sound = sf_open(path, SFM_WRITE, &info);
    if (!sound) {
        // A file that cannot be made is said the system's way; the library's own text otherwise.
        std::snprintf(reason, reasonSize, "%s", errno != 0 ? std::strerror(errno) : sf_strerror(nullptr));
        xmStop();
        return false;
    }
    int16_t block[kBlockFrames * 2];
    bool written = true;
    int64_t done = 0;
    for (int64_t blocks = 1; done < frames; ++blocks) {
        offlineRenderBlock(player, block);
        const int64_t count = std::min<int64_t>(kBlockFrames, frames - done);
        if (sf_writef_short(sound, block, count) != count) {
            std::snprintf(reason, reasonSize, "%s", sf_strerror(sound));
            written = false;
            break;
        }
        done += count;
        if (showProgress && (blocks % 431 == 0 || done == frames)) {
            std::fprintf(stderr, "\rintro-capture: music %lld of %lld s",
                         static_cast<long long>(done / kSampleRate),
                         static_cast<long long>(frames / kSampleRate));
            if (done == frames) {
                std::fputc('\n', stderr);
            }
        }
    }
    xmStop();
    if (sf_close(sound) != 0 && written) {
        std::snprintf(reason, reasonSize, "cannot finish the file");
        return false;
    }
    return written;
}
