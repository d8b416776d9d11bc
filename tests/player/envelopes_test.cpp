// Envelopes, Lxx, fade-out, auto-vibrato and the hand-over of a channel's result to its voice.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "song_fixture.h"

using namespace txm;

namespace {

using Points = std::vector<std::pair<uint16_t, uint16_t>>;

// Writes straight into the player's Instrument, so none of the clamping that readModule does is
// applied here, and the tests can hand the stepping code point counts, indices and positions that
// a loaded song could not hold.
void setVolumeEnvelope(Instrument& ins, const Points& points, uint8_t type, uint8_t sustain = 0,
                       uint8_t loopStart = 0, uint8_t loopEnd = 0, uint8_t pointCount = 0) {
    // The instrument has room for 12 points, so the copy stops there. A longer list would still
    // put its full size into the count unless pointCount is given.
    for (size_t i = 0; i < points.size() && i < 12; ++i) {
        ins.volumeEnvelope[i] = {points[i].first, points[i].second};
    }
    // A nonzero pointCount wins over the list's size, which lets a case claim 40 points while 12
    // are stored. Zero therefore cannot be used to ask for an empty envelope unless the list is
    // empty too.
    ins.volumePointCount = pointCount ? pointCount : uint8_t(points.size());
    ins.volumeType = type;
    ins.volumeSustain = sustain;
    ins.volumeLoopStart = loopStart;
    ins.volumeLoopEnd = loopEnd;
}

// One run of a volume envelope on a fresh channel. The number of expected values is also the
// number of ticks the test steps, so a longer list is what makes a run longer.
struct EnvelopeCase {
    const char* name;
    Points points;
    uint8_t type;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    // Counted from 0 and applied before that tick's step. With 3 and sustain on point 0, the step
    // of tick 3 still gives 64 and the fall shows from tick 4 on, as 57.
    int32_t releaseTick;           // -1: never released
    std::vector<int32_t> expected; // value after each step, from the note's start
    uint8_t pointCount = 0;        // 0: the number of points
};

// The type's bits are 1 for on, 2 for sustain and 4 for loop, so 7 has all three. A falling line
// of 64 over 10 ticks loses 6.4 a tick and the fraction is cut: 57.6 reads as 57, 51.2 as 51.
TEST(Envelopes, StepsFollowTheSegmentsLoopsAndSustain) {
    // In the loop 1..2 case, tick 8 would give the 32 of point 2 but jumps back to point 1 and
    // gives 64. With sustain on the loop end the jump also comes first, so the held key keeps
    // looping; with sustain on point 1 inside the loop the value stays at 64. With equal x, the
    // second point is already behind the tick counter after the first step, so the value rests at
    // 10.
    static const EnvelopeCase kCases[] = {
        {"falling line, then done",
         {{0, 64}, {10, 0}},
         1,
         0,
         0,
         0,
         -1,
         {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}},
        {"sustain on point 0 holds until the release",
         {{0, 64}, {10, 0}},
         3,
         0,
         0,
         0,
         3,
         {64, 64, 64, 64, 57, 51, 44}},
        {"loop 1..2 never outputs the loop end's value",
         {{0, 0}, {4, 64}, {8, 32}},
         5,
         0,
         1,
         2,
         -1,
         {0, 16, 32, 48, 64, 56, 48, 40, 64, 56, 48, 40, 64, 56}},
        {"loop before sustain: sustain on the loop end",
         {{0, 0}, {2, 64}, {4, 32}, {6, 0}},
         7,
         2,
         0,
         2,
         -1,
         {0, 32, 64, 48, 0, 32, 64, 48, 0}},
        {"sustain inside a loop holds there",
         {{0, 0}, {2, 64}, {4, 32}, {6, 0}},
         7,
         1,
         0,
         2,
         -1,
         {0, 32, 64, 64, 64, 64}},
        {"equal x give a zero slope, not a division by zero",
         {{0, 10}, {0, 50}, {2, 30}},
         1,
         0,
         0,
         0,
         -1,
         {10, 10, 10, 10, 10}},
        {"a sustain index past the points counts as off", {{0, 64}, {2, 0}}, 3, 7, 0, 0, -1, {64, 32, 0, 0}},
        {"a loop index past the points counts as off", {{0, 64}, {2, 0}}, 5, 0, 0, 9, -1, {64, 32, 0, 0}},
        {"values above 64 count as 64", {{0, 200}, {2, 0}}, 1, 0, 0, 0, -1, {64, 32, 0}},
        {"a point count above 12 uses the 12 points",
         {{0, 0},
          {1, 8},
          {2, 16},
          {3, 24},
          {4, 32},
          {5, 40},
          {6, 48},
          {7, 56},
          {8, 64},
          {9, 60},
          {10, 50},
          {11, 40}},
         1,
         0,
         0,
         0,
         -1,
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 60, 50, 40, 40, 40},
         40},
    };
    for (const EnvelopeCase& c : kCases) {
        // Instrument and channel are rebuilt for each case, because the stepping keeps its tick,
        // point and slope in the channel and would otherwise carry on from the case before.
        Instrument ins{};
        setVolumeEnvelope(ins, c.points, c.type, c.sustain, c.loopStart, c.loopEnd, c.pointCount);
        Channel ch{};
        // Puts the channel into the state a note starts from, with the envelope at its first
        // point; a channel that is merely zeroed has not been through that start.
        applySampleDefaults(ch, silentSample);
        std::vector<int32_t> got;
        for (int32_t tick = 0; tick < int32_t(c.expected.size()); ++tick) {
            // The key-off is set before the step, so this tick's step already sees it. Moving it
            // below the step would shift the expected values after a release by one tick.
            if (tick == c.releaseTick) {
                ch.keyOff = 1;
            }
            stepEnvelope(ch, ins, EnvelopeKind::volume);
            got.push_back(ch.volumeEnvValue);
        }
        EXPECT_EQ(got, c.expected) << c.name << ": expected " << describe(c.expected) << ", got "
                                   << describe(got);
    }
}

