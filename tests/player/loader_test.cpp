// The loader against fixture modules built by the test writer: the format's rules, its edge
// cases, the three sources, and broken input (which must load clamped or fail with 0, never
// read or write outside the song's memory; the sanitizer build checks the latter).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "player/loader.h"
#include "player/module_reader.h"
#include "player/process_player.h"
#include "support/single_pattern.h"
#include "support/xm_writer.h"

using namespace txm;

namespace {

// Gives each test an empty player with a song heap of its own. The player is one object shared by
// the process, so what a load leaves in it would otherwise be seen by the next test.
class Loader : public testing::Test {
  protected:
    void SetUp() override {
        // The record is cleared before the heap is made; the other way round, the new heap would
        // be forgotten at once and the load would have no memory.
        player = {};
        ASSERT_NE(createSongHeap(player), 0);
    }
    void TearDown() override { destroySongHeap(player); }

    // Returns what readModule returns, nonzero for a loaded song and 0 for a failure, and drops
    // the file header. It makes no new heap, so a test that loads several times and looks at
    // memory use calls createSongHeap before each load.
    int32_t load(const std::vector<uint8_t>& bytes) {
        ModuleFileHeader header;
        return readModule(player, bytes.data(), bytes.size(), kSourceMemory, header);
    }
    // Lets the test writer turn the description into bytes first. Tests that patch single bytes
    // call writeModule themselves and use the overload above.
    int32_t load(const xmw::Module& m) { return load(xmw::writeModule(m)); }

    const SongState& song() const { return player.song; }
    // Both indices must lie inside the loaded song; they are not checked here.
    const Sample& sample(uint32_t instrument, uint32_t index) const {
        const Sample* s = player.song.instruments[instrument].samples[index];
        EXPECT_NE(s, nullptr);
        // A null pointer is reported as a failure, but the test goes on with the silent sample
        // instead of crashing on a reference to nothing.
        return s ? *s : silentSample;
    }
};

// One channel, one pattern with a note, one instrument with one sample.
xmw::Module basicModule() {
    // The usual starting point: tests change one thing in it and load the result. Note 49 with
    // volume 0x40 and effect C20 sits on row 0 and a key-off on row 2, so there are both filled
    // and empty cells to look at.
    xmw::Module m;
    xmw::Pattern& p = singlePattern(m, 1, 4);
    p.cell(0, 0, 1) = {49, 1, 0x40, 0x0C, 0x20};
    p.cell(2, 0, 1) = {97, 0, 0, 0, 0};
    xmw::Instrument& ins = m.instruments.emplace_back();
    ins.fadeout = 0x100;
    // Three points, more than the two an envelope needs to stay switched on, so that type 1
    // survives the load.
    ins.volumeEnvelope.points = {{0, 64}, {10, 32}, {20, 0}};
    ins.volumeEnvelope.type = 1;
    ins.samples.push_back(xmw::sample8({0, 10, 20, 30, 20, 10, 0, -10}));
    return m;
}

// Everything the loader produced, as bytes, to compare two loads.
std::vector<uint8_t> songDigest() {
    // Needs a song that has loaded, since it follows the pattern, instrument and sample pointers.
    // Addresses are left out, because two equal songs lie at different places in memory.
    std::vector<uint8_t> out;
    // Appends an object's raw bytes, so two digests are equal just when the copied ranges agree
    // byte for byte.
    auto add = [&](const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const SongState& s = player.song;
    add(&s.channelCount, sizeof(s.channelCount));
    // One copy that starts at songLength and runs over the header fields behind it. It depends on
    // those fields staying next to each other in SongState.
    add(&s.songLength, kSongHeaderFieldBytes);
    add(player.moduleName, sizeof(player.moduleName));
    for (uint32_t p = 0; p < s.patternCount; ++p) {
        const PatternSlot& slot = s.patterns[p];
        // The row count and the cells are taken one by one and not the slot as a whole, because
        // the slot also holds the address of its cells.
        add(&slot.rowCount, 4);
        if (slot.cells) {
            add(slot.cells, size_t(slot.rowCount) * s.channelCount * sizeof(PatternCell));
        }
    }
    for (uint32_t i = 0; i < (s.instrumentCount & 0xFF); ++i) {
        const Instrument& ins = s.instruments[i];
        add(&ins.sampleCount, sizeof(ins.sampleCount));
        // Starts at the keymap and covers the block of header fields behind it; the sample
        // pointers are followed below instead of being copied.
        add(ins.keymap, kInstrumentHeaderBlockBytes);
        for (uint32_t k = 0; k < ins.sampleCount; ++k) {
            const Sample* smp = ins.samples[k];
            // The sample values lie right behind the Sample record, and three more follow the last
            // frame: the guard value and two zeros. A sample of 8 frames thus adds 11 values, or
            // 22 bytes, to its record, and a wrong guard makes the digests differ.
            add(smp, sizeof(Sample) + (size_t(smp->length) + 3) * sizeof(int16_t));
        }
    }
    return out;
}

TEST_F(Loader, BasicModuleLoadsHeaderPatternsInstrumentsAndSamples) {
    xmw::Module m = basicModule();
    m.name = "basic";
    m.defaultSpeed = 3;
    m.defaultBpm = 150;
    ASSERT_NE(load(m), 0);
    EXPECT_STREQ(player.moduleName, "basic");
    EXPECT_EQ(song().channelCount, 1);
    EXPECT_EQ(song().songLength, 1);
    EXPECT_EQ(song().defaultSpeed, 3);
    EXPECT_EQ(song().defaultBpm, 150);
    EXPECT_EQ(song().flags, 1);
    EXPECT_EQ(song().patternCount, 1);
    ASSERT_EQ(song().patterns[0].rowCount, 4);
    // Cells are stored row by row, one per channel. With one channel the index is the row, so
    // cells[2] is the key-off on row 2.
    const PatternCell* cells = song().patterns[0].cells;
    EXPECT_EQ(cells[0].note, 49);
    EXPECT_EQ(cells[0].instrument, 1);
    EXPECT_EQ(cells[0].volume, 0x40);
    EXPECT_EQ(cells[0].effect, 0x0C);
    EXPECT_EQ(cells[0].param, 0x20);
    EXPECT_EQ(cells[1].note, 0);
    EXPECT_EQ(cells[2].note, 97);
    const Instrument& ins = song().instruments[0];
    EXPECT_EQ(ins.sampleCount, 1u);
    EXPECT_EQ(ins.volumePointCount, 3);
    EXPECT_EQ(ins.volumeType, 1);
    EXPECT_EQ(ins.volumeEnvelope[1].x, 10);
    EXPECT_EQ(ins.volumeEnvelope[1].y, 32);
    const Sample& s = sample(0, 0);
    ASSERT_EQ(s.length, 8u);
    // 8-bit values are widened to 16 bits by a factor of 256, so 10 becomes 2560 and -10 becomes
    // -2560.
    static const int16_t expected[] = {0, 2560, 5120, 7680, 5120, 2560, 0, -2560};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(s.data[i], expected[i]) << "value " << i;
    }
}

// The three cell encodings give the same cells.
TEST_F(Loader, CompactUnpackedAndFlaggedCellsDecodeAlike) {
    static const xmw::PatternPacking packings[] = {
        xmw::PatternPacking::compact, xmw::PatternPacking::unpacked, xmw::PatternPacking::flagged};
    for (xmw::PatternPacking packing : packings) {
        xmw::Module m;
        // The cells name instruments 1 and 2, and a number above the instrument count would be
        // loaded as 0, so two empty instruments are enough to keep them.
        m.instruments.resize(2);
        xmw::Pattern& p = singlePattern(m, 3, 2);
        p.packing = packing;
        // A full cell, one with just the effect fields and one with note 96, the highest note, so
        // that the flagged encoding has to leave out different fields.
        p.cell(0, 0, 3) = {1, 2, 3, 4, 5};
        p.cell(0, 2, 3) = {0, 0, 0, 0x0F, 0x06};
        p.cell(1, 1, 3) = {96, 1, 0, 0, 0};
        ASSERT_NE(load(m), 0);
        const PatternCell* c = song().patterns[0].cells;
        for (size_t i = 0; i < 6; ++i) {
            // Two rows of three channels make six cells. Cells the test did not fill have to come
            // out as zeros, also where the writer's list ends earlier.
            xmw::Cell want = i < p.cells.size() ? p.cells[i] : xmw::Cell{};
            // The five bytes note, instrument, volume, effect and parameter are compared in one
            // go; both cell types hold them in this order.
            EXPECT_EQ(std::memcmp(&c[i], &want, 5), 0) << "packing " << int(packing) << " cell " << i;
        }
        destroySongHeap(player);
        player = {};
        createSongHeap(player);
    }
}

// The highest order entry, 20, decides the number of slots, so 19 stored patterns become 21 slots.
// The two added ones have real, empty cells, so playing order 20 needs no special treatment.
TEST_F(Loader, OrderTableNamingMissingPatternsGetsEmptySixtyFourRowPatterns) {
    xmw::Module m;
    m.channelCount = 2;
    m.orders = {0, 20, 3};
    m.patterns.resize(19);
    for (auto& p : m.patterns) {
        p.rowCount = 8;
        // Row 1, channel 1 of 2 is cell 3, the one looked at in the last stored pattern below to
        // show that it kept its own content.
        p.cell(1, 1, 2) = {50, 0, 0, 0, 0};
    }
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().patternCount, 21);
    for (int p : {19, 20}) {
        const PatternSlot& slot = song().patterns[p];
        EXPECT_EQ(slot.rowCount, 64) << "slot " << p;
        EXPECT_EQ(slot.packedSize, 0) << "slot " << p;
        ASSERT_NE(slot.cells, nullptr);
        for (int i = 0; i < 64 * 2; ++i) {
            EXPECT_EQ(slot.cells[i].note, 0);
        }
    }
    EXPECT_EQ(song().patterns[18].rowCount, 8);
    EXPECT_EQ(song().patterns[18].cells[3].note, 50);
}

