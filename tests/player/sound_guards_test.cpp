// Well-formed songs whose literal arithmetic would misbehave: the player keeps the sound sane.
#include <gtest/gtest.h>

#include "song_fixture.h"
#include "support/notes.h"

using namespace txm;

namespace {

// A tremor silences the note even when the volume column has pushed the channel volume past
// 64 within the tick: the offset is -volume before the clamp, so volume + offset would be
// negative; the voice gets 0, never a negative volume or gain.
TEST(SoundGuards, TremorOnAnOverdrivenVolumeIsSilentNotNegative) {
    TestSong song(1, true, 6);
    song.pattern(0, 4);
    song.cell(0, 0, 0) = {kC4, 1, 0x79, 0x1D, 0x00}; // volume slide +9 every tick, tremor 0/0
    song.sample(0, 0, 1000);
    song.install();
    sequencerTick(player); // row tick: volume 64 + 9, tremor sounds
    EXPECT_EQ(player.channels[0].voice->volume, 128);
    sequencerTick(player); // tick 1: volume 64 + 9 again, tremor silent
    const Voice& voice = *player.channels[0].voice;
    EXPECT_EQ(player.channels[0].volumeDelta, -73);
    EXPECT_EQ(voice.volume, 0) << "expected silence, got voice volume " << voice.volume;
    EXPECT_EQ(voice.targetLeft, 0) << "expected no left gain, got " << voice.targetLeft;
    EXPECT_EQ(voice.targetRight, 0) << "expected no right gain, got " << voice.targetRight;
}

// A channel released again and again without a new instrument number stays released: the
// release count never wraps back to "not released", so the fade-out runs on every tick.
TEST(SoundGuards, ManyReleasesKeepTheNoteReleased) {
    constexpr int32_t kFadeout = 128;
    constexpr int32_t kTicks = 300; // more releases than an 8-bit count holds
    TestSong song(1, true, 1);
    song.pattern(0, 200);
    song.pattern(1, 200);
    song.orders = {0, 1};
    song.cell(0, 0, 0) = {kC4, 1, 0, 0, 0};
    for (uint32_t row = 1; row < 200; ++row) {
        song.cell(0, row, 0) = {kKeyOff, 0, 0, 0, 0};
    }
    for (uint32_t row = 0; row < 200; ++row) {
        song.cell(1, row, 0) = {kKeyOff, 0, 0, 0, 0};
    }
    song.sample(0, 0, 1000);
    Instrument& ins = song.instrument(0);
    ins.volumeEnvelope[0] = {0, 64};
    ins.volumeEnvelope[1] = {1000, 64};
    ins.volumePointCount = 2;
    ins.volumeType = 1;
    ins.fadeout = kFadeout;
    song.install();
    sequencerTick(player); // the note
    for (int32_t tick = 1; tick <= kTicks; ++tick) {
        sequencerTick(player);
        const Channel& ch = player.channels[0];
        const int32_t expected = 65536 - kFadeout * tick;
        ASSERT_NE(ch.keyOff, 0) << "released " << tick << " times, the note reads as not released";
        ASSERT_EQ(ch.fadeoutVolume, expected)
            << "after " << tick << " releases: expected " << expected << ", got " << ch.fadeoutVolume;
    }
}

} // namespace
