// The row sequencer: song position rules, row timing, note periods and the row tick's steps.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "song_fixture.h"

using namespace txm;

namespace {

using Position = std::pair<int32_t, int32_t>; // (order index, row)

// One effect in an otherwise empty cell: {1, 1, 0, 0xD, 0x02} puts D02 in pattern 1, row 1,
// channel 0.
struct Placement {
    uint8_t pattern;
    uint8_t row;
    uint8_t channel;
    uint8_t effect;
    uint8_t param;
};

// The length of `expected` also sets how many rows are played, so a list that goes on past a jump
// or a loop checks where the song continues.
struct PositionCase {
    const char* name;
    std::vector<uint8_t> orders;
    uint16_t restartPosition;
    std::vector<uint16_t> patternRows; // row count of each stored pattern
    std::vector<Placement> effects;
    std::vector<Position> expected; // position of each row played from the start
    // 0 keeps the length that install() takes from `orders`.
    uint16_t songLengthOverride = 0;
};

std::string describe(const std::vector<Position>& positions) {
    std::string text;
    for (const Position& p : positions) {
        text += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    }
    return text;
}

// Every rule that moves the song position, as the sequence of (order, row) that plays.
TEST(SequencerPosition, RowsPlayInTheOrderThePositionRulesGive) {
    // The digits of Dxy are read as decimal, so 0x10 is row 10. Channels act from left to right:
    // B05 then D10 gives (5,10), but D10 then B05 gives (5,0), because Bxx sets the row back to 0.
    // Dxy is measured against the pattern it stands in: D09 in a pattern of 4 rows acts like a
    // natural end and goes to the restart position, while a valid D02 in the last entry goes to
    // order 0. D12 is valid among 16 rows and falls back to row 0 only when the next pattern turns
    // out to have 4.
    static const PositionCase kCases[] = {
        {"natural end continues at the restart position",
         {0, 1, 2},
         1,
         {2, 2, 2},
         {},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {1, 0}, {1, 1}, {2, 0}}},
        {"restart position past the song goes to order 0",
         {0, 1},
         5,
         {2, 2},
         {},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}},
        {"Dxy in the last order entry goes to order 0, not the restart position",
         {0, 1},
         1,
         {4, 4},
         {{1, 1, 0, 0xD, 0x02}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 0}}},
        {"B05 before D10 continues at order 5, row 10",
         {0, 1, 2, 3, 4, 5},
         0,
         {16, 16, 16, 16, 16, 16},
         {{0, 0, 0, 0xB, 0x05}, {0, 0, 1, 0xD, 0x10}},
         {{0, 0}, {5, 10}, {5, 11}}},
        {"D10 before B05 continues at order 5, row 0",
         {0, 1, 2, 3, 4, 5},
         0,
         {16, 16, 16, 16, 16, 16},
         {{0, 0, 1, 0xB, 0x05}, {0, 0, 0, 0xD, 0x10}},
         {{0, 0}, {5, 0}, {5, 1}}},
        {"Bxx past the song goes to order 0",
         {0, 1},
         1,
         {2, 2},
         {{0, 0, 0, 0xB, 0x07}},
         {{0, 0}, {0, 0}, {0, 0}}},
        {"Dxy past the pattern's rows goes to row 0 of the next entry",
         {0, 1},
         0,
         {4, 4},
         {{0, 1, 0, 0xD, 0x05}},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"Dxy past the rows in the last entry goes to the restart position",
         {0, 1, 2},
         1,
         {2, 2, 4},
         {{2, 0, 0, 0xD, 0x09}},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {1, 0}}},
        {"a pending row past a shorter pattern plays its row 0",
         {0, 1},
         0,
         {16, 4},
         {{0, 0, 0, 0xD, 0x12}},
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {0, 0}}},
        {"E60 then E62 plays the loop three times, a later E62 counts again",
         {0, 0},
         0,
         {6},
         {{0, 1, 0, 0xE, 0x60}, {0, 3, 0, 0xE, 0x62}},
         {{0, 0},
          {0, 1},
          {0, 2},
          {0, 3},
          {0, 1},
          {0, 2},
          {0, 3},
          {0, 1},
          {0, 2},
          {0, 3},
          {0, 4},
          {0, 5},
          {1, 0},
          {1, 1},
          {1, 2},
          {1, 3},
          {1, 1}}},
        {"an order entry naming no stored pattern plays 64 empty rows",
         {0, 9},
         0,
         {1},
         {},
         {{0, 0}, {1, 0}, {1, 1}}},
        {"a song length above 256 counts as 256 (order 255 names pattern 1)",
         {0},
         0,
         {1, 1},
         {{0, 0, 0, 0xB, 0xFF}},
         {{0, 0}, {255, 0}, {0, 0}},
         300},
    };
    for (const PositionCase& c : kCases) {
        TestSong song(2);
        // pattern() has to run before cell(), which reaches only cells that exist and throws for
        // others.
        for (size_t p = 0; p < c.patternRows.size(); ++p) {
            song.pattern(p, c.patternRows[p]);
        }
        for (const Placement& e : c.effects) {
            song.cell(e.pattern, e.row, e.channel) = {0, 0, 0, e.effect, e.param};
        }
        song.orders = c.orders;
        song.restartPosition = c.restartPosition;
        song.install();
        // Written after install(), which sets songLength from `orders` and fills only as many
        // order entries as `orders` has. With length 300, BFF reaches order 255, whose pattern 1
        // has a single row; the song then ends there, as 256 is the limit, and goes on at (0,0).
        if (c.songLengthOverride) {
            player.song.songLength = c.songLengthOverride;
            player.song.orderTable[255] = 1;
        }
        // playRows gives up after 100000 ticks, so a song that stops reaching row ticks gives a
        // short list and a failed comparison, not an endless loop.
        std::vector<Position> played = TestSong::playRows(int32_t(c.expected.size()));
        EXPECT_EQ(played, c.expected)
            << c.name << ": expected " << describe(c.expected) << ", got " << describe(played);
    }
}