// Even a song with nothing in its order table has a pattern 0 to play, so code that reads the
// first order entry finds cells there.
TEST_F(Loader, SongLengthZeroWithoutPatternsGetsOneEmptyPattern) {
    xmw::Module m;
    m.songLength = 0;
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().patternCount, 1);
    EXPECT_EQ(song().patterns[0].rowCount, 64);
    EXPECT_NE(song().patterns[0].cells, nullptr);
}

// Two instruments exist, so number 2 is the highest that stays; 3 and 200 turn into 0, which names
// no instrument. The check happens while loading, and the note itself is kept.
TEST_F(Loader, InstrumentNumberBeyondTheCountBecomesZero) {
    xmw::Module m;
    m.instruments.resize(2);
    xmw::Pattern& p = singlePattern(m, 1, 3);
    p.cell(0, 0, 1) = {49, 2, 0, 0, 0};
    p.cell(1, 0, 1) = {49, 3, 0, 0, 0};
    p.cell(2, 0, 1) = {49, 200, 0, 0, 0};
    ASSERT_NE(load(m), 0);
    const PatternCell* c = song().patterns[0].cells;
    EXPECT_EQ(c[0].instrument, 2);
    EXPECT_EQ(c[1].instrument, 0);
    EXPECT_EQ(c[2].instrument, 0);
    EXPECT_EQ(song().instrumentCount, 2);
}

TEST_F(Loader, PackedSizeZeroLeavesCellsEmptyAndConsumesNothing) {
    xmw::Module m;
    m.channelCount = 1;
    m.orders = {0, 1};
    xmw::Pattern& stored = m.patterns.emplace_back();
    stored.rowCount = 2;
    stored.packedSize = 0;
    stored.rawData = std::vector<uint8_t>{}; // the header says 0 and no bytes follow
    // The second pattern tells whether the first one took bytes from the stream: if the loader had
    // read even one byte for it, this header would be read from the wrong place.
    xmw::Pattern& next = m.patterns.emplace_back();
    next.rowCount = 2;
    next.cell(1, 0, 1) = {60, 0, 0, 0, 0};
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().patterns[0].rowCount, 2);
    ASSERT_NE(song().patterns[0].cells, nullptr);
    EXPECT_EQ(song().patterns[0].cells[0].note, 0);
    EXPECT_EQ(song().patterns[1].rowCount, 2);
    // Row 1 of a one-channel pattern is cell 1, where the note 60 was put.
    EXPECT_EQ(song().patterns[1].cells[1].note, 60);
}

TEST_F(Loader, InstrumentHeaderFieldsFadeoutAndEnvelopeSwitch) {
    xmw::Module m = basicModule();
    xmw::Instrument& ins = m.instruments[0];
    ins.fadeout = 0x0400;
    // An envelope with a single point has no segment to move along, so its type is loaded as 0
    // although the file says 1.
    ins.volumeEnvelope.points = {{0, 64}};
    ins.volumeEnvelope.type = 1;
    ins.panningEnvelope.points = {{0, 32}, {5, 0}};
    ins.panningEnvelope.type = 3;
    ins.autoVibratoType = 1;
    ins.autoVibratoSweep = 2;
    ins.autoVibratoDepth = 3;
    ins.autoVibratoRate = 4;
    ins.keymap[10] = 7;
    ASSERT_NE(load(m), 0);
    const Instrument& got = song().instruments[0];
    // The stored fade-out is doubled on loading: 0x0400 becomes 0x0800. Code that steps the
    // fade-out has to count on the doubled value.
    EXPECT_EQ(got.fadeout, 0x0800);
    EXPECT_EQ(got.volumeType, 0) << "one point switches the envelope off";
    EXPECT_EQ(got.panningType, 3);
    EXPECT_EQ(got.autoVibratoType, 1);
    EXPECT_EQ(got.autoVibratoSweep, 2);
    EXPECT_EQ(got.autoVibratoDepth, 3);
    EXPECT_EQ(got.autoVibratoRate, 4);
    EXPECT_EQ(got.keymap[10], 7);
}

// 16 samples is the most an instrument can have, so 17 is one past the limit and 16 the last count
// that loads.
TEST_F(Loader, SeventeenSamplesFailTheLoad) {
    xmw::Module m = basicModule();
    m.instruments[0].samples.assign(17, xmw::sample8({1, 2}));
    EXPECT_EQ(load(m), 0);
    // A failed load leaves no pointer to half-built data, so a null pattern table is a dependable
    // sign that there is no song.
    EXPECT_EQ(song().patterns, nullptr);
    EXPECT_EQ(song().instruments, nullptr);
    // The same player and heap are used again after the failure, so a refused module must not keep
    // the next one from loading.
    m.instruments[0].samples.resize(16);
    EXPECT_NE(load(m), 0);
}

TEST_F(Loader, ModuleNameKeepsPrintableAsciiAndDel) {
    struct Case {
        std::string stored;
        const char* expected;
    };
    // Bytes below 0x20 and from 0x80 up are dropped and the rest move together; 0x7F stays. The
    // string is written in pieces because a hex escape would otherwise swallow the letters after
    // it, such as the b after x01. The twenty-character name fills its field with no terminator in
    // the file and must still end properly in memory.
    static const Case cases[] = {
        {"plain name", "plain name"},
        {std::string("a\x01"
                     "b\x1f"
                     "c\x7f"
                     "d\x80"
                     "e\xff",
                     10),
         "abc\x7f"
         "de"},
        {"exactly twenty chars", "exactly twenty chars"},
        {std::string("\t\n\r"), ""},
    };
    for (const Case& c : cases) {
        xmw::Module m = basicModule();
        m.name = c.stored;
        ASSERT_NE(load(m), 0);
        EXPECT_STREQ(player.moduleName, c.expected) << "stored \"" << c.stored << "\"";
    }
}

