// Pieces of most small test modules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/xm_writer.h"

// The start of most small test modules: `channels` channels and one order entry playing one
// pattern of `rows` rows, returned for its cells.
inline xmw::Pattern& singlePattern(xmw::Module& module, uint16_t channels, uint16_t rows) {
    module.channelCount = channels;
    module.orders = {0};
    xmw::Pattern& pattern = module.patterns.emplace_back();
    pattern.rowCount = rows;
    return pattern;
}

// A 64-frame square wave of +-`level`, looped whole, in 8 or 16 bits: a steady tone.
inline xmw::Sample squareLoop(int16_t level, bool sixteenBits) {
    std::vector<int16_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = int16_t(i < 32 ? level : -level);
    }
    xmw::Sample sample = sixteenBits ? xmw::sample16(wave) : xmw::sample8(wave);
    sample.loopType = 1;
    sample.loopLength = 64;
    return sample;
}

// `patterns` patterns of 256 rows x 32 channels, each from one packed byte: a small file that
// asks for 40 KiB of cells a pattern.
inline xmw::Module manyPatternsModule(int32_t patterns) {
    xmw::Module m;
    m.channelCount = 32;
    m.orders = {0};
    m.patterns.resize(size_t(patterns));
    for (auto& p : m.patterns) {
        p.rowCount = 256;
        p.rawData = std::vector<uint8_t>{0x80};
    }
    return m;
}
