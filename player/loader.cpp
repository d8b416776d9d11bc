// The XM loader: reads the module header through the current ModuleReader and builds the song
// (pattern table, instruments, decoded samples) in the song's private heap.
//
// A module is untrusted input. Everything read from it is either used as the format defines
// or brought into a range the player can rely on:
// - song length at most 256 (the order table's size); every order entry, also those past the
//   song length, names an existing pattern slot;
// - default BPM at most 255 (1000 under the tracker rules), so that a tick is never shorter
//   than 432 frames (110);
// - the channel count and the instrument count are read as stored (16 bits); more channels
//   than the player plays (32) fail the load with that reason, and instruments past the 255
//   that a cell can name are not loaded (the report counts them);
// - every pattern slot has at least one row and, with channels, its cells (a stored pattern of
//   0 rows becomes an empty 64-row pattern, like one the file lacks);
// - the instrument table has at least one entry, so instrument 0 always exists;
// - envelopes have at most 12 points, values 0..64 and ticks that never go backwards; sustain
//   and loop bits are cleared when their point indices lie at or past the point count;
// - every sample loop lies inside the sample (loop start + loop length <= length), so nothing
//   reads past data[length + 2];
// - sample volume at most 64;
// - a 16-bit sample that stores an odd number of bytes has its stray last byte skipped, so the
//   samples behind it are read from where they start;
// - a sample whose data the file holds only in part keeps only that part: its length becomes
//   what is there (a loop is kept inside it, or dropped when it starts after the cut), so what
//   the file lacks plays as silence and takes no memory, whatever length the header announces;
// - total song memory is capped by the heap (kSongMemoryCapBytes); past it the load fails.
// Each failure leaves its cause in the load report (LoadFailure).
#include "player/loader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/heap.h"
#include "player/mixer.h"
#include "player/mod_format.h"
#include "player/module_reader.h"

