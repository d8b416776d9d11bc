// Benchmarks of the music player. Load: a 4 MB module with 16-bit samples, read from memory
// into a fresh song heap (heap creation and destruction included), target under 20 ms.
// Rendering: seconds of music per CPU second, one core; targets 2000x for 8 channels and 800x
// for 32 channels with 16-bit looping samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/loader.h"
#include "player/mixer.h"
#include "player/offline.h"
#include "player/process_player.h"
#include "player/xm.h"
#include "player/xm_records.h"
#include "support/demo_module.h"
#include "support/short_loop_modules.h"
#include "support/showcase_modules.h"
#include "support/xm_writer.h"

using namespace txm;

namespace {

// Mixer speed on voices set up directly: 16-bit samples with forward and ping-pong loops, every
// channel sounding on one of its two voices, new notes (volume ramps) every few blocks. The
// counter "realtime" is seconds of music rendered per second of CPU time.
struct MixerBench {
    std::vector<uint8_t> storage;
    std::vector<const Sample*> samples;
};

// Bytes of one sample record with its data and guard values, rounded up to 16.
size_t sampleBytes(uint32_t length) {
    return (sizeof(Sample) + (length + 3) * sizeof(int16_t) + 15) & ~size_t(15);
}

MixerBench makeSamples() {
    static const uint32_t kLengths[] = {22050, 8000, 31000, 4410, 12000, 2000, 16384, 6000};
    MixerBench bench;
    size_t total = 0;
    for (uint32_t length : kLengths) {
        total += sampleBytes(length);
    }
    bench.storage.assign(total, 0);
    size_t offset = 0;
    int k = 0;
    for (uint32_t length : kLengths) {
        auto* sample = reinterpret_cast<Sample*>(bench.storage.data() + offset);
        sample->length = length;
        sample->loopStart = length / 4;
        sample->loopLength = length - length / 4;
        sample->loopType = (k % 3 == 2) ? 2 : 1;
        sample->is16Bit = 1;
        for (uint32_t i = 0; i < length; ++i) {
            sample->data[i] = int16_t(12000.0 * std::sin(i * (0.01 + 0.003 * k)) * std::cos(i * 0.0007));
        }
        sample->data[length] = sample->data[sample->loopStart];
        bench.samples.push_back(sample);
        offset += sampleBytes(length);
        ++k;
    }
    return bench;
}

void renderVoices(benchmark::State& state) {
    const int32_t channels = int32_t(state.range(0));
    MixerBench bench = makeSamples();
    player = {};
    player.outputDivisor = 16;
    player.song.samplesPerTick = 882;
    for (int32_t c = 0; c < channels; ++c) {
        Voice& voice = player.voices[c];
        voice.index = uint32_t(c);
        voice.sample = bench.samples[size_t(c) % bench.samples.size()];
        voice.step = uint64_t((0.35 + 0.11 * (c % 13)) * 4294967296.0);
        voice.targetLeft = voice.currentLeft = 20 + (c * 7) % 40;
        voice.targetRight = voice.currentRight = 60 - (c * 5) % 40;
    }
    int64_t blocks = 0;
    for (auto _ : state) {
        // A new note on one channel every block: it ramps in on one voice while the other
        // ramps out, as when the sequencer starts notes.
        const int32_t c = int32_t(blocks % channels);
        Voice& from = player.voices[(blocks / channels) % 2 == 0 ? c : c + 32];
        Voice& to = player.voices[(blocks / channels) % 2 == 0 ? c + 32 : c];
        to = from;
        to.position = 0;
        to.positionFraction = 0;
        to.backwards = 0;
        to.currentLeft = to.currentRight = 0;
        to.rampFrames = 0;
        from.targetLeft = from.targetRight = 0;
        renderBlock(player);
        benchmark::DoNotOptimize(player.outputRing[0]);
        ++blocks;
    }
    state.counters["realtime"] =
        benchmark::Counter(double(blocks) * kBlockFrames / kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(renderVoices)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// Offline rendering of whole modules of our own making (sequencer, envelopes and mixer): every
// channel plays notes on 16-bit looping samples; under the intro's rules (1) and the tracker's
// (0). "realtime" as above.
void renderModuleBytes(benchmark::State& state, const std::vector<uint8_t>& module, PlayerRules rules) {
    if (offlineStart(player, module.data(), module.size(), kSourceMemory, rules) == 0) {
        state.SkipWithError("the module does not load");
        return;
    }
    int16_t frames[kBlockFrames * 2];
    int64_t blocks = 0;
    for (auto _ : state) {
        if (offlineRenderBlock(player, frames) < kBlockFrames) {
            offlineStart(player, module.data(), module.size(), kSourceMemory, rules); // again from the start
        }
        benchmark::DoNotOptimize(frames[0]);
        ++blocks;
    }
    xmStop();
    state.counters["realtime"] =
        benchmark::Counter(double(blocks) * kBlockFrames / kSampleRate, benchmark::Counter::kIsRate);
}

PlayerRules rulesOf(const benchmark::State& state, int index) {
    return state.range(index) ? kIntroRules : kTrackerRules;
}

void renderModule(benchmark::State& state) {
    renderModuleBytes(state, demo::demoModule(uint16_t(state.range(0))), rulesOf(state, 1));
}
BENCHMARK(renderModule)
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
        player = {};
        createSongHeap(player);
        ModuleFileHeader header;
        int32_t loaded = readModule(player, module.data(), module.size(), kSourceMemory, header);
        benchmark::DoNotOptimize(loaded);
        if (!loaded) {
            destroySongHeap(player);
            state.SkipWithError("the module did not load");
            break;
        }
        benchmark::DoNotOptimize(player.song.instruments[7].samples[1]->data[5000]);
        destroySongHeap(player);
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
    for (const auto& [name, module] : modules) {
        const std::string path = std::string(directory) + "/" + name;
        const std::vector<uint8_t> bytes = xmw::writeModule(module);
        FILE* file = std::fopen(path.c_str(), "wb");
        const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "bench-player: %s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-modules") == 0) {
        return writeModules(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
