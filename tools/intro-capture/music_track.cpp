// The built-in module through the library into a WAV file: the intro's rules, played on past
// the song's end as on the device.
#include "tools/intro-capture/music_track.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/built_in_module.h"
#include "player/torvanxm.h"

namespace {
constexpr size_t kPieceFrames = 1024;
} // namespace

bool writeMusicTrack(const char* path, int64_t frames, bool showProgress, char* reason, size_t reasonSize) {
    const TxmSettings settings{uint32_t(kMusicRate), TXM_RULES_INTRO, -1};
    char error[128];
    TxmPlayer* music = txmOpenMemory(builtInModule, builtInModuleSize, &settings, error, sizeof(error));
    if (music == nullptr) {
        std::snprintf(reason, reasonSize, "the built-in module does not load: %s", error);
        return false;
    }
    SF_INFO info{};
    info.samplerate = kMusicRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    errno = 0;
    SNDFILE* sound = sf_open(path, SFM_WRITE, &info);
    if (!sound) {
        // A file that cannot be made is said the system's way; the library's own text otherwise.
        std::snprintf(reason, reasonSize, "%s", errno != 0 ? std::strerror(errno) : sf_strerror(nullptr));
        txmClose(music);
        return false;
    }
    int16_t block[kPieceFrames * 2];
    bool written = true;
    int64_t done = 0;
    for (int64_t blocks = 1; done < frames; ++blocks) {
        const int64_t count = std::min<int64_t>(kPieceFrames, frames - done);
        txmRender(music, block, size_t(count));
        if (sf_writef_short(sound, block, count) != count) {
            std::snprintf(reason, reasonSize, "%s", sf_strerror(sound));
            written = false;
            break;
        }
        done += count;
        if (showProgress && (blocks % 431 == 0 || done == frames)) {
            std::fprintf(stderr, "\rintro-capture: music %lld of %lld s",
                         static_cast<long long>(done / kMusicRate),
                         static_cast<long long>(frames / kMusicRate));
            if (done == frames) {
                std::fputc('\n', stderr);
            }
        }
    }
    txmClose(music);
    if (sf_close(sound) != 0 && written) {
        std::snprintf(reason, reasonSize, "cannot finish the file");
        return false;
    }
    return written;
}
