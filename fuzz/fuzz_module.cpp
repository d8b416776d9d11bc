// libFuzzer target of the library through its public header: opens arbitrary bytes as a
// module with either rule set, at one of several output rates and loop counts, renders blocks
// as 16-bit and float, seeks by seconds and by order, and asks every query, so that the loader,
// the sequencer, the effects, the envelopes, the mixer and the library's own bookkeeping all
// run on whatever the open call lets through. Some inputs are also opened from a file (which
// must give the same song as from memory), measured by txmGetInfo, and played through the ring
// calls an audio callback uses. (fuzz_loader.cpp checks the loaded song's invariants from
// inside.)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "fuzz/fuzz_require.h"
#include "player/torvanxm.h"

namespace {

// Per input: 16 blocks of 1024 frames (about 0.37 s of song at 44100 Hz: ramps, loops, ticks
// across block boundaries), then a seek 8 s in (the sequencer alone, so that rows far into the
// song and their effects are reached at a fraction of the cost) and one more block.
constexpr size_t kBlockFrames = 1024;
constexpr int32_t kRenderBlocks = 16;
constexpr double kSeekSeconds = 8.0;

// What varies with the input, picked from its size so that the fuzzer can reach every case.
constexpr uint32_t kRates[] = {44100, 8000, 22050, 48000, 96000, 192000};
constexpr int32_t kLoopCounts[] = {0, 1, -1};

void askEverything(const TxmPlayer* player) {
    TxmPosition position;
    txmGetPosition(player, &position);
    require(position.seconds >= 0);
    volatile uint32_t sink = 0;
    for (int32_t c = 0; c < 32; ++c) {
        TxmChannelState state;
        txmGetChannelState(player, c, &state);
        require(state.volume >= 0 && state.volume <= 64 && state.finalVolume >= 0 &&
                state.finalVolume <= 128);
        float left = 0;
        float right = 0;
        txmGetChannelLevels(player, c, &left, &right);
        require(left >= 0 && left <= 1 && right >= 0 && right <= 1);
    }
    for (int32_t i = 0; i < 256; ++i) {
        sink = sink + uint8_t(txmGetInstrumentName(player, i)[0]);
        for (int32_t s = 0; s < 16; ++s) {
            sink = sink + uint8_t(txmGetSampleName(player, i, s)[0]);
        }
    }
    const int32_t pattern = txmGetOrderPattern(player, position.order);
    const int32_t rows = txmGetPatternRows(player, pattern);
    TxmCell cell;
    for (int32_t c = 0; c < 32; ++c) {
        if (txmGetCell(player, pattern, rows - 1, c, &cell)) {
            sink = sink + cell.note;
        }
    }
    (void)sink;
}

// The same bytes from a file (an anonymous one, named through /proc): the same outcome and the
// same load report as from memory.
TxmPlayer* openAsFile(const uint8_t* data, size_t size, const TxmSettings& settings, bool memoryOpened) {
    const int fd = memfd_create("fuzz-module", 0);
    require(fd >= 0);
    size_t written = 0;
    while (written < size) {
        const ssize_t wrote = write(fd, data + written, size - written);
        require(wrote > 0);
        written += size_t(wrote);
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    char error[128];
    TxmPlayer* player = txmOpenFile(path, &settings, error, sizeof(error));
    close(fd);
    require((player != nullptr) == memoryOpened);
    require(player != nullptr || error[0] != 0);
    return player;
}

// Plays the ring as an audio callback would: the whole ring, then every block once more, with
// the queries another thread may make between refills.
void playRing(TxmPlayer* player) {
    txmRingPrepare(player);
    require(txmRing(player) != nullptr);
    for (int32_t playing = 1; playing <= TXM_RING_BLOCKS; ++playing) {
        while (txmRingRefill(player, playing % TXM_RING_BLOCKS)) {
        }
        TxmPosition position;
        txmRingPosition(player, &position);
        require(position.seconds >= 0 && txmRingTimeMs(player) >= 0);
        const uint32_t levels = txmRingLevels(player);
        require((levels >> 16) <= 32768 && (levels & 0xFFFF) <= 32768);
    }
    (void)txmRingEnded(player);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The rules by the size: the intro's, the tracker's, or the format's own (ProTracker's for a
    // MOD); the rate and the loop count likewise.
    static const int32_t kRules[] = {TXM_RULES_INTRO, TXM_RULES_TRACKER, TXM_RULES_AUTO};
    const TxmSettings settings{kRates[size / 3 % std::size(kRates)], kRules[size % 3],
                               kLoopCounts[size / 18 % std::size(kLoopCounts)], TXM_INTERPOLATION_LINEAR};
    char error[128];
    TxmPlayer* player = txmOpenMemory(data, size, &settings, error, sizeof(error));
    // One input in eight also from a file, then through the ring; one in eight measured.
    const bool viaFile = size / 54 % 8 == 0;
    TxmPlayer* fromFile = viaFile ? openAsFile(data, size, settings, player != nullptr) : nullptr;
    if (player == nullptr) {
        require(error[0] != 0);
        return 0;
    }
    if (fromFile != nullptr) {
        uint64_t missing[2] = {};
        uint64_t announced[2] = {};
        txmGetLoadReport(player, &missing[0], &announced[0]);
        txmGetLoadReport(fromFile, &missing[1], &announced[1]);
        require(missing[0] == missing[1] && announced[0] == announced[1]);
        playRing(fromFile);
        txmClose(fromFile);
    }
    if (size / 54 % 8 == 1) {
        TxmInfo info;
        txmGetInfo(player, &info);
        require(info.sampleRate == settings.sampleRate && info.loopCount == settings.loopCount);
        require(info.durationSeconds >= 0 && info.channels >= 0 && info.channels <= 64);
        require(info.missingBytes <= info.announcedBytes);
    }
    static int16_t frames[kBlockFrames * 2];
    static float floats[kBlockFrames * 2];
    txmSetStereoSeparation(player, 50);
    for (int32_t b = 0; b < kRenderBlocks; ++b) {
        require(txmRender(player, frames, kBlockFrames) <= kBlockFrames);
        if (b == 4) {
            askEverything(player);
            txmSetChannelMute(player, 1, 1);
        }
    }
    require(txmRenderFloat(player, floats, kBlockFrames) <= kBlockFrames);
    const double reached = txmSeekSeconds(player, kSeekSeconds);
    require(reached >= 0);
    txmRender(player, frames, kBlockFrames);
    askEverything(player);
    txmSoloChannel(player, 0);
    require(txmSeekOrder(player, 0) != 0);
    txmRender(player, frames, kBlockFrames);
    txmClose(player);
    return 0;
}
