// XM encoding: header, packed patterns, instruments with one sample each, delta-coded data.
#include "xm_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t kHeaderSize = 276; // from offset 60: this field, 16 bytes of fields, orders
constexpr uint32_t kInstrumentHeaderSize = 263;
constexpr uint32_t kSampleHeaderSize = 40;
constexpr uint8_t kPacking4Bit = 0xAD;

struct ByteWriter {
    std::vector<uint8_t> bytes;
    void u8(uint32_t value) { bytes.push_back(static_cast<uint8_t>(value)); }
    void u16(uint32_t value) {
        u8(value & 0xFF);
        u8((value >> 8) & 0xFF);
    }
    void u32(uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    // Exactly `size` bytes: the text, cut or padded with `pad`.
    void text(const std::string& value, size_t size, char pad) {
        for (size_t i = 0; i < size; ++i) {
            u8(static_cast<uint8_t>(i < value.size() ? value[i] : pad));
        }
    }
};

int32_t wrap8(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// Greedy choice with a two-frame look-ahead: the index whose value, followed by the best next
// index, lands nearest to the next two target values. Returns the summed squared error. Cheap,
// so it screens the candidate tables.
int64_t quantiseGreedy(const std::vector<int32_t>& pcm, const std::array<int8_t, 16>& table) {
    int64_t totalError = 0;
    int32_t accumulator = 0;
    const size_t frames = pcm.size();
    for (size_t i = 0; i < frames; ++i) {
        int64_t bestCost = std::numeric_limits<int64_t>::max();
        int32_t bestIndex = 0;
        for (int32_t first = 0; first < 16; ++first) {
            const int32_t value = wrap8(accumulator + table[first]);
            const int64_t error = value - pcm[i];
            int64_t cost = error * error;
            if (i + 1 < frames) {
                int64_t bestNext = std::numeric_limits<int64_t>::max();
                for (int32_t second = 0; second < 16; ++second) {
                    const int64_t nextError = wrap8(value + table[second]) - pcm[i + 1];
                    bestNext = std::min(bestNext, nextError * nextError);
                }
                cost += bestNext;
            }
            if (cost < bestCost) {
                bestCost = cost;
                bestIndex = first;
            }
        }
        accumulator = wrap8(accumulator + table[bestIndex]);
        const int64_t error = accumulator - pcm[i];
        totalError += error * error;
    }
    return totalError;
}

// The least squared error over every index sequence: a trellis over the 256 values the 8-bit
// accumulator can hold (frames x 256 x 16 steps). Fills `indices` and returns the error.
int64_t quantiseOptimal(const std::vector<int32_t>& pcm, const std::array<int8_t, 16>& table,
                        std::vector<uint8_t>& indices) {
    constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max() / 2;
    const size_t frames = pcm.size();
    std::vector<uint8_t> cameFrom(frames * 256); // the state before, per frame and state
    std::vector<uint8_t> choice(frames * 256);   // the table index taken
    std::array<int64_t, 256> cost;
    std::array<int64_t, 256> next;
    cost.fill(kUnreached);
    cost[0] = 0;
    for (size_t i = 0; i < frames; ++i) {
        next.fill(kUnreached);
        for (int32_t state = 0; state < 256; ++state) {
            if (cost[state] >= kUnreached) {
                continue;
            }
            for (int32_t k = 0; k < 16; ++k) {
                const int32_t reached = (state + table[k]) & 0xFF;
                const int64_t error = wrap8(reached) - pcm[i];
                const int64_t total = cost[state] + error * error;
                if (total < next[reached]) {
                    next[reached] = total;
                    cameFrom[i * 256 + reached] = static_cast<uint8_t>(state);
                    choice[i * 256 + reached] = static_cast<uint8_t>(k);
                }
            }
        }
        cost = next;
    }
    int32_t state = 0;
    for (int32_t s = 1; s < 256; ++s) {
        if (cost[s] < cost[state]) {
            state = s;
        }
    }
    const int64_t total = cost[state];
    indices.assign(frames, 0);
    for (size_t i = frames; i-- > 0;) {
        indices[i] = choice[i * 256 + state];
        state = cameFrom[i * 256 + state];
    }
    return total;
}

// One refinement of the table: each entry becomes the mean of the steps that the signal wanted
// where that entry was taken (the step from the decoded value before to the target).
std::array<int8_t, 16> refineTable(const std::vector<int32_t>& pcm, const std::array<int8_t, 16>& table,
                                   const std::vector<uint8_t>& indices) {
    std::array<int64_t, 16> sum{};
    std::array<int64_t, 16> count{};
    int32_t accumulator = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        sum[indices[i]] += pcm[i] - accumulator;
        ++count[indices[i]];
        accumulator = wrap8(accumulator + table[indices[i]]);
    }
    std::array<int8_t, 16> refined = table;
    for (int32_t k = 0; k < 16; ++k) {
        if (count[k] > 0) {
            const int64_t mean = (2 * sum[k] + (sum[k] >= 0 ? count[k] : -count[k])) / (2 * count[k]);
            refined[k] = static_cast<int8_t>(std::clamp<int64_t>(mean, -127, 127));
        }
    }
    return refined;
}

// A symmetric table of roughly geometric steps: 0, +-smallest .. +-largest and one extra
// negative step; `ratio` sets how fast the steps grow.
std::array<int8_t, 16> geometricTable(double smallest, double ratio) {
    std::array<int8_t, 16> table{};
    table[0] = 0;
    double step = smallest;
    int32_t previous = 0;
    for (int32_t k = 0; k < 7; ++k) {
        int32_t magnitude = std::max(previous + 1, static_cast<int32_t>(std::lround(step)));
        magnitude = std::min(magnitude, 127);
        table[1 + 2 * k] = static_cast<int8_t>(magnitude);
        table[2 + 2 * k] = static_cast<int8_t>(-magnitude);
        previous = magnitude;
        step *= ratio;
    }
    table[15] = static_cast<int8_t>(-std::min(127, static_cast<int32_t>(std::lround(step))));
    return table;
}

} // namespace

