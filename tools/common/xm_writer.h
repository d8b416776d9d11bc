// xm_writer.h: builds XM module files in memory: the built-in music (compose-module), test
// fixtures, benchmarks and fuzz seeds.
//
// Usage:
//     xmw::Module m;                       // 4 channels, linear table, speed 6, 125 BPM
//     m.orders = {0};
//     xmw::Pattern& p = m.patterns.emplace_back();   // 64 rows
//     p.cell(0, 0) = {49, 1, 0, 0, 0};     // row 0, channel 0: C-4 with instrument 1 (cell()
//                                          // takes the channel count, 4 unless given)
//     xmw::Instrument& ins = m.instruments.emplace_back();
//     ins.samples.push_back(xmw::sample8({0, 40, 80, 40, 0, -40, -80, -40}));
//     ins.samples[0].loopType = 1;          // forward loop over the whole sample
//     ins.samples[0].loopLength = 8;        // (frames; a loop of length 0 is no loop)
//     ins.volumeEnvelope.points = {{0, 64}, {10, 0}};
//     ins.volumeEnvelope.type = 1;
//     std::vector<uint8_t> bytes = xmw::writeModule(m);
//
// What you give is what a tracker would store, with lengths and loops in frames and PCM as
// plain values (the writer delta-codes them). Fields that the writer normally derives
// (song length, pattern/instrument/sample counts, packed sizes, byte lengths, header sizes)
// have std::optional overrides, and raw byte vectors replace whole encoded parts, so broken
// files can be written on purpose. After writing, Layout gives the byte offset of every part
// and putU8/putU16/putU32 patch single fields; truncating the vector cuts the file anywhere.
//
// Cells are packed the way trackers do (PatternPacking::compact): a full cell as 5 plain bytes,
// otherwise a flag byte 0x80 | present-field bits followed by the present fields; an all-empty
// pattern is written with packed size 0 and no data. PatternPacking::unpacked writes every cell
// as 5 bytes (notes >= 0x80 cannot be stored that way and fall back to the flag byte) and
// PatternPacking::flagged always uses the flag byte.
//
// 4-bit delta-table packing (8-bit samples only): set Sample::deltaTable and
// Sample::deltaIndices (one 4-bit index per frame, low nibble first in each byte); the sample's
// pcm is then ignored and its length is deltaIndices.size() unless overridden. decodeDelta4
// gives the values a correct loader produces from them (x 256).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xmw {

struct Cell {
    uint8_t note = 0;       // 0 none, 1..96 C-0..B-7, 97 key-off
    uint8_t instrument = 0; // 0 none, 1.. instrument number
    uint8_t volume = 0;     // volume column
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const Cell&) const = default;
};

enum class PatternPacking { compact, unpacked, flagged };

struct Pattern {
    uint16_t rowCount = 64;
    std::vector<Cell> cells; // row after row, channelCount cells per row; missing cells are empty
    PatternPacking packing = PatternPacking::compact;
    bool omitDataWhenEmpty = true; // all-empty pattern: packed size 0, no data
    uint32_t headerLength = 9;     // stored pattern header length
    uint8_t packingType = 0;
    std::optional<uint16_t> packedSize;          // stored packed size (the data written is unchanged)
    std::optional<std::vector<uint8_t>> rawData; // written instead of the encoded cells

    // Cell of `row` and `channel` in a pattern of `channelCount` channels; grows `cells`.
    Cell& cell(uint32_t row, uint32_t channel, uint32_t channelCount = 4) {
        size_t index = size_t(row) * channelCount + channel;
        if (cells.size() <= index) {
            cells.resize(index + 1);
        }
        return cells[index];
    }
};

struct Envelope {
    std::vector<std::pair<uint16_t, uint16_t>> points; // (x ticks, y 0..64); at most 12 written
    std::optional<uint8_t> pointCount;                 // stored count, default points.size()
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t type = 0; // bit 0 on, bit 1 sustain, bit 2 loop
};

