// Benchmarks of the row sequencer and the tick effects through the library's public header:
// ticks per second on the showcase songs (six channels, every effect family) and on a busy
// 32-channel song, under the intro's rules (intro:1) and the tracker's (intro:0). `sequence`
// plays a whole pass of the song without mixing (a seek past its end); `render` renders the
// pass with txmRender, mixing included (also as song seconds per second, "x realtime").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "player/torvanxm.h"
#include "support/showcase_modules.h"
#include "support/xm_writer.h"

namespace {

constexpr double kPastTheEnd = 1e6; // seconds: a seek there plays the whole song

// One pass of a module opened under the rules the benchmark's second argument names.
struct OpenSong {
    OpenSong(const xmw::Module& module, bool introRules) : bytes(xmw::writeModule(module)) {
        const TxmSettings settings{0, introRules ? TXM_RULES_INTRO : TXM_RULES_TRACKER, 0,
                                   TXM_INTERPOLATION_LINEAR};
        player = txmOpenMemory(bytes.data(), bytes.size(), &settings, error, sizeof error);
        if (player != nullptr) {
            ticks = countTicks();
        }
    }
    ~OpenSong() { txmClose(player); }

    // The ticks of one pass: each tick lasts 5 x rate / (2 x BPM) frames, so the frames of a
    // piece at `bpm` are frames x 2 x BPM / (5 x rate) ticks; pieces are far shorter than a tick.
    double countTicks() {
        constexpr size_t kPiece = 16;
        int16_t frames[kPiece * 2];
        TxmPosition position{};
        txmGetPosition(player, &position);
        double counted = 0;
        for (;;) {
            const int32_t bpm = position.bpm;
            const size_t rendered = txmRender(player, frames, kPiece);
            if (rendered == 0) {
                break;
            }
            counted += double(rendered) * 2.0 * bpm / (5.0 * 44100.0);
            txmGetPosition(player, &position);
        }
        txmSeekSeconds(player, 0);
        return std::round(counted);
    }

    std::vector<uint8_t> bytes;
    char error[128] = {};
    TxmPlayer* player = nullptr;
    double ticks = 0;
};

void report(benchmark::State& state, const OpenSong& song, double songSeconds) {
    const double passes = double(state.iterations());
    state.counters["ticks/s"] = benchmark::Counter(passes * song.ticks, benchmark::Counter::kIsRate);
    if (songSeconds > 0) {
        state.counters["x realtime"] = benchmark::Counter(passes * songSeconds, benchmark::Counter::kIsRate);
    }
}

// Sequences whole passes without mixing.
void sequencePasses(benchmark::State& state, const xmw::Module& module) {
    OpenSong song(module, state.range(2) != 0);
    if (song.player == nullptr) {
        state.SkipWithError(song.error);
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(txmSeekSeconds(song.player, kPastTheEnd));
    }
    report(state, song, 0);
}

// Renders whole passes, 1024 frames per call.
void renderPasses(benchmark::State& state, const xmw::Module& module) {
    OpenSong song(module, state.range(2) != 0);
    if (song.player == nullptr) {
        state.SkipWithError(song.error);
        return;
    }
    std::vector<int16_t> frames(1024 * 2);
    size_t passFrames = 0;
    for (auto _ : state) {
        txmSeekSeconds(song.player, 0);
        passFrames = 0;
        while (size_t rendered = txmRender(song.player, frames.data(), 1024)) {
            passFrames += rendered;
        }
        benchmark::DoNotOptimize(frames.data());
    }
    report(state, song, double(passFrames) / 44100.0);
}

xmw::Envelope envelopeOn(std::vector<std::pair<uint16_t, uint16_t>> points) {
    xmw::Envelope envelope;
    envelope.points = std::move(points);
    envelope.type = 1;
    return envelope;
}

// 32 channels, eight passes through one pattern at speed 3: a note with vibrato, volume slide
// or arpeggio on every channel of every row, instruments with volume and panning envelopes and
// auto-vibrato.
xmw::Module busySong(bool linear) {
    xmw::Module m;
    m.channelCount = 32;
    m.flags = linear ? 1 : 0;
    m.defaultSpeed = 3;
    m.defaultBpm = 125;
    m.orders = {0, 0, 0, 0, 0, 0, 0, 0};
    xmw::Pattern& p = m.patterns.emplace_back();
    static const uint8_t kEffects[] = {0x0, 0x4, 0x6, 0xA, 0x7, 0x3, 0x1B, 0x1D};
    for (uint32_t r = 0; r < 64; ++r) {
        for (uint32_t ch = 0; ch < 32; ++ch) {
            const uint8_t effect = kEffects[(r + ch) % 8];
            p.cell(r, ch, 32) = {uint8_t(25 + (r * 7 + ch) % 48), uint8_t(1 + ch % 2), 0x68, effect, 0x37};
        }
    }
    for (int i = 0; i < 2; ++i) {
        xmw::Instrument& ins = m.instruments.emplace_back();
        std::vector<int16_t> pcm(4000);
        for (size_t f = 0; f < pcm.size(); ++f) {
            pcm[f] = int16_t(std::lround(100.0 * std::sin(double(f) * 0.05 * (i + 1))));
        }
        ins.samples.push_back(xmw::sample8(pcm));
        ins.samples[0].loopType = 1;
        ins.samples[0].loopLength = 4000;
        ins.volumeEnvelope = envelopeOn({{0, 64}, {10, 32}, {30, 48}});
        ins.panningEnvelope = envelopeOn({{0, 0}, {20, 64}});
        ins.autoVibratoSweep = 4;
        ins.autoVibratoDepth = 8;
        ins.autoVibratoRate = 16;
    }
    return m;
}

// Whole passes of the song that the first argument names (0 the showcase, 1 the busy song),
// sequenced or rendered.
void passes(benchmark::State& state, bool render) {
    const bool linear = state.range(1) != 0;
    const xmw::Module module = state.range(0) ? busySong(linear)
                               : linear       ? showcase::linearShowcase()
                                              : showcase::amigaShowcase();
    render ? renderPasses(state, module) : sequencePasses(state, module);
}
BENCHMARK_CAPTURE(passes, sequence, false)
    ->ArgsProduct({{0, 1}, {1, 0}, {1, 0}})
    ->ArgNames({"busy", "linear", "intro"});
BENCHMARK_CAPTURE(passes, render, true)
    ->ArgsProduct({{0, 1}, {1, 0}, {1, 0}})
    ->ArgNames({"busy", "linear", "intro"});

} // namespace

BENCHMARK_MAIN();
