// The test writer's own byte layout: the loader tests trust it, so its offsets are pinned here
// against the file format, independently of the loader.
#include <gtest/gtest.h>

#include "support/xm_writer.h"

namespace {

// Reads the low byte first, as the file stores it. Nothing checks the range: o + 1 must lie inside
// the vector.
uint16_t u16(const std::vector<uint8_t>& b, size_t o) {
    return uint16_t(b[o] | b[o + 1] << 8);
}
uint32_t u32(const std::vector<uint8_t>& b, size_t o) {
    // The high half is made unsigned before the shift; as a promoted int, a value of 0x8000 or
    // more would overflow.
    return u16(b, o) | uint32_t(u16(b, o + 2)) << 16;
}

TEST(XmWriter, HeaderFieldsSitAtTheirFileOffsets) {
    xmw::Module m;
    m.name = "abc";
    m.channelCount = 8;
    m.defaultSpeed = 3;
    m.defaultBpm = 140;
    m.orders = {2, 1};
    m.patterns.resize(3);
    m.instruments.resize(1);
    xmw::Layout layout;
    std::vector<uint8_t> b = xmw::writeModule(m, &layout);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
    EXPECT_EQ(b[17], 'a');
    EXPECT_EQ(b[37], 0x1A);
    // The header size counts from its own offset: 60 + 276 = 336, where the first pattern must
    // start.
    EXPECT_EQ(u32(b, 60), 276u);
    EXPECT_EQ(u16(b, 64), 2u); // song length
    EXPECT_EQ(u16(b, 68), 8u); // channels
    EXPECT_EQ(u16(b, 70), 3u); // patterns
    EXPECT_EQ(u16(b, 72), 1u); // instruments
    EXPECT_EQ(u16(b, 74), 1u); // linear table
    EXPECT_EQ(u16(b, 76), 3u);
    EXPECT_EQ(u16(b, 78), 140u);
    EXPECT_EQ(b[80], 2);
    EXPECT_EQ(b[81], 1);
    ASSERT_EQ(layout.patterns.size(), 3u);
    EXPECT_EQ(layout.patterns[0], 336u);
    EXPECT_EQ(layout.patterns[1], 336u + 9u); // empty pattern: packed size 0, no data
    EXPECT_EQ(u16(b, 336 + 5), 64u);
    EXPECT_EQ(u16(b, 336 + 7), 0u);
    // Three empty patterns of 9 header bytes each take 27 bytes, so the instrument starts at 363;
    // its 263 bytes without samples end the file at 626.
    EXPECT_EQ(layout.instruments[0], 336u + 27u);
    EXPECT_EQ(b.size(), 336u + 27u + 263u);
}

// A packed cell opens with a byte that has 0x80 set and one bit per field that follows: 0x02
// instrument, 0x08 effect. A full cell needs no such byte, because its note is below 0x80. The
// zero effect parameter is left out, so the two cells take 5 + 3 bytes.
TEST(XmWriter, CellsAreCompactedAsTrackersDo) {
    xmw::Module m;
    m.channelCount = 2;
    xmw::Pattern& p = m.patterns.emplace_back();
    p.rowCount = 1;
    p.cell(0, 0, 2) = {49, 1, 0x40, 0x0C, 0x20}; // every field: 5 plain bytes
    p.cell(0, 1, 2) = {0, 2, 0, 0x0F, 0};        // instrument and effect only
    xmw::Layout layout;
    std::vector<uint8_t> b = xmw::writeModule(m, &layout);
    size_t data = layout.patterns[0] + 9;
    static const std::vector<uint8_t> expected = {49, 1, 0x40, 0x0C, 0x20, 0x80 | 0x02 | 0x08, 2, 0x0F};
    EXPECT_EQ(u16(b, layout.patterns[0] + 7), expected.size());
    // The module has no instruments, so the pattern's data runs to the end of the file.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + data, b.end()), expected);
}

TEST(XmWriter, SampleDataIsDeltaCodedAndLengthsAreInBytes) {
    xmw::Module m;
    xmw::Instrument& ins = m.instruments.emplace_back();
    ins.samples.push_back(xmw::sample8({0x10, 0x20, 0x00}));
    xmw::Sample s16 = xmw::sample16({1000, -1000});
    s16.loopType = 2;
    s16.loopStart = 1;
    s16.loopLength = 1;
    ins.samples.push_back(s16);
    // The packed sample stores a 16-byte delta table, then two indices a byte, low nibble first.
    // Three indices take two bytes, 18 in all.
    xmw::Sample packed;
    packed.deltaTable[1] = 5;
    packed.deltaIndices = {1, 1, 1};
    ins.samples.push_back(packed);
    xmw::Layout layout;
    std::vector<uint8_t> b = xmw::writeModule(m, &layout);
    const auto& h = layout.sampleHeaders[0];
    const auto& d = layout.sampleData[0];
    EXPECT_EQ(u16(b, 27 + layout.instruments[0]), 3u); // sample count
    EXPECT_EQ(u32(b, h[0]), 3u);
    EXPECT_EQ(u32(b, h[1]), 4u); // 16-bit: bytes
    EXPECT_EQ(u32(b, h[1] + 4), 2u);
    EXPECT_EQ(b[h[1] + 14], 0x12); // ping-pong, 16-bit
    EXPECT_EQ(b[h[2] + 17], 0xAD);
    EXPECT_EQ(b[d[0]], 0x10);
    EXPECT_EQ(b[d[0] + 1], 0x10);
    // Each byte is the difference from the value before: 0x00 - 0x20 wraps to 0xE0. The 16-bit
    // sample does the same in words: -1000 - 1000 = -2000.
    EXPECT_EQ(b[d[0] + 2], 0xE0);
    EXPECT_EQ(int16_t(u16(b, d[1] + 2)), -2000);
    EXPECT_EQ(b[d[2] + 1], 5); // delta table entry 1
    EXPECT_EQ(b[d[2] + 16], 0x11);
    EXPECT_EQ(b[d[2] + 17], 0x01); // odd count: high nibble padded with index 0
    EXPECT_EQ(b.size(), d[2] + 18);
    // Decoding adds up the table's deltas, 5, 10, 15, and scales each sum by 256 to 16 bits.
    EXPECT_EQ(xmw::decodeDelta4(packed.deltaTable, packed.deltaIndices),
              (std::vector<int16_t>{5 * 256, 10 * 256, 15 * 256}));
}

} // namespace