struct TimingCase {
    const char* name;
    int32_t speed;
    std::vector<Placement> effects; // in row 0 of pattern 0
    int32_t expectedRowTicks;       // ticks of row 0
    int32_t expectedFramesPerTick;  // after row 0's tick 0
};

// Speed, BPM and pattern delay: how many ticks a row lasts and how long a tick is.
TEST(SequencerTiming, RowsLastSpeedPlusDelayTicks) {
    // A row lasts speed * (1 + y) ticks: EE2 at speed 5 gives 5 * 3 = 15, and EE1 in a later
    // channel makes it 5 * 2 = 10. Speed 0 gives one tick whatever the delay. An Fxx parameter
    // below 0x20 sets the speed, and from 0x20 on the BPM, with 110250 / BPM frames per tick:
    // 110250 / 32 = 3445.
    static const TimingCase kCases[] = {
        {"speed 6 row", 6, {}, 6, 882},
        {"EE2 at speed 5 lasts 15 ticks", 5, {{0, 0, 0, 0xE, 0xE2}}, 15, 882},
        {"a later EEy in the row replaces the first",
         5,
         {{0, 0, 0, 0xE, 0xE2}, {0, 0, 1, 0xE, 0xE1}},
         10,
         882},
        {"F00: every tick is a row tick", 6, {{0, 0, 0, 0xF, 0x00}}, 1, 882},
        {"F00 with EE3 still one tick", 6, {{0, 0, 0, 0xF, 0x00}, {0, 0, 1, 0xE, 0xE3}}, 1, 882},
        {"F03 sets three ticks", 6, {{0, 0, 0, 0xF, 0x03}}, 3, 882},
        {"F20 sets 3445 frames per tick", 6, {{0, 0, 0, 0xF, 0x20}}, 6, 3445},
        {"F7D sets 882 frames per tick", 6, {{0, 0, 0, 0xF, 0x7D}}, 6, 882},
        {"FFF sets 432 frames per tick", 6, {{0, 0, 0, 0xF, 0xFF}}, 6, 432},
    };
    for (const TimingCase& c : kCases) {
        TestSong song(2, true, c.speed);
        song.pattern(0, 8);
        for (const Placement& e : c.effects) {
            song.cell(e.pattern, e.row, e.channel) = {0, 0, 0, e.effect, e.param};
        }
        song.install();
        // The row tick is run ahead of the loop because the counter is 0 both before it and after
        // the row's last tick. The loop then stops when the counter is back at 0; with F00 it is 0
        // at once and the row counts as one tick. The limit of 1000 ends a row that never
        // finishes.
        sequencerTick(player);
        EXPECT_EQ(player.song.framesPerTick, c.expectedFramesPerTick) << c.name;
        int32_t ticks = 1;
        std::vector<int32_t> tickValues{0};
        while (player.song.tick != 0 && ticks < 1000) {
            tickValues.push_back(player.song.tick);
            sequencerTick(player);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.expectedRowTicks)
            << c.name << ": expected " << c.expectedRowTicks << " ticks, got " << ticks;
        // Under a pattern delay the counter does not start again at each repeat: EE2 at speed 5
        // counts from 0 to 14.
        for (size_t i = 0; i < tickValues.size(); ++i) {
            EXPECT_EQ(tickValues[i], int32_t(i)) << c.name << ": the tick counter runs on through the row";
        }
        // The row's last tick only prepares the next position; `row` itself changes on the next
        // row tick.
        EXPECT_EQ(player.song.row, 0) << c.name;
        EXPECT_EQ(player.song.nextRow, 1) << c.name;
    }
}