// Points whose x fall back can never be reached again: the running sums wrap without undefined
// behaviour and the voice still gets a volume within 0..128.
TEST(Envelopes, FallingPointPositionsStayDefined) {
    // The third point's x lies behind the second's, so once tick 1 is passed no later tick matches
    // it and the slope is added on without end. Loading would raise that x, so the envelope is set
    // directly here.
    TestSong song(1);
    song.pattern(0, 1);
    song.cell(0, 0, 0) = {49, 1, 0, 0, 0};
    song.sample(0, 0, 100);
    setVolumeEnvelope(song.instrument(0), {{0, 0}, {1, 64}, {0, 0}}, 1);
    song.install();
    sequencerTick(player);
    // Speed is the number of ticks per row. A value above the 100000 ticks below keeps the song on
    // this one row; otherwise the pattern would come round, start the note again and reset the
    // running sum before it can wrap.
    player.song.speed = 200000;
    for (int32_t i = 0; i < 100000; ++i) {
        sequencerTick(player);
        // Checked on each tick and not just at the end, since a wrapped sum passes through
        // negative and huge values along the way and could look normal again later.
        ASSERT_GE(player.channels[0].voice->volume, 0);
        ASSERT_LE(player.channels[0].voice->volume, 128);
    }
}

// One jump by Lxx into a running envelope: what the channel holds right after the jump, and what
// the steps after it give.
struct PositionCase {
    const char* name;
    uint8_t position;
    int32_t expectedValue;
    // The point the envelope is heading for, so 1 means inside or at the end of the first segment.
    // Past the last of three points it becomes 3, together with the done flag.
    int32_t expectedPoint;
    bool expectedDone;
    std::vector<int32_t> following; // values of the next steps
};

