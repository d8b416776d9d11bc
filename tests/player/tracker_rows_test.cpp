// Rows and notes where the tracker rules and the intro's differ: note delays, key-offs,
// instrument numbers, retriggers, sample offsets and pattern loops. Each case is a module of a
// few cells on two channels, played tick by tick under both rules, with one value of channel 0's
// state after every tick.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "player/output.h"
#include "player/sequencer.h"
#include "song_fixture.h"
#include "support/notes.h"
#include "support/single_pattern.h"

using namespace txm;

namespace {

// Where a cell goes: pattern 0 unless said, row, channel.
struct Placed {
    // Positions count from 0. The aggregate is filled by position in the case tables, with the
    // pattern last, so a cell of pattern 0 leaves it out and one of pattern 1 ends in ", 1".
    uint32_t row;
    uint32_t channel;
    xmw::Cell cell;
    uint32_t pattern = 0;
};

// The module of a case: two channels, two instruments of one looped 64-frame sample each
// (volume 64 and 32, fade-out 0x400 and 0x100, no envelopes), patterns of `rows` rows (or of
// `patternRows` each, when given) in order 0, 1, ...
struct RowsSong {
    // Ticks in a row. The tables fill this struct by position too, so a change in the order of its
    // fields would shift the values of the cases, some of which go as far as the restart position.
    uint16_t speed = 4;
    uint16_t rows = 8;
    // Both the number of patterns stored and, without `orders`, the length of the song.
    uint16_t patterns = 1;
    std::vector<Placed> cells;
    // May be shorter than `patterns`: a pattern without an entry here gets `rows`.
    std::vector<uint16_t> patternRows = {};
    std::vector<uint8_t> orders = {}; // 0, 1, ... when empty
    // Some cases turn on this name: under the tracker rules it decides whether order values 254
    // and 255 are markers or patterns.
    const char* trackerName = "FastTracker v2.00";
    // Sixteen bits wide because one case needs 343, more than a byte holds. A tick has 110250 /
    // bpm frames, 882 at 125.
    uint16_t bpm = 125;
    // An index into the orders, not a pattern number.
    uint16_t restart = 0;
};

// Builds the module in memory in an order that matters: the patterns first, since the cells are
// written into them, then the cells, then the instruments that the cells name by number.
xmw::Module rowsModule(const RowsSong& song) {
    xmw::Module m;
    m.channelCount = 2;
    m.defaultSpeed = song.speed;
    m.defaultBpm = song.bpm;
    m.restartPosition = song.restart;
    m.trackerName = song.trackerName;
    for (uint16_t p = 0; p < song.patterns; ++p) {
        m.orders.push_back(uint8_t(p));
        // With rows 8, two patterns and patternRows {1, 4}, the patterns get 1 and 4 rows; with an
        // empty list both get 8.
        m.patterns.emplace_back().rowCount = p < song.patternRows.size() ? song.patternRows[p] : song.rows;
    }
    // A given list replaces the counted one whole and may name patterns that are not stored, as
    // {0, 255, 1} does. No pattern is added for such an entry.
    if (!song.orders.empty()) {
        m.orders = song.orders;
    }
    for (const Placed& placed : song.cells) {
        // The pattern index must be below `patterns`, because nothing here checks it. Two entries
        // for the same place leave the later one.
        m.patterns[placed.pattern].cell(placed.row, placed.channel, 2) = placed.cell;
    }
    // Cells count instruments from 1, so the first pair is instrument 1 and the second is
    // instrument 2. The two differ in volume and fade-out so that an expected value tells which of
    // them was used.
    for (const auto& [volume, fadeout] : {std::pair<uint8_t, uint16_t>{64, 0x400}, {32, 0x100}}) {
        xmw::Instrument& ins = m.instruments.emplace_back();
        xmw::Sample& sample = ins.samples.emplace_back(squareLoop(90, false));
        sample.volume = volume;
        ins.fadeout = fadeout;
    }
    return m;
}

// Reads the global player, so the observers below mean something only while a module is loaded and
// being played.
const Channel& ch() {
    return player.channels[0];
}

// Observed after each tick.
int32_t started() { // 1 on a tick that starts a note on the voice
    // The mask picks one bit out of the flags, and the result is brought to 0 or 1 so that other
    // update bits set on the same tick don't disturb the comparison.
    return (ch().updateFlags & kUpdateTrigger) ? 1 : 0;
}
// The channel's own volume, before envelope and fade-out. A note silenced by its envelope still
// shows 64 here, which is why some key-off cases observe sounding() instead.
int32_t volume() {
    return ch().volume;
}
int32_t released() {
    return ch().keyOff ? 1 : 0;
}
// 1 while the channel's voice sounds: a sample with frames and a volume above 0.
int32_t sounding() {
    const Voice* voice = ch().voice;
    // The pointers are tested before they are followed, so a channel without a voice or a voice
    // without a sample counts as silent. The volume is the voice's, in which envelope and fade-out
    // have already taken part.
    return voice && voice->sample && voice->sample->length > 0 && voice->volume > 0 ? 1 : 0;
}
// Full is 65536. A released note loses twice its instrument's fade-out on a tick: 0x400 takes off
// 2048, so 65536 becomes 63488.
int32_t fadeout() {
    return ch().fadeoutVolume;
}
// In frames: a parameter of 0x02 is remembered as 2 x 256 = 512.
int32_t offsetMemory() {
    return int32_t(ch().sampleOffset);
}
int32_t row() {
    return player.song.row;
}
int32_t order() {
    return player.song.orderIndex;
}
int32_t tickFrames() {
    return player.song.framesPerTick;
}

// In the value lists an empty comment marks where a new row or order begins.
struct RowsCase {
    const char* name;
    RowsSong song;
    // A plain function pointer, so an observer carries no state of its own and reads what it needs
    // from the player.
    int32_t (*observe)();
    std::vector<int32_t> intro;   // one value per tick, from the first row tick
    std::vector<int32_t> tracker; // the same under the tracker rules
};

// The loader reads each module under the rules too (an instrument number naming no instrument).
void expectCases(const std::vector<RowsCase>& cases) {
    for (const RowsCase& c : cases) {
        // Both lists cover the same ticks, so a length mismatch is a slip in the table. The
        // assertion leaves this function, and the cases after it in the table are not run.
        ASSERT_EQ(c.intro.size(), c.tracker.size()) << c.name;
        expectUnderBothRules(c.name, rowsModule(c.song), c.observe, c.intro, c.tracker);
    }
}

// The delays hang on how ticks are counted when EE1 on channel 1 plays the row twice. The intro
// counts on through the repetition, 0 to 7 at speed 4, so ED4 is reached; the tracker counts 0 to
// 3 twice and never gets to 4. For the same reason ED1 at speed 3 comes once in 0 to 5, but twice
// in 0 to 2 played twice. Volume 0x30 in a cell sets 32, and 0x84 is a fine slide down by 4, hence
// 64 - 4 = 60.
TEST(TrackerRows, NoteDelay) {
    expectCases({
        {"ED2 without a note starts the last note again; the tracker keeps the volume",
         {4, 8, 1, {{0, 0, {kC4, 1, 0x30}}, {1, 0, {0, 0, 0, 0xE, 0xD2}}}},
         volume,
         {32, 32, 32, 32, /**/ 32, 32, 64, 64},
         {32, 32, 32, 32, /**/ 32, 32, 32, 32}},
        {"ED2 without a note: both start the note on tick 2",
         {4, 8, 1, {{0, 0, {kC4, 1, 0x30}}, {1, 0, {0, 0, 0, 0xE, 0xD2}}}},
         started,
         {1, 0, 0, 0, /**/ 0, 0, 1, 0},
         {1, 0, 0, 0, /**/ 0, 0, 1, 0}},
        {"ED0 plays its note on the row tick under the tracker rules, never under the intro's",
         {3, 8, 1, {{0, 0, {kC4, 1, 0, 0xE, 0xD0}}}},
         started,
         {0, 0, 0},
         {1, 0, 0}},
        {"ED4 at speed 4 with a row delay: the intro plays it on tick 4, the tracker drops it",
         {4, 8, 1, {{0, 0, {kC4, 1, 0, 0xE, 0xD4}}, {0, 1, {0, 0, 0, 0xE, 0xE1}}}},
         started,
         {0, 0, 0, 0, 1, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ED1 beside EE1: the tracker starts the note on each repetition of the row",
         {3, 8, 1, {{0, 0, {kC4, 1, 0, 0xE, 0xD1}}, {0, 1, {0, 0, 0, 0xE, 0xE1}}}},
         started,
         {0, 1, 0, 0, 0, 0},
         {0, 1, 0, 0, 1, 0}},
        {"a fine volume slide beside a delay acts on the delayed tick only under the intro's rules",
         {4, 8, 1, {{0, 0, {kC4, 1, 0x84, 0xE, 0xD2}}}},
         volume,
         {0, 0, 60, 60},
         {0, 0, 64, 64}},
    });
}

// The first two cases belong together: the tracker rules put the channel volume to 0, so a volume
// command of 0x40 on the same row can raise it again, while the intro's silence lies in the
// envelope, where a volume command doesn't reach. For K02 and K05 the intro releases on the row
// tick whatever the parameter, but the tracker waits for the tick of that number, and speed 4 has
// no tick 5.
TEST(TrackerRows, KeyOff) {
    expectCases({
        {"a key-off without a volume envelope: the intro silences the envelope, the tracker the volume",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kKeyOff}}}},
         volume,
         {64, 64, 64, 64, /**/ 64, 64, 64, 64},
         {64, 64, 64, 64, /**/ 0, 0, 0, 0}},
        {"a volume command beside the key-off brings the note back under the tracker rules",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kKeyOff, 0, 0x40}}}},
         sounding,
         {1, 1, 1, 1, /**/ 0, 0, 0, 0},
         {1, 1, 1, 1, /**/ 1, 1, 1, 1}},
        {"K00 is a key-off note for the tracker: the note beside it does not start",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kC5, 0, 0, 0x14, 0x00}}}},
         started,
         {1, 0, 0, 0, /**/ 1, 0, 0, 0},
         {1, 0, 0, 0, /**/ 0, 0, 0, 0}},
        {"K02 releases on the row tick for the intro, on tick 2 for the tracker",
         {4, 8, 1, {{0, 0, {kC4, 1, 0, 0x14, 0x02}}}},
         released,
         {1, 1, 1, 1},
         {0, 0, 1, 1}},
        {"K05 at speed 4 never releases under the tracker rules",
         {4, 8, 1, {{0, 0, {kC4, 1, 0, 0x14, 0x05}}}},
         released,
         {1, 1, 1, 1},
         {0, 0, 0, 0}},
        {"a delayed key-off: the intro releases on the row tick until the delayed note, the "
         "tracker's restarts the envelopes, so the note is not released after all",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kKeyOff, 0, 0, 0xE, 0xD1}}}},
         released,
         {0, 0, 0, 0, /**/ 1, 0, 0, 0},
         {0, 0, 0, 0, /**/ 0, 0, 0, 0}},
    });
}

