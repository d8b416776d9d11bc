// Additive, band-limited oscillators and filtered noise for the instruments.
#include "synth.h"

#include <algorithm>
#include <cmath>

namespace {

// Computes the drum and tonal sample waves as floating-point data and converts them to integers.
// Drums run frame by frame through noise, falling sine phases and stateful filters, while tonal
// waves are sums of sine or cosine harmonics over a cycle measured in frames. Limiting the
// harmonic count and tapering it with sigma keeps the tonal spectra bounded. The synth functions
// leave their output at whatever level the sums reach; toPcm is the step that scales a finished
// wave to its target peak.
constexpr double kTwoPi = 6.283185307179586;

// xorshift32: the same noise on every build.
struct Noise {
    // Must be seeded with a nonzero value: xorshift maps 0 to 0, which would make next() return -1
    // for ever. From any other seed the output stays strictly between -1 and 1.
    uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// A second-order filter section (direct form I) with the usual cookbook coefficients.
struct Biquad {
    // The defaults pass the input through unchanged until makeFilter's coefficients are set.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // The last two inputs and outputs. Each signal needs its own filter object, fed in time order.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values must be shifted before the newer ones are overwritten, or both delays
        // would hold the same sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

enum class FilterKind { lowPass, highPass, bandPass };

Biquad makeFilter(FilterKind kind, double cutoffHz, double q, double rate) {
    // The cutoff as an angle per frame; it has to stay below pi, meaning a cutoff under half the
    // rate. A larger q shrinks alpha and sharpens the response around the cutoff.
    const double w = kTwoPi * cutoffHz / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    double b0 = 0, b1 = 0, b2 = 0;
    switch (kind) {
    case FilterKind::lowPass:
        b0 = (1 - c) / 2;
        b1 = 1 - c;
        b2 = (1 - c) / 2;
        break;
    case FilterKind::highPass:
        b0 = (1 + c) / 2;
        b1 = -(1 + c);
        b2 = (1 + c) / 2;
        break;
    case FilterKind::bandPass:
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        break;
    }
    // Dividing every coefficient by a0 lets run() leave out that term.
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

// Lowers the last `frames` frames to silence along a half cosine, so a one-shot ends at 0.
void fadeTail(Wave& wave, size_t frames) {
    // Keeps the start index below from wrapping when the wave is shorter than the fade.
    frames = std::min(frames, wave.size());
    for (size_t i = 0; i < frames; ++i) {
        // Counting from i + 1 makes the last frame reach x = 1 and a gain of 0. Over 4 frames the
        // gains are about 0.85, 0.5, 0.15 and 0.
        const double x = static_cast<double>(i + 1) / static_cast<double>(frames);
        wave[wave.size() - frames + i] *= 0.5 + 0.5 * std::cos(x * 3.141592653589793);
    }
}

// Dividing by tanh(drive) maps 1 to 1 and -1 to -1 while lifting what lies between: with drive
// 1.8, 0.5 becomes about 0.76. The drive must not be 0.
double softClip(double x, double drive) {
    return std::tanh(drive * x) / std::tanh(drive);
}

// The Lanczos sigma factor: tames the ringing of a truncated harmonic series.
double sigma(int32_t k, int32_t harmonics) {
    // k starts at 1, since 0 would divide zero by zero. The + 1 keeps the highest harmonic above
    // zero instead of cancelling it.
    const double x = 3.141592653589793 * k / (harmonics + 1);
    return std::sin(x) / x;
}

// Six square oscillators at unrelated frequencies: the metallic part of the cymbals.
double metal(double t, const double* frequencies) {
    double sum = 0;
    for (int32_t i = 0; i < 6; ++i) {
        sum += std::fmod(t * frequencies[i], 1.0) < 0.5 ? 1.0 : -1.0;
    }
    return sum / 6.0;
}

} // namespace

Wave synthKick() {
    const size_t frames = static_cast<size_t>(0.26 * kDrumRate);
    Wave wave(frames);
    Noise noise{0x1234567u};
    Biquad clickFilter = makeFilter(FilterKind::lowPass, 3500, 0.7, kDrumRate);
    double phase = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kDrumRate;
        // The pitch starts at 42 + 100 + 60 = 202 Hz and drops towards 42 Hz, the 60 Hz part
        // fading fastest.
        const double frequency = 42 + 100 * std::exp(-t / 0.035) + 60 * std::exp(-t / 0.006);
        // The phase is accumulated because the frequency changes; multiplying the current
        // frequency by t would bend the pitch wrongly.
        phase += kTwoPi * frequency / kDrumRate;
        // The rising factor starts the body at 0, and the last factor lets it decay over a longer
        // time.
        const double body = std::sin(phase) * (1 - std::exp(-t / 0.0012)) * std::exp(-t / 0.15);
        const double click = clickFilter.run(noise.next()) * std::exp(-t / 0.004);
        wave[i] = softClip(body + 0.5 * click, 1.8);
    }
    fadeTail(wave, 600);
    return wave;
}

Wave synthSnare() {
    const size_t frames = static_cast<size_t>(0.22 * kDrumRate);
    Wave wave(frames);
    Noise noise{0xBADC0DEu};
    Biquad band = makeFilter(FilterKind::bandPass, 3200, 0.6, kDrumRate);
    Biquad high = makeFilter(FilterKind::highPass, 900, 0.7, kDrumRate);
    double phase = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kDrumRate;
        phase += kTwoPi * (185 + 70 * std::exp(-t / 0.012)) / kDrumRate;
        const double body = std::sin(phase) * std::exp(-t / 0.05);
        // The filters run on the raw noise and the decay is applied afterwards, so the envelope
        // does not disturb their state.
        const double hiss = high.run(band.run(noise.next())) * std::exp(-t / 0.07);
        // Applied to body and hiss together, this makes the first frame exactly 0.
        const double attack = 1 - std::exp(-t / 0.0008);
        wave[i] = softClip(attack * (0.6 * body + 2.2 * hiss), 1.5);
    }
    fadeTail(wave, 800);
    return wave;
}

namespace {

// A cymbal: noise and six inharmonic partials, through two filters in a row, with a decaying
// boost at the attack.
struct Cymbal {
    const double* frequencies; // the six partials, Hz
    size_t frames;
    uint32_t noiseSeed;
    FilterKind firstKind;
    double firstHz, firstQ;
    FilterKind secondKind;
    double secondHz, secondQ;
    double noiseLevel, metalLevel;
    double metalSpeed; // the partials' time runs this much faster
    double transientLevel, transientSeconds;
};

Wave synthCymbal(const Cymbal& c) {
    Wave wave(c.frames);
    Noise noise{c.noiseSeed};
    Biquad first = makeFilter(c.firstKind, c.firstHz, c.firstQ, kMetalRate);
    Biquad second = makeFilter(c.secondKind, c.secondHz, c.secondQ, kMetalRate);
    for (size_t i = 0; i < c.frames; ++i) {
        const double t = static_cast<double>(i) / kMetalRate;
        const double source =
            c.noiseLevel * noise.next() + c.metalLevel * metal(t * c.metalSpeed, c.frequencies);
        // The gain falls from 1 + transientLevel to 1, not to 0, and no fade follows, so the wave
        // does not die away by itself. The crash starts at 1.8 times its settled level.
        const double transient = 1 + c.transientLevel * std::exp(-t / c.transientSeconds);
        wave[i] = transient * second.run(first.run(source));
    }
    return wave;
}

} // namespace

Wave synthHat() {
    static const double kFrequencies[6] = {317.3, 421.9, 553.1, 668.4, 841.7, 1074.2};
    // The values fill Cymbal by position, so they must follow its field order. Two equal high-pass
    // sections in a row give a steeper cut below 6500 Hz than one.
    return synthCymbal({kFrequencies, 2048, 0x5EED1u, FilterKind::highPass, 6500, 0.7, FilterKind::highPass,
                        6500, 0.7, 0.6, 0.7, 1.0, 0.25, 0.004});
}

Wave synthCrash() {
    static const double kFrequencies[6] = {233.1, 379.6, 487.2, 612.9, 781.4, 953.3};
    // High-pass then low-pass keeps mainly the range from 2800 to 10000 Hz. The metal speed of 1.5
    // raises the first partial from 233.1 to about 350 Hz.
    return synthCymbal({kFrequencies, 4096, 0xC0FFEEu, FilterKind::highPass, 2800, 0.6, FilterKind::lowPass,
                        10000, 0.6, 0.8, 0.45, 1.5, 0.8, 0.01});
}

Wave synthBass(int32_t cycleFrames, int32_t cycles) {
    const int32_t frames = cycleFrames * cycles;
    const int32_t harmonics = 40;
    Wave wave(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        // The brightness falls with the cycle number and is constant over the last cycle,
        // which is the loop, so that the loop is exactly periodic.
        const double cycle = std::min<double>(static_cast<double>(i) / cycleFrames, cycles - 1);
        // Measured in harmonic numbers, not Hz: it is 27.5 at the start and about 12.3 in cycle 3.
        // A harmonic equal to the cutoff is halved by lowPass below.
        const double cutoff = 3.5 + 24.0 * std::exp(-cycle / 3.0);
        // Taking the remainder first gives every cycle the same phase values, which the exact loop
        // relies on.
        const double x = static_cast<double>(i % cycleFrames) / cycleFrames;
        double sum = 0;
        for (int32_t k = 1; k <= harmonics; ++k) {
            const double slope = (k % 2 == 1) ? 1.0 : 0.55; // a saw leaning towards a square
            const double ratio = k / cutoff;
            const double lowPass = 1.0 / (1.0 + ratio * ratio * ratio * ratio);
            sum += slope / k * lowPass * sigma(k, harmonics) * std::sin(kTwoPi * k * x);
        }
        wave[static_cast<size_t>(i)] = sum;
    }
    return wave;
}

namespace {

// A band-limited pulse `width` of a cycle wide (centred on phase 0), at phase x of the cycle.
double pulse(double x, double width, int32_t harmonics) {
    double sum = 0;
    for (int32_t k = 1; k <= harmonics; ++k) {
        const double amplitude = 2.0 / (3.141592653589793 * k) * std::sin(3.141592653589793 * k * width);
        // Shifting by width / 2 places the pulse between x = 0 and x = width, so its rising edge
        // stays put when the width changes. There is no constant term, so the pulse averages to
        // zero over a cycle.
        sum += amplitude * sigma(k, harmonics) * std::cos(kTwoPi * k * (x - width / 2));
    }
    return sum;
}

} // namespace

Wave synthLead(int32_t cycleFrames, int32_t cycles) {
    const int32_t frames = cycleFrames * cycles;
    const int32_t harmonics = 14;
    Wave wave(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double position = static_cast<double>(i) / frames; // one turn of the width per sample
        // The width swings from 0.48 down to 0.18 and back over the whole sample, so the end leads
        // into the start when all of it is looped.
        const double width = 0.33 + 0.15 * std::cos(kTwoPi * position);
        const double x = static_cast<double>(i % cycleFrames) / cycleFrames;
        wave[static_cast<size_t>(i)] = pulse(x, width, harmonics);
    }
    return wave;
}

Wave synthPad(int32_t cycleFrames, int32_t frames) {
    static const double kDetune[3] = {1.0, 1.0041, 0.9963};
    static const double kPhase[3] = {0.0, 0.31, 0.67};
    const int32_t harmonics = 18;
    Wave wave(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (int32_t voice = 0; voice < 3; ++voice) {
            // Each voice runs at a slightly different speed from its own starting phase, so they
            // drift against each other: the second gains one full cycle on the first after about 1
            // / 0.0041 = 244 cycles.
            const double x = static_cast<double>(i) / cycleFrames * kDetune[voice] + kPhase[voice];
            for (int32_t k = 1; k <= harmonics; ++k) {
                const double ratio = k / 5.0;
                sum += 1.0 / k / (1.0 + ratio * ratio) * sigma(k, harmonics) * std::sin(kTwoPi * k * x);
            }
        }
        // A quiet sine at half the base frequency, which needs two cycles of cycleFrames to
        // repeat.
        const double sub = std::sin(kTwoPi * 0.5 * static_cast<double>(i) / cycleFrames);
        wave[static_cast<size_t>(i)] = sum + 0.25 * sub;
    }
    return wave;
}

Wave synthArp(int32_t cycleFrames) {
    const int32_t harmonics = 10;
    // At a quarter width, harmonics 4 and 8 vanish, because sin(pi * k / 4) is 0 there.
    const double width = 0.25;
    Wave wave(static_cast<size_t>(cycleFrames));
    for (int32_t i = 0; i < cycleFrames; ++i) {
        const double x = static_cast<double>(i) / cycleFrames;
        wave[static_cast<size_t>(i)] = pulse(x, width, harmonics);
    }
    return wave;
}

Wave synthSquare(int32_t cycleFrames) {
    const int32_t harmonics = 15; // odd ones only; the highest is gently lowered
    Wave wave(static_cast<size_t>(cycleFrames));
    for (int32_t i = 0; i < cycleFrames; ++i) {
        const double x = static_cast<double>(i) / cycleFrames;
        double sum = 0;
        for (int32_t k = 1; k <= harmonics; k += 2) {
            // Softens the upper harmonics: the ninth is halved on top of its 1 / k level.
            const double ratio = k / 9.0;
            sum += 1.0 / k / (1.0 + ratio * ratio) * sigma(k, harmonics) * std::sin(kTwoPi * k * x);
        }
        wave[static_cast<size_t>(i)] = sum;
    }
    return wave;
}

std::vector<int32_t> toPcm(const Wave& wave, int32_t bits, double peak) {
    double largest = 0;
    for (double value : wave) {
        largest = std::max(largest, std::fabs(value));
    }
    const double fullScale = bits == 16 ? 32767.0 : 127.0;
    // A silent wave gets scale 0 instead of a division by zero. With 8 bits, peak 0.9 and a
    // largest value of 2, the scale is 0.9 * 127 / 2 = 57.15, so -2 becomes -114. A peak of at
    // most 1 keeps results within the sample range.
    const double scale = largest > 0 ? peak * fullScale / largest : 0;
    std::vector<int32_t> pcm(wave.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        pcm[i] = static_cast<int32_t>(std::lround(wave[i] * scale));
    }
    return pcm;
}