Delta4Packing packDelta4(const std::vector<int32_t>& pcm) {
    // Screen roughly geometric tables cheaply, then search the best one exactly and refine it.
    std::array<int8_t, 16> table{};
    int64_t bestScreen = std::numeric_limits<int64_t>::max();
    for (double smallest = 1.0; smallest <= 2.01; smallest += 1.0) {
        for (double ratio = 1.4; ratio <= 2.61; ratio += 0.2) {
            const std::array<int8_t, 16> candidate = geometricTable(smallest, ratio);
            const int64_t error = quantiseGreedy(pcm, candidate);
            if (error < bestScreen) {
                bestScreen = error;
                table = candidate;
            }
        }
    }
    Delta4Packing best;
    best.table = table;
    int64_t bestError = quantiseOptimal(pcm, table, best.indices);
    std::vector<uint8_t> indices = best.indices;
    for (int32_t pass = 0; pass < 2; ++pass) {
        table = refineTable(pcm, table, indices);
        const int64_t error = quantiseOptimal(pcm, table, indices);
        if (error < bestError) {
            bestError = error;
            best.table = table;
            best.indices = indices;
        }
    }
    return best;
}

std::vector<int32_t> unpackDelta4(const Delta4Packing& packing) {
    std::vector<int32_t> values;
    int32_t accumulator = 0;
    for (uint8_t index : packing.indices) {
        accumulator = wrap8(accumulator + packing.table[index & 15]);
        values.push_back(accumulator);
    }
    return values;
}

