// The interpolation modes through the public header: the distortion of a pure tone in each mode,
// silence from silent samples, samples and loops shorter than the kernels, and the same bytes on
// every set of mixer loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "player/mixer.h"
#include "player/torvanxm.h"
#include "support/mix_targets.h"
#include "support/showcase_modules.h"
#include "support/xm_writer.h"

namespace {

constexpr int32_t kModes[] = {TXM_INTERPOLATION_NEAREST, TXM_INTERPOLATION_LINEAR, TXM_INTERPOLATION_CUBIC,
                              TXM_INTERPOLATION_SINC};

const char* modeName(int32_t mode) {
    switch (mode) {
    case TXM_INTERPOLATION_NEAREST:
        return "nearest";
    case TXM_INTERPOLATION_CUBIC:
        return "cubic";
    case TXM_INTERPOLATION_SINC:
        return "sinc";
    default:
        return "linear";
    }
}

// One channel playing `note` (1 = C-0; C-4 plays the sample at 8363 Hz) on one 16-bit sample.
std::vector<uint8_t> oneNote(const xmw::Sample& sample, uint8_t note) {
    xmw::Module m;
    m.channelCount = 1;
    m.orders = {0};
    xmw::Pattern pattern;
    pattern.cell(0, 0, 1) = {note, 1, 0, 0, 0};
    m.patterns.push_back(pattern);
    xmw::Instrument instrument;
    instrument.samples.push_back(sample);
    m.instruments.push_back(instrument);
    return xmw::writeModule(m);
}

// The probe: one period of a sine in 8 frames, looped.
xmw::Sample sineSample() {
    std::vector<int16_t> values;
    for (int32_t k = 0; k < 8; ++k) {
        values.push_back(int16_t(std::lround(32767.0 * std::sin(2.0 * M_PI * k / 8.0))));
    }
    xmw::Sample s = xmw::sample16(values);
    s.loopType = 1;
    s.loopStart = 0;
    s.loopLength = 8;
    return s;
}

struct Render {
    std::vector<float> left;
    double frequencyHz = 0; // the voice's playback rate
};

Render render(const std::vector<uint8_t>& module, int32_t mode, size_t frames) {
    const TxmSettings settings{0, TXM_RULES_TRACKER, 0, mode};
    char error[256] = "";
    TxmPlayer* player = txmOpenMemory(module.data(), module.size(), &settings, error, sizeof(error));
    EXPECT_NE(player, nullptr) << error;
    Render r;
    if (player == nullptr) {
        return r;
    }
    std::vector<float> stereo(frames * 2);
    const size_t got = txmRenderFloat(player, stereo.data(), frames);
    TxmChannelState channel{};
    txmGetChannelState(player, 0, &channel);
    r.frequencyHz = channel.frequencyHz;
    for (size_t i = 0; i < got; ++i) {
        r.left.push_back(stereo[2 * i]);
    }
    txmClose(player);
    return r;
}

// THD+N in dB: everything but the tone at frequency f (cycles per frame), from `from` on,
// against the tone, the tone's amplitude and phase fitted by least squares.
double thdPlusNoise(const std::vector<float>& x, size_t from, double f) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < x.size(); ++i) {
        const double s = std::sin(2 * M_PI * f * double(i));
        const double c = std::cos(2 * M_PI * f * double(i));
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double tone = 0, rest = 0;
    for (size_t i = from; i < x.size(); ++i) {
        const double fitted = a * std::sin(2 * M_PI * f * double(i)) + b * std::cos(2 * M_PI * f * double(i));
        tone += fitted * fitted;
        rest += (x[i] - fitted) * (x[i] - fitted);
    }
    return 10.0 * std::log10(rest / tone);
}

// The notes of the probe: C-5, C-6, G-6, C-7, F-7 (the sample at 16.7, 33.5, 50.1, 66.9 and
// 89.3 kHz).
constexpr uint8_t kProbeNotes[] = {61, 73, 80, 85, 90};
const char* kProbeNames[] = {"C-5", "C-6", "G-6", "C-7", "F-7"};

double probe(int32_t mode, uint8_t note) {
    const Render r = render(oneNote(sineSample(), note), mode, 4096 + 16384);
    return thdPlusNoise(r.left, 4096, r.frequencyHz / 8.0 / 44100.0);
}

