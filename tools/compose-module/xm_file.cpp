// The composed module checked against the format's limits and handed to the one XM writer
// (tools/common/xm_writer.h); the 4-bit delta-table packing of samples is chosen here.
#include "xm_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/common/xm_writer.h"

namespace {

// Folds a sum back into -128..127 the way an 8-bit accumulator overflows, so 100 + 50 = 150
// becomes -106. The quantisers, refineTable and unpackDelta4 share it, which keeps their predicted
// values equal to the decoded ones.
int32_t wrap8(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// Greedy choice with a two-frame look-ahead: the index whose value, followed by the best next
// index, lands nearest to the next two target values. Returns the summed squared error. Cheap,
// so it screens the candidate tables.
int64_t quantiseGreedy(const std::vector<int32_t>& pcm, const std::array<int8_t, 16>& table) {
    int64_t totalError = 0;
    // Decoding starts from 0, so the first frame can only reach values that are in the table
    // itself.
    int32_t accumulator = 0;
    const size_t frames = pcm.size();
    for (size_t i = 0; i < frames; ++i) {
        int64_t bestCost = std::numeric_limits<int64_t>::max();
        int32_t bestIndex = 0;
        for (int32_t first = 0; first < 16; ++first) {
            // Wrapping is part of the search: a step that overflows may be the shortest way to a
            // far target, such as from 100 to -106 with +50.
            const int32_t value = wrap8(accumulator + table[first]);
            const int64_t error = value - pcm[i];
            int64_t cost = error * error;
            // The last frame has no successor and is judged on its own error alone.
            if (i + 1 < frames) {
                int64_t bestNext = std::numeric_limits<int64_t>::max();
                for (int32_t second = 0; second < 16; ++second) {
                    const int64_t nextError = wrap8(value + table[second]) - pcm[i + 1];
                    bestNext = std::min(bestNext, nextError * nextError);
                }
                cost += bestNext;
            }
            // The strict comparison keeps the lowest index on a tie, so the result is repeatable.
            if (cost < bestCost) {
                bestCost = cost;
                bestIndex = first;
            }
        }
        accumulator = wrap8(accumulator + table[bestIndex]);
        // Only this frame's own error is added. The look-ahead part of the cost steers the choice
        // and would be counted twice if it were summed here.
        const int64_t error = accumulator - pcm[i];
        totalError += error * error;
    }
    return totalError;
}

// The least squared error over every index sequence: a trellis over the 256 values the 8-bit
// accumulator can hold (frames x 256 x 16 steps). Fills `indices` and returns the error.
int64_t quantiseOptimal(const std::vector<int32_t>& pcm, const std::array<int8_t, 16>& table,
                        std::vector<uint8_t>& indices) {
    // Half the maximum leaves headroom, so adding a squared error to a cost cannot overflow.
    constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max() / 2;
    const size_t frames = pcm.size();
    // Both arrays take one byte for each frame and state, 512 bytes per frame together. They are
    // needed in full because the best path is known only after the last frame.
    std::vector<uint8_t> cameFrom(frames * 256); // the state before, per frame and state
    std::vector<uint8_t> choice(frames * 256);   // the table index taken
    std::array<int64_t, 256> cost;
    std::array<int64_t, 256> next;
    cost.fill(kUnreached);
    // Only state 0 is open before the first frame, matching the accumulator's start in
    // unpackDelta4.
    cost[0] = 0;
    for (size_t i = 0; i < frames; ++i) {
        next.fill(kUnreached);
        for (int32_t state = 0; state < 256; ++state) {
            if (cost[state] >= kUnreached) {
                continue;
            }
            for (int32_t k = 0; k < 16; ++k) {
                // States are the accumulator's low eight bits as 0..255, so they can index the
                // arrays. State 250 plus a step of 10 reaches 4. The error needs the signed
                // reading, hence wrap8 on the next line.
                const int32_t reached = (state + table[k]) & 0xFF;
                const int64_t error = wrap8(reached) - pcm[i];
                const int64_t total = cost[state] + error * error;
                // Of all the paths that meet in a state only the cheapest survives. What follows
                // depends on the state alone, so a dearer path to it can never win later.
                if (total < next[reached]) {
                    next[reached] = total;
                    cameFrom[i * 256 + reached] = static_cast<uint8_t>(state);
                    choice[i * 256 + reached] = static_cast<uint8_t>(k);
                }
            }
        }
        cost = next;
    }
    // The path may end in any state, so the cheapest one is taken. With no frames this stays state
    // 0 with a total of 0 and no indices.
    int32_t state = 0;
    for (int32_t s = 1; s < 256; ++s) {
        if (cost[s] < cost[state]) {
            state = s;
        }
    }
    const int64_t total = cost[state];
    indices.assign(frames, 0);
    // Walks back from the best final state. The index must be read before `state` is replaced,
    // because both arrays are addressed by the state reached after frame i.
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
        // The wanted step is taken without wrapping, so it can be as large as 255 (from -128 to
        // 127); the clamp below brings the mean back into range.
        sum[indices[i]] += pcm[i] - accumulator;
        ++count[indices[i]];
        // The old table is replayed here, since `indices` was chosen for it and the decoded values
        // must be the ones those indices gave.
        accumulator = wrap8(accumulator + table[indices[i]]);
    }
    std::array<int8_t, 16> refined = table;
    for (int32_t k = 0; k < 16; ++k) {
        // An entry that was never taken has no mean and keeps its old value.
        if (count[k] > 0) {
            // Integer division rounded to nearest, halves away from zero: a sum of 7 over 2 gives
            // (14 + 2) / 4 = 4, and -7 over 2 gives -4.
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
        // Small steps would round to the same integer, so each magnitude is at least one above the
        // last until the cap of 127. With smallest 1 and ratio 1.4 the magnitudes are 1, 2, 3, 4,
        // 5, 6, 8. Steep ratios can repeat 127.
        int32_t magnitude = std::max(previous + 1, static_cast<int32_t>(std::lround(step)));
        magnitude = std::min(magnitude, 127);
        table[1 + 2 * k] = static_cast<int8_t>(magnitude);
        table[2 + 2 * k] = static_cast<int8_t>(-magnitude);
        previous = magnitude;
        step *= ratio;
    }
    // `step` has been multiplied once more after the loop, so this entry continues the series: -11
    // in the example with smallest 1 and ratio 1.4.
    table[15] = static_cast<int8_t>(-std::min(127, static_cast<int32_t>(std::lround(step))));
    return table;
}

} // namespace

// Tries 14 candidates, two smallest steps by seven ratios, then runs the exact search three times.
// An empty `pcm` gives the first candidate table and no indices.
Delta4Packing packDelta4(const std::vector<int32_t>& pcm) {
    // Screen roughly geometric tables cheaply, then search the best one exactly and refine it.
    std::array<int8_t, 16> table{};
    int64_t bestScreen = std::numeric_limits<int64_t>::max();
    // The limits 2.01 and 2.61 lie slightly above the last wanted values, so that rounding in the
    // repeated additions does not drop them.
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
        // Each pass continues from the latest table and its indices, even if they were worse than
        // the best so far. A refined table can lose, because changing an entry shifts every later
        // accumulator value, so `best` is replaced only on a real gain.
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
        // The mask keeps the lookup inside the 16 entries whatever the byte holds.
        accumulator = wrap8(accumulator + packing.table[index & 15]);
        values.push_back(accumulator);
    }
    return values;
}

