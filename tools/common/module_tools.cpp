/*
 * Opens TXM modules for the command-line tools, prints their details and turns the shared
 * command-line options into player state. Options flow one way: readSongOption fills a
 * SongOptions, checkSongOptions rejects combinations, songSettings makes the library settings, and
 * openSongAt opens the file and applies the rest to the player. Both openSongAt and
 * printInfoOfFiles go through openModule, so a file that fails is reported in the same words. A
 * player that is returned belongs to the caller, who ends it with txmClose. The last part deals
 * with running out of memory, for malloc and for operator new separately.
 */
#include "tools/common/module_tools.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Only a failed txmOpenFile gives null. The truncation and dropped-instrument lines are warnings
// on standard error, and the player is still returned.
TxmPlayer* openModule(const char* tool, const char* path, const TxmSettings& settings) {
    char reason[256] = {};
    TxmPlayer* player = txmOpenFile(path, &settings, reason, sizeof reason);
    if (player == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, path, reason[0] != 0 ? reason : "cannot be opened");
        return nullptr;
    }
    uint64_t missingBytes = 0;
    uint64_t announcedBytes = 0;
    txmGetLoadReport(player, &missingBytes, &announcedBytes);
    // The difference of the two counts is what the file really holds: 1000 bytes announced and 200
    // missing means it ends after 800. With a cut in the headers only that figure is printed,
    // since the announced total does not cover the headers that were lost.
    if (missingBytes > 0 && txmGetHeaderCut(player)) {
        // The headers after the cut are unknown: what they announce cannot be told.
        std::fprintf(stderr,
                     "%s: %s: truncated: the file ends after %" PRIu64
                     " bytes, before some of its headers; what they hold is unknown and played as silence\n",
                     tool, path, announcedBytes - missingBytes);
    } else if (missingBytes > 0) {
        std::fprintf(stderr,
                     "%s: %s: truncated: %" PRIu64 " of %" PRIu64 " bytes missing; played as silence\n", tool,
                     path, missingBytes, announcedBytes);
    }
    if (const int32_t dropped = txmGetDroppedInstruments(player); dropped > 0) {
        std::fprintf(stderr, "%s: %s: %d instrument%s past the 255 a pattern can name %s not loaded\n", tool,
                     path, dropped, dropped == 1 ? "" : "s", dropped == 1 ? "is" : "are");
    }
    return player;
}

void applyChannelMasks(TxmPlayer* player, uint64_t mute, uint64_t solo) {
    if (mute == 0 && solo == 0) {
        return; // a new player mutes nothing
    }
    TxmInfo info{};
    txmGetInfo(player, &info);
    // The bound of 64 keeps the shift below inside a uint64_t; channels past it have no bit in
    // either mask and are left as they are.
    for (int32_t channel = 0; channel < info.channels && channel < 64; ++channel) {
        const uint64_t bit = uint64_t(1) << channel;
        // Mute wins over solo. With mute 0b001 and solo 0b011, channel 1 is silent, channel 2 is
        // heard and every later channel up to the 64th is silent.
        txmSetChannelMute(player, channel, (mute & bit) != 0 || (solo != 0 && (solo & bit) == 0));
    }
}

void printModuleInfo(FILE* out, const char* path, const TxmPlayer* player) {
    TxmInfo info{};
    txmGetInfo(player, &info);
    char name[64], tracker[64], clock[32];
    // The module's strings reach the output only through copyPrintable, which also cuts them to
    // the buffer: 63 characters here, 7 for the signature.
    copyPrintable(info.name, name, sizeof name);
    copyPrintable(info.trackerName, tracker, sizeof tracker);
    formatClock(info.durationSeconds, clock, sizeof clock);
    char signature[8];
    copyPrintable(info.signature, signature, sizeof signature);
    if (info.format == TXM_FORMAT_MOD) {
        // The four pieces join into "MOD (M.K.)" for a file with that signature, and into "MOD (15
        // samples)" when the signature is empty.
        std::fprintf(out, "file: %s\nformat: MOD%s%s%s\n", path, signature[0] ? " (" : " (15 samples",
                     signature, ")");
    } else {
        std::fprintf(out, "file: %s\nformat: XM\n", path);
    }
    std::fprintf(out, "name: %s\ntracker: %s\nchannels: %d\norders: %d\nrestart: %d\n", name, tracker,
                 info.channels, info.orders, info.restartPosition);
    std::fprintf(out, "order list:");
    for (int32_t order = 0; order < info.orders; ++order) {
        std::fprintf(out, " %d", txmGetOrderPattern(player, order));
    }
    std::fprintf(out, "\npatterns: %d\ninstruments: %d\nsamples: %d\nfrequencies: %s\nspeed: %d\nbpm: %d\n",
                 info.patterns, info.instruments, info.samples, info.linearFrequencies ? "linear" : "amiga",
                 info.initialSpeed, info.initialBpm);
    std::fprintf(out, "duration: %.3f (%s)\n", info.durationSeconds, clock);
    // Every subsong: where it starts and how long it lasts, measured on a copy of the player.
    const int32_t subsongs = txmGetSubsongCount(player);
    std::fprintf(out, "subsongs: %d\n", subsongs);
    if (subsongs > 1) {
        for (int32_t subsong = 0; subsong < subsongs; ++subsong) {
            std::fprintf(out, "subsong %d: order %d\n", subsong + 1, txmGetSubsongStart(player, subsong));
        }
    }
    if (info.missingBytes > 0) {
        std::fprintf(out, "missing bytes: %" PRIu64 "\n", uint64_t(info.missingBytes));
    }
    // Trackers keep messages in these names, so every one is shown, empty ones as "".
    for (int32_t instrument = 0; instrument < info.instruments; ++instrument) {
        char text[64];
        copyPrintable(txmGetInstrumentName(player, instrument), text, sizeof text);
        const int32_t samples = txmGetInstrumentSampleCount(player, instrument);
        // Instruments and samples are counted from 0 in the library calls and shown from 01.
        std::fprintf(out, "instrument %02d: \"%s\" (%d sample%s)\n", instrument + 1, text, samples,
                     samples == 1 ? "" : "s");
        for (int32_t sample = 0; sample < samples; ++sample) {
            copyPrintable(txmGetSampleName(player, instrument, sample), text, sizeof text);
            std::fprintf(out, "    sample %02d: \"%s\"\n", sample + 1, text);
        }
    }
}