// In the fade-out case the key-off is on row 3, the seventh tick at speed 2. The intro then loses
// 2 x 0x400 = 2048 a tick, the rate of instrument 1, and the tracker 2 x 0x100 = 512, the rate of
// instrument 2. Instrument 5 in the last case is beyond the two that the module has.
TEST(TrackerRows, InstrumentNumbers) {
    expectCases({
        {"a lone instrument number: the tracker takes the volume of the sample that plays",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {0, 2}}}},
         volume,
         {64, 64, 64, 64, /**/ 32, 32, 32, 32},
         {64, 64, 64, 64, /**/ 64, 64, 64, 64}},
        {"a key-off beside an instrument number fades under the tracker rules",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kKeyOff, 1}}}},
         sounding,
         {1, 1, 1, 1, /**/ 0, 0, 0, 0},
         {1, 1, 1, 1, /**/ 1, 1, 1, 1}},
        {"a note without instrument number switches the sample; the tracker keeps the fade-out of the "
         "instrument that last restarted the note",
         {2, 8, 1, {{0, 0, {kC4, 2}}, {1, 0, {0, 1}}, {2, 0, {kC4}}, {3, 0, {kKeyOff}}}},
         fadeout,
         {65536, 65536, 65536, 65536, 65536, 65536, 63488, 61440},
         {65536, 65536, 65536, 65536, 65536, 65536, 65024, 64512}},
        {"an instrument number naming no instrument: the intro reads it as none, the tracker plays silence",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kC4, 5}}}},
         sounding,
         {1, 1, 1, 1, /**/ 1, 1, 1, 1},
         {1, 1, 1, 1, /**/ 0, 0, 0, 0}},
    });
}