TEST_F(Loader, EightBitDeltasDecodeToRunningSumsTimes256) {
    xmw::Module m = basicModule();
    xmw::Sample raw;
    raw.lengthInBytes = 3;
    // Deltas 0x10, 0x10 and 0xE0 sum to 0x10, 0x20 and 0x100. The last sum wraps to 0 in 8 bits
    // before it is multiplied, so no carry reaches the upper byte.
    raw.rawData = std::vector<uint8_t>{0x10, 0x10, 0xE0};
    m.instruments[0].samples = {raw};
    ASSERT_NE(load(m), 0);
    const Sample& s = sample(0, 0);
    ASSERT_EQ(s.length, 3u);
    EXPECT_EQ(s.data[0], 0x1000);
    EXPECT_EQ(s.data[1], 0x2000);
    EXPECT_EQ(s.data[2], 0x0000);
}

TEST_F(Loader, SixteenBitSamplesHalveLengthsAndSumInSixteenBits) {
    xmw::Module m = basicModule();
    // The steps from -1000 to 32767 and from 32767 to -32768 do not fit a signed 16-bit delta.
    // They come out right just because the sum wraps at 65536: a delta of -65535 is stored as 1.
    xmw::Sample s = xmw::sample16({1000, -1000, 32767, -32768, 5});
    s.loopType = 1;
    s.loopStart = 1;
    s.loopLength = 3;
    s.volume = 40;
    s.finetune = -16;
    s.panning = 200;
    s.relativeNote = -12;
    m.instruments[0].samples = {s};
    ASSERT_NE(load(m), 0);
    const Sample& got = sample(0, 0);
    // The file counts bytes, the player counts frames, so ten stored bytes are five frames, and
    // the loop's start and length are halved in the same way.
    EXPECT_EQ(got.length, 5u);
    EXPECT_EQ(got.loopStart, 1u);
    EXPECT_EQ(got.loopLength, 3u);
    EXPECT_EQ(got.is16Bit, 1);
    EXPECT_EQ(got.loopType, 1);
    EXPECT_EQ(got.volume, 40);
    // Finetune and relative note are signed bytes; the negative values here would come back as 240
    // and 244 if they were read as unsigned.
    EXPECT_EQ(got.finetune, -16);
    EXPECT_EQ(got.panning, 200);
    EXPECT_EQ(got.relativeNote, -12);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got.data[i], s.pcm[i]) << "value " << i;
    }
}

// The sums run in wide steps with a plain tail: every length around the step sizes, deltas that
// wrap, 8- and 16-bit, checked against the running sum computed here one value at a time.
TEST_F(Loader, DeltaSumsOfEveryLengthMatchTheRunningSum) {
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing length fails again in the
    // same way. It takes the top byte of the state, because the low bits of such a generator
    // repeat after short periods.
    auto nextByte = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    // One below, at and one above 8, 16, 32 and 48, plus two longer ones, so that runs with an
    // empty tail, a tail of one value and a nearly full tail are all met.
    const uint32_t lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 1000, 4099};
    for (bool is16Bit : {false, true}) {
        for (uint32_t length : lengths) {
            xmw::Module m = basicModule();
            xmw::Sample raw;
            std::vector<uint8_t> bytes(is16Bit ? 2 * length : length);
            for (uint8_t& b : bytes) {
                b = nextByte();
            }
            raw.lengthInBytes = uint32_t(bytes.size());
            raw.type = is16Bit ? 0x10 : 0x00;
            raw.rawData = bytes;
            m.instruments[0].samples = {raw};
            ASSERT_NE(load(m), 0);
            const Sample& got = sample(0, 0);
            ASSERT_EQ(got.length, length);
            uint16_t sum = 0;
            for (uint32_t i = 0; i < length; ++i) {
                // 16-bit deltas are stored low byte first. With 8-bit data, one byte is one delta.
                const uint16_t delta = is16Bit ? uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8) : bytes[i];
                // The sum is cut to the sample's own width after each addition: 200 + 100 is 44 in
                // an 8-bit sample, while it stays 300 in a 16-bit one.
                sum = is16Bit ? uint16_t(sum + delta) : uint8_t(sum + delta);
                const int16_t want = is16Bit ? int16_t(sum) : int16_t(int8_t(sum) * 256);
                ASSERT_EQ(got.data[i], want)
                    << (is16Bit ? "16" : "8") << "-bit, length " << length << ", value " << i;
            }
        }
    }
}

// Loop normalisation and the guard value behind the data.
TEST_F(Loader, LoopsAndGuardValues) {
    struct Case {
        const char* what;
        uint8_t loopType;
        uint32_t loopStart, loopLength; // frames, as stored
        uint8_t expectedType;
        uint32_t expectedStart, expectedLength;
        int16_t expectedGuard;
    };
    // Data 10, 20, 30, 40, 50, 60 (x 256).
    static const Case cases[] = {
        {"no loop", 0, 2, 3, 0, 0, 6, 0},
        {"forward", 1, 2, 3, 1, 2, 3, 30 * 256},
        {"ping-pong", 2, 2, 3, 2, 2, 3, 60 * 256},
        {"type 3 stays", 3, 1, 2, 3, 1, 2, 0},
        {"forward, length 0", 1, 2, 0, 0, 0, 6, 0},
        {"ping-pong, length 0", 2, 0, 0, 0, 0, 6, 0},
        {"loop end past the sample is cut", 1, 4, 100, 1, 4, 2, 50 * 256},
        {"loop length near 2^32 is cut", 2, 1, 0xFFFFFFFF, 2, 1, 5, 60 * 256},
        {"loop start at the length: no loop", 1, 6, 2, 0, 0, 6, 0},
        {"loop start far past: no loop", 1, 0xFFFFFFF0, 0x20, 0, 0, 6, 0},
    };
    for (const Case& c : cases) {
        xmw::Module m = basicModule();
        xmw::Sample s = xmw::sample8({10, 20, 30, 40, 50, 60});
        s.loopType = c.loopType;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        m.instruments[0].samples = {s};
        ASSERT_NE(load(m), 0) << c.what;
        const Sample& got = sample(0, 0);
        EXPECT_EQ(got.loopType, c.expectedType) << c.what;
        EXPECT_EQ(got.loopStart, c.expectedStart) << c.what;
        EXPECT_EQ(got.loopLength, c.expectedLength) << c.what;
        // Index 6 is the first value behind the six frames. The two after it are always 0 here, so
        // three values can be read past the data.
        EXPECT_EQ(got.data[6], c.expectedGuard) << c.what;
        EXPECT_EQ(got.data[7], 0) << c.what;
        EXPECT_EQ(got.data[8], 0) << c.what;
        // Added in 64 bits, so that a start and length whose 32-bit sum wraps to something small
        // cannot pass the check.
        EXPECT_LE(uint64_t(got.loopStart) + got.loopLength, got.length) << c.what;
    }
}

TEST_F(Loader, LengthZeroSampleHasNoDataAndTheNextSampleFollows) {
    xmw::Module m = basicModule();
    xmw::Sample empty;
    // A loop is asked for on a sample without frames, which cannot be kept: its start 0 already
    // lies at the length.
    empty.loopType = 2;
    empty.loopLength = 4;
    m.instruments[0].samples = {empty, xmw::sample8({5, 6})};
    ASSERT_NE(load(m), 0);
    const Sample& first = sample(0, 0);
    EXPECT_EQ(first.length, 0u);
    EXPECT_EQ(first.loopType, 0);
    // Even without frames the value behind the data exists and is 0, so reading the first value is
    // allowed.
    EXPECT_EQ(first.data[0], 0);
    EXPECT_EQ(sample(0, 1).data[1], 6 * 256);
}

