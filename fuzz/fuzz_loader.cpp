// libFuzzer target of the loader and the player's internals: loads arbitrary bytes as a module
// from memory, checks that the loaded song keeps the invariants the rest of the player relies on, and then
// plays it as the output thread would, so that the sequencer, the effects, the envelopes and the mixer all
// run on whatever the loader let through. The last cell of every pattern and the first value and the guard
// and padding of every sample are read, so the sanitizers see any block that is smaller than it claims
// (reading everything would make a module that claims 256 MiB of silence cost seconds per run).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_require.h"
#include "platform/heap.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/sequencer.h"
#include "player/xm.h"
#include "player/xm_records.h"

using namespace txm;

namespace {

// Smaller than the player's song memory cap: the same code paths (the cap failing included)
// at a fraction of the cost per input, since a module can claim the whole cap in a few bytes.
constexpr size_t kFuzzSongMemoryBytes = size_t(16) << 20;

// Per input: 16 blocks through renderBlock (about 0.37 s of song: ramps, loops, ticks across
// block boundaries), then the song runs on for 400 more ticks with only 16 frames mixed per
// tick, so that rows far into the song and their effects are reached at a fraction of the cost
// (400 ticks are 67 rows at speed 6; at 125 BPM 8 s of song).
constexpr int32_t kRenderBlocks = 16;
constexpr int32_t kFastTicks = 400;
constexpr int32_t kFastTickFrames = 16;

// Reads every byte the player may read of the loaded song; `size` is the input's.
void checkSong(size_t size) {
    const SongState& song = player.song;
    require(song.patterns && song.instruments);
    require(song.channelCount >= 0 && song.channelCount <= kMaxChannels);
    require(song.songLength <= 256);
    volatile uint32_t sink = 0;
    for (int32_t i = 0; i < 256; ++i) {
        require(song.orderTable[i] < song.patternCount);
    }
    for (uint32_t p = 0; p < song.patternCount; ++p) {
        const PatternSlot& slot = song.patterns[p];
        require(slot.rowCount >= 1);
        require(song.channelCount == 0 || slot.cells);
        size_t cells = size_t(slot.rowCount) * size_t(song.channelCount);
        if (cells > 0) {
            require(slot.cells[0].instrument <= song.instrumentCount);
            sink = sink + slot.cells[cells - 1].note + slot.cells[cells - 1].param;
        }
    }
    require(song.instrumentCount <= 255);
    const uint32_t instruments = song.instrumentCount;
    sink = sink + song.instruments[0].keymap[0]; // instrument 0 always exists
    for (uint32_t i = 0; i < instruments; ++i) {
        const Instrument& ins = song.instruments[i];
        require(ins.sampleCount <= uint32_t(kMaxSamples));
        require(ins.volumePointCount <= kEnvelopePoints && ins.panningPointCount <= kEnvelopePoints);
        require((ins.volumeType & 2) == 0 || ins.volumeSustain < ins.volumePointCount);
        require((ins.volumeType & 4) == 0 ||
                (ins.volumeLoopStart < ins.volumePointCount && ins.volumeLoopEnd < ins.volumePointCount));
        require((ins.panningType & 2) == 0 || ins.panningSustain < ins.panningPointCount);
        require((ins.panningType & 4) == 0 ||
                (ins.panningLoopStart < ins.panningPointCount && ins.panningLoopEnd < ins.panningPointCount));
        for (int32_t k = 0; k < kEnvelopePoints; ++k) {
            require(ins.volumeEnvelope[k].y <= 64 && ins.panningEnvelope[k].y <= 64);
            require(k == 0 || ins.volumeEnvelope[k].x >= ins.volumeEnvelope[k - 1].x);
        }
        for (uint32_t k = 0; k < uint32_t(kMaxSamples); ++k) {
            const Sample* s = ins.samples[k];
            require((k < ins.sampleCount) == (s != nullptr));
            if (!s) {
                continue;
            }
            require(uint64_t(s->loopStart) + s->loopLength <= s->length);
            require(s->loopType == 0 || s->loopLength > 0);
            require(s->volume <= 64);
            // Memory for what the input holds only: at most two frames a byte (4-bit packing).
            require(uint64_t(s->length) <= 2 * uint64_t(size));
            sink = sink + uint16_t(s->data[0]);
            for (uint64_t f = s->length; f < uint64_t(s->length) + 3; ++f) {
                sink = sink + uint16_t(s->data[f]);
            }
        }
    }
    (void)sink;
}

void checkVoices() {
    for (const Voice& voice : player.voices) {
        require(voice.targetLeft >= 0 && voice.targetLeft <= 128);
        require(voice.targetRight >= 0 && voice.targetRight <= 128);
    }
}

// Renders the song and checks what must hold after every block and at the end.
void renderSong() {
    const PlayerState& state = player;
    for (int32_t b = 0; b < kRenderBlocks; ++b) {
        renderBlock(player);
        require(state.nextBlock == (b + 1) % kBlockCount);
        require(state.song.framesToTick >= 0);
        checkVoices();
    }
    for (int32_t t = 0; t < kFastTicks; ++t) {
        sequencerTick(player);
        mixSpan(player, 0, kFastTickFrames);
    }
    checkVoices();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    player = {};
    player.heap = heapCreate(kFuzzSongMemoryBytes);
    if (!player.heap) {
        std::abort();
    }
    ModuleFileHeader header;
    if (readModule(player, data, size, kSourceMemory, header)) {
        checkSong(size);
        setSongStart(player); // the song's start exactly as xmPlay makes it
        renderSong();
    } else {
        require(player.song.patterns == nullptr && player.song.instruments == nullptr);
        // An XM module that is refused has its reason.
        require(size < 4 || std::memcmp(data, "Exte", 4) != 0 || player.loadReport.failure != kLoadFailNone);
    }
    destroySongHeap(player);
    return 0;
}