struct Sample {
    std::vector<int16_t> pcm; // frame values; 8-bit samples keep the low byte (-128..127)
    bool is16Bit = false;
    uint8_t loopType = 0;    // 0 none, 1 forward, 2 ping-pong (3 is what a broken file may hold)
    uint32_t loopStart = 0;  // frames
    uint32_t loopLength = 0; // frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    std::string name;
    // 4-bit delta-table packing (used when deltaIndices is not empty).
    std::array<int8_t, 16> deltaTable{};
    std::vector<uint8_t> deltaIndices; // 0..15 per frame
    // Overrides of stored fields.
    std::optional<uint32_t> lengthInBytes;
    std::optional<uint32_t> loopStartInBytes;
    std::optional<uint32_t> loopLengthInBytes;
    std::optional<uint8_t> type;                 // whole type byte
    std::optional<uint8_t> packing;              // packing byte (0xAD for delta-table packing)
    std::optional<std::vector<uint8_t>> rawData; // written instead of the encoded data

    uint32_t frames() const { return uint32_t(deltaIndices.empty() ? pcm.size() : deltaIndices.size()); }
};

struct Instrument {
    std::string name;
    std::array<uint8_t, 96> keymap{}; // sample entry per note
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    uint8_t autoVibratoType = 0;
    uint8_t autoVibratoSweep = 0;
    uint8_t autoVibratoDepth = 0;
    uint8_t autoVibratoRate = 0;
    uint16_t fadeout = 0; // as stored (the loader doubles it)
    std::vector<Sample> samples;
    uint8_t type = 0;
    std::optional<uint32_t> headerSize;  // default 263
    std::optional<uint16_t> sampleCount; // default samples.size()
    uint32_t sampleHeaderSize = 40;
    std::optional<std::vector<uint8_t>> rawHeader; // written instead of the whole header
};

struct Module {
    std::string signature = "Extended Module: "; // 17 bytes
    std::string name;                            // 20 bytes, zero padded
    uint8_t marker = 0x1A;
    std::string trackerName = "test writer";
    uint16_t version = 0x0104;
    uint32_t headerSize = 276;          // from offset 60: the first pattern starts at 60 + headerSize
    std::optional<uint16_t> songLength; // default orders.size()
    uint16_t restartPosition = 0;
    uint16_t channelCount = 4;
    std::optional<uint16_t> patternCount;    // default patterns.size()
    std::optional<uint16_t> instrumentCount; // default instruments.size()
    uint16_t flags = 1;                      // bit 0: linear frequency table
    uint16_t defaultSpeed = 6;
    uint16_t defaultBpm = 125;
    std::vector<uint8_t> orders; // at most 256 written
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    std::vector<uint8_t> trailing; // bytes appended after everything
};

// Byte offsets of the parts of a written file.
struct Layout {
    size_t firstPattern = 0;
    std::vector<size_t> patterns;                   // pattern header of each pattern
    std::vector<size_t> instruments;                // instrument header of each instrument
    std::vector<std::vector<size_t>> sampleHeaders; // per instrument, per sample
    std::vector<std::vector<size_t>> sampleData;    // per instrument, per sample
};

inline void putU8(std::vector<uint8_t>& bytes, size_t offset, uint8_t value) {
    if (bytes.size() < offset + 1) {
        bytes.resize(offset + 1);
    }
    bytes[offset] = value;
}

inline void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    putU8(bytes, offset, uint8_t(value));
    putU8(bytes, offset + 1, uint8_t(value >> 8));
}

inline void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    putU16(bytes, offset, uint16_t(value));
    putU16(bytes, offset + 2, uint16_t(value >> 16));
}

namespace detail {

inline void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void appendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    appendU16(out, uint16_t(value));
    appendU16(out, uint16_t(value >> 16));
}

// A text in a fixed-size field, zero padded or cut.
inline void appendText(std::vector<uint8_t>& out, const std::string& text, size_t fieldBytes) {
    for (size_t i = 0; i < fieldBytes; ++i) {
        out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
    }
}