// expectedRealNote is compared as a byte, so 255 stands for note -1.
struct PeriodCase {
    const char* name;
    bool linear;
    uint8_t note;
    int8_t relativeNote;
    int8_t finetune;
    int32_t expectedRealNote;
    int32_t expectedPeriod;
};

// The note's period in both tables, through a row with the note.
TEST(SequencerPeriods, NotesGetThePeriodOfTheirTable) {
    // Linear: 7680 - 64 * note - finetune / 2, with the division cut toward zero. Note 48 gives
    // 7680 - 3072 = 4608, and finetune -3 adds 1. Note and relative note are added as a byte
    // before 1 is taken off: 1 - 2 wraps to 255 and gives 254, while 1 - 1 = 0 gives -1, so 7680 +
    // 64 = 7744. Amiga: P(n) halves every 12 notes from 27392, and finetune moves toward the
    // neighbouring note in 128ths. From P(48) = 1712 to P(49) = 1616 is -96, so finetune 64 gives
    // 1664, and finetune 1 gives -96 >> 7 = -1, so 1711.
    static const PeriodCase kCases[] = {
        {"linear C-4", true, 49, 0, 0, 48, 4608},
        {"linear C-0", true, 1, 0, 0, 0, 7680},
        {"linear finetune -3 halves toward zero", true, 49, 0, -3, 48, 4609},
        {"linear finetune 127", true, 49, 0, 127, 48, 4545},
        {"linear relative note +12", true, 49, 12, 0, 60, 3840},
        {"relative note wrap: note 1, relative -2 gives 254", true, 1, -2, 0, 254, 7680 - 64 * 254},
        {"byte sum 0 gives note -1", true, 1, -1, 0, 255, 7744},
        {"Amiga C-0 is P(0)", false, 1, 0, 0, 0, 27392},
        {"Amiga D-0 is P(2) with the single-precision twelfth", false, 3, 0, 0, 2, 24404},
        {"Amiga C-1 is P(12)", false, 13, 0, 0, 12, 13696},
        {"Amiga C-4 is P(48)", false, 49, 0, 0, 48, 1712},
        {"Amiga finetune 64 goes half way up", false, 49, 0, 64, 48, 1664},
        {"Amiga finetune -64 goes half way down", false, 49, 0, -64, 48, 1763},
        {"Amiga finetune 1 shifts arithmetically", false, 49, 0, 1, 48, 1711},
        {"Amiga finetune -1", false, 49, 0, -1, 48, 1712},
        {"Amiga below C-0 continues the power law", false, 1, -1, 0, 255, 29021},
        {"Amiga C-0 with a negative finetune", false, 1, 0, -128, 0, 29021},
    };
    for (const PeriodCase& c : kCases) {
        TestSong song(1, c.linear);
        song.pattern(0, 4);
        song.cell(0, 0, 0) = {c.note, 1, 0, 0, 0};
        // sample() maps every note to slot 0, so each case finds this sample even when its real
        // note is 254 or 255.
        Sample& s = song.sample(0, 0, 100);
        s.relativeNote = c.relativeNote;
        s.finetune = c.finetune;
        song.install();
        sequencerTick(player);
        const Channel& ch = player.channels[0];
        EXPECT_EQ(ch.realNote, uint8_t(c.expectedRealNote)) << c.name;
        EXPECT_EQ(ch.period, c.expectedPeriod)
            << c.name << ": expected period " << c.expectedPeriod << ", got " << ch.period;
        // Without tone portamento a new note sets both periods alike; they part only when a slide
        // has a target to reach.
        EXPECT_EQ(ch.notePeriod, c.expectedPeriod) << c.name;
    }
}

