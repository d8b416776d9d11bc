// Player benchmarks. Load: a 4 MB module with 16-bit samples, read from memory into a fresh
// song heap (heap creation and destruction included), target under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "player/loader.h"
#include "player/xm.h"
#include "support/xm_writer.h"

namespace {

// 16 patterns of 64 rows x 16 channels, 8 instruments with two 16-bit samples of 128 Ki frames
// each (256 KiB of data per sample): about 4 MiB in all.
std::vector<uint8_t> fourMegabyteModule() {
    xmw::Module m;
    m.channelCount = 16;
    for (uint8_t p = 0; p < 16; ++p) {
        m.orders.push_back(p);
        xmw::Pattern& pattern = m.patterns.emplace_back();
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t channel = 0; channel < 16; ++channel) {
                if ((row + channel) % 3 == 0) {
                    pattern.cell(row, channel, 16) = {uint8_t(1 + (row * 7 + channel) % 96), uint8_t(1 + channel % 8),
                                                      uint8_t(0x10 + row % 0x40), uint8_t(channel % 16), uint8_t(row)};
                }
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        xmw::Instrument& ins = m.instruments.emplace_back();
        ins.volumeEnvelope.points = {{0, 64}, {20, 40}, {60, 0}};
        ins.volumeEnvelope.type = 1;
        for (int s = 0; s < 2; ++s) {
            std::vector<int16_t> pcm(128 * 1024);
            uint32_t noise = 12345u + uint32_t(i * 2 + s);
            for (int16_t& v : pcm) {
                noise = noise * 1664525u + 1013904223u;
                v = int16_t(noise >> 16);
            }
            xmw::Sample sample = xmw::sample16(std::move(pcm));
            sample.loopType = 1;
            sample.loopStart = 1000;
            sample.loopLength = 100000;
            ins.samples.push_back(std::move(sample));
        }
        for (int n = 48; n < 96; ++n) {
            ins.keymap[n] = 1;
        }
    }
    return xmw::writeModule(m);
}

void loadFromMemory(benchmark::State& state) {
    static const std::vector<uint8_t> module = fourMegabyteModule();
    for (auto _ : state) {
        player = {};
        createSongHeap();
        ModuleFileHeader header;
        int32_t loaded = readModule(module.data(), module.size(), kSourceMemory, header);
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(player.song.instruments[7].samples[1]->data[5000]);
        destroySongHeap();
        if (!loaded) {
            state.SkipWithError("the module did not load");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(module.size()));
    state.counters["moduleBytes"] = double(module.size());
}
BENCHMARK(loadFromMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
