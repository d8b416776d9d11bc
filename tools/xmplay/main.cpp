// xmplay INPUT.xm [--seconds S] [--pause-at S --pause-for S]
//
// Plays a module on the audio device with xmPlay (file source) for S seconds (default 10), then
// stops it with xmStop. --pause-at and --pause-for pause the device once, for trying xmPause
// and xmResume. Prints the song time and levels once a second when standard error is a terminal.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/thread.h"
#include "player/xm.h"

namespace {

void usage(FILE* out) {
    std::fprintf(out, "usage: xmplay INPUT.xm [--seconds S] [--pause-at S --pause-for S]\n"
                      "Plays an XM module on the audio device for S seconds (default 10).\n");
}

bool parseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0.0 &&
           seconds <= 24.0 * 3600.0;
}

void sleepSeconds(double seconds) {
    const double ms = seconds * 1000.0;
    if (ms >= 1.0) {
        threadSleepMs(uint32_t(std::lround(ms)));
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    double seconds = 10.0;
    double pauseAt = -1.0;
    double pauseFor = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        double* target = arg == "--seconds"     ? &seconds
                         : arg == "--pause-at"  ? &pauseAt
                         : arg == "--pause-for" ? &pauseFor
                                                : nullptr;
        if (target != nullptr) {
            if (i + 1 >= argc || !parseSeconds(argv[++i], *target)) {
                std::fprintf(stderr, "xmplay: %s wants a number of seconds\n", arg.c_str());
                usage(stderr);
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "xmplay: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        } else if (input == nullptr) {
            input = argv[i];
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (input == nullptr || (pauseAt >= 0.0 && pauseAt > seconds)) {
        usage(stderr);
        return 2;
    }

    FILE* file = std::fopen(input, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "xmplay: %s: %s\n", input, std::strerror(errno));
        return 1;
    }
    char signature[4] = {};
    const size_t got = std::fread(signature, 1, sizeof(signature), file);
    std::fclose(file);
    if (got != sizeof(signature) || std::memcmp(signature, "Exte", 4) != 0) {
        std::fprintf(stderr, "xmplay: %s: not an XM module\n", input);
        return 1;
    }
    if (xmPlay(input, 0, kSourceFile) == 0) {
        std::fprintf(stderr, "xmplay: %s: cannot play (no audio device, or the module does not load)\n",
                     input);
        return 1;
    }
    const bool progress = isatty(STDERR_FILENO) != 0;
    if (progress) {
        std::fprintf(stderr, "xmplay: playing \"%s\"\n", xmGetModuleName());
    }
    double elapsed = 0.0;
    bool paused = false;
    while (elapsed < seconds) {
        double next = std::min(seconds, std::floor(elapsed) + 1.0);
        if (pauseAt >= 0.0 && !paused && pauseAt >= elapsed && pauseAt < next) {
            next = pauseAt;
        }
        sleepSeconds(next - elapsed);
        elapsed = next;
        if (pauseAt >= 0.0 && !paused && elapsed >= pauseAt) {
            paused = true;
            xmPause();
            sleepSeconds(pauseFor);
            xmResume();
        }
        if (progress) {
            const uint32_t levels = xmGetLevels();
            std::fprintf(stderr, "\rxmplay: %6.1f s  levels %5u %5u", xmGetTime() / 1000.0, levels >> 16,
                         levels & 0xFFFF);
        }
    }
    if (progress) {
        std::fprintf(stderr, "\n");
    }
    xmStop();
    return 0;
}
