// xmrender INPUT.xm -o OUTPUT.wav [--seconds S] [--rules tracker|intro]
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
#include "player/process_player.h"
#include "player/xm.h"
#include "player/xm_records.h"

namespace {

constexpr double kMaxSeconds = 24.0 * 3600.0; // --seconds above this is refused
// The song-once mode stops here even if the song never repeats a row (it always does in a
// finite song, but pattern loops could in principle keep it going a long time).
constexpr int64_t kSongOnceLimitFrames = int64_t(3600) * kSampleRate;

void usage(FILE* out) {
    std::fprintf(out, "usage: xmrender INPUT.xm -o OUTPUT.wav [--seconds S] [--rules tracker|intro]\n"
                      "Renders an XM module to a 44100 Hz stereo 16-bit WAV file (FLAC when OUTPUT\n"
                      "ends in .flac). With --seconds, exactly S x 44100 frames; without it the song\n"
                      "once, up to the first row it would play a second time (pattern loops aside).\n"
                      "--rules picks how effects play: tracker (the default) as in the tracker the\n"
                      "format comes from, intro as the intro's own player.\n"
                      "The last line on standard output is \"duration: S.SSS\".\n");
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
    PlayerRules rules = kTrackerRules;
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
        } else if (arg == "--rules" && i + 1 < argc) {
            const std::string name = argv[++i];
            if (name == "tracker") {
                rules = kTrackerRules;
            } else if (name == "intro") {
                rules = kIntroRules;
            } else {
                std::fprintf(stderr, "xmrender: --rules wants tracker or intro\n");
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
    if (!offlineStart(player, module.data(), module.size(), kSourceMemory, rules)) {
        std::fprintf(stderr, "xmrender: %s: the module does not load\n", input);
        return 1;
    }
    // A module cut short plays its missing bytes as silence; one cut inside its header or its
    // first pattern holds nothing worth playing.
    const LoadReport& report = player.loadReport;
    if (report.missingBytes > 0) {
        const auto missing = static_cast<unsigned long long>(report.missingBytes);
        const auto announced = static_cast<unsigned long long>(report.announcedBytes);
        if (report.cutEarly) {
            std::fprintf(stderr, "xmrender: %s: truncated: %llu of %llu bytes missing\n", input, missing,
                         announced);
            xmStop();
            return 1;
        }
        std::fprintf(stderr, "xmrender: %s: truncated: %llu of %llu bytes missing; played as silence\n",
                     input, missing, announced);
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
    const bool progress = isatty(STDERR_FILENO) != 0;
    int16_t block[kBlockFrames * 2];
    int64_t written = 0;
    int64_t blocks = 0;
    bool writeFailed = false;
    while (written < wanted) {
        const int32_t songFrames = offlineRenderBlock(player, block);
        int64_t frames = std::min<int64_t>(kBlockFrames, wanted - written);
        if (songOnce) {
            frames = std::min<int64_t>(frames, songFrames);
        }
        if (frames > 0 && sf_writef_short(sound, block, frames) != frames) {
            writeFailed = true;
            break;
        }
        written += frames;
        if (songOnce && songFrames < kBlockFrames) {
            break;
        }
        if (progress && ++blocks % 431 == 0) {
            std::fprintf(stderr, "\rxmrender: %.0f s", double(written) / kSampleRate);
        }
    }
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