// Each byte holds two 4-bit indices into a table of 16 signed deltas, and the loaded values are
// their running sum times 256. The marker for this packing is 0xAD.
TEST_F(Loader, DeltaTablePacking) {
    struct Case {
        const char* what;
        std::vector<uint8_t> indices;
        uint8_t loopType;
        uint32_t loopStart, loopLength;
    };
    static const Case cases[] = {
        {"even length", {1, 2, 3, 4, 15, 0, 8, 7}, 0, 0, 0},
        {"odd length", {1, 2, 3, 4, 5}, 0, 0, 0},
        {"odd length, ping-pong", {1, 2, 3, 4, 5}, 2, 1, 4},
        {"one frame, forward", {9}, 1, 0, 1},
        {"wrapping sums", {15, 15, 15, 15, 15, 15, 15, 15, 15, 15}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        xmw::Module m = basicModule();
        xmw::Sample s;
        // Entry 0 is a delta of 0, so an index added as padding repeats the value before it. Entry
        // 15 is 127, and ten of these in a row make the 8-bit sum wrap several times.
        s.deltaTable = {0, 1, -1, 2, -2, 4, -4, 8, -8, 16, -16, 32, -32, 64, -64, 127};
        s.deltaIndices = c.indices;
        s.loopType = c.loopType;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        // A second sample behind it shows that the stream stays in step.
        m.instruments[0].samples = {s, xmw::sample8({-3, 3})};
        ASSERT_NE(load(m), 0) << c.what;
        std::vector<uint8_t> padded = c.indices;
        // An odd number of indices leaves half a byte over. That half is decoded as well, as one
        // value behind the sample's length: 5 indices give 6 values, while the length stays 5.
        if (padded.size() % 2) {
            padded.push_back(0);
        }
        std::vector<int16_t> want = xmw::decodeDelta4(s.deltaTable, padded);
        const Sample& got = sample(0, 0);
        EXPECT_EQ(got.length, c.indices.size()) << c.what;
        EXPECT_EQ(got.packing, 0xAD) << c.what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got.data[i], want[i]) << c.what << ", value " << i;
        }
        // Because of the padding value the guard sits behind the padded data and not behind the
        // length: for 5 frames it is value 6. A ping-pong loop takes the last decoded value, a
        // forward one the value at its start.
        int16_t guard = c.loopType == 2 ? want.back() : c.loopType == 1 ? want[c.loopStart] : 0;
        EXPECT_EQ(got.data[want.size()], guard) << c.what;
        EXPECT_EQ(sample(0, 1).data[0], -3 * 256) << c.what;
        EXPECT_EQ(sample(0, 1).data[1], 3 * 256) << c.what;
    }
}

// The packing is defined for 8-bit data alone. A sample that asks for both fails the whole load,
// because how many bytes it takes up in the stream would not be clear.
TEST_F(Loader, SixteenBitDeltaTablePackingFails) {
    xmw::Module m = basicModule();
    xmw::Sample s = xmw::sample16({1, 2, 3, 4});
    s.packing = 0xAD;
    m.instruments[0].samples = {s};
    EXPECT_EQ(load(m), 0);
}

// Sources.

TEST_F(Loader, ThreeSourcesGiveTheSameSong) {
    xmw::Module m = basicModule();
    m.name = "three sources";
    m.instruments[0].samples.push_back(xmw::sample16({100, 200, -300}));
    std::vector<uint8_t> bytes = xmw::writeModule(m);
    ModuleFileHeader header;

    ASSERT_NE(readModule(player, bytes.data(), bytes.size(), kSourceMemory, header), 0);
    // The digest is a copy of the bytes, so it stays valid when the heap that holds this song is
    // replaced below.
    std::vector<uint8_t> fromMemory = songDigest();

    // The wanted entry comes second, so the lookup has to compare names and cannot just take the
    // first one.
    static const ResourceEntry entries[] = {{"other", nullptr, 0}, {"song", nullptr, 0}};
    ResourceEntry table[2] = {entries[0], entries[1]};
    table[1].data = bytes.data();
    table[1].sizeInBytes = uint32_t(bytes.size());
    ResourceTable resources{table, 2};
    createSongHeap(player);
    // For a resource, the source is its name and the size argument carries the address of the
    // resource table.
    ASSERT_NE(readModule(player, "song", reinterpret_cast<uintptr_t>(&resources), kSourceResource, header),
              0);
    EXPECT_EQ(songDigest(), fromMemory) << "resource";

    setProgramResources(&resources);
    createSongHeap(player);
    // With 0 in place of a table, the one set by setProgramResources is used. The kind -5 shows
    // that this number, too, is taken as a resource source.
    ASSERT_NE(readModule(player, "song", 0, -5, header), 0);
    EXPECT_EQ(songDigest(), fromMemory) << "the program's own resources";
    // The table lives on this test's stack, so the global pointer to it is cleared before anything
    // can use it after the test.
    setProgramResources(nullptr);

    // mkstemp writes the final name into this array, so it has to be a local, writable one and not
    // a pointer to a literal.
    char path[] = "/tmp/loader-test-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    createSongHeap(player);
    ASSERT_NE(readModule(player, path, 0, kSourceFile, header), 0);
    EXPECT_EQ(songDigest(), fromMemory) << "file";
    // The descriptor is back at -1 once the load is done, which is also how the reader says that
    // no file is open.
    EXPECT_EQ(player.reader.fileDescriptor, -1) << "the file is closed";
    unlink(path);
}

TEST_F(Loader, SourcesThatCannotBeOpenedFailTheSignatureTest) {
    std::vector<uint8_t> bytes = xmw::writeModule(basicModule());
    ResourceEntry entry{"song", bytes.data(), uint32_t(bytes.size())};
    ResourceTable resources{&entry, 1};
    struct Case {
        const char* what;
        const void* source;
        uintptr_t sizeOrModule;
        int32_t kind;
    };
    // Three bytes are one short of the four the signature test looks at. A directory and a device
    // do exist as paths, but must fail like a file that is not there.
    const Case cases[] = {
        {"null memory", nullptr, 100, kSourceMemory},
        {"empty memory", bytes.data(), 0, kSourceMemory},
        {"three bytes", bytes.data(), 3, kSourceMemory},
        {"unknown resource", "nothing", reinterpret_cast<uintptr_t>(&resources), kSourceResource},
        {"no program resources", "song", 0, kSourceResource},
        {"missing file", "/nonexistent/dir/song.xm", 0, kSourceFile},
        {"a directory", "/tmp", 0, kSourceFile},
        {"a device", "/dev/zero", 0, 7},
    };
    for (const Case& c : cases) {
        ModuleFileHeader header;
        // The header is filled with bytes that would match before the call. If a source that gives
        // nothing left them in place, the load would go on with whatever else is in this buffer.
        std::memset(&header, 'E', sizeof(header));
        std::memcpy(header.signature, "Exte", 4); // stale bytes must not pass the test
        EXPECT_EQ(readModule(player, c.source, c.sizeOrModule, c.kind, header), 0) << c.what;
        EXPECT_EQ(player.reader.fileDescriptor, -1) << c.what;
    }
}

TEST_F(Loader, WrongSignatureFails) {
    xmw::Module m = basicModule();
    // The first change comes after the fourth byte and is accepted; the second changes the first
    // letter and is refused. The test is exact about upper and lower case.
    m.signature = "Extended module: ";
    EXPECT_NE(load(m), 0) << "only the first four bytes are tested";
    m.signature = "extended Module: ";
    EXPECT_EQ(load(m), 0);
    EXPECT_EQ(song().patterns, nullptr);
}

// The memory rules of read and seek.
TEST_F(Loader, MemoryReaderFollowsItsReadAndSeekRules) {
    static const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const ModuleStream in = selectModuleReader(player.reader, kSourceMemory, sizeof(bytes));
    in.open(bytes);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof(out));
    in.read(out, 4);
    EXPECT_EQ(out[3], 3);
    // A relative move by 0 changes nothing and returns the position, which is how a caller asks
    // where it is.
    EXPECT_EQ(in.seek(0, 1), 4u);
    in.read(out, 8); // 6 left: copies 6, the position still advances by 8
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(out[6], 0xEE);
    EXPECT_EQ(player.reader.position, 12u);
    out[0] = 0xEE;
    in.read(out, 1); // nothing left: nothing copied
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(player.reader.position, 12u);
    // The position was 12, past the ten bytes; seeking brings it back to the end, even with a move
    // of 0.
    EXPECT_EQ(in.seek(0, 1), 10u);
    EXPECT_EQ(in.seek(3, 0), 3u);
    EXPECT_EQ(in.seek(2, 1), 5u);
    // An offset that does not fit 32 bits is limited to the end too, and not cut to its low bits,
    // which would give 0.
    EXPECT_EQ(in.seek(int64_t(1) << 40, 0), 10u);
    EXPECT_EQ(in.size(), 10u);
}

