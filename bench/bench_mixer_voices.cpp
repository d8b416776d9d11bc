// The mixer alone: renderBlock on voices set up directly, with no song, sequencer or envelopes.
// This benchmark reaches inside the player (the voices and renderBlock are not part of
// torvanxm.h) because it measures the mixer apart from everything a module would add; every
// other benchmark goes through the public header (bench-player, bench-sequencer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/mixer.h"
#include "player/process_player.h"
#include "player/xm_records.h"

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
    player.song.framesPerTick = 882;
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

} // namespace

BENCHMARK_MAIN();
