// The effect column and the volume column, checked tick by tick on channel and voice state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "song_fixture.h"
#include "support/notes.h"

using namespace txm;

namespace {

// A cell to be written into pattern 0 before a case starts. EffectCase keeps a list of these, so
// one case can spread its effects over several rows and over both channels, as the pattern delay
// cases do with EE1 on channel 1.
struct Placement {
    uint8_t row;
    uint8_t channel;
    // In order: note, instrument, volume column, effect, parameter. Effects are numbered 0 to F
    // and then on through the alphabet, so G is 0x10, P 0x19, R 0x1B, T 0x1D and X 0x21.
    PatternCell cell;
};

// One row of the test table: a small song, a value to watch and the values it must take. The last
// two members have defaults, so a case that needs trackerRules has to spell out beforeTick as
// nullptr first.
struct EffectCase {
    const char* name;
    bool linear;
    // Ticks per row. It decides how expected splits into rows: 12 values at speed 6 are two rows,
    // or a single row when EE1 doubles its length.
    int32_t speed;
    std::vector<Placement> cells;  // in pattern 0 (32 rows, 2 channels, instrument 1 = 1000 frames)
    int32_t (*observe)();          // read after every tick
    std::vector<int32_t> expected; // one value per tick from the first row tick
    void (*beforeTick)(int32_t tick) = nullptr;
    // The one case that sets this expects the same numbers as the 5xy case before it, so that
    // slide must come out alike under both rule sets.
    bool trackerRules = false; // else the intro's
};

// With the linear table a semitone is 64 units, so C4 at 4608 and C5 at 3840 lie 768 apart. Slides
// move by 4 x the parameter: 104 gives 16 per tick, and 3C0 covers the whole octave in one tick.
// X1y and X2y are the fine ones and move by y itself.
int32_t period0() {
    return player.channels[0].period;
}
// The temporary offset of arpeggio and vibrato, kept apart from the period. Arpeggio 037 gives 3 x
// 64 = 192 and 7 x 64 = 448; with the Amiga table the offset is negative. The vibrato values fit
// (amplitude x depth >> 7) x 4: depth 4 at position 8 is 181 x 4 >> 7 = 5, so 20, with a minus
// sign in the first half of the wave. On a row tick the position does not advance, which is why 20
// appears twice in the 484 case.
int32_t periodDelta0() {
    return player.channels[0].periodDelta;
}
// Volume column values from 0x10 set the volume to the value less 0x10, so 0x1A is 10 and 0x30 is
// 32. EAx and EBx share a memory that also holds the direction: EA0 after EB3 goes down again, 32,
// 29, 26.
int32_t volume0() {
    return player.channels[0].volume;
}
// The tremolo offset fits amplitude x depth >> 6, cut so that volume plus offset stays within
// 0..64. For 7FF on volume 10, position 15 gives 255 x 15 >> 6 = 59, cut to 54; later the negative
// half is cut to -10.
int32_t volumeDelta0() {
    return player.channels[0].volumeDelta;
}
// Shows the tremor, which silences the voice. T12 sounds for 1 + 1 ticks and rests for 2 + 1, and
// the count runs on over the row change instead of starting again.
int32_t voiceVolume0() {
    return player.channels[0].voice->volume;
}
// Channel 0 alternates between voices 0 and kMaxChannels, changing over whenever a note starts or
// is retriggered. A changed index therefore proves a restart, and an unchanged one proves that 3xx
// let the old sound run on.
int32_t voiceIndex0() {
    return int32_t(player.channels[0].voice - player.voices);
}
// In sample frames. 9xx counts in steps of 256, so 903 starts at 768, while 910 asks for 4096 and
// lies past the 1000 frames of the sample.
int32_t voicePosition0() {
    return int32_t(player.channels[0].voice->position);
}
// A null sample marks a silent voice. The voice pointer itself must be valid before any note has
// started, because the delayed note case reads it from the first tick.
int32_t voiceSounds0() {
    return player.channels[0].voice->sample != nullptr;
}
// Read by the E5y case alone: the command stands on channel 0, yet the later note on channel 1
// starts at 4604 instead of 4608.
int32_t period1() {
    return player.channels[1].period;
}
int32_t globalVolume() {
    return player.song.globalVolume;
}
// The centre is 128. Pxy stays within 0..255, but the volume column slide may leave that range:
// from 0, D2 goes on to -2, -4 and -6.
int32_t panning0() {
    return player.channels[0].panning;
}

// Each case builds its own song, runs the sequencer one tick at a time and compares the whole
// series of observed values. Most effects skip the row tick, so the first value of a row often
// repeats the last one of the row before.
TEST(TickEffects, EachEffectActsOnItsTicks) {
    static const EffectCase kCases[] = {
        {"1xx keeps its speed with xx = 0",
         true,
         4,
         {{0, 0, {kC4, 1, 0, 1, 0x04}}, {1, 0, {0, 0, 0, 1, 0x00}}},
         period0,
         {4608, 4592, 4576, 4560, 4560, 4544, 4528, 4512}},
        {"1xx stops at period 56",
         true,
         4,
         {{0, 0, {96, 2, 0, 1, 0x04}}}, // relative note 24, finetune 8: period 60
         period0,
         {60, 56, 56, 56}},
        {"2xx slides down without bound",
         true,
         3,
         {{0, 0, {kC4, 1, 0, 2, 0x10}}},
         period0,
         {4608, 4672, 4736}},
        {"3xx moves towards the new note without overshooting",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {kC5, 0, 0, 3, 0xC0}}},
         period0,
         {4608, 4608, 4608, 4608, 4608, 4608, 4608, 3840, 3840, 3840, 3840, 3840}},
        {"3xx slides 4 x xx per tick",
         true,
         4,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {kC5, 0, 0, 3, 0x08}}},
         period0,
         {4608, 4608, 4608, 4608, 4608, 4576, 4544, 4512}},
        {"3xx does not restart the sample",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {kC5, 1, 0, 3, 0x08}}, {2, 0, {kC5, 1, 0, 0, 0}}},
         voiceIndex0,
         {0, 0, 0, 0, kMaxChannels, kMaxChannels}},
        {"5xy keeps the old note's period beside a new note (speed memory 0: no slide)",
         true,
         4,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {kC5, 0, 0, 5, 0x00}}},
         period0,
         {4608, 4608, 4608, 4608, 4608, 4608, 4608, 4608}},
        {"5xy slides towards the new note at the speed 3xx left",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {0, 0, 0, 3, 0x08}}, {2, 0, {kC5, 0, 0, 5, 0x00}}},
         period0,
         {4608, 4608, 4608, 4608, 4608, 4576}},
        {"5xy under the tracker rules slides towards the new note",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {0, 0, 0, 3, 0x08}}, {2, 0, {kC5, 0, 0, 5, 0x00}}},
         period0,
         {4608, 4608, 4608, 4608, 4608, 4576},
         nullptr,
         true},
        {"volume column F8 without a note slides by 512 per tick",
         true,
         3,
         {{0, 0, {kC4, 1, 0, 1, 0x80}}, {1, 0, {0, 0, 0xF8, 0, 0}}},
         period0,
         {4608, 4096, 3584, 3584, 4096, 4608}},
        {"arpeggio 037 at speed 6",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0, 0x37}}},
         periodDelta0,
         {0, 192, 448, 0, 192, 448}},
        {"arpeggio keeps its cycle through a pattern delay",
         true,
         3,
         {{0, 0, {kC4, 1, 0, 0, 0x37}}, {0, 1, {0, 0, 0, 0xE, 0xE1}}},
         periodDelta0,
         {0, 192, 448, 0, 192, 448}},
        {"arpeggio with the Amiga table",
         false,
         3,
         {{0, 0, {kC4, 1, 0, 0, 0x10}}},
         periodDelta0,
         {0, -96, 0}},
        {"A24 on volume 10: the high nibble wins",
         true,
         6,
         {{0, 0, {kC4, 1, 0x1A, 0xA, 0x24}}},
         volume0,
         {10, 12, 14, 16, 18, 20}},
        {"EA0 after EB3 lowers the volume by 3",
         true,
         2,
         {{0, 0, {kC4, 1, 0x30, 0xE, 0xB3}}, {1, 0, {0, 0, 0, 0xE, 0xA0}}},
         volume0,
         {29, 29, 26, 26}},
        {"EA2 raises, EAx memory shared with EBx",
         true,
         1,
         {{0, 0, {kC4, 1, 0x30, 0xE, 0xA2}}, {1, 0, {0, 0, 0, 0xE, 0xB0}}},
         volume0,
         {34, 36}},
        {"R41 at speed 6 retriggers every tick, 8 lower each time",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0x1B, 0x41}}},
         volume0,
         {64, 56, 48, 40, 32, 24}},
        {"R41 starts each retrigger on the other voice",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0x1B, 0x41}}},
         voiceIndex0,
         {0, kMaxChannels, 0, kMaxChannels, 0, kMaxChannels}},
        {"R02 with mode 0 keeps the volume and retriggers every second tick",
         true,
         6,
         {{0, 0, {kC4, 1, 0x20, 0x1B, 0x02}}},
         voiceIndex0,
         {0, 0, kMaxChannels, kMaxChannels, 0, 0}},
        {"T12: two ticks sound, three are silent, across rows",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0x1D, 0x12}}, {1, 0, {0, 0, 0, 0x1D, 0x00}}},
         voiceVolume0,
         {128, 128, 0, 0, 0, 128, 128, 0, 0, 0, 128, 128}},
        {"9xx past the sample's end starts no note",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 9, 0x10}}},
         voiceSounds0,
         {0, 0}},
        {"9xx past the end sends the playing sound back to its start",
         true,
         1,
         {{0, 0, {kC4, 1, 0, 0, 0}}, {1, 0, {0, 0, 0, 9, 0x10}}},
         voicePosition0,
         {0, 0},
         [](int32_t tick) {
             // At speed 1 tick 1 is the row tick of row 1, where the 910 stands. The loop renders
             // no sound, so the position would stay 0 by itself; moving it to 700 makes the jump
             // back to 0 visible.
             if (tick == 1) {
                 player.channels[0].voice->position = 700;
             }
         }},
        {"9xx without a note arms the next note start only",
         true,
         1,
         {{0, 0, {kC4, 1, 0, 0, 0}},
          {1, 0, {0, 0, 0, 9, 0x01}},
          {2, 0, {kC4, 0, 0, 0, 0}},
          {3, 0, {kC4, 0, 0, 0, 0}}},
         voicePosition0,
         {0, 0, 256, 0}},
        {"9xx with a note starts there", true, 1, {{0, 0, {kC4, 1, 0, 9, 0x03}}}, voicePosition0, {768}},
        {"E5y changes the sample for the notes of every channel",
         true,
         1,
         {{0, 0, {kC4, 1, 0, 0xE, 0x58}}, {1, 1, {kC4, 1, 0, 0, 0}}},
         period1,
         {0, 4604}},
        {"EC7 under EE1 at speed 6 cuts on tick 7",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0xE, 0xC7}}, {0, 1, {0, 0, 0, 0xE, 0xE1}}},
         volume0,
         {64, 64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0}},
        {"EC6 at speed 6 never cuts",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0xE, 0xC6}}},
         volume0,
         {64, 64, 64, 64, 64, 64, 64}},
        {"ED7 under EE1 at speed 6 starts the note on tick 7",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 0xE, 0xD7}}, {0, 1, {0, 0, 0, 0xE, 0xE1}}},
         voiceSounds0,
         {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {"ED2 keeps the old volume until the note starts",
         true,
         4,
         {{0, 0, {kC4, 1, 0x20, 0, 0}}, {1, 0, {kC4, 1, 0x30, 0xE, 0xD2}}},
         volume0,
         {16, 16, 16, 16, 16, 16, 32, 32}},
        {"volume column 6y slides on every tick, the row tick included",
         true,
         6,
         {{0, 0, {kC4, 1, 0x62, 0, 0}}},
         volume0,
         {62, 60, 58, 56, 54, 52}},
        {"volume column 8y acts on the row tick only",
         true,
         3,
         {{0, 0, {kC4, 1, 0x83, 0, 0}}},
         volume0,
         {61, 61, 61}},
        {"volume column Dy slides the panning every tick without a clamp",
         true,
         3,
         {{0, 0, {kC4, 1, 0xD4, 0, 0}}, {1, 0, {0, 0, 0xC0, 0, 0}}, {2, 0, {0, 0, 0xD2, 0, 0}}},
         panning0,
         {124, 120, 116, 0, 0, 0, -2, -4, -6}},
        {"Pxy slides the panning within 0..255",
         true,
         3,
         {{0, 0, {kC4, 1, 0, 0x19, 0xF0}}, {1, 0, {0, 0, 0, 0x19, 0x00}}},
         panning0,
         {128, 143, 158, 158, 173, 188}},
        {"Cxx sets the volume, clamped to 64 by the voice update",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 0xC, 0x20}}, {1, 0, {0, 0, 0, 0xC, 0x50}}},
         volume0,
         {32, 32, 64, 64}},
        {"Gxx and Hxy keep the global volume in 0..64",
         true,
         3,
         {{0, 0, {kC4, 1, 0, 0x10, 0x50}}, {1, 0, {0, 0, 0, 0x11, 0x0F}}, {2, 1, {0, 0, 0, 0x11, 0xF0}}},
         globalVolume,
         {64, 64, 64, 64, 49, 34, 34, 49, 64}},
        {"E1y and E2y move the period once per row",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 0xE, 0x12}}, {1, 0, {0, 0, 0, 0xE, 0x10}}, {2, 0, {0, 0, 0, 0xE, 0x23}}},
         period0,
         {4600, 4600, 4592, 4592, 4604, 4604}},
        {"X1y and X2y move the period by y",
         true,
         2,
         {{0, 0, {kC4, 1, 0, 0x21, 0x13}}, {1, 0, {0, 0, 0, 0x21, 0x10}}, {2, 0, {0, 0, 0, 0x21, 0x25}}},
         period0,
         {4605, 4605, 4602, 4602, 4607, 4607}},
        {"vibrato 484 with the sine",
         true,
         6,
         {{0, 0, {kC4, 1, 0, 4, 0x84}}, {1, 0, {0, 0, 0, 4, 0x00}}},
         periodDelta0,
         {0, 0, -20, -32, -20, 0, 20, 20, 32, 20, 0, -20}},
        {"volume column B4 after A8 vibrates on the other ticks",
         true,
         4,
         {{0, 0, {kC4, 1, 0xA8, 0, 0}}, {1, 0, {0, 0, 0xB4, 0, 0}}},
         periodDelta0,
         {0, 0, 0, 0, 0, 0, -20, -32}},
        {"vibrato with the square waveform",
         true,
         4,
         {{0, 0, {kC4, 1, 0, 0xE, 0x42}}, {1, 0, {0, 0, 0, 4, 0x84}}},
         periodDelta0,
         {0, 0, 0, 0, -28, -28, -28, -28}},
        {"vibrato with the ramp waveform",
         true,
         4,
         {{0, 0, {kC4, 1, 0, 0xE, 0x41}}, {1, 0, {0, 0, 0, 4, 0x84}}},
         periodDelta0,
         {0, 0, 0, 0, 0, 0, -8, -16}},
        {"tremolo 748 with the sine, volume 32",
         true,
         6,
         {{0, 0, {kC4, 1, 0x30, 7, 0x48}}},
         volumeDelta0,
         {0, 0, 12, 22, 29, 32}},
        {"tremolo keeps volume + offset within 0..64",
         true,
         6,
         {{0, 0, {kC4, 1, 0x1A, 7, 0xFF}}},
         volumeDelta0,
         {0, 0, 54, 11, -10, -10}},
        {"tremolo with the ramp waveform",
         true,
         6,
         {{0, 0, {kC4, 1, 0x30, 0xE, 0x71}}, {1, 0, {0, 0, 0x30, 7, 0x48}}},
         volumeDelta0,
         {0, 0, 0, 0, 0, 0, 0, 0, 4, 8, 12, 16}},
        {"tremolo offset stays in the volume when the tremolo ends",
         true,
         2,
         {{0, 0, {kC4, 1, 0x30, 7, 0x88}}, {1, 0, {0, 0, 0, 0, 0}}},
         volume0,
         {32, 32, 32, 32}},
    };
    for (const EffectCase& c : kCases) {
        TestSong song(2, c.linear, c.speed);
        song.pattern(0, 32);
        for (const Placement& p : c.cells) {
            song.cell(0, p.row, p.channel) = p.cell;
        }
        // Instruments count from 1 in the cells but from 0 here, so this is the instrument 1 that
        // nearly all cases play.
        song.sample(0, 0, 1000);
        // Instrument 2, tuned up so that note 96 starts at period 60. One 104 step of 16 would
        // lead to 44, which makes the stop at 56 show on the first slide.
        Sample& high = song.sample(1, 0, 1000);
        high.relativeNote = 24;
        high.finetune = 8;
        song.install();
        if (c.trackerRules) {
            player.rules = kTrackerRules;
        }
        std::vector<int32_t> got;
        // The length of expected sets how long the case runs. EC6 lists seven values at speed 6 to
        // look one tick past the end of its row.
        for (int32_t tick = 0; tick < int32_t(c.expected.size()); ++tick) {
            // The hook runs before the sequencer, so that the tick already sees the changed state.
            if (c.beforeTick) {
                c.beforeTick(tick);
            }
            sequencerTick(player);
            got.push_back(c.observe());
        }
        // EXPECT rather than ASSERT, so one failing effect does not hide the results of the cases
        // after it.
        EXPECT_EQ(got, c.expected) << c.name << ": expected " << describe(c.expected) << ", got "
                                   << describe(got);
    }
}