namespace txm {

static_assert(std::endian::native == std::endian::little, "the loader reads little-endian records in place");

namespace {

constexpr uint8_t kDeltaTablePacking = 0xAD;
constexpr uint16_t kEmptyPatternRows = 64;
constexpr int32_t kOrderEntries = 256;
constexpr uint16_t kMaxBpm = 255;
constexpr uint16_t kMaxTrackerBpm = 1000;
constexpr uint8_t kEnvelopeSustain = 2;
constexpr uint8_t kEnvelopeLoop = 4;
constexpr uint16_t kEnvelopeMaxValue = 64;
constexpr uint8_t kMaxSampleVolume = 64;
constexpr uint32_t kMaxInstruments = 255;           // a cell's instrument byte names 1..255
constexpr size_t kHeapChunkSlack = size_t(4) << 20; // the most a request adds to the heap beyond itself

uint16_t readU16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}
uint32_t readU32(const uint8_t* bytes) {
    return readU16(bytes) | uint32_t(readU16(bytes + 2)) << 16;
}

ModuleStream stream(PlayerState& player) {
    return {player.reader};
}

void noteFailure(PlayerState& player, LoadFailure failure, uint64_t value, uint32_t detail = 0) {
    LoadReport& report = player.loadReport;
    if (report.failure == kLoadFailNone) {
        report.failure = failure;
        report.failureValue = uint32_t(std::min<uint64_t>(value, UINT32_MAX));
        report.failureDetail = detail;
    }
}

// playerAlloc (or playerAllocFilled), noting why a request failed: the song's memory cap, or
// the system refusing memory below it (a process limit, the machine out of memory).
void* allocate(PlayerState& player, size_t bytes, bool filled = false) {
    void* block = filled ? playerAllocFilled(player, bytes) : playerAlloc(player, bytes);
    if (block == nullptr) {
        const size_t reserved = heapReservedBytes(player.heap);
        const bool pastCap =
            bytes >= kSongMemoryCapBytes ||
            reserved + std::max(bytes, kHeapChunkSlack) + kHeapChunkSlack > kSongMemoryCapBytes;
        noteFailure(player, pastCap ? kLoadFailMemoryCap : kLoadFailSystemMemory, bytes);
    }
    return block;
}

// Keeps the bytes 0x20..0x7F of the stored name, in order, and ends the copy with a zero byte.
void cleanModuleName(const char (&stored)[20], char (&name)[21]) {
    size_t kept = 0;
    for (char c : stored) {
        auto byte = uint8_t(c);
        if (byte >= 0x20 && byte <= 0x7F) {
            name[kept++] = c;
        }
    }
    name[kept] = 0;
}

// Unpacks cellCount cells from the pattern's packedSize bytes at the current stream position and
// leaves the stream right behind those bytes. Cells whose bytes the packed data (or the stream)
// does not hold stay empty, and missing fields of a cut cell read as zeros, so a pattern's data
// never reaches into the part that follows it. Instrument numbers above instrumentCount become
// 0, except under the tracker rules, where such a number stays and plays silence.
void unpackCells(PlayerState& player, PatternCell* cells, size_t cellCount, uint32_t instrumentCount,
                 uint16_t packedSize) {
    constexpr size_t kBufferBytes = 512;
    uint8_t buffer[kBufferBytes];
    const ModuleStream in = stream(player);
    uint64_t start = in.seek(0, 1);
    uint64_t size = in.size();
    // Packed bytes not yet buffered: the pattern's own, as far as the stream holds them.
    uint64_t available = std::min<uint64_t>(size > start ? size - start : 0, packedSize);
    const bool keepMissing = ruleOn(player.rules, kRuleMissingInstrument);
    size_t filled = 0;
    size_t next = 0;

    auto nextByte = [&]() -> uint8_t {
        if (next == filled) {
            if (available == 0) {
                return 0;
            }
            filled = size_t(std::min<uint64_t>(available, kBufferBytes));
            std::memset(buffer, 0, filled);
            in.read(buffer, filled);
            available -= filled;
            next = 0;
        }
        return buffer[next++];
    };

    for (size_t i = 0; i < cellCount; ++i) {
        if (available == 0 && next == filled) {
            break;
        }
        PatternCell& cell = cells[i];
        uint8_t first = nextByte();
        if (first & 0x80) {
            cell.note = (first & 0x01) ? nextByte() : 0;
            cell.instrument = (first & 0x02) ? nextByte() : 0;
            cell.volume = (first & 0x04) ? nextByte() : 0;
            cell.effect = (first & 0x08) ? nextByte() : 0;
            cell.param = (first & 0x10) ? nextByte() : 0;
        } else {
            cell.note = first;
            cell.instrument = nextByte();
            cell.volume = nextByte();
            cell.effect = nextByte();
            cell.param = nextByte();
        }
        if (cell.instrument > instrumentCount && !keepMissing) {
            cell.instrument = 0;
        }
    }
    // The next part starts where the stored packed size says, whatever the cells took.
    in.seek(int64_t(std::min<uint64_t>(start + packedSize, std::max(size, start))), 0);
}

// Patterns whose cells are all empty share one zero-filled block of cells, which the player
// only reads: a header that claims thousands of empty patterns then costs no memory beyond the
// slot table. The block grows (to at least twice its size) when a larger pattern needs it.
struct SharedEmptyCells {
    PatternCell* cells;
    size_t count;
};

PatternCell* emptyCells(PlayerState& player, SharedEmptyCells& shared, size_t count) {
    if (count > shared.count) {
        size_t grown = std::max(count, 2 * shared.count);
        shared.cells = static_cast<PatternCell*>(allocate(player, grown * sizeof(PatternCell)));
        shared.count = shared.cells ? grown : 0;
    }
    return shared.cells;
}

// An empty pattern of 64 rows; false when its cells cannot be allocated.
bool makeEmptyPattern(PlayerState& player, PatternSlot& slot, int32_t channelCount,
                      SharedEmptyCells& shared) {
    slot.rowCount = kEmptyPatternRows;
    slot.packedSize = 0;
    slot.cells = nullptr;
    if (channelCount == 0) {
        return true;
    }
    slot.cells = emptyCells(player, shared, size_t(kEmptyPatternRows) * channelCount);
    return slot.cells != nullptr;
}

bool loadPatterns(PlayerState& player, SongState& song, uint32_t storedPatterns, uint32_t highestOrder,
                  uint32_t instrumentCount) {
    SharedEmptyCells shared{nullptr, 0};
    const ModuleStream in = stream(player);
    LoadReport& report = player.loadReport;
    for (uint32_t p = 0; p < storedPatterns; ++p) {
        if (p == 1) {
            report.firstPatternEnd = report.announcedBytes;
        }
        uint8_t head[9] = {};
        const uint64_t start = in.seek(0, 1);
        in.read(head, sizeof(head));
        report.headerCut = report.headerCut || start + sizeof(head) > in.size();
        // A longer header than the 9 bytes read is skipped as stored; a shorter one is read as 9.
        const uint32_t headerLength = std::max<uint32_t>(readU32(head), sizeof(head));
        if (headerLength > sizeof(head)) {
            in.seek(int64_t(start + headerLength), 0);
        }
        PatternSlot& slot = song.patterns[p];
        slot.rowCount = readU16(head + 5);
        slot.packedSize = readU16(head + 7);
        report.announcedBytes += headerLength;
        if (slot.rowCount == 0) {
            // No rows would leave the sequencer nothing to read: an empty pattern instead.
            if (!makeEmptyPattern(player, slot, song.channelCount, shared)) {
                return false;
            }
            continue;
        }
        size_t cellCount = size_t(slot.rowCount) * size_t(song.channelCount);
        if (cellCount == 0) {
            continue;
        }
        report.announcedBytes += slot.packedSize;
        // No packed data, or none left in the stream: all cells stay empty.
        bool empty = slot.packedSize == 0 || in.seek(0, 1) >= in.size();
        slot.cells = empty ? emptyCells(player, shared, cellCount)
                           : static_cast<PatternCell*>(allocate(player, cellCount * sizeof(PatternCell)));
        if (!slot.cells) {
            return false;
        }
        if (!empty) {
            unpackCells(player, slot.cells, cellCount, instrumentCount, slot.packedSize);
        }
    }
    if (storedPatterns == 1) {
        report.firstPatternEnd = report.announcedBytes;
    }
    // Patterns the order table names but the file does not store.
    for (uint32_t p = storedPatterns; p <= highestOrder; ++p) {
        if (!makeEmptyPattern(player, song.patterns[p], song.channelCount, shared)) {
            return false;
        }
    }
    return true;
}

// Brings an envelope into the range the envelope code relies on.
void sanitizeEnvelope(EnvelopePoint (&points)[kEnvelopePoints], uint8_t& count, uint8_t sustain,
                      uint8_t loopStart, uint8_t loopEnd, uint8_t& type) {
    count = std::min<uint8_t>(count, kEnvelopePoints);
    if (count < 2) {
        type = 0;
    }
    if (sustain >= count) {
        type &= uint8_t(~kEnvelopeSustain);
    }
    if (loopStart >= count || loopEnd >= count) {
        type &= uint8_t(~kEnvelopeLoop);
    }
    for (int32_t i = 0; i < kEnvelopePoints; ++i) {
        points[i].y = std::min(points[i].y, kEnvelopeMaxValue);
        if (i > 0 && points[i].x < points[i - 1].x) {
            points[i].x = points[i - 1].x;
        }
    }
}

// The bytes a sample's data takes in the file, as its header announces them.
uint64_t storedDataBytes(const SampleFileHeader& head) {
    return head.packing == kDeltaTablePacking ? 16 + (uint64_t(head.lengthInBytes) + 1) / 2
                                              : head.lengthInBytes;
}

// Reads the 40-byte sample header; false when the sample is 16-bit and delta-table packed,
// which the format does not allow.
bool readSampleHead(PlayerState& player, SampleFileHeader& head) {
    const ModuleStream in = stream(player);
    player.loadReport.headerCut = player.loadReport.headerCut || in.seek(0, 1) + sizeof(head) > in.size();
    head = {};
    in.read(&head, sizeof(head));
    player.loadReport.announcedBytes += sizeof(head) + storedDataBytes(head);
    return !((head.type & 0x10) != 0 && head.packing == kDeltaTablePacking);
}

// Allocates the sample of a header whose data the file holds `present` bytes of (all of it, or
// less when the file ends inside it); the sample keeps only those frames. Null when the
// allocation fails. `oddByte` is set when a 16-bit sample stores an odd number of bytes, whose
// last byte is skipped.
Sample* makeSample(PlayerState& player, const SampleFileHeader& head, uint64_t present, bool& oddByte) {
    bool is16Bit = (head.type & 0x10) != 0;
    uint32_t length = head.lengthInBytes;
    uint32_t loopStart = head.loopStartInBytes;
    uint32_t loopLength = head.loopLengthInBytes;
    oddByte = is16Bit && (length & 1);
    if (is16Bit) {
        length >>= 1;
        loopStart >>= 1;
        loopLength >>= 1;
    }
    if (present < storedDataBytes(head)) {
        // The frames the file holds whole: a packed byte gives two, a 16-bit frame takes two.
        const uint64_t held = head.packing == kDeltaTablePacking ? 2 * (present > 16 ? present - 16 : 0)
                              : is16Bit                          ? present / 2
                                                                 : present;
        length = uint32_t(std::min<uint64_t>(length, held));
    }
    uint8_t loopType = head.type & 3;
    if (loopType != 0 && loopLength != 0 && loopStart < length) {
        // The loop must end inside the sample.
        loopLength = uint32_t(std::min<uint64_t>(loopLength, uint64_t(length) - loopStart));
    } else {
        loopType = 0;
        loopStart = 0;
        loopLength = length;
    }
    // Room for the data, the guard and two zeros. Near 2^32 frames this passes the song memory
    // cap and fails. The data is written right away.
    auto* sample = static_cast<Sample*>(
        allocate(player, sizeof(Sample) + (uint64_t(length) + 3) * sizeof(int16_t), true));
    if (!sample) {
        return nullptr;
    }
    sample->length = length;
    sample->loopStart = loopStart;
    sample->loopLength = loopLength;
    sample->volume = std::min(head.volume, kMaxSampleVolume);
    sample->finetune = head.finetune;
    sample->is16Bit = is16Bit ? 1 : 0;
    sample->panning = head.panning;
    sample->relativeNote = head.relativeNote;
    sample->packing = head.packing;
    sample->loopType = loopType;
    return sample;
}

// Reads and decodes a sample's data into sample->data and places the guard value behind it.
void loadSampleData(PlayerState& player, Sample* sample, bool oddByte) {
    int16_t* data = sample->data;
    auto* bytes = reinterpret_cast<uint8_t*>(data);
    uint32_t length = sample->length;
    uint64_t values = length; // decoded values; the guard goes at this index
    if (sample->packing == kDeltaTablePacking) {
        // 16 table entries, then two 4-bit table indices per byte, low nibble first. The packed
        // bytes go to byte 3P of the data area and are decoded forwards in place: each input byte
        // gives four output bytes, all behind the read point.
        int8_t table[16] = {};
        stream(player).read(table, sizeof(table));
        uint64_t packedBytes = (uint64_t(length) + 1) / 2; // of a cut sample, those it holds
        uint8_t* packed = bytes + 3 * packedBytes;
        stream(player).read(packed, size_t(packedBytes));
        uint8_t sum = 0;
        for (uint64_t i = 0; i < packedBytes; ++i) {
            uint8_t indices = packed[i];
            sum = uint8_t(sum + uint8_t(table[indices & 15]));
            data[2 * i] = int16_t(int8_t(sum) * 256);
            sum = uint8_t(sum + uint8_t(table[indices >> 4]));
            data[2 * i + 1] = int16_t(int8_t(sum) * 256);
        }
        values = 2 * packedBytes;
    } else if (sample->is16Bit) {
        (void)oddByte; // the caller moves on to the next sample's data
        stream(player).read(data, size_t(length) * 2);
        sumDeltas16(data, length);
    } else {
        // The 8-bit deltas go to the upper half of the data area and are summed and widened
        // forwards over it.
        uint8_t* deltas = bytes + length;
        stream(player).read(deltas, length);
        sumDeltas8(deltas, data, length);
    }
    if (values == 0) {
        return; // no data, no guard
    }
    if (sample->loopType == 2) {
        data[values] = data[values - 1];
    } else if (sample->loopType == 1) {
        data[values] = data[sample->loopStart];
    }
}

bool loadInstrument(PlayerState& player, Instrument& ins) {
    const ModuleStream in = stream(player);
    uint64_t start = in.seek(0, 1);
    uint8_t head[33] = {};
    in.read(head, sizeof(head));
    uint32_t headerSize = readU32(head);
    player.loadReport.headerCut =
        player.loadReport.headerCut || start + std::max<uint64_t>(headerSize, 4) > in.size();
    player.loadReport.announcedBytes += headerSize;
    const uint32_t sampleCount = readU16(head + 27);
    if (sampleCount > uint32_t(kMaxSamples)) {
        noteFailure(player, kLoadFailSampleCount, sampleCount);
        return false;
    }
    ins.sampleCount = sampleCount;
    std::memcpy(ins.name, head + 4, 22);
    in.read(ins.keymap, kInstrumentHeaderBlockBytes);
    in.seek(int64_t(start + headerSize), 0);
    ins.fadeout = uint16_t(ins.fadeout * 2);
    sanitizeEnvelope(ins.volumeEnvelope, ins.volumePointCount, ins.volumeSustain, ins.volumeLoopStart,
                     ins.volumeLoopEnd, ins.volumeType);
    sanitizeEnvelope(ins.panningEnvelope, ins.panningPointCount, ins.panningSustain, ins.panningLoopStart,
                     ins.panningLoopEnd, ins.panningType);
    if (sampleCount == 0) {
        return true;
    }
    SampleFileHeader heads[kMaxSamples];
    for (uint32_t s = 0; s < sampleCount; ++s) {
        if (!readSampleHead(player, heads[s])) {
            noteFailure(player, kLoadFailPacked16Bit, 0, s);
            return false;
        }
        std::memcpy(ins.sampleNames[s], heads[s].name, sizeof(heads[s].name));
    }
    // Each sample's data starts where the one before it ends as stored, whatever was decoded.
    uint64_t dataStart = in.seek(0, 1);
    const uint64_t size = in.size();
    for (uint32_t s = 0; s < sampleCount; ++s) {
        const uint64_t stored = storedDataBytes(heads[s]);
        const uint64_t present = std::min(stored, size > dataStart ? size - dataStart : 0);
        bool oddByte = false;
        ins.samples[s] = makeSample(player, heads[s], present, oddByte);
        if (ins.samples[s] == nullptr) {
            return false;
        }
        loadSampleData(player, ins.samples[s], oddByte);
        dataStart += stored;
        in.seek(int64_t(std::min(dataStart, size)), 0);
    }
    return true;
}

} // namespace

