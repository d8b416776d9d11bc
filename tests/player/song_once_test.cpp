// The showcase songs and the built-in music played once through the whole player (loader,
// sequencer, mixer) as the offline renderer plays them: the length matches the songs' structure.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "assets/built_in_module.h"
#include "player/loader.h"
#include "player/offline.h"
#include "player/process_player.h"
#include "player/xm.h"
#include "player/xm_query.h"
#include "song_fixture.h"
#include "support/showcase_modules.h"

using namespace txm;

namespace {

// Frames of the song played once; -1 when it does not end within `limitFrames`.
int64_t songOnceFrames(int64_t limitFrames) {
    std::vector<int16_t> block(kBlockFrames * 2);
    int64_t frames = 0;
    while (frames < limitFrames) {
        int32_t n = offlineRenderBlock(player, block.data());
        frames += n;
        if (n < kBlockFrames) {
            return frames;
        }
    }
    return -1;
}

TEST(SongOnce, ShowcaseSongsLastWhatTheirStructureGives) {
    static const struct {
        const char* name;
        xmw::Module (*build)();
        int64_t expectedFrames;
    } kCases[] = {
        // The pass ends where the song goes back to order 0, row 0.
        {"linear showcase", showcase::linearShowcase, showcase::linearShowcaseFrames()},
        // B01 goes to order 1 row 0, which the pass entered at row 8: rows 0..7 of it play
        // before the song reaches a row it has played.
        {"Amiga showcase", showcase::amigaShowcase, showcase::amigaShowcaseFrames() + 8 * 5 * (110250 / 140)},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes = xmw::writeModule(c.build());
        ASSERT_NE(offlineStart(player, bytes.data(), bytes.size(), kSourceMemory), 0) << c.name;
        int64_t got = songOnceFrames(int64_t(600) * kSampleRate);
        EXPECT_EQ(got, c.expectedFrames)
            << c.name << ": expected " << c.expectedFrames << " frames, got " << got;
    }
    xmStop();
}

// The built-in music ends its pass where it goes back to its restart position, a row it has
// played; its rows, speeds and breaks give the length.
TEST(SongOnce, BuiltInMusicLastsWhatItsStructureGives) {
    int64_t expected = 0;
    {
        destroySongHeap(player);
        player = {};
        ASSERT_NE(createSongHeap(player), 0);
        ModuleFileHeader header{};
        ASSERT_NE(readModule(player, builtInModule, builtInModuleSize, kSourceMemory, header), 0);
        expected = structureFrames();
        destroySongHeap(player);
        player = {};
    }
    ASSERT_GT(expected, 0);
    ASSERT_NE(offlineStart(player, builtInModule, builtInModuleSize, kSourceMemory), 0);
    int64_t got = songOnceFrames(int64_t(600) * kSampleRate);
    EXPECT_EQ(got, expected) << "expected " << expected << " frames, got " << got;
    xmStop();
}

// Frames of one row at the default speed 6 and 125 BPM.
constexpr int64_t kRowFrames = 6 * (110250 / 125);

struct PlacedCell {
    uint32_t pattern, row;
    xmw::Cell cell;
};

// One channel: patterns of `rows` rows each in order 0, 1, ... (or the `orders` given, with the
// restart position `restart`), a note on row 0 of the first and `cells` placed on them.
std::vector<uint8_t> loopSong(size_t patterns, uint16_t rows, const std::vector<PlacedCell>& cells,
                              std::vector<uint8_t> orders = {}, uint16_t restart = 0) {
    xmw::Module m;
    m.channelCount = 1;
    m.restartPosition = restart;
    for (size_t i = 0; i < patterns; ++i) {
        m.orders.push_back(uint8_t(i));
        m.patterns.emplace_back().rowCount = rows;
    }
    if (!orders.empty()) {
        m.orders = orders;
    }
    m.patterns[0].cell(0, 0, 1) = {49, 1, 0, 0, 0};
    for (const PlacedCell& placed : cells) {
        m.patterns[placed.pattern].cell(placed.row, 0, 1) = placed.cell;
    }
    m.instruments.emplace_back().samples.push_back(xmw::sample8({0, 40, 0, -40}));
    return xmw::writeModule(m);
}

// The song played once under `rules`, in rows (60 s at most).
double rowsPlayedOnce(const std::vector<uint8_t>& bytes, PlayerRules rules) {
    EXPECT_NE(offlineStart(player, bytes.data(), bytes.size(), kSourceMemory, rules), 0);
    return double(songOnceFrames(int64_t(60) * kSampleRate)) / double(kRowFrames);
}

// A pattern loop that can never end: E60 on row 1, E61 on rows 2 and 3 of one channel. The song
// played once (and its measured length) ends where the loop's jump back repeats itself: rows 0,
// 1, 2, 1, 2, 3, 1, 2, 3 play, then the jump from row 3 would be the same as the last one.
TEST(SongOnce, EndlessPatternLoopEndsTheSong) {
    const std::vector<uint8_t> bytes = loopSong(
        1, 5, {{0, 1, {0, 0, 0, 0xE, 0x60}}, {0, 2, {0, 0, 0, 0xE, 0x61}}, {0, 3, {0, 0, 0, 0xE, 0x61}}});
    EXPECT_EQ(rowsPlayedOnce(bytes, kIntroRules), 9) << "intro rules";
    EXPECT_EQ(rowsPlayedOnce(bytes, kTrackerRules), 9) << "tracker rules";
    // The measured length ends there too (song time counts each mixed span truncated to whole
    // milliseconds, so it falls a little short of the frames).
    const int32_t lengthMs = xmMeasureSong(bytes.data(), bytes.size(), kSourceMemory);
    EXPECT_TRUE(lengthMs > 1000 && lengthMs <= 9 * kRowFrames * 1000 / kSampleRate) << lengthMs << " ms";
    xmStop();
}

// Pattern loops whose rows come round again, in songs of two patterns of one channel: how many
// rows one pass of the song plays under each rule set (the tracker rules' counts are how both
// common players play them).
struct LoopPassCase {
    const char* name;
    uint16_t rows; // of each pattern
    std::vector<PlacedCell> cells;
    std::vector<uint8_t> orders; // empty: 0, 1
    uint16_t restart;
    int32_t introRows;
    int32_t trackerRows;
};

TEST(SongOnce, RowsComingRoundAfterPatternLoopsEndThePassOnlyWithNoLoopCounting) {
    // E60 on row 1 and E61 on row 2 of pattern 0, E60 on row 5 and `end` on row 6 of pattern 1.
    auto twoLoops = [](uint8_t end) {
        return std::vector<PlacedCell>{{0, 1, {0, 0, 0, 0xE, 0x60}},
                                       {0, 2, {0, 0, 0, 0xE, 0x61}},
                                       {1, 5, {0, 0, 0, 0xE, 0x60}},
                                       {1, 6, {0, 0, 0, 0xE, end}}};
    };
    const LoopPassCase cases[] = {
        // E60 on row 2 and D00 on row 3 of pattern 0, E62 on row 1 of pattern 1. Under the tracker
        // rules the jump back goes to row 2 of pattern 1 and the song re-enters pattern 0 at row 2
        // with the loop still counting: those rows come round again with the loop running, which
        // is not the end. Rows played: intro 0-3 | 0, 1, 2, 3; tracker 0-3 | 0-3 | 2, 3 | 0-3 |
        // 2, 3 | 0-3.
        {"rows coming round with a loop running",
         4,
         {{0, 2, {0, 0, 0, 0xE, 0x60}}, {0, 3, {0, 0, 0, 0xD, 0x00}}, {1, 1, {0, 0, 0, 0xE, 0x62}}},
         {},
         0,
         8,
         20},
        // E60 on row 1 and E61 on row 2 of pattern 0, E60 on row 5 and E62 on row 6 of pattern 1.
        // Under the tracker rules each loop's start row carries into the pattern after it:
        // pattern 1 starts at row 1, and the song comes back to pattern 0 at row 5, a row played
        // after its loop had finished, so the pass ends there. Rows played: intro 0-2, 1-7 | 0-6,
        // 5, 6, 5-7 (22); tracker 0-2, 1-7 | 1-6, 5, 6, 5-7 (21).
        {"a row after a finished loop", 8, twoLoops(0x62), {}, 0, 22, 21},
        // The same loops (E61 on row 6 of pattern 1) with orders 1, 0 and restart position 1:
        // pattern 0 first starts at row 5 (carried from pattern 1's loop) and comes back from the
        // restart position at row 0; its own loop finishes before row 5, which then comes round
        // with that loop's start row waiting for the next pattern. The pass ends there. Rows
        // played: intro 0-6, 5-7 | 0-2, 1-7 (20); tracker 0-6, 5-7 | 5-7 | 0-2, 1-4 (20).
        {"a row coming round while a finished loop's start row waits", 8, twoLoops(0x61), {1, 0}, 1, 20, 20},
    };
    for (const LoopPassCase& c : cases) {
        const std::vector<uint8_t> bytes = loopSong(2, c.rows, c.cells, c.orders, c.restart);
        EXPECT_EQ(rowsPlayedOnce(bytes, kIntroRules), c.introRows) << c.name << ", intro rules";
        EXPECT_EQ(rowsPlayedOnce(bytes, kTrackerRules), c.trackerRows) << c.name << ", tracker rules";
        xmStop();
    }
}

// A module whose tracker marks skipped positions with order value 254, starting with one: orders
// 254, 0, 1 over two 4-row patterns. The tracker rules start at the entry after the marker and
// end the pass where the song comes back to it (8 rows); the intro's rules play the marker as an
// empty 64-row pattern first.
TEST(SongOnce, APassStartingOnASkipMarkerEndsWhereItComesBack) {
    xmw::Module m = xmw::Module{};
    m.channelCount = 1;
    m.trackerName = "OpenMPT 1.28.00.00";
    m.orders = {254, 0, 1};
    for (int i = 0; i < 2; ++i) {
        m.patterns.emplace_back().rowCount = 4;
        m.patterns[i].cell(0, 0, 1) = {49, 1, 0, 0, 0};
    }
    m.instruments.emplace_back().samples.push_back(xmw::sample8({0, 40, 0, -40}));
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    EXPECT_EQ(rowsPlayedOnce(bytes, kIntroRules), 72) << "intro rules";
    EXPECT_EQ(rowsPlayedOnce(bytes, kTrackerRules), 8) << "tracker rules";
    xmStop();
}

} // namespace
