// The voice's volume under both rules: its resolution (whole steps of 1/127.5 for the intro, 256
// times finer for the tracker rules, so that fades reach about -90 dBFS) and when a global
// volume change reaches the voices.
#include <gtest/gtest.h>

#include "player/mixer.h"
#include "player/sequencer.h"
#include "song_fixture.h"
#include "support/single_pattern.h"

using namespace txm;

namespace {

struct VolumeCase {
    PlayerRules rules;
    int32_t volume;   // channel volume 0..64
    int32_t fadeout;  // 0..65536
    int32_t expected; // the voice's volume
    int32_t right;    // its right target at panning 128
};

TEST(VoiceVolume, ResolutionUnderBothRules) {
    static const VolumeCase kCases[] = {
        {kIntroRules, 64, 65536, 128, 64}, {kTrackerRules, 64, 65536, 32640, 16384},
        {kIntroRules, 1, 65536, 2, 1},     {kTrackerRules, 1, 65536, 510, 256},
        {kIntroRules, 1, 100, 0, 0},       {kTrackerRules, 1, 100, 1, 0}, // 0.778 steps
        {kIntroRules, 64, 300, 1, 0},      {kTrackerRules, 64, 300, 149, 74},
        {kTrackerRules, 64, 3, 1, 0},      {kTrackerRules, 0, 65536, 0, 0},
    };
    for (const VolumeCase& c : kCases) {
        TestSong song(1);
        song.pattern(0, 1);
        song.sample(0, 0, 100);
        song.install();
        player.rules = c.rules;
        Channel& channel = player.channels[0];
        channel.volume = c.volume;
        channel.volumeEnvValue = 64;
        channel.fadeoutVolume = c.fadeout;
        channel.panning = 128;
        channel.voice->panning = 128;
        channel.updateFlags = kUpdateVolume;
        updateVoice(player, channel, *player.song.instruments[0].samples[0], player.song.instruments[0]);
        EXPECT_EQ(channel.voice->volume, c.expected) << (c.rules == kIntroRules ? "intro" : "tracker")
                                                     << " volume " << c.volume << " fade " << c.fadeout;
        EXPECT_EQ(channel.voice->targetRight, c.right);
    }
}

// Channel 0 plays a note at full volume; channel 1 halves the global volume (G20) on the same
// row. Under the tracker rules channel 0's voice has the halved volume from that tick on, under
// the intro's only once its own volume is worked out again (the next row).
TEST(VoiceVolume, GlobalVolumeReachesEveryVoiceOnItsTick) {
    struct Case {
        PlayerRules rules;
        int32_t volume;
    };
    const Case kCases[] = {{kIntroRules, 128}, {kTrackerRules, 16320}}; // 127.5 x 256 / 2
    for (const Case& c : kCases) {
        xmw::Module m;
        xmw::Pattern& p = singlePattern(m, 2, 4);
        p.cell(0, 0, 2) = {49, 1, 0x50, 0, 0};
        p.cell(0, 1, 2) = {0, 0, 0, 0x10, 0x20};
        xmw::Instrument& ins = m.instruments.emplace_back();
        ins.samples.push_back(xmw::sample16(std::vector<int16_t>(20000, 1000)));
        ins.samples.back().volume = 64;
        LoadedModule song(m);
        ASSERT_TRUE(song.loaded);
        player.rules = c.rules;
        player.outputDivisor = 16;
        renderBlock(player); // the row tick and the next one
        const char* name = c.rules == kIntroRules ? "intro" : "tracker";
        EXPECT_EQ(player.channels[0].voice->volume, c.volume) << name;
        EXPECT_EQ(player.song.globalVolume, 32);
    }
}

} // namespace
