// MODs of our own for tests, fuzz seeds and benchmarks: a playing song on any channel count
// with the common effects (slides, vibrato, arpeggio, offsets, loops, speed and tempo changes).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "support/mod_writer.h"

namespace modtest {

// `frames` bytes of a tone: `cycles` periods of a sine with a third overtone.
inline std::vector<int8_t> tone(uint32_t frames, double cycles) {
    std::vector<int8_t> values(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.141592653589793 * cycles * i / frames;
        values[i] = int8_t(std::lround(80.0 * std::sin(phase) + 30.0 * std::sin(3.0 * phase)));
    }
    return values;
}

// `patterns` patterns played in order (then the first again), notes on every channel every
// two rows, effects on the others; sample 1 loops, sample 2 does not, sample 3 loops from its
// middle. A 15-sample MOD when `oldFormat` (then 4 channels).
inline modw::Module demoMod(uint32_t channels, uint32_t patterns = 3, bool oldFormat = false) {
    modw::Module m;
    m.name = "demo mod";
    m.channels = oldFormat ? 4 : channels;
    m.oldFormat = oldFormat;
    for (uint32_t p = 0; p < patterns; ++p) {
        m.orders.push_back(uint8_t(p));
    }
    m.orders.push_back(0);
    static const uint8_t kEffects[][2] = {{0x0, 0x37}, {0x1, 0x02}, {0x2, 0x03}, {0x4, 0x46}, {0xA, 0x02},
                                          {0x3, 0x08}, {0x7, 0x34}, {0xE, 0x92}, {0x6, 0x01}, {0xE, 0xC3}};
    for (uint32_t p = 0; p < patterns; ++p) {
        modw::Pattern& pattern = m.pattern(p);
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t c = 0; c < m.channels; ++c) {
                modw::Cell& cell = pattern.cell(row, c, m.channels);
                if ((row + c) % 2 == 0) {
                    cell.period = modw::period(int((c * 5 + row / 2 + p * 7) % 36));
                    cell.sample = uint8_t(1 + (c + row / 4) % 3);
                    if (row % 16 == 4) {
                        cell.effect = 0x9;
                        cell.param = 0x02;
                    }
                } else {
                    const auto& effect = kEffects[(row / 2 + c + p) % 10];
                    cell.effect = effect[0];
                    cell.param = effect[1];
                }
            }
        }
        pattern.cell(32, 0, m.channels) = {0, 0, 0xF, uint8_t(p % 2 == 0 ? 5 : 0x90)};
    }
    // Samples 1 to 3: a tone of `frames` frames and `cycles` cycles; loops in bytes.
    static const struct {
        const char* name;
        uint32_t frames;
        double cycles;
        uint8_t finetune;
        uint8_t volume;
        uint32_t loopStart;
        uint32_t loopLength;
    } kSamples[] = {
        {"looped tone", 2000, 25, 0, 48, 400, 1600},
        {"one shot", 3000, 60, 3, 64, 0, 0},
        {"short loop", 512, 8, 13, 56, 256, 256},
    };
    size_t number = 1;
    for (const auto& wanted : kSamples) {
        modw::Sample& sample = m.sample(number++);
        sample.name = wanted.name;
        sample.data = tone(wanted.frames, wanted.cycles);
        sample.finetune = wanted.finetune;
        sample.volume = wanted.volume;
        sample.loopStart = wanted.loopStart;
        sample.loopLength = wanted.loopLength;
    }
    return m;
}

} // namespace modtest
