// libFuzzer target of the library through its public header: opens arbitrary bytes as a
// module with either rule set, renders blocks as 16-bit and float, seeks by seconds and by
// order, and asks every query, so that the loader, the sequencer, the effects, the envelopes,
// the mixer and the library's own bookkeeping all run on whatever the open call lets through.
// (fuzz_loader.cpp checks the loaded song's invariants from inside.)
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_require.h"
#include "player/torvanxm.h"

namespace {

// Per input: 16 blocks of 1024 frames (about 0.37 s of song: ramps, loops, ticks across block
// boundaries), then a seek 8 s in (the sequencer alone, so that rows far into the song and their
// effects are reached at a fraction of the cost) and one more block.
constexpr size_t kBlockFrames = 1024;
constexpr int32_t kRenderBlocks = 16;
constexpr double kSeekSeconds = 8.0;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The rules by the size: the intro's, the tracker's, or the format's own (ProTracker's for a
    // MOD).
    static const int32_t kRules[] = {TXM_RULES_INTRO, TXM_RULES_TRACKER, TXM_RULES_AUTO};
    const TxmSettings settings{0, kRules[size % 3], 0, TXM_INTERPOLATION_LINEAR};
    char error[128];
    TxmPlayer* player = txmOpenMemory(data, size, &settings, error, sizeof(error));
    if (player == nullptr) {
        require(error[0] != 0);
        return 0;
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