// At position 15 the exact value is 5 times 3.2, or 16, but the slope is kept slightly too small,
// so the sum falls just short and reads as 15. Position 20 shows 31 for the same reason, and the
// following step lands on the last point and takes its exact 32. On the point at 10, the next step
// gives that point's 0 once more before the rise of 3.2 a tick begins.
TEST(Envelopes, LxxMovesTheVolumeEnvelope) {
    static const PositionCase kCases[] = {
        {"inside the first segment", 5, 32, 1, false, {25, 19}},
        {"on a point", 10, 0, 1, false, {0, 3, 6}},
        {"inside the second segment: the slope is truncated", 15, 15, 2, false, {19, 22}},
        {"on the last point", 20, 31, 2, false, {32, 32}},
        {"past the last point ends the envelope there", 25, 32, 3, true, {32, 32}},
        {"far past the last point", 255, 32, 3, true, {32}},
    };
    Instrument ins{};
    setVolumeEnvelope(ins, {{0, 64}, {10, 0}, {20, 32}}, 1);
    for (const PositionCase& c : kCases) {
        Channel ch{};
        applySampleDefaults(ch, silentSample);
        // One normal step first, so that the jump moves an envelope that is already running, as it
        // would in a song where the note was started on an earlier tick.
        stepEnvelope(ch, ins, EnvelopeKind::volume);
        setVolumeEnvelopePosition(ch, ins, c.position);
        EXPECT_EQ(ch.volumeEnvValue, c.expectedValue) << c.name;
        EXPECT_EQ(ch.volumeEnvPoint, c.expectedPoint) << c.name;
        EXPECT_EQ(ch.volumeEnvDone != 0, c.expectedDone) << c.name;
        std::vector<int32_t> got;
        // The steps after the jump show that the slope was set along with the value: from 32 at
        // position 5 the next values are 25 and 19, on the same line as an envelope that got there
        // tick by tick.
        for (size_t i = 0; i < c.following.size(); ++i) {
            stepEnvelope(ch, ins, EnvelopeKind::volume);
            got.push_back(ch.volumeEnvValue);
        }
        EXPECT_EQ(got, c.following) << c.name << ": expected " << describe(c.following) << ", got "
                                    << describe(got);
    }
    // Without a volume envelope Lxx does nothing.
    Instrument off = ins;
    // Type 0 clears the on bit while the points stay in place. The 64 and point 0 checked below
    // are what applySampleDefaults left, so finding them unchanged shows that the jump was not
    // taken.
    off.volumeType = 0;
    Channel ch{};
    applySampleDefaults(ch, silentSample);
    setVolumeEnvelopePosition(ch, off, 15);
    EXPECT_EQ(ch.volumeEnvValue, 64);
    EXPECT_EQ(ch.volumeEnvPoint, 0);
}

// Lxx on the row tick sets the value that this very tick sends to the voice.
TEST(Envelopes, LxxOnTheRowTickReachesTheVoiceAtOnce) {
    TestSong song(1);
    song.pattern(0, 2);
    // Effect 0x15 is Lxx with position 5, halfway down a line from 64 to 0 over 10 ticks, so the
    // envelope value is 32.
    song.cell(0, 0, 0) = {49, 1, 0, 0x15, 5};
    song.sample(0, 0, 100);
    setVolumeEnvelope(song.instrument(0), {{0, 64}, {10, 0}}, 1);
    song.install();
    sequencerTick(player);
    EXPECT_EQ(player.channels[0].volumeEnvValue, 32);
    // A voice's full volume is 128; an envelope value of 32 out of 64 halves it to 64. If the jump
    // came after the voice was updated, this would still be the undisturbed 128.
    EXPECT_EQ(player.channels[0].voice->volume, 64);
}

// A release with a volume envelope fades out by the instrument's fade-out every tick, the
// release's row tick included: 4096 a tick reaches 0 on the 16th tick.
TEST(Envelopes, FadeoutFallsEveryTickFromTheRelease) {
    // The last argument is the speed, 6 ticks per row, which is why 6 ticks are played below
    // before the release on row 1.
    TestSong song(1, true, 6);
    song.pattern(0, 8);
    song.cell(0, 0, 0) = {49, 1, 0, 0, 0};
    song.cell(0, 1, 0) = {97, 0, 0, 0, 0};
    song.sample(0, 0, 100);
    Instrument& ins = song.instrument(0);
    // A flat line held by sustain on point 0, so the envelope stays at 64 and the fade-out is the
    // one thing that lowers the volume.
    setVolumeEnvelope(ins, {{0, 64}, {100, 64}}, 3);
    ins.fadeout = 4096;
    song.install();
    // Plays row 0 to its end, so that the first tick recorded below is the row tick of the
    // key-off.
    TestSong::ticks(6);
    std::vector<int32_t> got;
    // One tick more than the fade needs, to show that it stays at 0 and does not go below. The 17
    // ticks end in row 3 of 8, well before the pattern could repeat its note.
    for (int32_t i = 0; i < 17; ++i) {
        sequencerTick(player);
        got.push_back(player.channels[0].fadeoutVolume);
    }
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 17; ++i) {
        // Starts at 65536 - 4096 = 61440, is 4096 on tick 15 and 0 from tick 16 on.
        expected.push_back(i < 16 ? 65536 - i * 4096 : 0);
    }
    EXPECT_EQ(got, expected) << "expected " << describe(expected) << ", got " << describe(got);
    EXPECT_EQ(player.channels[0].voice->volume, 0);
}