// Broken input.

// Every prefix of a module either loads (the missing bytes read as zeros) or fails; with the
// sanitizers this also shows that no prefix makes the loader touch memory it does not own.
TEST_F(Loader, EveryTruncationLoadsOrFailsCleanly) {
    xmw::Module m = basicModule();
    m.instruments[0].samples.push_back(xmw::sample16({1, 2, 3, 4, 5, 6}));
    xmw::Sample packed;
    packed.deltaIndices = {1, 2, 3};
    packed.deltaTable[1] = 9;
    m.instruments[0].samples.push_back(packed);
    // The instrument is stored twice, with a plain, a 16-bit and a packed sample in it, so the
    // cuts also fall between instruments and inside the second one.
    m.instruments.push_back(m.instruments[0]);
    std::vector<uint8_t> full = xmw::writeModule(m);
    // Runs from no bytes at all up to the whole module, so the unshortened one is loaded in the
    // last round as well.
    for (size_t size = 0; size <= full.size(); ++size) {
        destroySongHeap(player);
        player = {};
        createSongHeap(player);
        // A copy of exactly this size, so that the sanitizer notices a read past the cut. A
        // pointer into the full module would have valid memory behind it.
        std::vector<uint8_t> cut(full.begin(), full.begin() + ptrdiff_t(size));
        ModuleFileHeader header;
        int32_t result = readModule(player, cut.data(), cut.size(), kSourceMemory, header);
        // The four signature bytes are what decides: shorter prefixes fail, and from size 4 on
        // everything that was cut is read as zeros and still makes a song.
        EXPECT_EQ(result != 0, size >= 4) << "size " << size;
        if (result && size < full.size()) {
            // Whatever was cut reads as zeros: a truncated sample has zeros at its end.
            for (uint32_t i = 0; i < song().instrumentCount; ++i) {
                for (uint32_t k = 0; k < song().instruments[i].sampleCount; ++k) {
                    const Sample* s = song().instruments[i].samples[k];
                    ASSERT_NE(s, nullptr);
                    // The sum is formed in 64 bits, so a loop that ends past a shortened sample
                    // cannot slip through by wrapping.
                    EXPECT_LE(uint64_t(s->loopStart) + s->loopLength, s->length);
                }
            }
        }
    }
}

// A stream that ends early reads as zeros from every source; the file source reaches the
// same song as the memory source whatever the cut.
TEST_F(Loader, TruncatedModulesLoadAlikeFromMemoryAndFile) {
    xmw::Module m = basicModule();
    m.instruments[0].samples.push_back(xmw::sample16({1, 2, 3, 4, 5, 6}));
    m.instruments.push_back(m.instruments[0]);
    std::vector<uint8_t> full = xmw::writeModule(m);
    char path[] = "/tmp/loader-cut-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Starts at 4, the smallest size that loads at all, and takes every 29th size from there, so
    // that the cuts land in different parts of the module.
    for (size_t size = 4; size <= full.size(); size += 29) {
        // A new heap for each load, which also frees the song of the round before; its digest has
        // been copied by then.
        createSongHeap(player);
        ModuleFileHeader header;
        ASSERT_NE(readModule(player, full.data(), size, kSourceMemory, header), 0) << size;
        std::vector<uint8_t> fromMemory = songDigest();
        // Opening for writing empties the file first, so it holds this round's bytes and no tail
        // from an earlier one.
        FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(full.data(), 1, size, file);
        std::fclose(file);
        createSongHeap(player);
        ASSERT_NE(readModule(player, path, 0, kSourceFile, header), 0) << size;
        EXPECT_EQ(songDigest(), fromMemory) << "cut at " << size;
    }
    unlink(path);
}

TEST_F(Loader, HeaderSizesPointingBackwardsOrPastTheEnd) {
    // The header size says where the patterns start and is counted from its own field at offset
    // 60. Stored as 276, it leads to byte 336, so 275 is one byte too early and 0 points back at
    // the field itself.
    struct Case {
        const char* what;
        uint32_t headerSize;
    };
    static const Case cases[] = {
        {"zero: patterns start inside the header", 0},
        {"backwards by one", 275},
        {"past the end", 1000000},
        {"near 2^32", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        xmw::Module m = basicModule();
        std::vector<uint8_t> bytes = xmw::writeModule(m);
        // Patched in the finished bytes, because the rest of the module must stay where a correct
        // header size would put it.
        xmw::putU32(bytes, 60, c.headerSize);
        EXPECT_NE(load(bytes), 0) << c.what;
        // Whatever the loader finds at the wrong place, a pattern without rows is replaced by one
        // that has them, so there is a row to play.
        EXPECT_GE(song().patterns[0].rowCount, 1) << c.what;
    }
}

TEST_F(Loader, InstrumentHeaderSizesPointingBackwardsOrPastTheEnd) {
    static const uint32_t sizes[] = {0, 4, 32, 240, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t size : sizes) {
        xmw::Module m = basicModule();
        m.instruments.push_back(m.instruments[0]);
        // Both instruments carry the regular size of 263 bytes when they are written; the sizes
        // under test are put over them afterwards, at the offsets the layout reports.
        m.instruments[0].headerSize = 263;
        xmw::Layout layout;
        std::vector<uint8_t> bytes = xmw::writeModule(m, &layout);
        xmw::putU32(bytes, layout.instruments[0], size);
        xmw::putU32(bytes, layout.instruments[1], size);
        int32_t result = load(bytes);
        // Sample headers are then read from wherever the size points; the load may fail only
        // because such a header claims more than 16 samples or a 16-bit packed sample.
        if (result) {
            // Checked just for loads that succeeded. A larger count would make later loops run
            // past the 16 sample pointers of an instrument.
            for (uint32_t i = 0; i < 2; ++i) {
                EXPECT_LE(song().instruments[i].sampleCount, 16u) << "size " << size;
            }
        }
    }
}

TEST_F(Loader, CountsFarBeyondTheData) {
    xmw::Module m = basicModule();
    // The counts are claimed in the header while the file holds one pattern and one instrument.
    // The loader keeps to the counts and reads zeros for what is not there.
    m.patternCount = 65535;
    m.instrumentCount = 255;
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().patternCount, 65535);
    EXPECT_EQ(song().instrumentCount, 255);
    // Patterns past the data read zero headers: no rows, so empty 64-row patterns.
    EXPECT_EQ(song().patterns[65534].rowCount, 64);
    EXPECT_NE(song().patterns[65534].cells, nullptr);
    // The last claimed instrument exists and has no samples, so a cell that names it finds an
    // empty instrument rather than none.
    EXPECT_EQ(song().instruments[254].sampleCount, 0u);
}

TEST_F(Loader, SongLengthAboveTheOrderTableIsClamped) {
    xmw::Module m;
    // The order table has 256 entries, so a song length of 300 is cut to that; playing on to entry
    // 299 would read behind the table.
    m.songLength = 300;
    m.channelCount = 32;
    m.orders.assign(256, 0);
    // The last entry that is still inside the clamped length names pattern 2, which makes three
    // slots from one stored pattern.
    m.orders[255] = 2;
    m.patterns.resize(1);
    m.patterns[0].rowCount = 2;
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().songLength, 256);
    EXPECT_EQ(song().channelCount, 32);
    EXPECT_EQ(song().patternCount, 3);
    EXPECT_EQ(song().patterns[2].rowCount, 64);
}

