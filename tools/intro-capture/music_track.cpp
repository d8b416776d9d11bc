// The built-in module through the library into a WAV file: the intro's rules, played on past
// the song's end as on the device.
#include "tools/intro-capture/music_track.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/built_in_module.h"
#include "player/torvanxm.h"
#include "tools/common/wav_writer.h"

namespace {
constexpr size_t kPieceFrames = 65536; // rendered straight into the writer's buffer
} // namespace

bool writeMusicTrack(const char* path, int64_t frames, bool showProgress, char* reason, size_t reasonSize) {
    // The error buffer is local because the player's message is only part of what the caller gets:
    // it is wrapped into reason below.
    const TxmSettings settings{uint32_t(kMusicRate), TXM_RULES_INTRO, -1, TXM_INTERPOLATION_LINEAR};
    char error[128];
    TxmPlayer* music = txmOpenMemory(builtInModule, builtInModuleSize, &settings, error, sizeof(error));
    if (music == nullptr) {
        std::snprintf(reason, reasonSize, "the built-in module does not load: %s", error);
        return false;
    }
    WavWriter sound{};
    // The player is already open here, so this failure path has to close it before returning.
    if (!openWav(sound, path, kSamplePcm16, uint32_t(kMusicRate), false, reason, reasonSize)) {
        txmClose(music);
        return false;
    }
    int64_t done = 0;
    int64_t shownSecond = -1;
    // A write error ends the loop early without a message; with frames at 0 nothing is rendered.
    while (done < frames && sound.error == 0) {
        // The last piece is cut to fit: 100000 frames go as 65536, then 34464.
        const size_t count = size_t(std::min<int64_t>(int64_t(kPieceFrames), frames - done));
        // Innermost call first: space is reserved for count frames, the player renders into it,
        // then the result is committed.
        commitWav(sound, txmRender(music, static_cast<int16_t*>(wavSpace(sound, count)), count));
        done += int64_t(count);
        // A full piece lasts about 1.49 s, so the seconds shown run 1, 2, 4.
        if (showProgress && (done / kMusicRate != shownSecond || done == frames)) {
            shownSecond = done / kMusicRate;
            std::fprintf(stderr, "\rintro-capture: music %lld of %lld s", static_cast<long long>(shownSecond),
                         static_cast<long long>(frames / kMusicRate));
            if (done == frames) {
                std::fputc('\n', stderr);
            }
        }
    }
    txmClose(music);
    // Reached after a write error too, so closing decides the result and supplies the reason.
    return closeWav(sound, reason, reasonSize);
}
