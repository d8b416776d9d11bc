// The scaling step of a scaled window on one core: the 640x480 frame enlarged by 1..4 into a
// destination laid out as a window's pixels are, beside a plain memset of the same bytes as the
// floor that writing the enlarged picture can reach. The whole presentation (the enlargement, the
// hand-over to the X server and its copy) is timed by `display-pattern --scale N --time FRAMES`.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "display/enlarge.h"
#include "effects/frame_buffer.h"

namespace {

// A frame with every neighbour distinct, as the show's frames mostly are.
const std::vector<uint32_t>& benchFrame() {
    static const std::vector<uint32_t> frame = [] {
        std::vector<uint32_t> pixels(size_t(kScreenWidth) * kScreenHeight);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
        }
        return pixels;
    }();
    return frame;
}

void BM_Enlarge(benchmark::State& state) {
    const auto factor = int32_t(state.range(0));
    const int32_t stride = kScreenWidth * factor;
    std::vector<uint32_t> window(size_t(stride) * size_t(kScreenHeight * factor));
    const std::vector<uint32_t>& frame = benchFrame();
    for (auto _ : state) {
        enlargeFrame(frame.data(), kScreenWidth, kScreenHeight, factor, window.data(), stride);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_Enlarge)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_MemsetEnlargedSize(benchmark::State& state) {
    const auto factor = size_t(state.range(0));
    std::vector<uint32_t> window(size_t(kScreenWidth) * kScreenHeight * factor * factor);
    for (auto _ : state) {
        std::memset(window.data(), 0x40, window.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size() * sizeof(uint32_t)));
}
BENCHMARK(BM_MemsetEnlargedSize)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