namespace {

// --interpolation's words and the modes they name, from the plainest to the finest.
constexpr const char* kInterpolations[] = {"nearest", "linear", "cubic", "sinc"};
// Paired with kInterpolations by position, and read in both directions: readSongOption goes from
// word to mode, interpolationName from mode to word. A new mode must go into both arrays at the
// same place, as kInterpolationCount is taken from the words alone.
constexpr int32_t kInterpolationModes[] = {TXM_INTERPOLATION_NEAREST, TXM_INTERPOLATION_LINEAR,
                                           TXM_INTERPOLATION_CUBIC, TXM_INTERPOLATION_SINC};
constexpr int32_t kInterpolationCount = int32_t(sizeof kInterpolations / sizeof kInterpolations[0]);

} // namespace

const char* interpolationName(int32_t interpolation) {
    for (int32_t i = 0; i < kInterpolationCount; ++i) {
        if (kInterpolationModes[i] == interpolation) {
            return kInterpolations[i];
        }
    }
    // A mode that is not in the table is given the name of the default in SongOptions.
    return "linear";
}

// Each value is range-checked here, which is what lets later code narrow the 64-bit fields to 32
// bits without a check of its own. The flags take no value, so good stays true for them.
int32_t readSongOption(ArgumentCursor& cursor, int32_t key, SongOptions* options) {
    constexpr double kMaxStartSeconds = 24.0 * 3600.0;
    static const char* const kRules[] = {"tracker", "intro", "protracker"};
    // Matched by position with kRules, whose length is the 3 passed to readChoice.
    static const int32_t kRuleValues[] = {TXM_RULES_TRACKER, TXM_RULES_INTRO, TXM_RULES_PROTRACKER};
    bool good = true;
    int32_t choice = 0;
    switch (key) {
    case kKeyStart:
        good = readTime(cursor, kMaxStartSeconds, &options->start);
        break;
    case kKeyStartOrder:
        good = readInteger(cursor, 0, 255, &options->startOrder);
        break;
    case kKeyRepeat:
        good = readInteger(cursor, 0, 1000, &options->repeat);
        break;
    case kKeyMute:
        good = readChannelList(cursor, &options->mute);
        break;
    case kKeySolo:
        good = readChannelList(cursor, &options->solo);
        break;
    case kKeyRules:
        good = readChoice(cursor, kRules, 3, &choice);
        options->rules = good ? kRuleValues[choice] : TXM_RULES_AUTO;
        break;
    case kKeyRate:
        good = readInteger(cursor, TXM_MIN_SAMPLE_RATE, TXM_MAX_SAMPLE_RATE, &options->rate);
        break;
    case kKeyInfo:
        options->info = true;
        break;
    case kKeyQuiet:
        options->quiet = true;
        break;
    case kKeySubsong:
        good = readInteger(cursor, 1, 64, &options->subsong);
        // The user counts subsongs from 1, the library from 0, so --subsong 3 is stored as 2. The
        // step is taken only after a good read.
        options->subsong -= good ? 1 : 0;
        break;
    case kKeyStereo:
        good = readInteger(cursor, 0, 100, &options->stereo);
        break;
    case kKeyGain:
        good = readNumber(cursor, -96.0, 48.0, &options->gainDb);
        break;
    case kKeyInterpolation:
        good = readChoice(cursor, kInterpolations, kInterpolationCount, &choice);
        options->interpolation = kInterpolationModes[choice];
        break;
    default:
        // Not an error: the caller can still try the key against its own options.
        return 0;
    }
    return good ? 1 : -1;
}

int32_t checkSongOptions(ArgumentCursor& cursor, const SongOptions& options) {
    // The defaults are -1, so 0 counts as given for both: --start 0 together with --start-order 0
    // is refused.
    if (options.start >= 0.0 && options.startOrder >= 0) {
        // The comma operator reports the error first and then returns 2 as the exit code.
        return argumentError(cursor, "--start and --start-order exclude each other"), 2;
    }
    return kArgumentsEnd;
}

