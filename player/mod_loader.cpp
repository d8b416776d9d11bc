// The MOD loader: recognises 31-sample MODs by their four letters and 15-sample MODs by their
// header, and converts either into the song's records (one instrument of one sample per MOD
// sample, patterns of 64 rows in XM cells), read through the current ModuleReader.
//
// A module is untrusted input. What the loader guarantees:
// - nothing is read outside the file: a file cut short reads as zeros past its end, and the
//   samples it does not hold become shorter (or empty) instead of being allocated in full;
// - at most 128 order entries, each naming a pattern slot that exists, 1..32 channels;
// - every loop lies inside its sample, sample volumes at most 64;
// - cells hold notes 0 or 1..96, instruments 0..31, effects 0..15.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "player/mod_format.h"
#include "player/module_reader.h"

namespace txm {

namespace {

constexpr int32_t kRows = 64;
constexpr int32_t kModMaxChannels = 32; // the most an nnCH tag takes (a larger tag is no MOD)
static_assert(kModMaxChannels <= kMaxChannels);
constexpr int32_t kOrderEntries = 128;
constexpr size_t kSampleHeaderBytes = 30;
constexpr size_t kNameBytes = 20;
constexpr uint32_t kMaxSampleWords = 65535;

// The finetune 0 row as the tracker stores it; other rows are worked out (see below).
constexpr int16_t kFinetuneZero[kAmigaNotes] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                                428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                                214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

struct PeriodTable {
    int16_t entries[16 * kAmigaRowEntries];
};

// Finetune f (-8..7) shifts a note by f/8 of a semitone. Finetune -8 is exactly one semitone
// below finetune 0, so its row is finetune 0's moved by one note; the other rows follow the
// equal-tempered curve through the table's own base (854.77, which matches finetune 0 on all
// but a handful of entries), rounded, with the entries where the tracker's table is known to
// lie off that curve set as it has them.
constexpr double kCurveBase = 854.77;
struct TableEntry {
    int8_t finetune;
    int8_t note;
    int16_t period;
};
constexpr TableEntry kOffCurve[] = {{1, 24, 213}}; // C-3 at finetune 1
PeriodTable makePeriodTable() {
    PeriodTable table{};
    for (int32_t row = 0; row < 16; ++row) {
        const int32_t finetune = row < 8 ? row : row - 16;
        int16_t* entries = table.entries + row * kAmigaRowEntries;
        for (int32_t note = 0; note < kAmigaNotes; ++note) {
            if (finetune == 0) {
                entries[note] = kFinetuneZero[note];
            } else if (finetune == -8) {
                entries[note] = note == 0 ? int16_t(907) : kFinetuneZero[note - 1];
            } else {
                const double period = kCurveBase * std::exp2(-(double(note) + finetune / 8.0) / 12.0);
                entries[note] = int16_t(std::lround(period));
            }
        }
        entries[kAmigaNotes] = 0;
    }
    for (const TableEntry& entry : kOffCurve) {
        table.entries[(entry.finetune & 15) * kAmigaRowEntries + entry.note] = entry.period;
    }
    return table;
}

const PeriodTable& periodTable() {
    static const PeriodTable table = makePeriodTable();
    return table;
}

uint16_t readBigU16(const uint8_t* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// The channel count the four letters name, 0 when they name none.
int32_t channelsOfSignature(const uint8_t* tag) {
    struct Named {
        const char* letters;
        int32_t channels;
    };
    // The common letters, and those of a few trackers of the same family.
    static const Named kNamed[] = {
        {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"N.T.", 4}, {"FEST", 4},
        {"LARD", 4}, {"NSMS", 4}, {"EXO4", 4}, {"FA04", 4}, {"FA06", 6}, {"FA08", 8}, {"CD61", 6},
        {"FLT8", 8}, {"OCTA", 8}, {"CD81", 8}, {"EXO8", 8}, {"TDZ1", 1}, {"TDZ2", 2}, {"TDZ3", 3}};
    for (const Named& named : kNamed) {
        if (std::memcmp(tag, named.letters, 4) == 0) {
            return named.channels;
        }
    }
    if (isDigit(tag[0]) && tag[0] != '0' && std::memcmp(tag + 1, "CHN", 3) == 0) {
        return tag[0] - '0';
    }
    if (isDigit(tag[0]) && isDigit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N')) {
        const int32_t count = (tag[0] - '0') * 10 + (tag[1] - '0');
        return count >= 1 && count <= kModMaxChannels ? count : 0;
    }
    return 0;
}

// The highest pattern number among the first `entries` order entries.
int32_t highestOrder(const uint8_t* orders, int32_t entries) {
    int32_t highest = 0;
    for (int32_t i = 0; i < entries; ++i) {
        highest = std::max<int32_t>(highest, orders[i]);
    }
    return highest;
}

// A MOD without letters (a 15-sample MOD) must look like one: every sample's volume at most 64 and its
// finetune byte at most 15 (the old format stores 0 there), song length 1..128, order entries below 128, some
// sample data, and a file long enough for the patterns the order list names. A text fails the finetune bytes
// (letters are above 15), random data every test.
bool looksLikeMod(const uint8_t* head, size_t headBytes, uint64_t fileSize, int32_t samples) {
    const size_t headerBytes = samples == 15 ? kOldModHeaderBytes : kModHeaderBytes;
    if (headBytes < headerBytes) {
        return false;
    }
    uint64_t sampleBytes = 0;
    for (int32_t s = 0; s < samples; ++s) {
        const uint8_t* sample = head + kNameBytes + s * kSampleHeaderBytes;
        if (sample[24] > 15 || sample[25] > 64) {
            return false;
        }
        sampleBytes += uint64_t(readBigU16(sample + 22)) * 2;
    }
    const uint8_t* orderBytes = head + kNameBytes + samples * kSampleHeaderBytes;
    const uint8_t length = orderBytes[0];
    const uint8_t* orders = orderBytes + 2;
    if (length == 0 || length > kOrderEntries || sampleBytes == 0) {
        return false;
    }
    for (int32_t i = 0; i < kOrderEntries; ++i) {
        if (orders[i] >= kOrderEntries) {
            return false;
        }
    }
    const uint64_t patterns = uint64_t(highestOrder(orders, length)) + 1;
    return fileSize >= headerBytes + patterns * kRows * 4 * 4;
}

// The loop of a stored sample in bytes (frames). Some trackers stored the loop start in bytes
// rather than words: a loop that only fits that way is read so. A loop that still does not fit
// is cut at the sample's end; one of a single word, or starting past the end, is none.
void storedLoop(uint32_t lengthBytes, uint32_t repeatWords, uint32_t replenWords, bool startInBytes,
                uint32_t& loopStart, uint32_t& loopLength) {
    loopStart = 0;
    loopLength = 0;
    if (replenWords <= 1) {
        return;
    }
    uint64_t start = startInBytes ? repeatWords : uint64_t(repeatWords) * 2;
    const uint64_t length = uint64_t(replenWords) * 2;
    if (!startInBytes && start + length > lengthBytes && repeatWords + length <= lengthBytes) {
        start = repeatWords;
    }
    if (start >= lengthBytes) {
        return;
    }
    loopStart = uint32_t(start);
    loopLength = uint32_t(std::min<uint64_t>(length, lengthBytes - start));
    if (loopLength < 2) {
        loopStart = 0;
        loopLength = 0;
    }
}

// Keeps the bytes 0x20..0x7E of a stored name of `bytes` bytes (stopping at a zero byte).
void copyName(const uint8_t* stored, size_t bytes, char* name) {
    size_t kept = 0;
    for (size_t i = 0; i < bytes && stored[i] != 0; ++i) {
        if (stored[i] >= 0x20 && stored[i] < 0x7F) {
            name[kept++] = char(stored[i]);
        }
    }
    name[kept] = 0;
}

// One stored cell (4 bytes) as an XM cell.
PatternCell cellOf(const uint8_t* bytes, int32_t samples) {
    PatternCell cell{};
    const uint32_t period = uint32_t(bytes[0] & 0x0F) << 8 | bytes[1];
    const uint8_t sample = uint8_t((bytes[0] & 0xF0) | (bytes[2] >> 4));
    cell.note = modNoteOfPeriod(period);
    cell.instrument = sample <= samples ? sample : 0;
    cell.effect = bytes[2] & 0x0F;
    cell.param = bytes[3];
    return cell;
}

} // namespace

int32_t amigaTableEntry(int32_t index) {
    return index >= 0 && index < 16 * kAmigaRowEntries ? periodTable().entries[index] : 0;
}

uint8_t modNoteOfPeriod(uint32_t period) {
    if (period == 0) {
        return 0;
    }
    // Inside the table: the nearest entry of finetune 0.
    if (period >= 108 && period <= 907) {
        int32_t best = 0;
        for (int32_t note = 1; note < kAmigaNotes; ++note) {
            if (std::abs(int32_t(period) - kFinetuneZero[note]) <
                std::abs(int32_t(period) - kFinetuneZero[best])) {
                best = note;
            }
        }
        return uint8_t(kModFirstNote + best);
    }
    // Octaves around it (trackers with more channels wrote them): semitones from C-1.
    const long semitones = std::lround(12.0 * std::log2(856.0 / double(period)));
    return uint8_t(std::clamp<long>(kModFirstNote + semitones, 1, 96));
}

bool identifyMod(const uint8_t* head, size_t headBytes, uint64_t fileSize, ModLayout& layout) {
    layout = {};
    if (headBytes >= kModHeaderBytes) {
        const int32_t channels = channelsOfSignature(head + 1080);
        if (channels > 0) {
            layout.channels = channels;
            layout.samples = 31;
            layout.pairedPatterns = std::memcmp(head + 1080, "FLT8", 4) == 0;
            std::memcpy(layout.signature, head + 1080, 4);
            return true;
        }
    }
    if (looksLikeMod(head, headBytes, fileSize, 15)) {
        layout.channels = 4;
        layout.samples = 15;
        return true;
    }
    return false;
}

int32_t loadMod(PlayerState& player, const ModLayout& layout) {
    SongState& song = player.song;
    song.patterns = nullptr;
    song.instruments = nullptr;
    if (!player.reader.active || layout.channels < 1 || layout.channels > kModMaxChannels) {
        return 0;
    }
    const ModuleStream in{player.reader};
    const uint64_t fileSize = in.size();
    const bool old = layout.samples == 15;
    const size_t headerBytes = old ? kOldModHeaderBytes : kModHeaderBytes;
    uint8_t head[kModHeaderBytes] = {};
    in.seek(0, 0);
    in.read(head, headerBytes);

    char name[21];
    copyName(head, kNameBytes, name);
    std::memcpy(player.moduleName, name, sizeof(name));

    const uint8_t* orderBytes = head + kNameBytes + layout.samples * kSampleHeaderBytes;
    const int32_t length = std::clamp<int32_t>(orderBytes[0], 1, kOrderEntries);
    const uint8_t restart = orderBytes[1];
    const uint8_t* orders = orderBytes + 2;

    // Sample sizes as stored.
    uint64_t sampleBytes = 0;
    for (int32_t s = 0; s < layout.samples; ++s) {
        sampleBytes += uint64_t(readBigU16(head + kNameBytes + s * kSampleHeaderBytes + 22)) * 2;
    }

    // Patterns stored: one past the highest entry of the whole order list, unless the file is
    // too short for that but holds those the song plays (some writers leave junk past the song).
    const int32_t stored = old || layout.pairedPatterns ? 4 : layout.channels; // cells a stored row holds
    const uint64_t storedPatternBytes = uint64_t(kRows) * uint64_t(stored) * 4;
    const int32_t orderDivisor = layout.pairedPatterns ? 2 : 1;
    int32_t storedPatterns = highestOrder(orders, kOrderEntries) + 1;
    const int32_t songPatterns = highestOrder(orders, length) + 1;
    const uint64_t patternRoom =
        fileSize > headerBytes + sampleBytes ? fileSize - headerBytes - sampleBytes : 0;
    if (uint64_t(storedPatterns) * storedPatternBytes > patternRoom &&
        uint64_t(songPatterns) * storedPatternBytes <= patternRoom) {
        storedPatterns = songPatterns;
    }
    if (layout.pairedPatterns) {
        storedPatterns = (storedPatterns + 1) & ~1;
    }
    const int32_t slotCount = storedPatterns / orderDivisor;

    song.songLength = uint16_t(length);
    song.restartPosition = restart < length ? restart : 0;
    song.headerChannels = uint16_t(layout.channels);
    song.channelCount = layout.channels;
    song.patternCount = uint16_t(slotCount);
    song.instrumentCount = uint16_t(layout.samples);
    song.flags = 0; // Amiga periods
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    std::memset(song.orderTable, 0, sizeof(song.orderTable));
    for (int32_t i = 0; i < kOrderEntries; ++i) {
        const int32_t slot = orders[i] / orderDivisor;
        song.orderTable[i] = uint8_t(slot < slotCount ? slot : 0);
    }

    LoadReport& report = player.loadReport;
    report.format = kFormatMod;
    std::memcpy(report.signature, layout.signature, sizeof(report.signature));
    report.announcedBytes = headerBytes + uint64_t(storedPatterns) * storedPatternBytes + sampleBytes;
    report.firstPatternEnd = headerBytes + storedPatternBytes;

    // The pattern and instrument tables in one block.
    const size_t patternBytes =
        (size_t(slotCount) * sizeof(PatternSlot) + alignof(Instrument) - 1) & ~(alignof(Instrument) - 1);
    auto* tables = static_cast<uint8_t*>(
        playerAlloc(player, patternBytes + size_t(layout.samples) * sizeof(Instrument)));
    if (!tables) {
        return 0;
    }
    auto* patterns = reinterpret_cast<PatternSlot*>(tables);
    auto* instruments = reinterpret_cast<Instrument*>(tables + patternBytes);

    // Patterns: 64 rows of `stored` cells of 4 bytes; an FLT8 pattern from two stored halves.
    uint8_t rowBytes[kModMaxChannels * 4];
    for (int32_t p = 0; p < slotCount; ++p) {
        PatternSlot& slot = patterns[p];
        slot.rowCount = kRows;
        slot.packedSize = 1;
        slot.cells = static_cast<PatternCell*>(
            playerAlloc(player, size_t(kRows) * layout.channels * sizeof(PatternCell)));
        if (!slot.cells) {
            return 0;
        }
        for (int32_t half = 0; half < orderDivisor; ++half) {
            const uint64_t start = headerBytes + uint64_t(p * orderDivisor + half) * storedPatternBytes;
            in.seek(int64_t(std::min(start, fileSize)), 0);
            for (int32_t row = 0; row < kRows; ++row) {
                std::memset(rowBytes, 0, sizeof(rowBytes));
                in.read(rowBytes, size_t(stored) * 4);
                for (int32_t c = 0; c < stored; ++c) {
                    slot.cells[row * layout.channels + half * stored + c] =
                        cellOf(rowBytes + c * 4, layout.samples);
                }
            }
        }
    }

    // Samples: signed 8-bit, one after another behind the patterns.
    uint64_t dataAt = headerBytes + uint64_t(storedPatterns) * storedPatternBytes;
    for (int32_t s = 0; s < layout.samples; ++s) {
        const uint8_t* stored30 = head + kNameBytes + s * kSampleHeaderBytes;
        Instrument& instrument = instruments[s];
        copyName(stored30, 22, instrument.name);
        std::memcpy(instrument.sampleNames[0], instrument.name, sizeof(instrument.name));
        const uint32_t declared = std::min<uint32_t>(readBigU16(stored30 + 22), kMaxSampleWords) * 2;
        // Only what the file holds is allocated and played.
        const uint32_t held =
            uint32_t(std::min<uint64_t>(declared, dataAt < fileSize ? fileSize - dataAt : 0));
        auto* sample = static_cast<Sample*>(
            playerAllocFilled(player, sizeof(Sample) + (size_t(held) + 3) * sizeof(int16_t)));
        if (!sample) {
            return 0;
        }
        uint32_t loopStart = 0;
        uint32_t loopLength = 0;
        storedLoop(held, readBigU16(stored30 + 26), readBigU16(stored30 + 28), old, loopStart, loopLength);
        sample->length = held;
        sample->loopType = loopLength > 0 ? 1 : 0;
        sample->loopStart = loopLength > 0 ? loopStart : 0;
        sample->loopLength = loopLength > 0 ? loopLength : held;
        sample->volume = std::min<uint8_t>(stored30[25], 64);
        sample->finetune = int8_t(uint8_t(stored30[24] << 4)); // the nibble's -8..7, x 16
        sample->is16Bit = 0;
        sample->panning = 128;
        sample->relativeNote = 0;
        sample->packing = 0;
        sample->loopCopy = 0;
        // The bytes go to the upper half of the data area and are widened forwards over it.
        auto* bytes = reinterpret_cast<int8_t*>(sample->data) + held;
        in.seek(int64_t(std::min(dataAt, fileSize)), 0);
        in.read(bytes, held);
        for (uint32_t i = 0; i < held; ++i) {
            sample->data[i] = int16_t(bytes[i] * 256);
        }
        sample->data[held] = sample->loopType == 1 ? sample->data[loopStart] : 0;
        sample->data[held + 1] = 0;
        sample->data[held + 2] = 0;
        instrument.sampleCount = 1;
        instrument.samples[0] = sample;
        if (ruleOn(player.rules, kRuleProTracker) && sample->loopType == 0 && held >= 2) {
            // What the Amiga plays once a sample without a loop has ended: its first two frames
            // again and again (silence, or a faint offset). Kept behind the instrument's one
            // sample, outside its sample count.
            auto* rest =
                static_cast<Sample*>(playerAllocFilled(player, sizeof(Sample) + 5 * sizeof(int16_t)));
            if (!rest) {
                return 0;
            }
            *rest = *sample;
            rest->length = 2;
            rest->loopStart = 0;
            rest->loopLength = 2;
            rest->loopType = 1;
            rest->data[0] = sample->data[0];
            rest->data[1] = sample->data[1];
            rest->data[2] = sample->data[0];
            rest->data[3] = 0;
            rest->data[4] = 0;
            instrument.samples[1] = rest;
        }
        dataAt += declared;
    }
    song.patterns = patterns;
    song.instruments = instruments;
    return 1;
}

} // namespace txm