// Found by the fuzzer: a default BPM of 65535 made every tick one frame long.
TEST_F(Loader, DefaultBpmAboveTheFormatIsClamped) {
    struct Case {
        uint16_t stored, expected;
    };
    // 255 is the highest tempo kept, and 256 is the first to be cut. A stored 0 stays 0 here, so
    // the lower end is not touched by this clamp.
    static const Case cases[] = {{0, 0}, {32, 32}, {125, 125}, {255, 255}, {256, 255}, {65535, 255}};
    for (const Case& c : cases) {
        xmw::Module m = basicModule();
        m.defaultBpm = c.stored;
        ASSERT_NE(load(m), 0);
        EXPECT_EQ(song().defaultBpm, c.expected) << "stored " << c.stored;
    }
}

TEST_F(Loader, EveryOrderEntryNamesAnExistingSlot) {
    xmw::Module m;
    m.orders = {0, 0, 200, 255}; // entries past the song length are never played
    m.songLength = 2;
    m.patterns.resize(2);
    // The second module has no orders to play and no patterns, yet its table names pattern 9,
    // although there will be a single slot.
    xmw::Module empty;
    empty.songLength = 0;
    empty.orders = {9};
    for (const xmw::Module* module : {&m, &empty}) {
        ASSERT_NE(load(*module), 0);
        for (int i = 0; i < 256; ++i) {
            // Tested for the whole table and not just for the song's length, so a jump to any
            // entry leads to a slot that exists.
            EXPECT_LT(song().orderTable[i], song().patternCount) << "entry " << i;
        }
    }
}

TEST_F(Loader, PatternWithoutRowsBecomesAnEmptyPattern) {
    xmw::Module m = basicModule();
    m.patterns[0].rowCount = 0;
    m.patterns[0].rawData = std::vector<uint8_t>{};
    m.patterns[0].packedSize = 5; // claims data, but with no rows nothing is read
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().patterns[0].rowCount, 64);
    ASSERT_NE(song().patterns[0].cells, nullptr);
    EXPECT_EQ(song().instruments[0].sampleCount, 1u) << "the instrument that follows is read in step";
}

TEST_F(Loader, PackedDataEndingMidCell) {
    // The stream ends inside a cell: the missing fields read as zeros.
    static const std::vector<uint8_t> tails[] = {{0x9F, 49, 1}, {49, 2}, {0x98}, {0x80 | 0x10}};
    // 0x9F announces all five fields but ends after note and instrument. 49 without the top bit is
    // an unpacked cell that ends after its second byte. 0x98 announces effect and parameter, 0x90
    // the parameter alone, and nothing follows either.
    for (const auto& tail : tails) {
        xmw::Module m;
        m.channelCount = 2;
        m.orders = {0};
        m.instrumentCount = 4;
        xmw::Pattern& p = m.patterns.emplace_back();
        p.rowCount = 64;
        p.rawData = tail;
        std::vector<uint8_t> bytes = xmw::writeModule(m);
        ASSERT_NE(load(bytes), 0);
        const PatternCell& c = song().patterns[0].cells[0];
        // With the top bit set, the first byte is a set of flags and bit 0 says that a note
        // follows; without it, the first byte is the note itself. For 0x9F the note is therefore
        // 49, and for 0x98 and 0x90 it is 0.
        EXPECT_EQ(c.note, tail[0] & 0x80 ? (tail.size() > 1 && (tail[0] & 1) ? tail[1] : 0) : tail[0]);
        EXPECT_EQ(c.effect, 0);
        EXPECT_EQ(c.param, 0);
        // The last of 64 rows times 2 channels, far behind the end of the data, is a proper empty
        // cell.
        EXPECT_EQ(song().patterns[0].cells[127].note, 0);
    }
}

// A sample that announces far more than the file holds (a converter wrote 1.7 GB into a file of
// 10 kB) loads what is there: its length becomes the frames present, and the song takes memory
// for those only, not for what the header announces.
TEST_F(Loader, SampleLengthsNearTwoToThe32LoadWhatIsThere) {
    static const uint32_t lengths[] = {0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, uint32_t(kSongMemoryCapBytes)};
    for (uint32_t length : lengths) {
        // The same lengths are tried for an 8-bit, a 16-bit and a packed sample, since a stored
        // byte stands for one frame, half a frame or two frames.
        for (int32_t kind = 0; kind < 3; ++kind) {
            xmw::Module m = basicModule();
            xmw::Sample s = kind == 0 ? xmw::sample8({1, 2, 3}) : xmw::sample16({1, 2, 3});
            if (kind == 2) {
                s = xmw::Sample{};
                s.deltaIndices = {1, 1, 1, 1, 1, 1};
                s.deltaTable[1] = 3;
            }
            s.lengthInBytes = length;
            s.loopType = 1;
            s.loopStart = 1;
            s.loopLength = 1000; // past the cut: kept inside what is there
            if (kind == 1) {
                // The stored loop start is in bytes, so 2 is frame 1 for a 16-bit sample, the same
                // frame as in the other two kinds.
                s.loopStartInBytes = 2;
            }
            m.instruments[0].samples = {s};
            const char* what = kind == 0 ? " 8-bit" : kind == 1 ? " 16-bit" : " packed";
            createSongHeap(player);
            ASSERT_NE(load(m), 0) << "length " << length << what;
            const Sample& loaded = sample(0, 0);
            // Six indices are packed into three bytes and give six frames; the other two kinds
            // hold three.
            const uint32_t frames = kind == 2 ? 6 : 3;
            EXPECT_EQ(loaded.length, frames) << "length " << length << what;
            EXPECT_EQ(loaded.loopStart, 1u) << what;
            // Whatever is left after loop start 1: 1000 asked for becomes 2 of 3 frames, or 5 of
            // 6. The loop is therefore fitted to the shortened length and not to the announced
            // one.
            EXPECT_EQ(loaded.loopLength, frames - 1) << what;
            EXPECT_EQ(loaded.data[frames], loaded.data[1]) << "the guard of a forward loop" << what;
            // Less than 1 MiB for the whole song, though the header announces up to 4 GiB. Memory
            // must be taken after the length has been cut to what is there.
            EXPECT_LT(heapReservedBytes(player.heap), size_t(1) << 20) << "length " << length << what;
            // Half the length leaves room for the way the packed kind counts, two frames to a
            // byte, and the 100 for the few bytes that are present.
            EXPECT_GT(player.loadReport.missingBytes, uint64_t(length) / 2 - 100) << what;
        }
    }
}

// A sample cut short keeps the values the file holds and nothing after them, so that the rest
// plays as silence: not the running sum of its deltas held as a constant value (a DC offset),
// and without memory for the missing part. A loop that starts after the cut is dropped.
TEST_F(Loader, ACutSampleEndsWhereTheFileEnds) {
    xmw::Module m = basicModule();
    // A constant value is stored as one delta of 40 followed by zeros. Zeros read for the part
    // that is not there would therefore go on holding 40, which is what the test tells apart from
    // a sample that ends.
    std::vector<int16_t> values(1000, 40);
    xmw::Sample held = xmw::sample8(values);
    held.loopType = 1;
    held.loopStart = 2000;
    held.loopLength = 100;
    // The sample is the last thing in the module, so the announced bytes run past the end of the
    // file and not into another part.
    held.lengthInBytes = 250u << 20; // announces 250 MiB
    m.instruments[0].samples = {held};
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::writeModule(m, &layout);
    ASSERT_EQ(load(bytes), 1);
    const Sample& cut = sample(0, 0);
    EXPECT_EQ(cut.length, 1000u);
    EXPECT_EQ(cut.loopType, 0);
    // The last value in the file is kept, and the next one is already 0, as the loop that started
    // at 2000 has been dropped.
    EXPECT_EQ(cut.data[999], 40 * 256);
    EXPECT_EQ(cut.data[1000], 0) << "no guard value: the sample ends";
    EXPECT_LT(heapReservedBytes(player.heap), size_t(1) << 20);
    EXPECT_EQ(player.loadReport.missingBytes, (250u << 20) - 1000u);
}

