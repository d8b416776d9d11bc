// Modules whose samples loop over only 32..80 frames, as chip-style songs do: the case where a
// mixer that works segment by segment pays most per output frame. One with ping-pong loops on 6
// channels, one with forward loops on 11. About 31 s each, every channel busy on every row.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/xm_writer.h"

namespace shortloops {

// A looping 16-bit instrument: a soft square-ish wave with a sine on top, `frames` long.
inline xmw::Instrument loopInstrument(uint32_t frames, uint8_t loopType, uint8_t index) {
    xmw::Instrument ins;
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * 3.14159265358979 * i / frames;
        pcm[i] =
            int16_t(std::lround(9000.0 * std::tanh(3.0 * std::sin(phase)) + 3000.0 * std::sin(3.0 * phase)));
    }
    xmw::Sample sample = xmw::sample16(std::move(pcm));
    sample.loopType = loopType;
    sample.loopStart = 0;
    sample.loopLength = frames;
    sample.relativeNote = int8_t(24 - 12 * (frames > 48));
    ins.samples.push_back(std::move(sample));
    ins.volumeEnvelope.points = {{0, 64}, {8, 48}, {40, 32}, {80, 0}};
    ins.volumeEnvelope.sustain = 2;
    ins.volumeEnvelope.type = 3;
    ins.fadeout = 0x200;
    ins.autoVibratoDepth = uint8_t(index % 2 ? 4 : 0);
    ins.autoVibratoRate = 12;
    return ins;
}

// `channels` channels, 4 patterns of 64 rows at speed 6 and 125 BPM: a note on every channel
// every two rows (chords over a bass line), volume column and a few effects in between.
inline xmw::Module shortLoopModule(uint16_t channels, uint8_t loopType, std::vector<uint32_t> loopFrames) {
    xmw::Module m;
    m.channelCount = channels;
    m.name = loopType == 2 ? "short ping-pong loops" : "short forward loops";
    for (size_t i = 0; i < loopFrames.size(); ++i) {
        m.instruments.push_back(loopInstrument(loopFrames[i], loopType, uint8_t(i)));
    }
    static const uint8_t kChord[] = {0, 4, 7, 12, 16, 19, 24, 3, 10, 14, 17};
    static const uint8_t kRoots[] = {37, 41, 44, 39};
    for (uint8_t p = 0; p < 4; ++p) {
        m.orders.push_back(p);
        xmw::Pattern& pattern = m.patterns.emplace_back();
        for (uint32_t row = 0; row < 64; ++row) {
            for (uint32_t c = 0; c < channels; ++c) {
                xmw::Cell& cell = pattern.cell(row, c, channels);
                if ((row + c) % 2 == 0) {
                    const uint32_t note = kRoots[(row / 16 + p) % 4] + kChord[c % 11] + ((row / 4) % 2) * 12;
                    cell.note = uint8_t(note > 96 ? note - 24 : note);
                    cell.instrument = uint8_t(1 + (c + row / 8) % loopFrames.size());
                    cell.volume = uint8_t(0x10 + 0x20 + (c * 5 + row) % 0x21);
                } else if (row % 8 == 3) {
                    cell.effect = 0x4; // vibrato
                    cell.param = 0x46;
                } else if (row % 8 == 5) {
                    cell.effect = 0xA; // volume slide down
                    cell.param = 0x02;
                }
            }
        }
    }
    return m;
}

inline xmw::Module pingPongModule() {
    return shortLoopModule(6, 2, {32, 48, 64, 80});
}

inline xmw::Module forwardModule() {
    return shortLoopModule(11, 1, {32, 40, 50, 66});
}

} // namespace shortloops