inline std::vector<uint8_t> encodeCells(const Pattern& pattern, uint32_t channelCount) {
    std::vector<uint8_t> out;
    size_t cellCount = size_t(pattern.rowCount) * channelCount;
    for (size_t i = 0; i < cellCount; ++i) {
        Cell c = i < pattern.cells.size() ? pattern.cells[i] : Cell{};
        uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        uint8_t mask = 0;
        for (int f = 0; f < 5; ++f) {
            mask |= fields[f] != 0 ? uint8_t(1 << f) : 0;
        }
        bool plain = c.note < 0x80 && (pattern.packing == PatternPacking::unpacked ||
                                       (pattern.packing == PatternPacking::compact && mask == 0x1F));
        if (plain) {
            out.insert(out.end(), fields, fields + 5);
            continue;
        }
        out.push_back(uint8_t(0x80 | mask));
        for (int f = 0; f < 5; ++f) {
            if (mask & (1 << f)) {
                out.push_back(fields[f]);
            }
        }
    }
    return out;
}

inline std::vector<uint8_t> encodeSampleData(const Sample& sample) {
    std::vector<uint8_t> out;
    if (!sample.deltaIndices.empty()) {
        for (int8_t t : sample.deltaTable) {
            out.push_back(uint8_t(t));
        }
        for (size_t i = 0; i < sample.deltaIndices.size(); i += 2) {
            uint8_t low = sample.deltaIndices[i] & 15;
            uint8_t high = i + 1 < sample.deltaIndices.size() ? sample.deltaIndices[i + 1] & 15 : 0;
            out.push_back(uint8_t(low | high << 4));
        }
        return out;
    }
    if (sample.is16Bit) {
        uint16_t previous = 0;
        for (int16_t v : sample.pcm) {
            appendU16(out, uint16_t(uint16_t(v) - previous));
            previous = uint16_t(v);
        }
    } else {
        uint8_t previous = 0;
        for (int16_t v : sample.pcm) {
            out.push_back(uint8_t(uint8_t(v) - previous));
            previous = uint8_t(v);
        }
    }
    return out;
}

inline std::vector<uint8_t> instrumentHeader(const Instrument& ins) {
    std::vector<uint8_t> out;
    uint32_t headerSize = ins.headerSize.value_or(263);
    appendU32(out, headerSize);
    appendText(out, ins.name, 22);
    out.push_back(ins.type);
    appendU16(out, ins.sampleCount.value_or(uint16_t(ins.samples.size())));
    appendU32(out, ins.sampleHeaderSize);
    out.insert(out.end(), ins.keymap.begin(), ins.keymap.end());
    for (const Envelope* e : {&ins.volumeEnvelope, &ins.panningEnvelope}) {
        for (size_t i = 0; i < 12; ++i) {
            auto point = i < e->points.size() ? e->points[i] : std::pair<uint16_t, uint16_t>{};
            appendU16(out, point.first);
            appendU16(out, point.second);
        }
    }
    const Envelope& v = ins.volumeEnvelope;
    const Envelope& p = ins.panningEnvelope;
    out.push_back(v.pointCount.value_or(uint8_t(v.points.size())));
    out.push_back(p.pointCount.value_or(uint8_t(p.points.size())));
    for (uint8_t b : {v.sustain, v.loopStart, v.loopEnd, p.sustain, p.loopStart, p.loopEnd, v.type, p.type,
                      ins.autoVibratoType, ins.autoVibratoSweep, ins.autoVibratoDepth, ins.autoVibratoRate}) {
        out.push_back(b);
    }
    appendU16(out, ins.fadeout);
    out.resize(headerSize); // 241 bytes of fields, then reserved zeros; a short size cuts them
    return out;
}

inline std::vector<uint8_t> sampleHeader(const Sample& s) {
    std::vector<uint8_t> out;
    uint32_t bytesPerFrame = s.is16Bit ? 2 : 1;
    appendU32(out, s.lengthInBytes.value_or(s.frames() * bytesPerFrame));
    appendU32(out, s.loopStartInBytes.value_or(s.loopStart * bytesPerFrame));
    appendU32(out, s.loopLengthInBytes.value_or(s.loopLength * bytesPerFrame));
    out.push_back(s.volume);
    out.push_back(uint8_t(s.finetune));
    out.push_back(s.type.value_or(uint8_t((s.loopType & 3) | (s.is16Bit ? 0x10 : 0))));
    out.push_back(s.panning);
    out.push_back(uint8_t(s.relativeNote));
    out.push_back(s.packing.value_or(s.deltaIndices.empty() ? 0 : 0xAD));
    appendText(out, s.name, 22);
    return out;
}

} // namespace detail