// The single-precision twelfth matters: with an exact 1/12, P(2) would be 24403.
TEST(SequencerPeriods, AmigaTableFunctionMatchesTheListedValues) {
    static const struct {
        int32_t note;
        int32_t period;
    } kCases[] = {{0, 27392}, {2, 24404}, {12, 13696}, {47, 1814}, {48, 1712}, {49, 1616}};
    // Finetune 0 leaves the plain P(n), with no step toward a neighbour.
    Sample plain{};
    for (const auto& c : kCases) {
        EXPECT_EQ(amigaPeriod(c.note, plain), c.period) << "P(" << c.note << ")";
    }
    EXPECT_EQ(linearPeriod(48, 0), 4608);
    // -1 / 2 is 0 in C++ integer division. An arithmetic shift would give -1 instead, and with it
    // 4609.
    EXPECT_EQ(linearPeriod(48, -1), 4608) << "finetune -1 halves to 0";
}

// The row tick's own steps: numbers taken over, defaults, release, selection guards.
TEST(SequencerRow, RowTickStepsActInOrder) {
    // A note with an instrument number on a tone-portamento row takes over neither number.
    {
        TestSong song(1);
        song.pattern(0, 4);
        song.cell(0, 0, 0) = {49, 1, 0, 0, 0};
        song.cell(0, 1, 0) = {61, 2, 0x20, 3, 0x10};
        song.sample(0, 0, 100).volume = 50;
        song.sample(1, 0, 100).volume = 20;
        song.install();
        // At speed 6 the first row takes six ticks, so the seventh is the row tick of row 1,
        // before any slide has moved the period.
        TestSong::ticks(7);
        const Channel& ch = player.channels[0];
        EXPECT_EQ(ch.instrument, 0) << "instrument number not taken over";
        EXPECT_EQ(ch.note, 48) << "note number not taken over";
        EXPECT_EQ(ch.period, 4608) << "the period keeps its value on the row tick";
        // Note 61 is real note 60 in the linear table: 7680 - 64 * 60 = 3840.
        EXPECT_EQ(ch.notePeriod, 3840) << "the new note's period becomes the target";
        EXPECT_EQ(ch.portaTarget, 3840);
        // Volume column 0x20 sets 0x20 - 0x10 = 16. It acts after the sample defaults, which would
        // have left 50.
        EXPECT_EQ(ch.volume, 16) << "defaults of the current sample, then the volume column";
        EXPECT_EQ(ch.voice, &player.voices[0]) << "no new note started";
    }
    // Note 97 with an instrument number: defaults first, then the release; without a volume
    // envelope the note is silent at once.
    {
        TestSong song(1);
        song.pattern(0, 4);
        song.cell(0, 0, 0) = {49, 1, 0, 0, 0};
        song.cell(0, 1, 0) = {97, 1, 0, 0, 0};
        song.sample(0, 0, 100);
        song.install();
        TestSong::ticks(6);
        // Full volume just before the release shows that the 0 after the next tick comes from note
        // 97.
        EXPECT_EQ(player.channels[0].voice->volume, 128);
        TestSong::ticks(1);
        const Channel& ch = player.channels[0];
        EXPECT_EQ(ch.keyOff, 1);
        EXPECT_EQ(ch.volumeEnvValue, 0);
        EXPECT_EQ(ch.voice->volume, 0);
        // The channel keeps its volume of 64 while the voice is at 0: the silence comes from the
        // envelope value, not from the channel's volume.
        EXPECT_EQ(ch.volume, 64) << "the defaults were applied";
    }
    // Kxx releases whatever its parameter.
    {
        TestSong song(1);
        song.pattern(0, 4);
        // Effect 20 is K, counting on from A = 10. The parameter 0x33 is 51, far past the six
        // ticks of the row, yet the release comes on the row tick.
        song.cell(0, 0, 0) = {49, 1, 0, 20, 0x33};
        song.sample(0, 0, 100);
        song.install();
        sequencerTick(player);
        EXPECT_EQ(player.channels[0].keyOff, 1);
        EXPECT_EQ(player.channels[0].voice->volume, 0);
    }
    // An instrument number beyond the table, or a keymap entry naming no sample, plays the
    // silent sample.
    {
        TestSong song(2);
        song.pattern(0, 4);
        song.cell(0, 0, 0) = {49, 9, 0, 0, 0};
        song.cell(0, 0, 1) = {49, 1, 0, 0, 0};
        song.sample(0, 0, 100);
        // This has to stand between sample() and install(): sample() fills the whole keymap with
        // its own slot and would undo it, and install() copies the instruments, so a later change
        // would not reach the player. Index 48 is note 49, and slot 3 holds no sample.
        song.instrument(0).keymap[48] = 3;
        song.install();
        sequencerTick(player);
        // The channel keeps the number it was given, 9 - 1 = 8, although the song has one
        // instrument; only the sample falls back.
        EXPECT_EQ(player.channels[0].instrument, 8);
        EXPECT_EQ(player.channels[0].voice->sample, &silentSample);
        EXPECT_EQ(player.channels[1].voice->sample, &silentSample);
    }
    // The last tremolo offset stays in the volume when the next row has another effect.
    {
        TestSong song(1);
        song.pattern(0, 4);
        song.cell(0, 0, 0) = {49, 1, 0x30, 7, 0x48};
        song.sample(0, 0, 100);
        song.install();
        TestSong::ticks(6);
        // Read before the next row tick, at the end of the tremolo row. Volume column 0x30 set the
        // volume to 32, and the offset has to be above 0 or the check after it would prove
        // nothing.
        int32_t delta = player.channels[0].volumeDelta;
        EXPECT_GT(delta, 0);
        TestSong::ticks(1);
        EXPECT_EQ(player.channels[0].volume, 32 + delta);
    }
}