namespace {

void writePattern(ByteWriter& out, const XmPattern& pattern) {
    ByteWriter packed;
    for (const XmCell& cell : pattern.cells) {
        const bool full = cell.note && cell.instrument && cell.volume && cell.effect && cell.param;
        if (full && cell.note < 0x80) {
            packed.u8(cell.note);
            packed.u8(cell.instrument);
            packed.u8(cell.volume);
            packed.u8(cell.effect);
            packed.u8(cell.param);
            continue;
        }
        const uint8_t flags =
            static_cast<uint8_t>(0x80 | (cell.note ? 1 : 0) | (cell.instrument ? 2 : 0) |
                                 (cell.volume ? 4 : 0) | (cell.effect ? 8 : 0) | (cell.param ? 16 : 0));
        packed.u8(flags);
        if (cell.note)
            packed.u8(cell.note);
        if (cell.instrument)
            packed.u8(cell.instrument);
        if (cell.volume)
            packed.u8(cell.volume);
        if (cell.effect)
            packed.u8(cell.effect);
        if (cell.param)
            packed.u8(cell.param);
    }
    out.u32(9);
    out.u8(0);
    out.u16(static_cast<uint32_t>(pattern.rowCount));
    out.u16(static_cast<uint32_t>(packed.bytes.size()));
    out.bytes.insert(out.bytes.end(), packed.bytes.begin(), packed.bytes.end());
}

uint8_t envelopeType(const XmEnvelope& envelope) {
    if (envelope.points.size() < 2) {
        return 0;
    }
    return static_cast<uint8_t>(1 | (envelope.sustain >= 0 ? 2 : 0) | (envelope.loopStart >= 0 ? 4 : 0));
}

void writeEnvelopePoints(ByteWriter& out, const XmEnvelope& envelope) {
    for (size_t i = 0; i < 12; ++i) {
        const XmEnvelopePoint point = i < envelope.points.size() ? envelope.points[i] : XmEnvelopePoint{};
        out.u16(point.tick);
        out.u16(point.value);
    }
}

bool checkEnvelope(const XmEnvelope& envelope, const std::string& what, std::string& error) {
    const int32_t count = static_cast<int32_t>(envelope.points.size());
    if (count > 12) {
        error = what + ": more than 12 envelope points";
        return false;
    }
    for (int32_t i = 1; i < count; ++i) {
        if (envelope.points[i].tick <= envelope.points[i - 1].tick) {
            error = what + ": envelope ticks must rise";
            return false;
        }
    }
    if (envelope.sustain >= count || envelope.loopStart >= count || envelope.loopEnd >= count ||
        (envelope.loopStart >= 0) != (envelope.loopEnd >= 0) || envelope.loopEnd < envelope.loopStart) {
        error = what + ": sustain or loop point outside the envelope";
        return false;
    }
    return true;
}

bool checkSample(const XmSample& sample, const std::string& what, std::string& error) {
    const int32_t low = sample.is16Bit ? -32768 : -128;
    const int32_t high = sample.is16Bit ? 32767 : 127;
    for (int32_t value : sample.pcm) {
        if (value < low || value > high) {
            error = what + ": sample value out of range";
            return false;
        }
    }
    if (sample.packed4Bit && !sample.packing.indices.empty() &&
        sample.packing.indices.size() != sample.pcm.size()) {
        error = what + ": the stored packing does not match the sample";
        return false;
    }
    if (sample.packed4Bit && (sample.is16Bit || sample.pcm.size() % 2 != 0)) {
        error = what + ": 4-bit packing needs an 8-bit sample of even length";
        return false;
    }
    if (sample.loop != XmLoop::none &&
        (sample.loopLength == 0 || sample.loopStart + sample.loopLength > sample.pcm.size())) {
        error = what + ": loop outside the sample";
        return false;
    }
    return true;
}

void writeInstrument(ByteWriter& out, const XmInstrument& instrument) {
    const XmSample& sample = instrument.sample;
    out.u32(kInstrumentHeaderSize);
    out.text(instrument.name, 22, '\0');
    out.u8(0);
    out.u16(1);
    out.u32(kSampleHeaderSize);
    for (int32_t note = 0; note < 96; ++note) {
        out.u8(0);
    }
    writeEnvelopePoints(out, instrument.volumeEnvelope);
    writeEnvelopePoints(out, instrument.panningEnvelope);
    const XmEnvelope& volume = instrument.volumeEnvelope;
    const XmEnvelope& panning = instrument.panningEnvelope;
    out.u8(static_cast<uint32_t>(volume.points.size()));
    out.u8(static_cast<uint32_t>(panning.points.size()));
    out.u8(static_cast<uint32_t>(std::max(0, volume.sustain)));
    out.u8(static_cast<uint32_t>(std::max(0, volume.loopStart)));
    out.u8(static_cast<uint32_t>(std::max(0, volume.loopEnd)));
    out.u8(static_cast<uint32_t>(std::max(0, panning.sustain)));
    out.u8(static_cast<uint32_t>(std::max(0, panning.loopStart)));
    out.u8(static_cast<uint32_t>(std::max(0, panning.loopEnd)));
    out.u8(envelopeType(volume));
    out.u8(envelopeType(panning));
    out.u8(instrument.vibratoType);
    out.u8(instrument.vibratoSweep);
    out.u8(instrument.vibratoDepth);
    out.u8(instrument.vibratoRate);
    out.u16(instrument.fadeout);
    for (int32_t i = 0; i < 22; ++i) { // reserved: the header is 241 bytes of fields + 22
        out.u8(0);
    }

    const uint32_t bytesPerFrame = sample.is16Bit ? 2 : 1;
    const uint32_t frames = static_cast<uint32_t>(sample.pcm.size());
    const bool loops = sample.loop != XmLoop::none;
    out.u32(frames * bytesPerFrame);
    out.u32(loops ? sample.loopStart * bytesPerFrame : 0);
    out.u32(loops ? sample.loopLength * bytesPerFrame : 0);
    out.u8(sample.volume);
    out.u8(static_cast<uint8_t>(sample.finetune));
    out.u8(static_cast<uint32_t>(sample.loop) | (sample.is16Bit ? 0x10 : 0));
    out.u8(sample.panning);
    out.u8(static_cast<uint8_t>(sample.relativeNote));
    out.u8(sample.packed4Bit ? kPacking4Bit : 0);
    out.text(sample.name, 22, '\0');

    if (sample.packed4Bit) {
        const Delta4Packing packing =
            sample.packing.indices.empty() ? packDelta4(sample.pcm) : sample.packing;
        for (int8_t step : packing.table) {
            out.u8(static_cast<uint8_t>(step));
        }
        for (size_t i = 0; i < packing.indices.size(); i += 2) {
            out.u8(packing.indices[i] | (packing.indices[i + 1] << 4));
        }
        return;
    }
    int32_t previous = 0;
    for (int32_t value : sample.pcm) {
        const int32_t delta = value - previous;
        previous = value;
        if (sample.is16Bit) {
            out.u16(static_cast<uint32_t>(delta) & 0xFFFF);
        } else {
            out.u8(static_cast<uint32_t>(delta) & 0xFF);
        }
    }
}

} // namespace