// The channel state that goes into one updateVoice call and the voice it should give. Volumes,
// envelope values and the global volume are full at 64, the fade-out at 65536, and the panning
// envelope is neutral at 32.
struct VoiceCase {
    const char* name;
    bool linear;
    int32_t period;
    int32_t periodDelta;
    int32_t volume;
    int32_t volumeDelta;
    int32_t volumeEnv;
    int32_t fadeout;
    int32_t globalVolume;
    int32_t panning;
    int32_t panningEnv;
    uint8_t flags;
    int32_t expectedVolume;
    int32_t expectedPanning;
    int32_t expectedRight;
    int32_t expectedLeft;
    // Sample frames per output frame as a 32.32 fixed-point number, at 44100 output frames a
    // second. Linear period 4608 is 8363 Hz, so 8363 * 2^32 / 44100 gives 814485521.
    uint64_t expectedStep;
};

// A recognisable step put into the voice before the update, so that a case in which the step must
// not change can tell that nothing was written.
constexpr uint64_t kOldStep = 0x123456789ull;
constexpr uint8_t kAll = kUpdateFrequency | kUpdateVolume | kUpdatePanning;

// The voice volume is the product of the factors scaled to 128: volume 32 plus tremolo 16 at
// global volume 32 gives 48/64 * 32/64 * 128 = 48. The sides fit volume times panning over 255
// with the fraction cut: 128 * 128 / 255 is 64 on the right and 128 * 127 / 255 is 63 on the left.
// Panning envelope 0 takes 128 off a centred channel but 32 off one at 200.
TEST(VoiceUpdate, VolumePanningAndStepFollowTheChannel) {
    static const VoiceCase kCases[] = {
        {"full volume, centre panning", true, 4608, 0, 64, 0, 64, 65536, 64, 128, 32, kAll, 128, 128, 64, 63,
         814485521},
        {"panning envelope 0 pulls the centre to 0", true, 4608, 0, 64, 0, 64, 65536, 64, 128, 0, kAll, 128,
         0, 0, 128, 814485521},
        {"panning envelope 64 gives 256, clamped to 255", true, 4608, 0, 64, 0, 64, 65536, 64, 128, 64, kAll,
         128, 255, 128, 0, 814485521},
        {"panning envelope near the side has less room", true, 4608, 0, 64, 0, 64, 65536, 64, 200, 0, kAll,
         128, 168, 84, 43, 814485521},
        {"volume 32 with half fade-out: 31.875 rounds to 32", true, 4608, 0, 32, 0, 64, 32768, 64, 255, 32,
         kAll, 32, 255, 32, 0, 814485521},
        {"volume above 64 is clamped first", true, 4608, 0, 90, 0, 64, 65536, 64, 128, 32, kAll, 128, 128, 64,
         63, 814485521},
        {"tremolo offset is added", true, 4608, 0, 32, 16, 64, 65536, 32, 128, 32, kAll, 48, 128, 24, 23,
         814485521},
        {"one octave up doubles the step", true, 3840, 0, 64, 0, 64, 65536, 64, 128, 32, kAll, 128, 128, 64,
         63, 1628971042},
        {"a positive period offset raises the linear pitch", true, 4608 + 768, 768, 64, 0, 64, 65536, 64, 128,
         32, kAll, 128, 128, 64, 63, 814485521},
        {"Amiga C-4 plays at 8362 Hz", false, 1712, 0, 64, 0, 64, 65536, 64, 128, 32, kAll, 128, 128, 64, 63,
         (uint64_t(8362) << 32) / 44100},
        {"frequency floor 100 Hz", false, 1000000, 0, 64, 0, 64, 65536, 64, 128, 32, kAll, 128, 128, 64, 63,
         (uint64_t(100) << 32) / 44100},
        {"negative Amiga period floors at 100 Hz", false, -50, 0, 64, 0, 64, 65536, 64, 128, 32, kAll, 128,
         128, 64, 63, (uint64_t(100) << 32) / 44100},
        {"period sum 0 keeps the step", false, 20, -20, 64, 0, 64, 65536, 64, 128, 32, kAll, 128, 128, 64, 63,
         kOldStep},
        {"linear period far below 0 stays bounded", true, -1000000, 0, 64, 0, 64, 65536, 64, 128, 32, kAll,
         128, 128, 64, 63, (uint64_t(48695) << 32) | 3325629213ull},
        {"high linear step has an integer part", true, 4608 - 768 * 3, 0, 64, 0, 64, 65536, 64, 128, 32, kAll,
         128, 128, 64, 63, (uint64_t(1) << 32) | 2220916875ull},
        {"no flags: nothing but the clamp", true, 4608, 0, 64, 0, 64, 65536, 64, 128, 32, 0, 7, 9, 1, 2,
         kOldStep},
    };
    for (const VoiceCase& c : kCases) {
        player = {};
        // Bit 0 of the song flags selects linear periods; clear, the period is an Amiga one, where
        // a larger number means a lower frequency in inverse proportion.
        player.song.flags = c.linear ? 1 : 0;
        player.song.globalVolume = c.globalVolume;
        Voice& v = player.voices[0];
        v = {};
        v.volume = 7;
        v.panning = 9;
        v.targetRight = 1;
        v.targetLeft = 2;
        v.step = kOldStep;
        Channel ch{};
        ch.voice = &v;
        ch.period = c.period;
        ch.periodDelta = c.periodDelta;
        ch.volume = c.volume;
        ch.volumeDelta = c.volumeDelta;
        ch.volumeEnvValue = c.volumeEnv;
        ch.fadeoutVolume = c.fadeout;
        ch.panning = c.panning;
        ch.panningEnvValue = c.panningEnv;
        ch.updateFlags = c.flags;
        Instrument noVibrato{};
        updateVoice(player, ch, silentSample, noVibrato);
        if (c.flags == 0) {
            EXPECT_EQ(ch.updateFlags, kUpdateFrequency)
                << c.name << ": the auto-vibrato always asks for the step";
            continue;
        }
        EXPECT_EQ(v.volume, c.expectedVolume) << c.name;
        EXPECT_EQ(v.panning, c.expectedPanning) << c.name;
        EXPECT_EQ(v.targetRight, c.expectedRight) << c.name;
        EXPECT_EQ(v.targetLeft, c.expectedLeft) << c.name;
        EXPECT_EQ(v.step, c.expectedStep)
            << c.name << ": expected step " << c.expectedStep << ", got " << v.step;
        // The clamp is written back to the channel: the case with volume 90 must leave at most 64
        // there, and not just use 64 for its own sum.
        EXPECT_LE(ch.volume, 64) << c.name;
    }
    // Leaves the shared player empty, since it was filled by hand here and later tests use the
    // same one.
    player = {};
}