int32_t loadModule(PlayerState& player, SongState& song, const ModuleFileHeader& header) {
    song.patterns = nullptr;
    song.instruments = nullptr;
    if (!player.reader.active) {
        return 0;
    }
    cleanModuleName(header.name, player.moduleName);
    song.writerTraits = writerTraits(header.trackerName);
    stream(player).seek(int64_t(60) + int64_t(header.headerSize), 0);
    player.loadReport.announcedBytes = uint64_t(60) + header.headerSize;
    if (header.channelCount > kMaxChannels) {
        noteFailure(player, kLoadFailChannels, header.channelCount);
        return 0;
    }
    song.channelCount = header.channelCount;
    song.songLength = std::min<uint16_t>(song.songLength, kOrderEntries);
    // Above 255 BPM (beyond what Fxx can set) a tick would be shorter than a volume ramp and,
    // at 65535, one frame long: 44100 sequencer ticks per second. The tracker rules keep the
    // tempi up to 1000 that trackers writing such headers play.
    song.defaultBpm = std::min<uint16_t>(
        song.defaultBpm, ruleOn(player.rules, kRuleFastHeaderTempo) ? kMaxTrackerBpm : kMaxBpm);

    uint32_t highestOrder = 0;
    for (int32_t i = 0; i < song.songLength; ++i) {
        highestOrder = std::max<uint32_t>(highestOrder, song.orderTable[i]);
    }
    uint32_t storedPatterns = song.patternCount;
    song.storedPatterns = song.patternCount;
    uint32_t slotCount = std::max(storedPatterns, highestOrder + 1);
    song.patternCount = uint16_t(slotCount); // at most 65535: the stored count is 16-bit
    // Entries past the song length are not played, except entry 0 of a song of length 0; none
    // of them may name a slot that does not exist.
    for (int32_t i = song.songLength; i < kOrderEntries; ++i) {
        if (song.orderTable[i] >= slotCount) {
            song.orderTable[i] = 0;
        }
    }
    const uint32_t instrumentCount = std::min<uint32_t>(song.instrumentCount, kMaxInstruments);
    player.loadReport.droppedInstruments = uint16_t(song.instrumentCount - instrumentCount);
    song.instrumentCount = uint16_t(instrumentCount);

    // The pattern table and the instrument table in one block; at least one instrument, so that
    // a channel's instrument 0 always exists.
    size_t patternBytes =
        (slotCount * sizeof(PatternSlot) + alignof(Instrument) - 1) & ~(alignof(Instrument) - 1);
    size_t instrumentBytes = std::max<uint32_t>(instrumentCount, 1) * sizeof(Instrument);
    auto* tables = static_cast<uint8_t*>(allocate(player, patternBytes + instrumentBytes));
    if (!tables) {
        return 0;
    }
    auto* patterns = reinterpret_cast<PatternSlot*>(tables);
    auto* instruments = reinterpret_cast<Instrument*>(tables + patternBytes);
    song.patterns = patterns;
    song.instruments = instruments;
    if (!loadPatterns(player, song, storedPatterns, highestOrder, instrumentCount)) {
        song.patterns = nullptr;
        song.instruments = nullptr;
        return 0;
    }
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        if (!loadInstrument(player, instruments[i])) {
            song.patterns = nullptr;
            song.instruments = nullptr;
            return 0;
        }
    }
    return 1;
}