// The tracker's count for R02 runs on across rows. From the row tick it goes 1, 2 (start, back to
// 0), 1, then 2 on the next row tick (start), 1, 2 (start). With a set volume the first row tick
// isn't counted, so the start comes on tick 2, where the intro has it as well: equal values,
// reached by different counts.
TEST(TrackerRows, Retrigger) {
    expectCases({
        {"R02: every second tick of the song's count, or of the channel's own count from the row tick",
         {3, 8, 1, {{0, 0, {kC4, 1, 0, 0x1B, 0x02}}, {1, 0, {0, 0, 0, 0x1B, 0x02}}}},
         started,
         {1, 0, 1, /**/ 0, 0, 1},
         {1, 1, 0, /**/ 1, 0, 1}},
        {"R02 beside a set volume skips the row tick of the tracker's count",
         {3, 8, 1, {{0, 0, {kC4, 1, 0x50, 0x1B, 0x02}}}},
         started,
         {1, 0, 1},
         {1, 0, 1}},
        {"E90 starts the note again on the row tick under the tracker rules",
         {3, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {0, 0, 0, 0xE, 0x90}}}},
         started,
         {1, 0, 0, /**/ 0, 0, 0},
         {1, 0, 0, /**/ 1, 0, 0}},
    });
}

// Offset 0x01 means frame 256, well past the 64 frames of the sample. The memory cases use 0x02,
// so that a remembered 512 can't be mistaken for the 0 the channel begins with.
TEST(TrackerRows, SampleOffset) {
    expectCases({
        {"an offset past the sample's end: the intro keeps the sound, the tracker stops the note",
         {4, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kC4, 1, 0, 0x9, 0x01}}}},
         sounding,
         {1, 1, 1, 1, /**/ 1, 1, 1, 1},
         {1, 1, 1, 1, /**/ 0, 0, 0, 0}},
        {"9xx without a note sets the memory only under the intro's rules",
         {2, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {0, 0, 0, 0x9, 0x02}}}},
         offsetMemory,
         {0, 0, 512, 512},
         {0, 0, 0, 0}},
        {"9xx beside a volume-column tone portamento is ignored by the tracker",
         {2, 8, 1, {{0, 0, {kC4, 1}}, {1, 0, {kC5, 0, 0xF4, 0x9, 0x02}}}},
         offsetMemory,
         {0, 0, 512, 512},
         {0, 0, 0, 0}},
    });
}