namespace {

// Fills `error` and returns false at the first broken rule; on success `error` is left alone. An
// envelope without points passes as long as its sustain and loop indices are -1.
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
    // The loop ends must be both set or both -1. Equal start and end are accepted, a loop of a
    // single point.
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
    // Empty indices are allowed here, because writerInstrument then computes the packing itself.
    if (sample.packed4Bit && !sample.packing.indices.empty() &&
        sample.packing.indices.size() != sample.pcm.size()) {
        error = what + ": the stored packing does not match the sample";
        return false;
    }
    // Two 4-bit indices share a byte, so an odd frame count would leave half a byte over.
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

constexpr char kTrackerName[] = "compose-module      "; // 20 bytes, padded with spaces

// Bit 1 switches the envelope on, 2 adds the sustain point and 4 the loop, so a sustain without a
// loop gives 3. Fewer than two points leave the envelope off, whatever its other fields say.
uint8_t envelopeType(const XmEnvelope& envelope) {
    if (envelope.points.size() < 2) {
        return 0;
    }
    return static_cast<uint8_t>(1 | (envelope.sustain >= 0 ? 2 : 0) | (envelope.loopStart >= 0 ? 4 : 0));
}

xmw::Envelope writerEnvelope(const XmEnvelope& envelope) {
    xmw::Envelope out;
    for (const XmEnvelopePoint& point : envelope.points) {
        out.points.emplace_back(point.tick, point.value);
    }
    // The stored indices are unsigned, so -1 becomes 0. The type bits, taken from the original
    // envelope, tell an absent point from point 0.
    out.sustain = static_cast<uint8_t>(std::max(0, envelope.sustain));
    out.loopStart = static_cast<uint8_t>(std::max(0, envelope.loopStart));
    out.loopEnd = static_cast<uint8_t>(std::max(0, envelope.loopEnd));
    out.type = envelopeType(envelope);
    return out;
}

// One sample, mapped to every note (the keymap stays all 0).
xmw::Instrument writerInstrument(const XmInstrument& instrument) {
    // Relies on the checks in writeXm having passed: the casts and the sample data are not tested
    // again here.
    xmw::Instrument out;
    out.name = instrument.name;
    out.volumeEnvelope = writerEnvelope(instrument.volumeEnvelope);
    out.panningEnvelope = writerEnvelope(instrument.panningEnvelope);
    out.autoVibratoType = instrument.vibratoType;
    out.autoVibratoSweep = instrument.vibratoSweep;
    out.autoVibratoDepth = instrument.vibratoDepth;
    out.autoVibratoRate = instrument.vibratoRate;
    out.fadeout = instrument.fadeout;
    const XmSample& sample = instrument.sample;
    xmw::Sample& stored = out.samples.emplace_back();
    stored.name = sample.name;
    stored.is16Bit = sample.is16Bit;
    const bool loops = sample.loop != XmLoop::none;
    stored.loopType = static_cast<uint8_t>(sample.loop);
    // Loop points left over in a sample that does not loop are written as 0.
    stored.loopStart = loops ? sample.loopStart : 0;
    stored.loopLength = loops ? sample.loopLength : 0;
    stored.volume = sample.volume;
    stored.finetune = sample.finetune;
    stored.panning = sample.panning;
    stored.relativeNote = sample.relativeNote;
    if (sample.packed4Bit) {
        // A packing supplied by the caller is stored as it is, which spares the costly search. The
        // test looks at the indices only, so a table without indices is ignored and a new one is
        // chosen.
        const Delta4Packing packing =
            sample.packing.indices.empty() ? packDelta4(sample.pcm) : sample.packing;
        stored.deltaTable = packing.table;
        stored.deltaIndices = packing.indices;
    } else {
        // checkSample has kept every value within the sample's width.
        stored.pcm.assign(sample.pcm.begin(), sample.pcm.end());
    }
    return out;
}

} // namespace