// The whole file. `layout`, when given, receives the offset of every part.
inline std::vector<uint8_t> writeModule(const Module& m, Layout* layout = nullptr) {
    using namespace detail;
    Layout where;
    std::vector<uint8_t> out;
    appendText(out, m.signature, 17);
    appendText(out, m.name, 20);
    out.push_back(m.marker);
    appendText(out, m.trackerName, 20);
    appendU16(out, m.version);
    appendU32(out, m.headerSize);
    appendU16(out, m.songLength.value_or(uint16_t(m.orders.size())));
    appendU16(out, m.restartPosition);
    appendU16(out, m.channelCount);
    appendU16(out, m.patternCount.value_or(uint16_t(m.patterns.size())));
    appendU16(out, m.instrumentCount.value_or(uint16_t(m.instruments.size())));
    appendU16(out, m.flags);
    appendU16(out, m.defaultSpeed);
    appendU16(out, m.defaultBpm);
    for (size_t i = 0; i < 256; ++i) {
        out.push_back(i < m.orders.size() ? m.orders[i] : 0);
    }
    // The header size counts from offset 60; a size other than 276 moves the first pattern
    // (a smaller one makes the patterns overlap the header, as a broken file would).
    where.firstPattern = 60 + size_t(m.headerSize);
    out.resize(std::max(out.size(), where.firstPattern));
    out.resize(where.firstPattern);

    // Cells per row: the channel count as stored.
    uint32_t channels = m.channelCount;
    for (const Pattern& p : m.patterns) {
        where.patterns.push_back(out.size());
        bool empty = std::all_of(p.cells.begin(), p.cells.end(), [](const Cell& c) { return c == Cell{}; });
        std::vector<uint8_t> data;
        if (p.rawData) {
            data = *p.rawData;
        } else if (!(empty && p.omitDataWhenEmpty)) {
            data = encodeCells(p, channels);
        }
        appendU32(out, p.headerLength);
        out.push_back(p.packingType);
        appendU16(out, p.rowCount);
        appendU16(out, p.packedSize.value_or(uint16_t(data.size())));
        append(out, data);
    }

    for (const Instrument& ins : m.instruments) {
        where.instruments.push_back(out.size());
        append(out, ins.rawHeader ? *ins.rawHeader : instrumentHeader(ins));
        auto& headers = where.sampleHeaders.emplace_back();
        for (const Sample& s : ins.samples) {
            headers.push_back(out.size());
            append(out, sampleHeader(s));
        }
        auto& data = where.sampleData.emplace_back();
        for (const Sample& s : ins.samples) {
            data.push_back(out.size());
            append(out, s.rawData ? *s.rawData : encodeSampleData(s));
        }
    }
    append(out, m.trailing);
    if (layout) {
        *layout = std::move(where);
    }
    return out;
}

// An 8-bit sample from plain values -128..127.
inline Sample sample8(std::vector<int16_t> values) {
    Sample s;
    s.pcm = std::move(values);
    return s;
}

// A 16-bit sample from plain values.
inline Sample sample16(std::vector<int16_t> values) {
    Sample s;
    s.pcm = std::move(values);
    s.is16Bit = true;
    return s;
}

// What a loader makes of 4-bit delta-table data: 16-bit values (the 8-bit sums x 256).
inline std::vector<int16_t> decodeDelta4(const std::array<int8_t, 16>& table,
                                         const std::vector<uint8_t>& indices) {
    std::vector<int16_t> out;
    uint8_t sum = 0;
    for (uint8_t index : indices) {
        sum = uint8_t(sum + uint8_t(table[index & 15]));
        out.push_back(int16_t(int8_t(sum) * 256));
    }
    return out;
}

// Every note of an instrument plays its first sample (the keymap is all 0 already); this makes
// the instrument's notes 0..95 play sample `entry`.
inline void mapAllNotes(Instrument& ins, uint8_t entry) {
    ins.keymap.fill(entry);
}

} // namespace xmw