// The distortion of each mode on the probe, at most these figures (dB below the tone).
TEST(Interpolation, ProbeToneDistortionPerMode) {
    struct Case {
        int32_t mode;
        double atMost[5];
    };
    const Case kCases[] = {
        {TXM_INTERPOLATION_NEAREST, {-12, -12, -12, -12, -12}},
        {TXM_INTERPOLATION_LINEAR, {-31, -31, -31, -31, -31}},
        {TXM_INTERPOLATION_CUBIC, {-45, -45, -45, -45, -45}},
        {TXM_INTERPOLATION_SINC, {-80, -80, -80, -80, -80}},
    };
    for (const Case& c : kCases) {
        std::printf("%-8s", modeName(c.mode));
        for (size_t n = 0; n < 5; ++n) {
            const double measured = probe(c.mode, kProbeNotes[n]);
            std::printf(" %s %6.1f dB", kProbeNames[n], measured);
            EXPECT_LE(measured, c.atMost[n]) << modeName(c.mode) << " at " << kProbeNames[n];
        }
        std::printf("\n");
    }
}

// A silent sample plays silence in every mode, and a sample without a loop is silent after its
// end: no kernel adds anything of its own.
TEST(Interpolation, SilenceWhereTheSampleIsSilent) {
    xmw::Sample quiet = xmw::sample16(std::vector<int16_t>(300, 0));
    quiet.loopType = 1;
    quiet.loopStart = 100;
    quiet.loopLength = 200;
    std::vector<int16_t> burst(64, 0);
    for (size_t i = 0; i < burst.size(); ++i) {
        burst[i] = int16_t(20000 * std::sin(0.3 * double(i)));
    }
    for (int32_t mode : kModes) {
        const Render silent = render(oneNote(quiet, 49), mode, 8192);
        for (size_t i = 0; i < silent.left.size(); ++i) {
            ASSERT_EQ(silent.left[i], 0.0f) << modeName(mode) << ", frame " << i;
        }
        // 64 frames at C-4 last about 340 output frames; the kernels reach 8 frames past them.
        const Render ended = render(oneNote(xmw::sample16(burst), 49), mode, 8192);
        for (size_t i = 1000; i < ended.left.size(); ++i) {
            ASSERT_EQ(ended.left[i], 0.0f) << modeName(mode) << ", frame " << i;
        }
    }
}

// Samples and loops shorter than the kernels, at notes from slow to fast: every frame the kernels
// read lies inside the sample (the sanitizer build checks the reads), and a loop's taps past its
// end are its start: a constant loop plays a constant.
TEST(Interpolation, ShortLoopsAndSamplesReadOnlyTheSample) {
    struct Case {
        const char* what;
        std::vector<int16_t> values;
        uint8_t loopType;
        uint32_t loopStart;
        uint32_t loopLength;
        bool constantLoop; // the loop holds one value: the output settles on a constant
    };
    const Case kCases[] = {
        {"1-frame forward loop", {5000, -7000, 12000}, 1, 2, 1, true},
        {"2-frame ping-pong loop", {9000, 9000}, 2, 0, 2, true},
        {"3 frames, no loop", {30000, -30000, 30000}, 0, 0, 0, false},
        {"loop at the very end", {1, 2, 3, 4, 5, 6, 7000, 7000, 7000}, 1, 6, 3, true},
        {"ping-pong at the very end", {100, -200, 300, 8000, 8000, 8000}, 2, 3, 3, true},
    };
    for (const Case& c : kCases) {
        xmw::Sample sample = xmw::sample16(c.values);
        sample.loopType = c.loopType;
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        for (uint8_t note : {1, 49, 73, 96}) {
            for (int32_t mode : kModes) {
                const Render r = render(oneNote(sample, note), mode, 4096);
                ASSERT_EQ(r.left.size(), 4096u);
                for (size_t i = 0; i < r.left.size(); ++i) {
                    ASSERT_TRUE(std::isfinite(r.left[i])) << c.what;
                }
                if (c.constantLoop) {
                    // Well after the ramp and the loop's first turn.
                    for (size_t i = 3000; i < r.left.size(); ++i) {
                        ASSERT_NEAR(r.left[i], r.left[2999], 1e-6f)
                            << c.what << ", note " << int(note) << ", " << modeName(mode) << ", frame " << i;
                    }
                }
            }
        }
    }
}

// Every set of mixer loops plays every mode with the same bytes.
TEST(Interpolation, EveryMixerTargetGivesTheSameBytesInEveryMode) {
    const std::vector<uint8_t> songs[] = {xmw::writeModule(showcase::linearShowcase()),
                                          xmw::writeModule(showcase::amigaShowcase())};
    for (const std::vector<uint8_t>& song : songs) {
        for (int32_t mode : kModes) {
            std::vector<float> first;
            for (int32_t target : runnableMixTargets()) {
                txm::setMixTarget(target);
                const Render r = render(song, mode, 44100 * 4);
                if (first.empty()) {
                    first = r.left;
                    continue;
                }
                ASSERT_EQ(r.left.size(), first.size());
                for (size_t i = 0; i < first.size(); ++i) {
                    ASSERT_EQ(r.left[i], first[i])
                        << modeName(mode) << " on " << txm::mixTargetName(target) << ", frame " << i;
                }
            }
            txm::setMixTarget(-1);
        }
    }
}

} // namespace
