// Benchmarks of the row sequencer and the tick effects: ticks per second on the showcase songs
// (six channels, every effect family) and on a busy 32-channel song, without mixing; under the
// intro's rules (intro:1) and the tracker's (intro:0).
#include <benchmark/benchmark.h>

#include "player/process_player.h"
#include "player/song_fixture.h"
#include "support/showcase_modules.h"

using namespace txm;

namespace {

// Runs ticks under the rules that the benchmark's second argument names (1 intro, 0 tracker).
void runTicks(benchmark::State& state) {
    player.rules = state.range(1) ? kIntroRules : kTrackerRules;
    int64_t ticks = 0;
    for (auto _ : state) {
        sequencerTick(player);
        ++ticks;
    }
    state.counters["ticks/s"] = benchmark::Counter(double(ticks), benchmark::Counter::kIsRate);
}

void tickShowcase(benchmark::State& state) {
    xmw::Module m = state.range(0) ? showcase::linearShowcase() : showcase::amigaShowcase();
    LoadedModule song(m);
    if (!song.loaded) {
        state.SkipWithError("the showcase module does not load");
        return;
    }
    runTicks(state);
}
BENCHMARK(tickShowcase)->ArgsProduct({{1, 0}, {1, 0}})->ArgNames({"linear", "intro"});

// 32 channels, a note with vibrato, volume slide or arpeggio on every channel of every row,
// instruments with volume and panning envelopes and auto-vibrato.
void tickBusySong(benchmark::State& state) {
    const bool linear = state.range(0) != 0;
    TestSong song(32, linear, 3, 125);
    song.pattern(0, 64);
    static const uint8_t kEffects[] = {0x0, 0x4, 0x6, 0xA, 0x7, 0x3, 0x1B, 0x1D};
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t ch = 0; ch < 32; ++ch) {
            uint8_t effect = kEffects[(r + ch) % 8];
            song.cell(0, r, ch) = {uint8_t(25 + (r * 7 + ch) % 48), uint8_t(1 + ch % 2), 0x68, effect, 0x37};
        }
    }
    for (size_t i = 0; i < 2; ++i) {
        song.sample(i, 0, 4000, 1, 0, 4000);
        Instrument& ins = song.instrument(i);
        ins.volumeEnvelope[0] = {0, 64};
        ins.volumeEnvelope[1] = {10, 32};
        ins.volumeEnvelope[2] = {30, 48};
        ins.volumePointCount = 3;
        ins.volumeType = 1;
        ins.panningEnvelope[0] = {0, 0};
        ins.panningEnvelope[1] = {20, 64};
        ins.panningPointCount = 2;
        ins.panningType = 1;
        ins.autoVibratoDepth = 8;
        ins.autoVibratoRate = 16;
        ins.autoVibratoSweep = 4;
    }
    song.install();
    runTicks(state);
}
BENCHMARK(tickBusySong)->ArgsProduct({{1, 0}, {1, 0}})->ArgNames({"linear", "intro"});

} // namespace

BENCHMARK_MAIN();