// Everything is validated before any output is built, so a refused module yields no partial file.
// `error` is written only on refusal and is not cleared on success.
std::vector<uint8_t> writeXm(const XmModule& module, std::string& error) {
    // Orders are single bytes and can name at most 256 patterns. The restart position must be an
    // existing order.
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
        // The row count is tested first, so the product is positive when it is cast. A pattern of
        // 64 rows needs 64 x 8 = 512 cells.
        if (pattern.rowCount < 1 || pattern.rowCount > 256 ||
            pattern.cells.size() != static_cast<size_t>(pattern.rowCount * kChannelCount)) {
            error = "pattern " + pattern.name + ": row count or cell count wrong";
            return {};
        }
    }
    for (const XmInstrument& instrument : module.instruments) {
        // The checks stop at the first failure, so `error` describes that one and starts with the
        // instrument's name.
        if (!checkEnvelope(instrument.volumeEnvelope, instrument.name, error) ||
            !checkEnvelope(instrument.panningEnvelope, instrument.name, error) ||
            !checkSample(instrument.sample, instrument.name, error)) {
            return {};
        }
    }

    xmw::Module out;
    out.name = module.name;
    out.trackerName = kTrackerName;
    out.restartPosition = module.restartPosition;
    out.channelCount = kChannelCount;
    out.defaultSpeed = module.speed;
    out.defaultBpm = module.bpm;
    out.orders = module.orders;
    for (const XmPattern& pattern : module.patterns) {
        xmw::Pattern& stored = out.patterns.emplace_back();
        stored.rowCount = static_cast<uint16_t>(pattern.rowCount);
        stored.omitDataWhenEmpty = false; // an empty pattern keeps its packed cells
        for (const XmCell& cell : pattern.cells) {
            // Cells are copied in their row-after-row order, which the cell count check above has
            // matched to the channel count.
            stored.cells.push_back({cell.note, cell.instrument, cell.volume, cell.effect, cell.param});
        }
    }
    for (const XmInstrument& instrument : module.instruments) {
        out.instruments.push_back(writerInstrument(instrument));
    }
    return xmw::writeModule(out);
}