// Speed 1 makes each value one row. In the first case the tracker's last value is 0 because
// pattern 1, entered at row 1, ends a tick sooner and the song is back at order 0, where the
// carried row no longer applies. In the second case the loop starts at row 2, which a two-row
// pattern doesn't have.
TEST(TrackerRows, PatternLoop) {
    // E60 on row 1, E61 on row 2 of pattern 0; pattern 1 follows. The tracker starts pattern 1
    // at the loop's row.
    expectCases({
        {"a pattern loop's start row carries into the next pattern under the tracker rules",
         {1, 4, 2, {{1, 0, {0, 0, 0, 0xE, 0x60}}, {2, 0, {0, 0, 0, 0xE, 0x61}}, {0, 0, {kC4, 1}, 1}}},
         row,
         {0, 1, 2, 1, 2, 3, /**/ 0, 1, 2, 3},
         {0, 1, 2, 1, 2, 3, /**/ 1, 2, 3, 0}},
        {"a carried start row past the end of the shorter next pattern: row 0 of it under both rules",
         {1, 4, 2, {{2, 0, {0, 0, 0, 0xE, 0x60}}, {3, 0, {0, 0, 0, 0xE, 0x61}}}, {4, 2}},
         row,
         {0, 1, 2, 3, 2, 3, /**/ 0, 1, /**/ 0},
         {0, 1, 2, 3, 2, 3, /**/ 0, 1, /**/ 0}},
    });
}

