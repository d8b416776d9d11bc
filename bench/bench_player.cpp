// Benchmarks of the music player through the library's public header. Load: a 4 MB module with
// 16-bit samples opened from memory (the instance's heap made and freed included), target under
// 20 ms. Rendering: seconds of music per CPU second, one core. The mixer alone on voices set up
// directly is bench-mixer-voices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/torvanxm.h"
#include "support/demo_module.h"
#include "support/mod_modules.h"
#include "support/short_loop_modules.h"
#include "support/showcase_modules.h"
#include "support/xm_writer.h"

namespace {

constexpr size_t kBlockFrames = 1024;
constexpr double kSampleRate = 44100;

// Rendering of whole modules of our own making (sequencer, envelopes and mixer) through the
// library, 1024 frames per call and the song started again at its end: every channel plays notes
// on 16-bit looping samples; under the intro's rules (1) and the tracker's (0). The counter
// "realtime" is seconds of music rendered per second of CPU time.
// With `events`, every event is on and read after each call (renderModuleWithEvents).
void renderModuleBytes(benchmark::State& state, const std::vector<uint8_t>& module, int32_t rules,
                       bool events = false) {
    const TxmSettings settings{0, rules, 0, TXM_INTERPOLATION_LINEAR};
    char error[128] = "";
    TxmPlayer* player = txmOpenMemory(module.data(), module.size(), &settings, error, sizeof error);
    if (player == nullptr) {
        state.SkipWithError(error);
        return;
    }
    if (events) {
        txmSetEventMask(player, TXM_EVENT_ROW | TXM_EVENT_NOTE | TXM_EVENT_ORDER);
    }
    int16_t frames[kBlockFrames * 2];
    TxmEvent read[256];
    int64_t rendered = 0;
    for (auto _ : state) {
        const size_t got = txmRender(player, frames, kBlockFrames);
        while (events && txmReadEvents(player, read, 256) == 256) {
        }
        if (got < kBlockFrames) {
            txmSeekSeconds(player, 0); // again from the start
        }
        benchmark::DoNotOptimize(frames[0]);
        rendered += int64_t(got);
    }
    txmClose(player);
    state.counters["realtime"] =
        benchmark::Counter(double(rendered) / kSampleRate, benchmark::Counter::kIsRate);
}

int32_t rulesOf(const benchmark::State& state, int index) {
    return state.range(index) ? TXM_RULES_INTRO : TXM_RULES_TRACKER;
}

void renderModule(benchmark::State& state) {
    renderModuleBytes(state, demo::demoModule(uint16_t(state.range(0))), rulesOf(state, 1));
}
BENCHMARK(renderModule)
    ->ArgsProduct({{8, 32}, {1, 0}})
    ->ArgNames({"", "intro"})
    ->Unit(benchmark::kMicrosecond);

// The same with row, order and note events on, read after each block.
void renderModuleWithEvents(benchmark::State& state) {
    renderModuleBytes(state, demo::demoModule(uint16_t(state.range(0))), rulesOf(state, 1), true);
}
BENCHMARK(renderModuleWithEvents)
    ->ArgsProduct({{8, 32}, {1, 0}})
    ->ArgNames({"", "intro"})
    ->Unit(benchmark::kMicrosecond);

// The short-loop modules: 0 = 6 channels of 32..80-frame ping-pong loops, 1 = 11 channels of
// 32..66-frame forward loops.
void renderShortLoops(benchmark::State& state) {
    const xmw::Module m = state.range(0) ? shortloops::forwardModule() : shortloops::pingPongModule();
    renderModuleBytes(state, xmw::writeModule(m), rulesOf(state, 1));
}
BENCHMARK(renderShortLoops)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"forward", "intro"})
    ->Unit(benchmark::kMicrosecond);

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
                    pattern.cell(row, channel, 16) = {uint8_t(1 + (row * 7 + channel) % 96),
                                                      uint8_t(1 + channel % 8), uint8_t(0x10 + row % 0x40),
                                                      uint8_t(channel % 16), uint8_t(row)};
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
        char error[128] = "";
        TxmPlayer* player = txmOpenMemory(module.data(), module.size(), nullptr, error, sizeof error);
        if (player == nullptr) {
            state.SkipWithError(error);
            break;
        }
        benchmark::DoNotOptimize(txmGetSampleName(player, 7, 1));
        txmClose(player);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(module.size()));
    state.counters["moduleBytes"] = double(module.size());
}
BENCHMARK(loadFromMemory)->Unit(benchmark::kMillisecond);

// bench-player --write-modules DIR: writes the modules of our own making that the whole-process
// benchmark (bench/whole_process.py) plays, then exits.
int writeModules(const char* directory) {
    const std::pair<const char*, xmw::Module> modules[] = {
        {"linear-showcase.xm", showcase::linearShowcase()},
        {"amiga-showcase.xm", showcase::amigaShowcase()},
        {"short-pingpong.xm", shortloops::pingPongModule()},
        {"short-forward.xm", shortloops::forwardModule()},
    };
    // MODs: the common 4-channel kind, 8 and 16 channels, and the 15-sample kind.
    const std::pair<const char*, modw::Module> mods[] = {
        {"demo-4.mod", modtest::demoMod(4, 8)},
        {"demo-8.mod", modtest::demoMod(8, 8)},
        {"demo-16.mod", modtest::demoMod(16, 8)},
        {"demo-15-samples.mod", modtest::demoMod(4, 8, true)},
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& [name, module] : modules) {
        files.emplace_back(name, xmw::writeModule(module));
    }
    for (const auto& [name, module] : mods) {
        files.emplace_back(name, modw::writeModule(module));
    }
    for (const auto& [name, bytes] : files) {
        const std::string path = std::string(directory) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "bench-player: %s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// bench-player --module PATH (repeatable, before the benchmark's own flags): whole passes of a
// module file as xmrender renders it by default (tracker rules, 65536-frame calls), the file
// read once; "ms/song-s" is CPU milliseconds per second of music. Profiles the steady state of
// a module without the process around it (start-up, output file).
void renderFile(benchmark::State& state, const std::string& path) {
    const TxmSettings settings{0, TXM_RULES_TRACKER, 0, TXM_INTERPOLATION_LINEAR};
    char error[128] = "";
    TxmPlayer* player = txmOpenFile(path.c_str(), &settings, error, sizeof error);
    if (player == nullptr) {
        state.SkipWithError(error);
        return;
    }
    constexpr size_t kChunk = 65536;
    std::vector<int16_t> frames(kChunk * 2);
    int64_t rendered = 0;
    for (auto _ : state) {
        txmSeekSeconds(player, 0);
        while (const size_t got = txmRender(player, frames.data(), kChunk)) {
            rendered += int64_t(got);
        }
        benchmark::DoNotOptimize(frames.data());
    }
    txmClose(player);
    state.counters["ms/song-s"] = benchmark::Counter(
        double(rendered) / kSampleRate / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Takes the --module options out of argv (the rest goes to the benchmark library).
void registerModuleFiles(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
            const std::string path = argv[++i];
            const std::string name = path.substr(path.find_last_of('/') + 1);
            benchmark::RegisterBenchmark(("renderFile/" + name).c_str(), renderFile, path)
                ->Unit(benchmark::kMillisecond);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-modules") == 0) {
        return writeModules(argv[2]);
    }
    registerModuleFiles(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