std::vector<uint8_t> writeXm(const XmModule& module, std::string& error) {
    if (module.orders.empty() || module.orders.size() > 256 || module.patterns.empty() ||
        module.patterns.size() > 256 || module.instruments.empty() || module.instruments.size() > 128 ||
        module.restartPosition >= module.orders.size()) {
        error = "order, pattern or instrument count outside the format";
        return {};
    }
    for (uint8_t order : module.orders) {
        if (order >= module.patterns.size()) {
            error = "an order names a pattern that does not exist";
            return {};
        }
    }
    for (const XmPattern& pattern : module.patterns) {
        if (pattern.rowCount < 1 || pattern.rowCount > 256 ||
            pattern.cells.size() != static_cast<size_t>(pattern.rowCount * kChannelCount)) {
            error = "pattern " + pattern.name + ": row count or cell count wrong";
            return {};
        }
    }
    for (const XmInstrument& instrument : module.instruments) {
        if (!checkEnvelope(instrument.volumeEnvelope, instrument.name, error) ||
            !checkEnvelope(instrument.panningEnvelope, instrument.name, error) ||
            !checkSample(instrument.sample, instrument.name, error)) {
            return {};
        }
    }

    ByteWriter out;
    out.text("Extended Module: ", 17, ' ');
    out.text(module.name, 20, '\0');
    out.u8(0x1A);
    out.text("compose-module", 20, ' ');
    out.u16(0x0104);
    out.u32(kHeaderSize);
    out.u16(static_cast<uint32_t>(module.orders.size()));
    out.u16(module.restartPosition);
    out.u16(kChannelCount);
    out.u16(static_cast<uint32_t>(module.patterns.size()));
    out.u16(static_cast<uint32_t>(module.instruments.size()));
    out.u16(1); // linear frequency table
    out.u16(module.speed);
    out.u16(module.bpm);
    for (size_t i = 0; i < 256; ++i) {
        out.u8(i < module.orders.size() ? module.orders[i] : 0);
    }
    for (const XmPattern& pattern : module.patterns) {
        writePattern(out, pattern);
    }
    for (const XmInstrument& instrument : module.instruments) {
        writeInstrument(out, instrument);
    }
    return out.bytes;
}