// The vibrato's sine amplitudes for |position| 0..16, mirrored for 17..32.
TEST(TickEffects, VibratoSineAmplitudesAreTheListedOnes) {
    // These are 256 x sin(pi x position / 32), rounded: position 8 gives 181.
    static const int32_t kSine[17] = {0,   25,  50,  74,  98,  121, 142, 162, 181,
                                      198, 213, 226, 237, 245, 251, 255, 256};
    // The full range of wave positions, 64 steps in all; a position moving past 31 continues from
    // -32.
    for (int32_t pos = -32; pos <= 31; ++pos) {
        int32_t m = pos < 0 ? -pos : pos;
        // Position -32 has m = 32 and so index 0, and -20 has m = 20 and index 12, which is 237.
        // The amplitude carries no sign; the half of the wave that the position lies in decides
        // the direction of the offset.
        int32_t expected = kSine[m <= 16 ? m : 32 - m];
        EXPECT_EQ(vibratoAmplitude(pos, 0), expected) << "position " << pos;
        EXPECT_EQ(tremoloAmplitude(pos, 0), expected) << "position " << pos;
        // The two effects differ in waveform 3: tremolo treats it as the sine, vibrato as the
        // square wave.
        EXPECT_EQ(tremoloAmplitude(pos, 3), expected) << "position " << pos;
        // The square wave is 255 and not 256, which shows after the shift: at depth 4 the vibrato
        // reaches 28, where the peak of the sine reaches 32.
        EXPECT_EQ(vibratoAmplitude(pos, 2), 255);
        EXPECT_EQ(vibratoAmplitude(pos, 3), 255);
        EXPECT_EQ(tremoloAmplitude(pos, 2), 255);
    }
    // The ramp: 255 at -32 falling to 7 at -1, then 0 at 0 rising to 248 at 31.
    static const struct {
        int32_t position;
        int32_t amplitude;
    } kRamp[] = {{-32, 255}, {-31, 247}, {-1, 7}, {0, 0}, {1, 8}, {16, 128}, {31, 248}};
    // From 0 up the ramp is position x 8; below 0 it is 255 - 8 x (position + 32), so -31 gives
    // 247 and -1 gives 7.
    for (const auto& r : kRamp) {
        EXPECT_EQ(vibratoAmplitude(r.position, 1), r.amplitude) << "position " << r.position;
        EXPECT_EQ(tremoloAmplitude(r.position, 1), r.amplitude) << "position " << r.position;
    }
}

// Checks the rule on its own, without a song; the R41 cases above use its mode 4, which takes 8
// off at each retrigger.
TEST(TickEffects, RetriggerVolumeRuleCoversEveryMode) {
    // From volume 40, modes 1 to 5 subtract 1, 2, 4, 8 and 16, and modes 9 to 13 add the same
    // amounts. Mode 6 takes two thirds, rounded down to 26, mode 7 half, mode 14 one and a half
    // times and mode 15 double. The 80 of mode 15 shows that the function does not limit its
    // result to 64.
    static const int32_t kExpected[16] = {40, 39, 38, 36, 32, 24, 26, 20, 40, 41, 42, 44, 48, 56, 60, 80};
    for (uint8_t mode = 0; mode < 16; ++mode) {
        bool changed = false;
        int32_t v = retriggerVolume(40, mode, changed);
        EXPECT_EQ(v, kExpected[mode])
            << "mode " << int(mode) << ": expected " << kExpected[mode] << ", got " << v;
        // Mode 8 returns the volume unchanged but still reports a change, so the flag cannot be
        // replaced by comparing the old and new volume.
        EXPECT_EQ(changed, mode != 0) << "mode " << int(mode);
    }
}

} // namespace