int32_t readModule(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                   ModuleFileHeader& header) {
    const ModuleStream in = selectModuleReader(player.reader, sourceKind, sizeOrModule);
    // Cleared first, so that a source that cannot be opened or is too short fails the test.
    header = {};
    player.moduleName[0] = 0;
    player.song.patterns = nullptr;
    player.song.instruments = nullptr;
    player.loadReport = {};
    if (!source) {
        return 0;
    }
    intptr_t handle = in.open(source);
    in.read(&header, sizeof(header));
    int32_t loaded = 0;
    if (std::memcmp(header.signature, "Exte", 4) == 0) {
        std::memcpy(&player.song.songLength, reinterpret_cast<const uint8_t*>(&header) + 64,
                    kSongHeaderFieldBytes);
        loaded = loadModule(player, player.song, header);
        LoadReport& report = player.loadReport;
        const uint64_t size = in.size();
        report.missingBytes = report.announcedBytes > size ? report.announcedBytes - size : 0;
        report.cutEarly = size < uint64_t(kModuleHeaderBytes) || size < report.firstPatternEnd;
    } else {
        // Not an XM: perhaps a MOD, recognised by its header.
        uint8_t head[kModHeaderBytes] = {};
        const uint64_t size = in.size();
        in.seek(0, 0);
        in.read(head, sizeof(head));
        ModLayout layout{};
        if (identifyMod(head, size_t(std::min<uint64_t>(size, sizeof(head))), size, layout)) {
            loaded = loadMod(player, layout);
            LoadReport& report = player.loadReport;
            report.missingBytes = report.announcedBytes > size ? report.announcedBytes - size : 0;
            report.cutEarly = size < report.firstPatternEnd;
        }
    }
    in.close(handle);
    return loaded;
}

} // namespace txm
