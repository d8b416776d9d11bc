// mod_writer.h: builds MOD files in memory for test fixtures, benchmarks and fuzz seeds.
//
// Usage:
//     modw::Module m;                           // 4 channels, "M.K.", 31 samples
//     m.orders = {0};
//     m.pattern(0).cell(0, 0, 4) = {modw::period(12), 1, 0xC, 0x20}; // C-2, sample 1, C20
//     modw::Sample& s = m.sample(1);             // sample 1 (numbered from 1, as in a cell)
//     s.data = {0, 40, 80, 40, 0, -40, -80, -40};
//     s.loopStart = 0;                           // bytes; a loop of 0 or 2 bytes is no loop
//     s.loopLength = 8;
//     std::vector<uint8_t> bytes = modw::writeModule(m);
//
// What you give is what a tracker would store: periods in the cells, lengths and loops in bytes
// (written as words, so they should be even; a 15-sample MOD's loop start in bytes), finetune as the stored
// nibble (8..15 = -8..-1). The signature (four letters at byte 1080) follows from the channel count unless
// given; `oldFormat` writes a 15-sample MOD with no letters. Every pattern holds 64 rows. Overrides (stored
// song length, sample lengths in words) and truncating the vector make broken files.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modw {

// Periods of C-1..B-3 at finetune 0.
constexpr std::array<uint16_t, 36> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                               428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                               214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// The period of note `note` counted from C-1 (0..35).
constexpr uint16_t period(int note) {
    return kPeriods[size_t(note < 0 ? 0 : (note > 35 ? 35 : note))];
}

struct Cell {
    uint16_t period = 0; // 0 none; 12 bits stored
    uint8_t sample = 0;  // 0 none, 1..31
    uint8_t effect = 0;  // 0..15
    uint8_t param = 0;
};

struct Pattern {
    std::vector<Cell> cells; // 64 rows of channelCount cells; missing cells are empty

    Cell& cell(uint32_t row, uint32_t channel, uint32_t channelCount) {
        const size_t index = size_t(row) * channelCount + channel;
        if (cells.size() <= index) {
            cells.resize(index + 1);
        }
        return cells[index];
    }
};

struct Sample {
    std::string name;
    std::vector<int8_t> data;
    uint8_t finetune = 0; // stored nibble
    uint8_t volume = 64;
    uint32_t loopStart = 0;              // bytes
    uint32_t loopLength = 0;             // bytes; 0 or 2: no loop
    std::optional<uint16_t> storedWords; // the length as stored, default data.size() / 2
};

struct Module {
    std::string name = "test";
    uint32_t channels = 4;
    std::optional<std::string> signature; // four letters; default from the channel count
    bool oldFormat = false;               // 15 samples, no letters
    std::vector<uint8_t> orders;
    std::optional<uint8_t> songLength; // stored, default orders.size()
    uint8_t restart = 127;
    std::vector<Pattern> patterns;
    std::vector<Sample> samples; // sample k at index k - 1

    Pattern& pattern(size_t index) {
        if (patterns.size() <= index) {
            patterns.resize(index + 1);
        }
        return patterns[index];
    }
    Sample& sample(size_t number) {
        if (samples.size() < number) {
            samples.resize(number);
        }
        return samples[number - 1];
    }
};

// The letters a module of `channels` channels gets by default.
inline std::string defaultSignature(uint32_t channels) {
    if (channels == 4) {
        return "M.K.";
    }
    if (channels < 10) {
        return std::string(1, char('0' + channels)) + "CHN";
    }
    return std::string(1, char('0' + channels / 10)) + char('0' + channels % 10) + "CH";
}

inline void putName(std::vector<uint8_t>& out, const std::string& name, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
    }
}

inline void putBig16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

inline std::vector<uint8_t> writeModule(const Module& m) {
    std::vector<uint8_t> out;
    putName(out, m.name, 20);
    const size_t sampleCount = m.oldFormat ? 15 : 31;
    for (size_t s = 0; s < sampleCount; ++s) {
        const Sample none{};
        const Sample& sample = s < m.samples.size() ? m.samples[s] : none;
        putName(out, sample.name, 22);
        putBig16(out, sample.storedWords.value_or(uint16_t(sample.data.size() / 2)));
        out.push_back(uint8_t(sample.finetune & 15));
        out.push_back(sample.volume);
        const bool loops = sample.loopLength > 2;
        // The 15-sample format stores the loop start in bytes, the 31-sample one in words.
        putBig16(out, loops ? (m.oldFormat ? sample.loopStart : sample.loopStart / 2) : 0);
        putBig16(out, loops ? sample.loopLength / 2 : 1);
    }
    out.push_back(m.songLength.value_or(uint8_t(m.orders.size())));
    out.push_back(m.restart);
    uint32_t highest = 0;
    for (size_t i = 0; i < 128; ++i) {
        const uint8_t order = i < m.orders.size() ? m.orders[i] : 0;
        highest = order > highest ? order : highest;
        out.push_back(order);
    }
    if (!m.oldFormat) {
        const std::string letters = m.signature.value_or(defaultSignature(m.channels));
        putName(out, letters, 4);
    }
    const uint32_t channels = m.oldFormat ? 4 : m.channels;
    for (uint32_t p = 0; p <= highest; ++p) {
        for (uint32_t i = 0; i < 64 * channels; ++i) {
            Cell cell{};
            if (p < m.patterns.size() && i < m.patterns[p].cells.size()) {
                cell = m.patterns[p].cells[i];
            }
            out.push_back(uint8_t((cell.sample & 0xF0) | ((cell.period >> 8) & 15)));
            out.push_back(uint8_t(cell.period));
            out.push_back(uint8_t((cell.sample & 15) << 4 | (cell.effect & 15)));
            out.push_back(cell.param);
        }
    }
    for (size_t s = 0; s < sampleCount && s < m.samples.size(); ++s) {
        for (int8_t value : m.samples[s].data) {
            out.push_back(uint8_t(value));
        }
    }
    return out;
}

} // namespace modw
