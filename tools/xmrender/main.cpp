// xmrender INPUT.xm -o OUTPUT.wav [--seconds S]
//
// Renders a module offline through the player's own renderBlock. With --seconds, exactly
// S x 44100 frames; without it the song once: up to the tick at which the sequencer is about to
// play an (order, row) it has already played, except where a pattern loop jumps back. The last
// line on standard output is "duration: S.SSS", the seconds rendered.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/offline.h"
#include "player/sequencer.h"
#include "player/xm.h"
#include "player/xm_records.h"

namespace {

constexpr double kMaxSeconds = 24.0 * 3600.0; // --seconds above this is refused
// The song-once mode stops here even if the song never repeats a row (it always does in a
// finite song, but pattern loops could in principle keep it going a long time).
constexpr int64_t kSongOnceLimitFrames = int64_t(3600) * kSampleRate;
constexpr int32_t kOrderSlots = 256;
constexpr int32_t kRowSlots = 65536;

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: xmrender INPUT.xm -o OUTPUT.wav [--seconds S]\n"
                 "Renders an XM module to a 44100 Hz stereo 16-bit WAV file (FLAC when OUTPUT\n"
                 "ends in .flac). With --seconds, exactly S x 44100 frames; without it the song\n"
                 "once, up to the first row it would play a second time (pattern loops aside).\n"
                 "The last line on standard output is \"duration: S.SSS\".\n");
}

// The song-once watch: every (order, row) played, and the rows a pattern loop may play again.
struct SongWatch {
    std::vector<bool> visited = std::vector<bool>(size_t(kOrderSlots) * kRowSlots);
    int32_t loopOrder = -1; // order entry of the pattern loop being replayed
    int32_t loopLastRow = -1; // last row of that loop
    int32_t endFrame = -1;  // frame of the current block where the song ended, -1 = not yet
};
SongWatch watch;

int32_t rowCountOf(int32_t order) {
    const SongState& song = player.song;
    if (order < 0 || order >= kOrderSlots || song.patterns == nullptr) {
        return 64;
    }
    const uint32_t pattern = song.orderTable[order];
    return pattern < song.patternCount ? song.patterns[pattern].rowCount : 64;
}

// True when the row just played ended with a pattern loop jumping back to an earlier row.
bool loopJumpedBack() {
    const SongState& song = player.song;
    if (song.nextOrder >= 0 || song.nextRow < 0 || song.nextRow > song.row) {
        return false;
    }
    const int32_t channels = std::min(std::max(song.channelCount, 0), kMaxChannels);
    for (int32_t c = 0; c < channels; ++c) {
        const PatternCell& cell = sequencer.rowCells[c];
        const Channel& channel = player.channels[c];
        if (cell.effect == 14 && (cell.param >> 4) == 6 && (cell.param & 15) != 0 &&
            channel.loopCount != 0 && channel.loopRow == song.nextRow) {
            return true;
        }
    }
    return false;
}

void watchTick(int32_t frame) {
    const SongState& song = player.song;
    if (song.tick != 0 || watch.endFrame >= 0) {
        return;
    }
    if (loopJumpedBack()) {
        if (song.orderIndex != watch.loopOrder) {
            watch.loopOrder = song.orderIndex;
            watch.loopLastRow = song.row;
        } else {
            watch.loopLastRow = std::max(watch.loopLastRow, song.row);
        }
    }
    const int32_t order = song.nextOrder >= 0 ? song.nextOrder : song.orderIndex;
    int32_t row = song.nextRow >= 0 ? song.nextRow : song.row;
    if (row < 0 || row >= rowCountOf(order)) {
        row = 0; // the sequencer plays row 0 for a pending row beyond the pattern
    }
    if (order < 0 || order >= kOrderSlots || row >= kRowSlots) {
        return;
    }
    if (order != watch.loopOrder) {
        watch.loopOrder = -1;
        watch.loopLastRow = -1;
    }
    const size_t slot = size_t(order) * kRowSlots + size_t(row);
    const bool replayedByLoop = order == watch.loopOrder && row <= watch.loopLastRow;
    if (watch.visited[slot] && !replayedByLoop) {
        watch.endFrame = frame;
        return;
    }
    watch.visited[slot] = true;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

bool readFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        reason = "read error";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    double seconds = -1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0 ||
                seconds > kMaxSeconds) {
                std::fprintf(stderr, "xmrender: --seconds wants a number of seconds above 0\n");
                usage(stderr);
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "xmrender: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        } else if (input == nullptr) {
            input = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (input == nullptr || output == nullptr) {
        usage(stderr);
        return 2;
    }

    std::vector<uint8_t> module;
    std::string reason;
    if (!readFile(input, module, reason)) {
        std::fprintf(stderr, "xmrender: %s: %s\n", input, reason.c_str());
        return 1;
    }
    if (module.size() < 4 || std::memcmp(module.data(), "Exte", 4) != 0) {
        std::fprintf(stderr, "xmrender: %s: not an XM module\n", input);
        return 1;
    }
    if (!offlineStart(module.data(), module.size(), kSourceMemory)) {
        std::fprintf(stderr, "xmrender: %s: the module does not load\n", input);
        return 1;
    }

    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = (endsWith(output, ".flac") ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(output, SFM_WRITE, &info);
    if (sound == nullptr) {
        std::fprintf(stderr, "xmrender: %s: %s\n", output, sf_strerror(nullptr));
        xmStop();
        return 1;
    }

    const bool songOnce = seconds < 0.0;
    const int64_t wanted = songOnce ? kSongOnceLimitFrames : std::llround(seconds * kSampleRate);
    if (songOnce) {
        offlineSetTickWatcher(watchTick);
    }
    const bool progress = isatty(STDERR_FILENO) != 0;
    int16_t block[kBlockFrames * 2];
    int64_t written = 0;
    int64_t blocks = 0;
    bool writeFailed = false;
    while (written < wanted) {
        offlineRenderBlock(block);
        int64_t frames = std::min<int64_t>(kBlockFrames, wanted - written);
        if (songOnce && watch.endFrame >= 0) {
            frames = std::min<int64_t>(frames, watch.endFrame);
        }
        if (frames > 0 && sf_writef_short(sound, block, frames) != frames) {
            writeFailed = true;
            break;
        }
        written += frames;
        if (songOnce && watch.endFrame >= 0) {
            break;
        }
        if (progress && ++blocks % 431 == 0) {
            std::fprintf(stderr, "\rxmrender: %.0f s", double(written) / kSampleRate);
        }
    }
    offlineSetTickWatcher(nullptr);
    if (progress) {
        std::fprintf(stderr, "\r\033[K");
    }
    if (writeFailed) {
        std::fprintf(stderr, "xmrender: %s: %s\n", output, sf_strerror(sound));
        sf_close(sound);
        xmStop();
        return 1;
    }
    if (sf_close(sound) != 0) {
        std::fprintf(stderr, "xmrender: %s: cannot finish the file\n", output);
        xmStop();
        return 1;
    }
    xmStop();
    std::printf("duration: %.3f\n", double(written) / kSampleRate);
    return 0;
}
