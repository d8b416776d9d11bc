// The tick effects where the tracker rules and the intro's differ: small modules of a few cells,
// played tick by tick under both rules, with the channel state each tick leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "player/sequencer.h"
#include "song_fixture.h"
#include "support/notes.h"
#include "support/single_pattern.h"

using namespace txm;

namespace {

// Builds one-channel modules of a few cells and compares one number read from the player's first
// channel after each tick with two hand-worked lists, one for the intro's rules and one for the
// tracker's. A table entry holds the cells, the function that reads the number and both lists;
// caseModule turns it into a module and runCases hands that over to be played under both rules.
// The reading functions take no arguments and look at the shared global player, so they mean
// something only while a song is loaded there. Writer names and period wrap-around are tested by
// direct calls instead of a table.
struct TrackerCase {
    // Passed along with the module, so a mismatch can be traced to its entry in a table of many.
    const char* name;
    uint16_t speed;
    // Rows have to stay below 16, the length caseModule gives its single pattern.
    std::vector<std::pair<uint32_t, xmw::Cell>> cells; // (row, cell of channel 0)
    int32_t (*observe)();                              // read after every tick
    std::vector<int32_t> intro;                        // one value per tick from the first row tick
    std::vector<int32_t> tracker;                      // the same under the tracker rules
    // Stands last with a null default so that entries without changes can leave it out. As a plain
    // function pointer it takes only lambdas that capture nothing, so any parameter has to be
    // written inside the lambda.
    void (*adjust)(xmw::Module&) = nullptr;            // instrument changes
};

// Returns a reference into the live player, so a value has to be read again after each tick and
// not kept across a reload.
const Channel& channel0() {
    return player.channels[0];
}
int32_t period() {
    return channel0().period;
}
// The period the voice plays: the linear table's offset raises the pitch.
int32_t playedPeriod() {
    // A positive offset shortens the period. After E12 the period is 4600, and an arpeggio offset
    // of 192 (three semitones of 64 units) gives 4408.
    return channel0().period - channel0().periodDelta;
}
// Read alone, this shows arpeggio and vibrato apart from slides, which change the period itself.
// Its sign is that of the pitch: the vibrato entry expects negative values, a longer period.
int32_t periodDelta() {
    return channel0().periodDelta;
}
// The volume the voice plays: the channel's volume with this tick's offset.
int32_t playedVolume() {
    // The sum is not clamped here, so an offset that took it below 0 or above 64 would show up as
    // a wrong value in the list.
    return channel0().volume + channel0().volumeDelta;
}
// The period given by the note, apart from slides. It tells a dropped note from a played one: the
// channel keeps the earlier value, or has 0 where the note gets no period.
int32_t notePeriod() {
    return channel0().notePeriod;
}
// The channel's own panning, before the envelope acts on it; voicePanning reads the result after
// it.
int32_t panning() {
    return channel0().panning;
}
int32_t panningEnvelope() {
    return channel0().panningEnvValue;
}
int32_t volumeEnvelope() {
    return channel0().volumeEnvValue;
}
int32_t voicePanning() {
    // No list expects -1, so a channel without a voice fails the comparison instead of
    // dereferencing a null pointer.
    return channel0().voice ? channel0().voice->panning : -1;
}

// A volume envelope falling from 64 to 0 over four ticks.
void fallingVolume(xmw::Module& m) {
    // The line drops 64 / 4 = 16 per tick, so the values run 64, 48, 32, 16, 0 and each one tells
    // which envelope tick was played.
    m.instruments[0].volumeEnvelope.points = {{0, 64}, {4, 0}};
    m.instruments[0].volumeEnvelope.type = 1;
}

// Sample panning 40 and a panning envelope that stays at 0 (hard left).
void leftFromForty(xmw::Module& m) {
    m.instruments[0].samples[0].panning = 40;
    // Two equal points keep the value at 0 whatever the tick, so the result depends on the panning
    // formula alone: the intro ends 32 below the sample's 40, at 8, the tracker the full 40 below,
    // at 0.
    m.instruments[0].panningEnvelope.points = {{0, 0}, {10, 0}};
    m.instruments[0].panningEnvelope.type = 1;
}

// A panning envelope (0, 32), (2, 0), (4, 64) holding at its second point.
void panningSustain(xmw::Module& m) {
    xmw::Envelope& e = m.instruments[0].panningEnvelope;
    e.points = {{0, 32}, {2, 0}, {4, 64}};
    // The index counts from 0, so 1 is the point at tick 2. The envelope reads 32, 16, 0 and
    // holds; once let go it climbs 32 per tick, through 32 to 64.
    e.sustain = 1;
    e.type = 3;
}

// A panning envelope that jumps from 32 to 63 between ticks 47 and 48, and a volume envelope
// that is on, with its sustain on when `sustain` is set.
void envelopesForLxx(xmw::Module& m, bool sustain) {
    xmw::Instrument& ins = m.instruments[0];
    // L30 moves to position 0x30 = 48, the first tick with 63. A position one too low would still
    // read 32, the same as an envelope that was not moved, and the flat stretch to 69 keeps the
    // following tick at 63.
    ins.panningEnvelope.points = {{0, 32}, {47, 32}, {48, 63}, {69, 63}};
    ins.panningEnvelope.type = 1;
    // The value is 64 at all three points, so moving this envelope changes no volume; only its
    // sustain flag matters to the test.
    ins.volumeEnvelope.points = {{0, 64}, {10, 64}, {105, 64}};
    ins.volumeEnvelope.sustain = 1;
    ins.volumeEnvelope.type = sustain ? 3 : 1;
}

// One instrument with a looped 64-frame sample at volume 64, finetune 0, relative note 0.
xmw::Module caseModule(const TrackerCase& c) {
    xmw::Module m;
    m.channelCount = 1;
    m.defaultSpeed = c.speed;
    m.orders = {0};
    // The reference into the vector stays valid because no further pattern is added while the
    // cells are written.
    xmw::Pattern& p = m.patterns.emplace_back();
    p.rowCount = 16;
    for (const auto& [row, cell] : c.cells) {
        p.cell(row, 0, 1) = cell;
    }
    m.instruments.emplace_back().samples.push_back(squareLoop(60, false));
    if (c.adjust) {
        // Runs last because the changes index instrument 0 and its sample 0, which have to exist
        // by then, and because an added instrument has to come after the first.
        c.adjust(m);
    }
    return m;
}

// The module is built afresh for each entry, so an entry's changes to instruments or flags can't
// leak into the next one.
void runCases(const std::vector<TrackerCase>& cases) {
    for (const TrackerCase& c : cases) {
        expectUnderBothRules(c.name, caseModule(c), c.observe, c.intro, c.tracker);
    }
}

// Volume column values are 0x10 above the volume: 0x30 sets 32 and 0x50 sets 64. In the EAx and
// EBx entry EB4 gives 28, EA2 gives 30 and EA0 repeats it for 32. EB0 then repeats the last slide
// of either kind for the intro, +2 to 34, but the tracker's own EBx memory, -4 to 28.
TEST(TrackerEffects, VolumeEffects) {
    runCases({
        {"T12: the tracker counts phases on the other ticks and its silence lasts to a volume command",
         6,
         {{0, {kC4, 1, 0, 0x1D, 0x12}}, {2, {0, 0, 0x50, 0, 0}}},
         playedVolume,
         {64, 64, 0, 0, 0, 64, /**/ 64, 64, 64, 64, 64, 64, /**/ 64, 64, 64, 64, 64, 64},
         {64, 64, 64, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 64, 64, 64, 64, 64, 64}},
        {"T12 then T00: the count runs on across rows from the memory",
         3,
         {{0, {kC4, 1, 0, 0x1D, 0x12}}, {1, {0, 0, 0, 0x1D, 0x00}}, {2, {0, 0, 0, 0x1D, 0x00}}},
         playedVolume,
         {64, 64, 0, /**/ 0, 0, 64, /**/ 64, 0, 0},
         {64, 64, 64, /**/ 64, 0, 0, /**/ 0, 0, 64}},
        {"EAx and EBx: one shared signed memory, or one each",
         1,
         {{0, {kC4, 1, 0x30, 0xE, 0xB4}},
          {1, {0, 0, 0, 0xE, 0xA2}},
          {2, {0, 0, 0, 0xE, 0xA0}},
          {3, {0, 0, 0, 0xE, 0xB0}}},
         playedVolume,
         {28, 30, 32, 34},
         {28, 30, 32, 28}},
        {"7xy: the tracker holds the tremolo's volume over the row tick and after the tremolo",
         3,
         {{0, {kC4, 1, 0x30, 0x7, 0x4F}}, {1, {0, 0, 0, 0x7, 0x00}}, {2, {0, 0, 0, 0xA, 0x10}}},
         playedVolume,
         {32, 32, 54, /**/ 32, 64, 64, /**/ 64, 64, 64},
         {32, 32, 54, /**/ 54, 64, 64, /**/ 64, 33, 34}},
        {"E73: waveform 3 is a sine for the intro, a square for the tracker",
         2,
         {{0, {kC4, 1, 0x30, 0xE, 0x73}}, {1, {0, 0, 0, 0x7, 0x4F}}},
         playedVolume,
         {32, 32, 32, 32},
         {32, 32, 32, 64}},
        {"E71: the tracker's ramp turns over with the vibrato's position",
         4,
         {{0, {kC4, 1, 0x30, 0xE, 0x71}}, {1, {0, 0, 0, 0x4, 0xF0}}, {2, {0, 0, 0, 0x7, 0x4F}}},
         playedVolume,
         {32, 32, 32, 32, /**/ 32, 32, 32, 32, /**/ 32, 32, 39, 47},
         {32, 32, 32, 32, /**/ 32, 32, 32, 32, /**/ 32, 64, 64, 64}},
    });
}

// A semitone is 64 units, so 037 offsets by 192 and 448. The tracker's order fits an index of the
// ticks left: at speed 6 these are 6, 5, 4, and modulo 3 they pick 0, 7 and 3 semitones. In the
// E31 entry the slide moves 20 units per tick and the tracker sounds the nearest semitone: 4588
// still plays as 4608, while 4568 is nearer to 4544.
TEST(TrackerEffects, ArpeggioAndPitchEffects) {
    runCases({
        {"037 at speed 6: tick mod 3, or the table read from its back",
         6,
         {{0, {kC4, 1, 0, 0x0, 0x37}}},
         periodDelta,
         {0, 192, 448, 0, 192, 448},
         {0, 448, 192, 0, 448, 192}},
        {"037 at speed 18: past 16 ticks the table reads on into the vibrato's values",
         18,
         {{0, {kC4, 1, 0, 0x0, 0x37}}},
         periodDelta,
         {0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448, 0, 192, 448},
         {0, 448, 0, 0, 448, 192, 0, 448, 192, 0, 448, 192, 0, 448, 192, 0, 448, 192}},
        {"037 on B-7: the tracker's table ends at the C above",
         3,
         {{0, {kB7, 1, 0, 0x0, 0x37}}},
         periodDelta,
         {0, 192, 448},
         {0, 64, 64}},
        {"037 after a fine slide: the tracker counts from the pitch rounded to a semitone",
         3,
         {{0, {kC4, 1, 0, 0xE, 0x12}}, {1, {0, 0, 0, 0x0, 0x37}}},
         playedPeriod,
         {4600, 4600, 4600, /**/ 4600, 4408, 4152},
         {4600, 4600, 4600, /**/ 4600, 4160, 4416}},
        {"B8 beside 41F: the tracker's 4xy keeps its own depth on every tick",
         4,
         {{0, {kC4, 1, 0xB8, 0x4, 0x1F}}},
         periodDelta,
         {0, -4, -16, -28},
         {0, -8, -32, -56}},
        {"E31 then 305: the tracker plays the slide in semitones",
         6,
         {{0, {kC4, 1, 0, 0xE, 0x31}}, {1, {kD4, 0, 0, 0x3, 0x05}}},
         playedPeriod,
         {4608, 4608, 4608, 4608, 4608, 4608, /**/ 4608, 4588, 4568, 4548, 4528, 4508},
         {4608, 4608, 4608, 4608, 4608, 4608, /**/ 4608, 4608, 4544, 4544, 4544, 4480}},
        {"E5F beside a note: the intro changes the sample for later notes, the tracker this note",
         1,
         {{0, {kC4, 1, 0, 0xE, 0x5F}}, {1, {kC4, 0, 0, 0, 0}}, {2, {kC4, 2, 0, 0, 0}}},
         period,
         {4608, 4601, 4608},
         {4552, 4608, 4612},
         [](xmw::Module& m) {
             // A copy, so that the new finetune leaves instrument 1 alone. Row 2 plays this one:
             // half of -1 rounds to 0 and the intro stays at 4608, while the tracker's -8 adds 4
             // units for 4612.
             xmw::Instrument second = m.instruments[0];
             second.samples[0].finetune = -1; // the tracker drops the low three bits: -8
             m.instruments.push_back(second);
         }},
    });
}

// Sample finetune -28 (not a step of 8) in a module with tracker name `name`.
template <bool kLinear> void finetuneOf(xmw::Module& m, const char* name) {
    m.trackerName = name;
    // Bit 0 of the flags selects the linear period table; with it clear the Amiga table is used.
    m.flags = kLinear ? 1 : 0;
    // Clearing the low three bits of -28 gives -32. At two finetune steps per linear unit that is
    // 4608 + 14 = 4622 against 4608 + 16 = 4624; a multiple of 8 would read the same either way
    // and test nothing.
    m.instruments[0].samples[0].finetune = -28;
}

// A semitone is 128 finetune steps. In the Amiga table C-4 is 1712, so -28 adds 102 * 28 / 128 =
// 22 for 1734 and -32 adds a quarter of 102, 25, for 1737.
TEST(TrackerEffects, StoredFinetune) {
    // C-4 with finetune -28: -14 period units in the linear table; 22 of the 102 units to B-3
    // in the Amiga table. The tracker counts in steps of 8 (-32) unless the module's tracker
    // name says it was written by a tracker that played the stored finetune.
    runCases({
        {"linear table, a FastTracker module: the tracker plays -32",
         1,
         {{0, {kC4, 1, 0, 0, 0}}},
         period,
         {4622},
         {4624},
         [](xmw::Module& m) { finetuneOf<true>(m, "FastTracker v2.00"); }},
        {"linear table, written by a tracker of full finetune precision: -28 under both rules",
         1,
         {{0, {kC4, 1, 0, 0, 0}}},
         period,
         {4622},
         {4622},
         [](xmw::Module& m) { finetuneOf<true>(m, "OpenMPT 1.20.00.39"); }},
        {"linear table, written by a later version of that tracker, which plays steps of 8",
         1,
         {{0, {kC4, 1, 0, 0, 0}}},
         period,
         {4622},
         {4624},
         [](xmw::Module& m) { finetuneOf<true>(m, "OpenMPT 1.22.07.19"); }},
        {"Amiga table, a FastTracker module",
         1,
         {{0, {kC4, 1, 0, 0, 0}}},
         period,
         {1734},
         {1737},
         [](xmw::Module& m) { finetuneOf<false>(m, "FastTracker v2.00"); }},
        {"Amiga table, written by a tracker of full finetune precision",
         1,
         {{0, {kC4, 1, 0, 0, 0}}},
         period,
         {1734},
         {1734},
         [](xmw::Module& m) { finetuneOf<false>(m, "OpenMPT 1.17.02.46"); }},
    });
}

TEST(TrackerEffects, WriterTraitsFromTheTrackerName) {
    const struct {
        const char* name;
        WriterTraits traits;
    } cases[] = {
        {"FastTracker v2.00", 0},
        {"MilkyTracker 1.03.00", 0},
        {"", 0},
        {"OpenMPT", 0},
        {"OpenMPT 1.17.02.45", kWriterOrderMarkers},
        {"OpenMPT 1.17.02.46", kWriterOrderMarkers | kWriterFineFinetune},
        {"OpenMPT 1.17", kWriterOrderMarkers | kWriterFineFinetune},
        {"OpenMPT 1.20", kWriterOrderMarkers | kWriterFineFinetune},
        {"OpenMPT 1.22.7.18", kWriterOrderMarkers | kWriterFineFinetune},
        {"OpenMPT 1.22.07.19", kWriterOrderMarkers},
        {"OpenMPT 1.31.06.00", kWriterOrderMarkers},
        {"OpenMPT 999.999.999.999", kWriterOrderMarkers},
        {"ModPlug Tracker 1.16", kWriterOrderMarkers},
    };
    for (const auto& c : cases) {
        // Holds a name as the module does, in 20 bytes padded with zeros and with no terminator
        // when full. "MilkyTracker 1.03.00" fills it exactly and the 999 name is cut to 20
        // characters, so writerTraits must not read on to a terminating zero.
        char stored[20] = {};
        std::memcpy(stored, c.name, std::min<size_t>(std::strlen(c.name), sizeof stored));
        EXPECT_EQ(writerTraits(stored), c.traits) << c.name;
    }
}

// Slides move four units per step of the parameter: 310 moves 64 per tick, from 4672 to 4608. In
// the Mx entry F1 also moves 64 per tick for the tracker; beside 3FF, F2's 128 goes twice, so 4480
// becomes 4224. On the last row of the 3xx entry the tracker heads back to C-4, from 4480 to 4484,
// while the intro stays on D-4.
TEST(TrackerEffects, PortamentoAndPeriodRange) {
    runCases({
        {"3xx: the tracker turns its way once the target is reached from above and jumps to it "
         "from beyond; a row without a note slides to the last portamento's note",
         2,
         {{0, {kB3, 1, 0, 0, 0}},
          {1, {kC4, 0, 0, 0x3, 0x10}},
          {2, {0, 0, 0, 0x2, 0x02}},
          {3, {0, 0, 0, 0x3, 0x01}},
          {4, {0, 0, 0, 0x3, 0x00}},
          {5, {kD4, 0, 0, 0, 0}},
          {6, {0, 0, 0, 0x3, 0x01}}},
         period,
         {4672, 4672, 4672, 4608, 4608, 4616, 4616, 4612, 4612, 4608, 4480, 4480, 4480, 4480},
         {4672, 4672, 4672, 4608, 4608, 4616, 4616, 4608, 4608, 4608, 4480, 4480, 4480, 4484}},
        {"Mx: the tracker slides to the note instead of taking it, and beside 3xx Mx's speed goes "
         "twice per tick",
         3,
         {{0, {kC4, 1, 0, 0, 0}}, {1, {kC5, 0, 0xF1, 0, 0}}, {2, {kC6, 0, 0xF2, 0x3, 0xFF}}},
         period,
         {4608, 4608, 4608, /**/ 3840, 3840, 3840, /**/ 3840, 3072, 3072},
         {4608, 4608, 4608, /**/ 4608, 4544, 4480, /**/ 4480, 4224, 3968}},
        {"1FF from period 128: the intro stops at 56, the tracker at 1",
         2,
         {{0, {kB7, 1, 0, 0x1, 0xFF}}},
         period,
         {128, 56},
         {128, 1},
         [](xmw::Module& m) { m.instruments[0].samples[0].relativeNote = 23; }},
        {"C-0 a semitone down: the tracker gives the note no period",
         1,
         {{0, {kC0, 1, 0, 0, 0}}},
         notePeriod,
         {7744},
         {0},
         [](xmw::Module& m) { m.instruments[0].samples[0].relativeNote = -1; }},
        {"F-7 thirty semitones up: past the table's 120 notes the tracker drops the note",
         1,
         {{0, {kC4, 1, 0, 0, 0}}, {1, {kF7, 0, 0, 0, 0}}, {2, {kC0, 0, 0, 0, 0}}},
         notePeriod,
         {2688, 64, 5760},
         {2688, 2688, 5760},
         [](xmw::Module& m) { m.instruments[0].samples[0].relativeNote = 30; }},
    });
}

// The first entry turns on whether the row tick slides: from 128 the intro takes three steps of 4
// to 116, the tracker two to 120. In the sustain entries the release comes on tick 4, after the
// hold at tick 2 has begun, or on tick 2 itself, and that alone decides whether the tracker's
// envelope goes on.
TEST(TrackerEffects, PanningAndEnvelopes) {
    runCases({
        {"Dx, D0, Ex: the tracker slides on the other ticks only, and D0 sends the panning left",
         3,
         {{0, {kC4, 1, 0xD4, 0, 0}}, {1, {0, 0, 0xD0, 0, 0}}, {2, {0, 0, 0xEF, 0, 0}}},
         panning,
         {124, 120, 116, /**/ 116, 116, 116, /**/ 131, 146, 161},
         {128, 124, 120, /**/ 120, 0, 0, /**/ 0, 15, 30}},
        {"L30 with the volume envelope's sustain on: the tracker moves the panning envelope too",
         2,
         {{0, {kC4, 1, 0, 0x15, 0x30}}},
         panningEnvelope,
         {32, 32},
         {63, 63},
         [](xmw::Module& m) { envelopesForLxx(m, true); }},
        {"L30 with the volume envelope's sustain off: the panning envelope stays",
         2,
         {{0, {kC4, 1, 0, 0x15, 0x30}}},
         panningEnvelope,
         {32, 32},
         {32, 32},
         [](xmw::Module& m) { envelopesForLxx(m, false); }},
        {"A panning sustain reached before the release: the tracker's envelope stays there",
         2,
         {{0, {kC4, 1, 0, 0, 0}}, {2, {97, 0, 0, 0, 0}}},
         panningEnvelope,
         {32, 16, 0, 0, 0, 32, 64, 64},
         {32, 16, 0, 0, 0, 0, 0, 0},
         panningSustain},
        {"A panning sustain reached on the release's tick: the envelope goes on under both rules",
         2,
         {{0, {kC4, 1, 0, 0, 0}}, {1, {97, 0, 0, 0, 0}}},
         panningEnvelope,
         {32, 16, 0, 32, 64, 64},
         {32, 16, 0, 32, 64, 64},
         panningSustain},
        {"ED2: the tracker's delayed note plays its envelope's first point on tick 2, the intro's "
         "a tick later",
         4,
         {{0, {kC4, 1, 0, 0, 0}}, {1, {kC4, 1, 0, 0xE, 0xD2}}},
         volumeEnvelope,
         {64, 48, 32, 16, /**/ 64, 48, 64, 64},
         {64, 48, 32, 16, /**/ 0, 0, 64, 48},
         fallingVolume},
        {"a note without instrument number switches to an instrument without envelopes: the "
         "tracker drops the value the previous instrument's envelope left",
         2,
         {{0, {kC4, 1, 0, 0, 0}}, {1, {0, 2, 0, 0, 0}}, {2, {kC4, 0, 0, 0, 0}}},
         volumeEnvelope,
         {64, 48, 64, 64, 64, 64},
         {64, 48, 64, 48, 64, 64},
         [](xmw::Module& m) {
             // Copied before fallingVolume runs, so the second instrument has no envelope. In the
             // other order both would fall, and the 64 expected on row 2, after the 48 left by row
             // 1, would no longer show the switch.
             xmw::Instrument plain = m.instruments[0];
             fallingVolume(m);
             m.instruments.push_back(plain);
         }},
        {"a panning envelope at 0 from panning 40: the tracker reaches the left side",
         1,
         {{0, {kC4, 1, 0, 0, 0}}},
         voicePanning,
         {8},
         {0},
         leftFromForty},
    });
}

TEST(TrackerEffects, PeriodWrapsAroundUnderTheTrackerRules) {
    // 2xx wraps the period at 65536.
    TrackerCase down{"2FF", 31, {{0, {kC0, 1, 0, 0x2, 0xFF}}, {1, {0, 0, 0, 0x2, 0xFF}}}, period, {}, {}};
    // Played directly instead of through runCases, as two ticks out of 59 are enough; the entry's
    // lists stay empty.
    std::vector<int32_t> seen = observeTicks(caseModule(down), kTrackerRules, 59, period); // tick 31: row 1
    // Each tick except a row's first adds 255 * 4 = 1020. Up to tick 57 there are two row ticks, 0
    // and 31, which leaves 56 slides and a period of 64800, still within 16 bits.
    EXPECT_EQ(seen[57], 7680 + 56 * 1020);
    // One more slide gives 65820, which wraps to 284: a very low note turns into a very high one.
    EXPECT_EQ(seen[58], 7680 + 57 * 1020 - 65536);
    // The intro's rules keep 65820 on the same tick, so its period must not be stored in 16 bits.
    EXPECT_EQ(observeTicks(caseModule(down), kIntroRules, 59, period)[58], 7680 + 57 * 1020);
    // The linear table's pitch repeats every 16384 period units; 13824 is the lowest, 2 Hz.
    EXPECT_EQ(wrappedLinearFrequency(4608), 8363);
    // One whole turn above and three below give the same pitch; the second input is -44544, so
    // negative periods have to wrap as well.
    EXPECT_EQ(wrappedLinearFrequency(4608 + 16384), 8363);
    EXPECT_EQ(wrappedLinearFrequency(4608 - 3 * 16384), 8363);
    // 13824 is 9216 units, or 12 octaves of 768, below C-4: 8363 / 4096 is about 2. It is the last
    // period taken as it is.
    EXPECT_EQ(wrappedLinearFrequency(13824), linearFrequency(13824, 0));
    // One unit further wraps to -2559, the other end of the 16384-unit range.
    EXPECT_EQ(wrappedLinearFrequency(13825), linearFrequency(13825 - 16384, 0));
    // That end lies more than nine octaves above C-4, over 8363 * 512 or about 4.3 million, so the
    // bound shows the jump from lowest to highest without resting on linearFrequency.
    EXPECT_GT(wrappedLinearFrequency(13825), 1000000);
}

} // namespace
