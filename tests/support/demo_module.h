// demo_module.h: a small playing module of our own for player tests and benchmarks: every
// channel plays notes from the first row on, with 16-bit looping samples (forward and
// ping-pong) and a few volume and panning changes.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/xm_writer.h"

namespace demo {

inline std::vector<int16_t> tone(uint32_t frames, double cycles, double overtone) {
    std::vector<int16_t> values(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.141592653589793 * cycles * i / frames;
        values[i] = int16_t(std::lround(16000.0 * std::sin(phase) + 6000.0 * std::sin(overtone * phase)));
    }
    return values;
}

// channels 1..32; rows hold a note on every channel every four rows, staggered.
inline std::vector<uint8_t> demoModule(uint16_t channels, const char* name = "demo") {
    xmw::Module m;
    m.name = name;
    m.channelCount = channels;
    m.defaultSpeed = 5;
    m.defaultBpm = 130;
    m.orders = {0, 1, 0};
    for (int p = 0; p < 2; ++p) {
        xmw::Pattern& pattern = m.patterns.emplace_back();
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t c = 0; c < channels; ++c) {
                if ((row + c) % 4 != 0) {
                    continue;
                }
                xmw::Cell& cell = pattern.cell(row, c, channels);
                cell.note = uint8_t(37 + (c * 5 + row / 4 + p * 3) % 36);
                cell.instrument = uint8_t(1 + (c + row / 8) % 2);
                cell.volume = uint8_t(0x10 + 24 + (c * 7 + row) % 40);
                if (row % 16 == 8) {
                    cell.effect = 8; // panning
                    cell.param = uint8_t((c * 37 + row * 3) & 0xFF);
                }
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        xmw::Instrument& instrument = m.instruments.emplace_back();
        xmw::Sample sample = xmw::sample16(tone(i == 0 ? 4410 : 2205, i == 0 ? 40 : 10, 3.0 + i));
        sample.loopType = uint8_t(1 + i); // forward, ping-pong
        sample.loopStart = i == 0 ? 441 : 200;
        sample.loopLength = uint32_t(sample.pcm.size()) - sample.loopStart;
        sample.volume = 48;
        instrument.samples.push_back(sample);
        instrument.volumeEnvelope.points = {{0, 64}, {20, 40}, {60, 10}};
        instrument.volumeEnvelope.type = 1;
        instrument.fadeout = 256;
    }
    return xmw::writeModule(m);
}

} // namespace demo