// Channel and instrument counts are read as stored: up to 64 channels play with their own
// stride; more are refused with the count (not taken modulo 256, which made 256 channels 0); 256 instruments
// load as the 255 a pattern can name, the last one dropped.
TEST_F(Loader, ChannelAndInstrumentCountsAreReadAsStored) {
    // 256 has a low byte of 0 and 0x0120, or 288, one of 32. Both would pass for a playable count
    // if the upper byte were ignored.
    static const uint16_t kChannels[] = {1, 31, 32, 33, 64, 65, 256, 0x0120};
    for (uint16_t channels : kChannels) {
        xmw::Module m;
        m.channelCount = channels;
        m.orders = {0};
        xmw::Pattern& p = m.patterns.emplace_back();
        p.rowCount = 2;
        p.cell(1, 0, channels) = {50, 0, 0, 0, 0}; // row 1, channel 0: shifted by a wrong stride
        p.cell(0, channels - 1u, channels) = {51, 0, 0, 0, 0};
        createSongHeap(player);
        const int32_t loaded = load(m);
        if (channels <= 64) {
            ASSERT_NE(loaded, 0) << channels << " channels";
            EXPECT_EQ(song().channelCount, channels);
            // Index channels is the first cell of row 1, and the one before it the last channel of
            // row 0. With a stride that is off by one, both notes would be found elsewhere.
            EXPECT_EQ(song().patterns[0].cells[channels].note, 50) << channels << " channels";
            EXPECT_EQ(song().patterns[0].cells[channels - 1u].note, 51) << channels << " channels";
        } else {
            EXPECT_EQ(loaded, 0) << channels << " channels";
            // The report names the reason and the count as stored, so a caller can say that there
            // were 288 channels and not 32.
            EXPECT_EQ(player.loadReport.failure, kLoadFailChannels);
            EXPECT_EQ(player.loadReport.failureValue, channels);
        }
    }
    for (const uint32_t instruments : {255u, 256u, 300u}) {
        xmw::Module m = basicModule();
        // The module itself holds at most 256 instruments. For a count of 300, the others exist in
        // the header's number alone.
        m.instruments.resize(std::min(instruments, 256u), m.instruments[0]);
        m.instrumentCount = uint16_t(instruments);
        createSongHeap(player);
        ASSERT_NE(load(m), 0) << instruments << " instruments";
        EXPECT_EQ(song().instrumentCount, 255) << instruments << " instruments";
        // Counted against the stored number: 256 gives 1 dropped and 300 gives 45, although not
        // that many were in the file.
        EXPECT_EQ(player.loadReport.droppedInstruments, instruments - 255);
        EXPECT_EQ(song().instruments[254].sampleCount, 1u);
        EXPECT_EQ(sample(254, 0).length, 8u);
    }
}

// An index out of range switches off its own feature and leaves the rest: from type 7, a bad
// sustain index takes away 2 and gives 5, a bad loop index takes away 4 and gives 3, both together
// give 1. Fewer than two points switch the envelope off. The count is capped at 12 first, and the
// indices are compared with the capped value, so 12 is out of range even when 255 points are
// claimed.
TEST_F(Loader, EnvelopesAreBroughtIntoRange) {
    struct Case {
        const char* what;
        uint8_t count, sustain, loopStart, loopEnd, type;
        uint8_t expectedCount, expectedType;
    };
    static const Case cases[] = {
        {"all in range", 4, 1, 1, 3, 7, 4, 7},
        {"count above 12", 200, 11, 0, 11, 7, 12, 7},
        {"sustain at the count", 4, 4, 0, 1, 7, 4, 5},
        {"loop end past the count", 4, 0, 0, 9, 7, 4, 3},
        {"loop start past the count", 4, 0, 5, 1, 7, 4, 3},
        {"indices past a capped count", 255, 12, 12, 12, 7, 12, 1},
        {"one point", 1, 0, 0, 0, 7, 1, 0},
    };
    for (const Case& c : cases) {
        xmw::Module m = basicModule();
        xmw::Envelope e;
        // All twelve points get rising ticks and values of at most 55, so neither the limit of 64
        // nor the order of the ticks has an influence here.
        for (uint16_t i = 0; i < 12; ++i) {
            e.points.push_back({uint16_t(i * 4), uint16_t(i * 5)});
        }
        e.pointCount = c.count;
        e.sustain = c.sustain;
        e.loopStart = c.loopStart;
        e.loopEnd = c.loopEnd;
        e.type = c.type;
        m.instruments[0].volumeEnvelope = e;
        // The same envelope goes into the panning side, so both have to follow the same rules.
        m.instruments[0].panningEnvelope = e;
        ASSERT_NE(load(m), 0) << c.what;
        const Instrument& ins = song().instruments[0];
        EXPECT_EQ(ins.volumePointCount, c.expectedCount) << c.what;
        EXPECT_EQ(ins.volumeType, c.expectedType) << c.what;
        EXPECT_EQ(ins.panningPointCount, c.expectedCount) << c.what;
        EXPECT_EQ(ins.panningType, c.expectedType) << c.what;
    }
}

TEST_F(Loader, EnvelopeValuesAboveSixtyFourAndTicksGoingBackwardsAreClamped) {
    xmw::Module m = basicModule();
    m.instruments[0].volumeEnvelope.points = {{0, 64}, {10, 65535}, {5, 3}, {20, 100}};
    m.instruments[0].volumeEnvelope.type = 1;
    ASSERT_NE(load(m), 0);
    const EnvelopePoint* p = song().instruments[0].volumeEnvelope;
    // The value 65535 becomes 64, and tick 5 after tick 10 is raised to 10 while its value 3
    // stays. Comparing with the tick before keeps the row from falling; equal ticks are allowed.
    static const EnvelopePoint expected[] = {{0, 64}, {10, 64}, {10, 3}, {20, 64}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].x, expected[i].x) << "point " << i;
        EXPECT_EQ(p[i].y, expected[i].y) << "point " << i;
    }
}

TEST_F(Loader, SampleVolumeAboveSixtyFourIsClamped) {
    xmw::Module m = basicModule();
    m.instruments[0].samples[0].volume = 200;
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(sample(0, 0).volume, 64);
}

TEST_F(Loader, OddSixteenBitByteCountKeepsTheNextSampleInStep) {
    xmw::Module m = basicModule();
    xmw::Sample odd = xmw::sample16({100, 200});
    odd.lengthInBytes = 5;
    // Five bytes are two frames and half a frame. The half is not made into a value, but it has to
    // be taken from the stream, or the next sample would start with 0x77 as its first delta.
    std::vector<uint8_t> raw = {100, 0, 100, 0, 0x77}; // deltas 100, 100 and a stray byte
    odd.rawData = raw;
    m.instruments[0].samples = {odd, xmw::sample8({7, 8})};
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(sample(0, 0).length, 2u);
    EXPECT_EQ(sample(0, 0).data[1], 200);
    EXPECT_EQ(sample(0, 1).data[0], 7 * 256);
    EXPECT_EQ(sample(0, 1).data[1], 8 * 256);
}

TEST_F(Loader, SongMemoryIsCapped) {
    // Patterns of 256 rows x 32 channels (40 KiB of cells each) from one packed byte each: 4000
    // of them fit the cap, 7000 do not, and the load says that the cap is the cause.
    for (const int32_t patterns : {4000, 7000}) {
        const xmw::Module m = manyPatternsModule(patterns);
        createSongHeap(player);
        EXPECT_EQ(load(m) != 0, patterns == 4000) << patterns << " patterns";
        // Holds for the load that failed as well: the cap is checked before memory is taken, not
        // noticed afterwards.
        EXPECT_LE(heapReservedBytes(player.heap), kSongMemoryCapBytes);
        EXPECT_EQ(player.loadReport.failure, patterns == 4000 ? kLoadFailNone : kLoadFailMemoryCap);
    }
}