// Auto-vibrato settings as an instrument stores them, and the period offset of each update from
// the note's start. The length of the list sets the number of updates.
struct AutoVibratoCase {
    const char* name;
    uint8_t type;
    uint8_t sweep;
    uint8_t depth;
    uint8_t rate;
    std::vector<int32_t> expected; // periodDelta after each update
};

// The phase runs through 256 steps, so rate 32 comes round after 8 updates and rate 64 after 4.
// The sweep raises the depth by depth/sweep an update, here 8/4 = 2, until it is full. The sine is
// rounded down: 16 * 0.707 = 11.3 reads as 11 on the way up and -11.3 as -12 below zero.
TEST(VoiceUpdate, AutoVibratoWavesAndSweep) {
    static const AutoVibratoCase kCases[] = {
        {"sweep 4, depth 8: quarters up to full", 1, 4, 8, 0, {0, 2, 4, 6, 8, 8, 8}},
        {"no sweep: full at once", 1, 0, 8, 0, {8, 8}},
        {"sine at rate 32", 0, 0, 16, 32, {0, 11, 16, 11, 0, -12, -16, -12, 0}},
        {"square at rate 64", 1, 0, 16, 64, {16, 16, -16, -16, 16}},
        {"ramp down at rate 32", 2, 0, 16, 32, {0, -4, -8, -12, 16, 12, 8, 4, 0}},
        {"ramp up at rate 32", 3, 0, 16, 32, {0, 4, 8, 12, 16, -12, -8, -4, 0}},
        {"types above 3 are the ramp up", 9, 0, 16, 32, {0, 4, 8, 12, 16, -12, -8, -4, 0}},
    };
    for (const AutoVibratoCase& c : kCases) {
        Instrument ins{};
        ins.autoVibratoType = c.type;
        ins.autoVibratoSweep = c.sweep;
        ins.autoVibratoDepth = c.depth;
        ins.autoVibratoRate = c.rate;
        Channel ch{};
        applySampleDefaults(ch, silentSample);
        std::vector<int32_t> got;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // The offset is cleared before each update so that the recorded value is this update's
            // share alone and not a sum over the ones before it.
            ch.periodDelta = 0;
            updateVoice(player, ch, silentSample, ins);
            got.push_back(ch.periodDelta);
        }
        EXPECT_EQ(got, c.expected) << c.name << ": expected " << describe(c.expected) << ", got "
                                   << describe(got);
    }
}

