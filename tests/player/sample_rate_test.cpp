// Any output rate: at 48000 Hz a song lasts as long (within one tick) and a note sounds at the
// same pitch (within 0.1 %) as at 44100 Hz; tick lengths and ramps follow the rate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/mixer.h"
#include "player/offline.h"
#include "player/output.h"
#include "player/process_player.h"
#include "support/showcase_modules.h"

using namespace txm;

namespace {

// One pass of the module at `rate`, left channel only.
std::vector<int16_t> renderLeft(const std::vector<uint8_t>& module, int32_t rate) {
    player = {};
    // Set after the reset, which would clear it, and before offlineStart, so that the song starts
    // at this rate.
    player.sampleRate = rate;
    std::vector<int16_t> left;
    if (offlineStart(player, module.data(), module.size(), kSourceMemory, kTrackerRules) == 0) {
        return left;
    }
    int16_t block[kBlockFrames * 2];
    // A block with fewer than kBlockFrames frames is the song's last. The 120-second cap ends the
    // loop for a song that keeps giving full blocks.
    for (int32_t n = kBlockFrames; n == kBlockFrames && left.size() < size_t(rate) * 120;) {
        n = offlineRenderBlock(player, block);
        for (int32_t i = 0; i < n; ++i) {
            left.push_back(block[2 * i]);
        }
    }
    stopPlayer(player);
    player = {};
    return left;
}

TEST(SampleRate, TickLengthFollowsTheRate) {
    struct Case {
        int32_t rate, bpm, frames;
    };
    // A tick lasts 2.5 / BPM seconds, cut to whole frames: 44100 * 2.5 = 110250, and 110250 / 255
    // = 432.35 gives 432. BPM 0 gives the full 110250 frames, as BPM 1 would, and rate 0 counts as
    // 44100 Hz.
    const Case kCases[] = {{44100, 125, 882}, {44100, 255, 432}, {44100, 0, 110250},  {48000, 125, 960},
                           {48000, 32, 3750}, {8000, 255, 78},   {192000, 125, 3840}, {0, 125, 882}};
    for (const Case& c : kCases) {
        player = {};
        player.sampleRate = c.rate;
        setBpm(player, c.bpm);
        EXPECT_EQ(player.song.framesPerTick, c.frames) << c.rate << " Hz, " << c.bpm << " BPM";
    }
    player = {};
}

// A volume ramp lasts 128 frames at 44100 Hz and the same time at any rate.
TEST(SampleRate, RampLastsTheSameTime) {
    struct Case {
        int32_t rate, frames;
    };
    // 128 * rate / 44100 rounded to the nearest frame, not cut: 96000 Hz gives 278.6, so 279,
    // while 48000 Hz gives 139.3, so 139.
    const Case kCases[] = {{44100, 128}, {48000, 139}, {8000, 23}, {96000, 279}, {192000, 557}};
    // One buffer holds the Sample record and, behind it, its 1000 frames plus 3 more values.
    // Clearing the record leaves the constant 1000 in the data.
    std::vector<int16_t> storage(sizeof(Sample) / 2 + 1003, 1000);
    auto* sample = reinterpret_cast<Sample*>(storage.data());
    *sample = {};
    sample->length = 1000;
    sample->loopLength = 1000;
    for (const Case& c : kCases) {
        player = {};
        player.sampleRate = c.rate;
        player.outputDivisor = 16;
        Voice& voice = player.voices[0];
        voice.sample = sample;
        voice.step = uint64_t(1) << 32;
        voice.targetLeft = voice.targetRight = 100;
        mixSpan(player, 0, 1);
        // mixSpan has already mixed one frame of the ramp, so the frames left plus that one make
        // its whole length.
        EXPECT_EQ(voice.rampFrames + 1, c.frames) << c.rate << " Hz";
    }
    player = {};
}

TEST(SampleRate, SongLengthInSecondsStaysWithinOneTick) {
    const std::vector<uint8_t> songs[] = {xmw::writeModule(showcase::linearShowcase()),
                                          xmw::writeModule(showcase::amigaShowcase())};
    for (const std::vector<uint8_t>& song : songs) {
        const double at44 = double(renderLeft(song, 44100).size()) / 44100;
        const double at48 = double(renderLeft(song, 48000).size()) / 48000;
        EXPECT_GT(at44, 1.0);
        // Frames per tick are cut to whole numbers at each rate, so the two lengths need not match
        // exactly. A tick at BPM 255 lasts 2.5 / 255 s, about 9.8 ms.
        EXPECT_NEAR(at48, at44, 2.5 / 255) << "the shortest tick";
    }
}

// Frequency of a periodic signal from its first and last rising zero crossings (interpolated).
double risingFrequency(const std::vector<int16_t>& pcm, size_t from, size_t to, int32_t rate) {
    double first = -1, last = -1;
    int32_t crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if (pcm[i] < 0 && pcm[i + 1] >= 0) {
            // The straight line between the two values gives the fraction of a frame: -100
            // followed by 300 crosses at i + 100 / 400 = i + 0.25.
            const double t = double(i) + double(-pcm[i]) / double(pcm[i + 1] - pcm[i]);
            if (first < 0) {
                first = t;
            } else {
                // The first crossing only sets the start, so this counts whole periods between
                // `first` and `last`. With fewer than two crossings the result is 0.
                ++crossings;
            }
            last = t;
        }
    }
    return crossings > 0 ? crossings * double(rate) / (last - first) : 0;
}

// One held note per table: a looped sine cycle, linear and Amiga periods.
TEST(SampleRate, NotePitchStaysWithinATenthOfAPercent) {
    for (bool linear : {true, false}) {
        xmw::Module m;
        m.channelCount = 1;
        m.flags = linear ? 1 : 0;
        m.orders = {0};
        xmw::Pattern& p = m.patterns.emplace_back();
        p.rowCount = 16;
        p.cell(0, 0, 1) = {61, 1, 0, 0, 0};
        xmw::Instrument& ins = m.instruments.emplace_back();
        xmw::Sample s = xmw::sample16(showcase::sineCycle(50, 20000));
        s.loopType = 1;
        s.loopStart = 0;
        s.loopLength = 50;
        ins.samples.push_back(std::move(s));
        const std::vector<uint8_t> song = xmw::writeModule(m);
        const std::vector<int16_t> a = renderLeft(song, 44100);
        const std::vector<int16_t> b = renderLeft(song, 48000);
        // Both windows run from 0.1 s to 1 s of their own rate, which leaves out the start of the
        // note.
        const double fa = risingFrequency(a, 4410, 44100, 44100);
        const double fb = risingFrequency(b, 4800, 48000, 48000);
        EXPECT_GT(fa, 100.0);
        EXPECT_NEAR(fb / fa, 1.0, 0.001)
            << (linear ? "linear" : "Amiga") << ": " << fa << " Hz and " << fb << " Hz";
    }
}

} // namespace