TEST_F(Loader, EmptyPatternsCostNoMemoryEach) {
    // 65535 patterns of 65535 rows x 32 channels with no data would need 671 GB each if every
    // empty pattern had cells of its own.
    xmw::Module m;
    m.channelCount = 32;
    m.orders = {0, 255};
    m.patterns.resize(300);
    for (auto& p : m.patterns) {
        p.rowCount = 65535;
    }
    // 300 patterns have a header with 65535 rows; the remaining ones up to the claimed count have
    // none and become patterns of 64 rows. No pattern has packed data.
    m.patternCount = 65535;
    ASSERT_NE(load(m), 0);
    EXPECT_EQ(song().patterns[299].rowCount, 65535);
    EXPECT_EQ(song().patterns[65534].rowCount, 64);
    // The last cell of the largest empty pattern can be read, so the cells the empty patterns
    // share are sized for the longest of them: 65535 * 32 * 5 bytes, about 10.5 MB, which fits the
    // limit below.
    EXPECT_EQ(song().patterns[299].cells[65535 * 32 - 1].note, 0);
    EXPECT_LT(heapReservedBytes(player.heap), size_t(32) << 20);
}

TEST_F(Loader, ZeroInstrumentsStillLeaveInstrumentZeroReadable) {
    xmw::Module m;
    m.orders = {0};
    m.patterns.resize(1);
    ASSERT_NE(load(m), 0);
    // The instrument table exists even for a count of 0, with one empty instrument in it, so
    // looking up instrument 0 needs no check for a null table.
    ASSERT_NE(song().instruments, nullptr);
    EXPECT_EQ(song().instruments[0].sampleCount, 0u);
    EXPECT_EQ(song().instruments[0].samples[0], nullptr);
}

} // namespace

namespace {

// The leak checker of the sanitizer build shows whether a heap is lost on these paths.
TEST(SongHeap, NoHeapIsLostToAPlayerResetOrASecondCreate) {
    ASSERT_NE(createSongHeap(player), 0);
    // Memory is taken from each heap before it is given up, so a heap that got lost would have
    // blocks in it for the leak checker to find.
    EXPECT_NE(playerAlloc(player, 1000), nullptr);
    ASSERT_NE(createSongHeap(player), 0); // replaces the first
    EXPECT_NE(playerAlloc(player, 300000), nullptr);
    player = {}; // forgets the heap in the record
    // Without a heap in the record an allocation gives null instead of falling back on some other
    // memory.
    EXPECT_EQ(playerAlloc(player, 16), nullptr);
    // The record no longer knows the heap, so destroying has to find it by another way than
    // player.heap, or the second heap would be lost here.
    destroySongHeap(player);
    player.heap = heapCreate(1 << 20); // a heap handed to the player directly
    destroySongHeap(player);
    EXPECT_EQ(player.heap, nullptr);
    // Called once more with nothing left to destroy, which must do no harm; TearDown comes to the
    // same situation after tests that have destroyed the heap themselves.
    destroySongHeap(player);
}

} // namespace

namespace {

// Two one-channel patterns: C-4 on row 0 of the first, C-5 on row 0 of the second.
xmw::Module twoPatternModule() {
    // The second pattern and the instrument behind it serve as markers: if the first pattern takes
    // too many or too few bytes, note 61 or the sample count comes out wrong.
    xmw::Module m = basicModule();
    m.orders = {0, 1};
    xmw::Pattern& second = m.patterns.emplace_back();
    second.rowCount = 4;
    second.cell(0, 0, 1) = {61, 1, 0, 0, 0};
    return m;
}

TEST_F(Loader, PatternHeaderLongerThanNineBytesIsSkippedAsStored) {
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::writeModule(twoPatternModule(), &layout);
    // Four more header bytes in the first pattern, announced by its header length.
    bytes.insert(bytes.begin() + std::ptrdiff_t(layout.patterns[0] + 9), {0xEE, 0xEE, 0xEE, 0xEE});
    xmw::putU32(bytes, layout.patterns[0], 13);
    ASSERT_NE(load(bytes), 0);
    EXPECT_EQ(song().patterns[0].cells[0].note, 49);
    EXPECT_EQ(song().patterns[1].rowCount, 4);
    // The second pattern was moved by the four bytes and is still found, since its place follows
    // from the first one's header length and packed size.
    EXPECT_EQ(song().patterns[1].cells[0].note, 61);
    EXPECT_EQ(song().instruments[0].sampleCount, 1u);
}

// The stored packed size says where the next part starts, whether the cells need more bytes than
// it holds (the rest of the cells stay empty) or fewer.
TEST_F(Loader, PackedDataNeverReachesIntoTheNextPattern) {
    static const struct {
        const char* name;
        // 0x81 is a cell with just a note and 0x80 an empty cell. The first list ends after one of
        // four cells. The second has its four cells in five bytes and then three more, which must
        // be skipped and not read as the next pattern's header.
        std::vector<uint8_t> data; // the first pattern's packed data, 4 cells wanted
        uint8_t firstNote;
    } kCases[] = {
        {"one cell of four", {0x81, 50}, 50},
        {"four cells and three bytes more", {0x81, 51, 0x80, 0x80, 0x80, 0x81, 52, 0x80}, 51},
    };
    for (const auto& c : kCases) {
        xmw::Module m = twoPatternModule();
        m.patterns[0].rawData = c.data;
        ASSERT_NE(load(m), 0) << c.name;
        EXPECT_EQ(song().patterns[0].cells[0].note, c.firstNote) << c.name;
        // The fourth cell is empty in both cases: in one because the data ended before it, in the
        // other because 0x80 stands for it and the 52 behind it lies outside the pattern.
        EXPECT_EQ(song().patterns[0].cells[3].note, 0) << c.name;
        EXPECT_EQ(song().patterns[1].rowCount, 4) << c.name;
        EXPECT_EQ(song().patterns[1].cells[0].note, 61) << c.name;
        EXPECT_EQ(song().instruments[0].sampleCount, 1u) << c.name;
        // A new heap for the next case, so no cell or pointer of this song can stand in for one
        // that the next load fails to write.
        destroySongHeap(player);
        ASSERT_NE(createSongHeap(player), 0);
    }
}

// A module cut short loads with its missing bytes counted against what its headers announce;
// one cut inside its 336-byte header or its first pattern is marked as cut early.
TEST_F(Loader, CutModuleReportsTheMissingBytes) {
    xmw::Layout layout;
    const std::vector<uint8_t> whole = xmw::writeModule(twoPatternModule(), &layout);
    // The first pattern ends where the header of the second begins, so one byte less cuts into its
    // last cell.
    const size_t firstPatternEnd = layout.patterns[1];
    // The case that keeps 300 bytes counts on the header being longer than that; a change of its
    // size stops the build here.
    static_assert(kModuleHeaderBytes == 336);
    const struct {
        size_t keep;
        uint64_t missing;
        bool early;
    } kCases[] = {
        {whole.size(), 0, false},
        {whole.size() - 3, 3, false}, // inside the sample data
        {layout.sampleHeaders[0][0] + 10, whole.size() - (layout.sampleHeaders[0][0] + 10), false},
        {firstPatternEnd - 1, 0, true}, // inside the first pattern's cells
        {300, 0, true},                 // inside the module header
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep));
        ASSERT_NE(load(bytes), 0) << "cut at " << c.keep;
        const LoadReport& report = player.loadReport;
        EXPECT_EQ(report.cutEarly, c.early) << "cut at " << c.keep;
        // For an early cut, the headers that announce the rest were themselves lost, so there is
        // no exact total to compare with and it is enough that something is reported as missing.
        if (!c.early) {
            EXPECT_EQ(report.missingBytes, c.missing) << "cut at " << c.keep;
            EXPECT_EQ(report.announcedBytes, whole.size()) << "cut at " << c.keep;
        } else {
            EXPECT_GT(report.missingBytes, 0u) << "cut at " << c.keep;
        }
        destroySongHeap(player);
        ASSERT_NE(createSongHeap(player), 0);
    }
}

} // namespace