// A new note while the old one still sounds moves to the partner voice; the old voice keeps
// its sample and ramps to silence. A third note goes back to the first voice.
TEST(VoiceUpdate, NoteStartsHandOverToThePartnerVoice) {
    // Speed 1 makes each sequencerTick a new row, so three calls play the three notes.
    TestSong song(2, true, 1);
    song.pattern(0, 4);
    // Volume column 0x30 sets volume 32, which is why the first voice ends up at 64 and not at 128
    // as the later note does.
    song.cell(0, 0, 1) = {49, 1, 0x30, 0, 0};
    song.cell(0, 1, 1) = {61, 2, 0, 0, 0};
    song.cell(0, 2, 1) = {49, 1, 0, 0, 0};
    Sample& first = song.sample(0, 0, 1000);
    Sample& second = song.sample(1, 0, 1000);
    song.install();
    sequencerTick(player);
    // A channel owns two voices, the one with its own index and the one kMaxChannels further on,
    // and alternates between them when notes follow each other.
    Voice& a = player.voices[1];
    Voice& b = player.voices[1 + kMaxChannels];
    EXPECT_EQ(player.channels[1].voice, &a);
    EXPECT_EQ(a.sample, &first);
    EXPECT_EQ(a.volume, 64);
    // No mixer runs in this test, so its effect is put in by hand: the voice has moved on in its
    // sample and its volume ramp has reached the targets. Without it, current volumes of 0 would
    // give nothing to ramp down.
    a.position = 321;
    a.currentLeft = a.targetLeft;
    a.currentRight = a.targetRight;

    sequencerTick(player);
    EXPECT_EQ(player.channels[1].voice, &b);
    EXPECT_EQ(a.sample, &first) << "the old note keeps playing";
    EXPECT_EQ(a.position, 321u);
    EXPECT_EQ(a.volume, 0);
    EXPECT_EQ(a.targetLeft, 0);
    EXPECT_EQ(a.targetRight, 0);
    EXPECT_NE(a.currentLeft, 0) << "the mixer ramps it down";
    EXPECT_EQ(b.sample, &second);
    EXPECT_EQ(b.position, 0u);
    // The new voice starts silent and rises to its targets, so that the start of a note makes no
    // jump in the output.
    EXPECT_EQ(b.currentLeft, 0);
    EXPECT_EQ(b.rampFrames, 0);
    EXPECT_EQ(b.volume, 128);

    sequencerTick(player);
    EXPECT_EQ(player.channels[1].voice, &a) << "the third note cuts what was left of the first";
    EXPECT_EQ(a.sample, &first);
    EXPECT_EQ(a.position, 0u);
    EXPECT_EQ(b.sample, &second);
    EXPECT_EQ(b.targetLeft, 0);

    // A voice that has stopped is reused without a hand-over.
    a.sample = nullptr;
    // Goes back to row 2 so that the same note is started once more, this time on a voice that has
    // stopped.
    player.song.nextRow = 2;
    sequencerTick(player);
    EXPECT_EQ(player.channels[1].voice, &a);
    EXPECT_EQ(player.channels[0].voice, &player.voices[0]) << "the other channel is untouched";
    EXPECT_EQ(player.voices[0].sample, nullptr);
}

} // namespace
