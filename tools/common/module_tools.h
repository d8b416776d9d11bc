// What xmplay and xmrender share about a module: opening it with the library's own reason on
// failure, the line about missing bytes, the --info report, and channel lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cli/command_line.h"
#include "tools/common/status_line.h"
#include "torvanxm.h"

// The options xmplay and xmrender share: where to start, repetitions, channels, rules, rate,
// --info and --quiet. Their keys lie above every program's own.
enum SongOptionKey : int32_t {
    kKeyStart = kFirstLongOnlyKey + 100,
    kKeyStartOrder,
    kKeyRepeat,
    kKeyMute,
    kKeySolo,
    kKeyRules,
    kKeyRate,
    kKeyInfo,
    kKeyQuiet,
    kKeySubsong,
    kKeyStereo,
    kKeyGain,
    kKeyInterpolation,
};

constexpr OptionEntry kSongOptions[] = {
    {"start", kKeyStart, true},
    {"start-order", kKeyStartOrder, true},
    {"repeat", kKeyRepeat, true},
    {"mute", kKeyMute, true},
    {"solo", kKeySolo, true},
    {"rules", kKeyRules, true},
    {"rate", kKeyRate, true},
    {"info", kKeyInfo, false},
    {"quiet", kKeyQuiet, false},
    {"subsong", kKeySubsong, true},
    {"stereo", kKeyStereo, true},
    {"gain", kKeyGain, true},
    {"interpolation", kKeyInterpolation, true},
};
constexpr int32_t kSongOptionCount = int32_t(sizeof kSongOptions / sizeof kSongOptions[0]);

struct SongOptions {
    double start = -1.0; // seconds; < 0: from the start
    int64_t startOrder = -1;
    int64_t repeat = 0;
    uint64_t mute = 0; // bit n - 1 for channel n
    uint64_t solo = 0;
    int32_t rules = TXM_RULES_AUTO; // the format's own
    int64_t rate = 44100;
    bool info = false;
    bool quiet = false;
    int64_t subsong = 0;  // from 0 (the option counts from 1)
    int64_t stereo = 100; // separation in percent: 0 mono, 100 as stored
    double gainDb = 0.0;
    int32_t interpolation = TXM_INTERPOLATION_LINEAR;
};

// The interpolation's name as the options spell it: "nearest", "linear", "cubic" or "sinc".
const char* interpolationName(int32_t interpolation);

// Takes the option just read when it is one of kSongOptions: 1 when it was (and its value is
// good), 0 when it is not a song option, -1 after a bad value (reported; exit with exitCode).
int32_t readSongOption(ArgumentCursor& cursor, int32_t key, SongOptions* options);

// What may not go together; kArgumentsEnd when all is well, else the exit code (reported).
int32_t checkSongOptions(ArgumentCursor& cursor, const SongOptions& options);

TxmSettings songSettings(const SongOptions& options, int32_t loopCount);

// Opens path with the settings, selects --subsong, moves to --start or --start-order, mutes
// the channels asked for and sets --stereo and --gain. Null after one line on failure (a subsong
// the file does not hold, a start past the song's end).
TxmPlayer* openSongAt(const char* tool, const char* path, const SongOptions& options,
                      const TxmSettings& settings);

// --info for every file; 0 when all could be read, else 1.
int32_t printInfoOfFiles(const char* tool, char** files, int32_t count, const TxmSettings& settings);

// Opens path with settings. On failure prints "TOOL: PATH: reason" (the library's reason, the
// same in every tool) and returns null. A module with missing bytes opens, with one line saying
// how many are missing.
TxmPlayer* openModule(const char* tool, const char* path, const TxmSettings& settings);

// The module's information as "key: value" lines, then its instruments and samples.
void printModuleInfo(FILE* out, const char* path, const TxmPlayer* player);

// Mutes the channels of mute (bit n - 1 for channel n) and, when solo is not 0, every channel
// not in solo.
void applyChannelMasks(TxmPlayer* player, uint64_t mute, uint64_t solo);

// "TOOL: NAME: N samples clipped at full scale ..." on standard error when clipped is not 0,
// unless quiet.
void reportClipping(const char* tool, const char* name, uint64_t clipped, bool quiet);

// std::malloc(bytes); null after "TOOL: WHAT: out of memory" on standard error.
void* allocateOrReport(const char* tool, const char* what, size_t bytes);

// From now on an allocation of the C++ runtime that fails (a string, a vector) ends the program
// with exit code 1 after "TOOL: out of memory" on standard error.
void endWhenOutOfMemory(const char* tool);