// The repeat option is not read here; the caller decides what it means and passes the outcome as
// loopCount, where a negative value plays for ever.
TxmSettings songSettings(const SongOptions& options, int32_t loopCount) {
    TxmSettings settings{};
    settings.sampleRate = uint32_t(options.rate);
    settings.rules = options.rules;
    settings.loopCount = loopCount;
    settings.interpolation = options.interpolation;
    return settings;
}

// The order matters: the subsong is selected before any seek, so the seek comes last and decides
// where playing begins. Each failure after the open closes the player before returning null, since
// the caller then has nothing to close.
TxmPlayer* openSongAt(const char* tool, const char* path, const SongOptions& options,
                      const TxmSettings& settings) {
    TxmPlayer* player = openModule(tool, path, settings);
    if (player == nullptr) {
        return nullptr;
    }
    // Subsong 0 is both the default and what --subsong 1 is stored as, and needs no call. The
    // message adds the 1 back to show the number the user typed.
    if (options.subsong > 0 && txmSelectSubsong(player, int32_t(options.subsong)) == 0) {
        std::fprintf(stderr, "%s: %s: no subsong %lld (the module holds %d)\n", tool, path,
                     static_cast<long long>(options.subsong + 1), txmGetSubsongCount(player));
        txmClose(player);
        return nullptr;
    }
    // Order 0 is a real request and seeks too; only the default of -1 skips this.
    if (options.startOrder >= 0 && txmSeekOrder(player, int32_t(options.startOrder)) == 0) {
        TxmInfo info{};
        txmGetInfo(player, &info);
        std::fprintf(stderr, "%s: %s: no order position %lld (the song has %d, from 0)\n", tool, path,
                     static_cast<long long>(options.startOrder), info.orders);
        txmClose(player);
        return nullptr;
    }
    if (options.start > 0.0) {
        TxmInfo info{};
        txmGetInfo(player, &info);
        // A song played for ever has no end to be past; one that ends does.
        if (settings.loopCount >= 0 && options.start >= info.durationSeconds) {
            char start[32], length[32];
            formatClock(options.start, start, sizeof start);
            formatClock(info.durationSeconds, length, sizeof length);
            std::fprintf(stderr, "%s: %s: --start %s is past the song's end (it lasts %s)\n", tool, path,
                         start, length);
            txmClose(player);
            return nullptr;
        }
        txmSeekSeconds(player, options.start);
    }
    applyChannelMasks(player, options.mute, options.solo);
    if (options.stereo != 100) {
        txmSetStereoSeparation(player, int32_t(options.stereo));
    }
    if (options.gainDb != 0.0) {
        txmSetGain(player, options.gainDb);
    }
    return player;
}

// A file that cannot be opened does not stop the run: the others are still printed, and the
// failure shows only in the exit code.
int32_t printInfoOfFiles(const char* tool, char** files, int32_t count, const TxmSettings& settings) {
    bool allGood = true;
    for (int32_t i = 0; i < count; ++i) {
        TxmPlayer* player = openModule(tool, files[i], settings);
        if (player == nullptr) {
            allGood = false;
            continue;
        }
        if (i > 0) {
            std::fputc('\n', stdout); // a blank line between modules
        }
        printModuleInfo(stdout, files[i], player);
        txmClose(player);
    }
    // finishStandardOutput stands on the left of && so that it runs even when a file has failed.
    return finishStandardOutput(tool) && allGood ? 0 : 1;
}

void reportClipping(const char* tool, const char* name, uint64_t clipped, bool quiet) {
    if (clipped != 0 && !quiet) {
        std::fprintf(stderr, "%s: %s: %" PRIu64 " sample%s clipped at full scale (a lower --gain keeps %s)\n",
                     tool, name, clipped, clipped == 1 ? "" : "s", clipped == 1 ? "it" : "them");
    }
}

// The caller releases the memory with std::free. This path needs its own message because malloc
// does not call the handler that endWhenOutOfMemory installs.
void* allocateOrReport(const char* tool, const char* what, size_t bytes) {
    void* memory = std::malloc(bytes);
    if (memory == nullptr) {
        std::fprintf(stderr, "%s: %s: out of memory\n", tool, what);
    }
    return memory;
}

namespace {

// Keeps the pointer, not a copy, so the string given to endWhenOutOfMemory must live as long as
// the program; argv[0] or a literal does.
const char* outOfMemoryTool = "";

// The new handler: nothing is freed on the way out, so the line is formatted without allocating.
void sayOutOfMemoryAndEnd() {
    std::fprintf(stderr, "%s: out of memory\n", outOfMemoryTool);
    std::fflush(stderr);
    _exit(1);
}

} // namespace

void endWhenOutOfMemory(const char* tool) {
    // Set before the handler is installed, so the handler finds the name in place.
    outOfMemoryTool = tool;
    std::set_new_handler(sayOutOfMemoryAndEnd);
}