// applySampleDefaults resets the waveform positions unless waveControl keeps them.
TEST(SequencerRow, SampleDefaultsKeepWaveformPositionsByWaveControl) {
    // Vibrato goes by the low nibble: 3 resets, while 4, 8, 0xE and 0xF keep. Tremolo does not go
    // by the high nibble alone: 0x4E resets but 0x4F keeps, and 0x70 keeps but 0x80 resets. That
    // fits a signed comparison of the whole byte, in which 0x80 is -128, so a test of single bits
    // in the high nibble would fail here.
    static const struct {
        uint8_t waveControl;
        bool vibratoKept;
        bool tremoloKept;
    } kCases[] = {{0x00, false, false}, {0x04, true, false}, {0x08, true, false}, {0x03, false, false},
                  {0x4E, true, false},  {0x4F, true, true},  {0x70, false, true}, {0x80, false, false}};
    Sample s{};
    s.volume = 40;
    s.panning = 99;
    for (const auto& c : kCases) {
        // Each field starts at a value that differs from its default, so a reset that is left out
        // shows up.
        Channel ch{};
        ch.waveControl = c.waveControl;
        ch.vibratoPos = 9;
        ch.tremoloPos = -7;
        ch.keyOff = 1;
        ch.fadeoutVolume = 5;
        ch.volumeEnvValue16 = 1234;
        applySampleDefaults(ch, s);
        EXPECT_EQ(ch.vibratoPos, c.vibratoKept ? 9 : 0) << "waveControl " << int(c.waveControl);
        EXPECT_EQ(ch.tremoloPos, c.tremoloKept ? -7 : 0) << "waveControl " << int(c.waveControl);
        EXPECT_EQ(ch.volume, 40);
        EXPECT_EQ(ch.panning, 99);
        EXPECT_EQ(ch.keyOff, 0);
        EXPECT_EQ(ch.fadeoutVolume, 65536);
        EXPECT_EQ(ch.volumeEnvValue, 64);
        EXPECT_EQ(ch.panningEnvValue, 32);
        EXPECT_EQ(ch.volumeEnvValue16, 1234) << "the 16.16 value is left as it is";
        // Compared as a whole, not masked: the defaults ask for a volume and a panning update and
        // set no other flag.
        EXPECT_EQ(ch.updateFlags, kUpdateVolume | kUpdatePanning);
    }
}

} // namespace