// In the D03 case the tracker enters pattern 1 on its last row, so the song wraps at once and
// meets D03 again, giving 0, 3, 0, 3, 0. With restart position 1 the jump from order 1 leads back
// to order 1, so the tracker's values stay at 1. The D05 case observes the order: four ticks in a
// row on order 1 show that the four-row pattern was played from row 0.
TEST(TrackerRows, SongPosition) {
    expectCases({
        {"F00: the intro reads a new row on every tick, the tracker keeps the speed",
         {3, 8, 1, {{0, 0, {kC4, 1, 0, 0xF, 0x00}}}},
         row,
         {0, 1, 2, 3, 4, 5},
         {0, 0, 0, 1, 1, 1}},
        {"D01 in a one-row pattern: the intro checks the row against the pattern it leaves (row 0 "
         "of the next), the tracker against the one it enters (row 1)",
         {1, 8, 2, {{0, 0, {0, 0, 0, 0xD, 0x01}}}, {1, 4}},
         row,
         {0, /**/ 0, 1, 2, 3, /**/ 0},
         {0, /**/ 1, 2, 3, /**/ 0, 1}},
        {"D03 from a two-row pattern into a four-row one: row 3 for the tracker only",
         {1, 8, 2, {{0, 0, {0, 0, 0, 0xD, 0x03}}}, {2, 4}},
         row,
         {0, /**/ 0, 1, 2, 3},
         {0, /**/ 3, /**/ 0, /**/ 3, /**/ 0}},
        {"D00 in the last order entry: the intro goes to order 0, the tracker to the restart position",
         {1, 2, 2, {{0, 0, {0, 0, 0, 0xD, 0x00}, 1}}, {}, {}, "FastTracker v2.00", 125, 1},
         order,
         {0, 0, /**/ 1, /**/ 0, 0, /**/ 1},
         {0, 0, /**/ 1, /**/ 1, 1, 1}},
        {"B05 past the song: order 0 for the intro, the restart position for the tracker",
         {1, 2, 2, {{0, 0, {0, 0, 0, 0xB, 0x05}, 1}}, {}, {}, "FastTracker v2.00", 125, 1},
         order,
         {0, 0, /**/ 1, /**/ 0, 0, /**/ 1},
         {0, 0, /**/ 1, /**/ 1, 1, 1}},
        {"D05 past the end of the four-row pattern entered: row 0 of it under both rules",
         {1, 8, 2, {{0, 0, {0, 0, 0, 0xD, 0x05}}}, {8, 4}},
         order,
         {0, /**/ 1, 1, 1, 1, /**/ 0},
         {0, /**/ 1, 1, 1, 1, /**/ 0}},
    });
}

// Values count order entries, not patterns: passing over entry 1 of {0, 255, 1} shows as 0, 0, 2,
// 2. Where such an entry is played as an empty pattern, its 64 rows outlast the ticks listed, so
// the order stays put to the end. The frames of the tempo case are 110250 / 255 = 432 and 110250 /
// 343 = 321, both rounded down.
TEST(TrackerRows, OrderMarkersAndTempo) {
    // Patterns 0 and 1 of two rows each; order values 254 and 255 name no stored pattern.
    expectCases({
        {"order value 255 in a FastTracker module: an empty 64-row pattern under both rules",
         {1, 2, 2, {}, {}, {0, 255, 1}},
         order,
         {0, 0, /**/ 1, 1, 1, 1},
         {0, 0, /**/ 1, 1, 1, 1}},
        {"order value 255 in a module of a tracker that marks the song's end with it: the tracker "
         "rules pass over it",
         {1, 2, 2, {}, {}, {0, 255, 1}, "OpenMPT 1.28.00.00"},
         order,
         {0, 0, /**/ 1, 1, 1, 1},
         {0, 0, /**/ 2, 2, /**/ 0, 0}},
        {"a last entry 254 there: play goes on at the restart position",
         {1, 2, 2, {}, {}, {0, 1, 254}, "OpenMPT 1.28.00.00"},
         order,
         {0, 0, /**/ 1, 1, /**/ 2, 2, 2},
         {0, 0, /**/ 1, 1, /**/ 0, 0, 1}},
        {"B01 onto a 254 there lands on the entry after it",
         {1, 2, 2, {{0, 0, {0, 0, 0, 0xB, 0x01}}}, {}, {0, 254, 1}, "OpenMPT 1.28.00.00"},
         order,
         {0, /**/ 1, 1, 1},
         {0, /**/ 2, 2, /**/ 0}},
        {"a header BPM of 343: the intro plays 255, the tracker rules 343",
         {1, 2, 1, {}, {}, {}, "OpenMPT 1.28.00.00", 343},
         tickFrames,
         {432, 432},
         {321, 321}},
    });
}

} // namespace
