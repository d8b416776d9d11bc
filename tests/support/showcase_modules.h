// Two richer test songs that use every effect family, several instruments with envelopes and
// auto-vibrato, looping and ping-pong samples, and both frequency tables, for rendering checks.
// Each comes with its duration worked out from its structure (rows, speeds, BPM changes,
// pattern delays and loops), so that a renderer's "play once" length can be checked.
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/xm_writer.h"

namespace showcase {

constexpr int32_t kChannels = 6;

inline xmw::Cell& at(xmw::Pattern& p, uint32_t row, uint32_t channel) {
    return p.cell(row, channel, kChannels);
}

// One cycle of a sine, `frames` long, amplitude `peak` (8-bit range).
inline std::vector<int16_t> sineCycle(int32_t frames, int32_t peak) {
    std::vector<int16_t> values;
    for (int32_t i = 0; i < frames; ++i) {
        values.push_back(int16_t(std::lround(peak * std::sin(2.0 * 3.14159265358979 * i / frames))));
    }
    return values;
}

inline std::vector<int16_t> sawCycle16(int32_t frames, int32_t peak) {
    std::vector<int16_t> values;
    for (int32_t i = 0; i < frames; ++i) {
        values.push_back(int16_t(-peak + 2 * peak * i / frames));
    }
    return values;
}

// Decaying noise from a fixed linear congruential sequence.
inline std::vector<int16_t> noiseBurst(int32_t frames, int32_t peak) {
    std::vector<int16_t> values;
    uint32_t state = 12345;
    for (int32_t i = 0; i < frames; ++i) {
        state = state * 1103515245u + 12345u;
        int32_t r = int32_t((state >> 16) & 0xFF) - 128;
        values.push_back(int16_t(r * peak / 128 * (frames - i) / frames));
    }
    return values;
}

inline void addInstruments(xmw::Module& m) {
    // 1: lead, a looping sine with a sustained volume envelope, fade-out and auto-vibrato.
    xmw::Instrument& lead = m.instruments.emplace_back();
    lead.samples.push_back(xmw::sample8(sineCycle(64, 90)));
    lead.samples[0].loopType = 1;
    lead.samples[0].loopLength = 64;
    lead.samples[0].volume = 48;
    lead.volumeEnvelope.points = {{0, 0}, {4, 64}, {16, 40}, {40, 40}, {60, 0}};
    lead.volumeEnvelope.sustain = 2;
    lead.volumeEnvelope.type = 3;
    lead.fadeout = 0x400;
    lead.autoVibratoType = 0;
    lead.autoVibratoSweep = 8;
    lead.autoVibratoDepth = 4;
    lead.autoVibratoRate = 20;
    // 2: pad, a 16-bit saw with a ping-pong loop and a looping panning envelope.
    xmw::Instrument& pad = m.instruments.emplace_back();
    pad.samples.push_back(xmw::sample16(sawCycle16(256, 9000)));
    pad.samples[0].loopType = 2;
    pad.samples[0].loopStart = 32;
    pad.samples[0].loopLength = 192;
    pad.samples[0].volume = 40;
    pad.samples[0].panning = 100;
    pad.panningEnvelope.points = {{0, 8}, {20, 56}, {40, 8}};
    pad.panningEnvelope.loopStart = 0;
    pad.panningEnvelope.loopEnd = 2;
    pad.panningEnvelope.type = 5;
    // 3: drum, decaying noise, no loop, an octave up.
    xmw::Instrument& drum = m.instruments.emplace_back();
    drum.samples.push_back(xmw::sample8(noiseBurst(3000, 110)));
    drum.samples[0].relativeNote = 12;
    drum.samples[0].volume = 56;
    // 4: bass, a looping square with finetune, an octave down and a looping volume envelope;
    // notes above C-4 use a second, brighter sample.
    xmw::Instrument& bass = m.instruments.emplace_back();
    std::vector<int16_t> square(32, 70);
    for (int32_t i = 16; i < 32; ++i) {
        square[size_t(i)] = -70;
    }
    bass.samples.push_back(xmw::sample8(square));
    bass.samples[0].loopType = 1;
    bass.samples[0].loopLength = 32;
    bass.samples[0].finetune = -16;
    bass.samples[0].relativeNote = -12;
    bass.samples.push_back(xmw::sample8(sineCycle(32, 60)));
    bass.samples[1].loopType = 1;
    bass.samples[1].loopLength = 32;
    bass.samples[1].finetune = 20;
    for (size_t n = 48; n < 96; ++n) {
        bass.keymap[n] = 1;
    }
    bass.volumeEnvelope.points = {{0, 64}, {8, 32}, {16, 64}};
    bass.volumeEnvelope.loopStart = 0;
    bass.volumeEnvelope.loopEnd = 2;
    bass.volumeEnvelope.type = 5;
    bass.fadeout = 0x800;
}

// Six channels with the showcase's instruments: the frequency table (flags), speed, BPM and
// orders of one of the songs.
inline xmw::Module showcaseStart(uint16_t flags, uint16_t speed, uint16_t bpm, std::vector<uint8_t> orders) {
    xmw::Module m;
    m.channelCount = kChannels;
    m.flags = flags;
    m.defaultSpeed = speed;
    m.defaultBpm = bpm;
    m.orders = std::move(orders);
    addInstruments(m);
    return m;
}

// Linear frequency table, six channels. Orders 0, 1, 2, 1, 3; pattern 3 ends with B00.
// Row timing: pattern 0 and 1 at speed 6 / 125 BPM; pattern 2 rows 0..15 at speed 3 with one
// EE1 (3 ticks more) at row 8, rows 16..23 at speed 6 with rows 20..23 looped once more,
// rows 24..31 at 160 BPM; then pattern 1 again at 160 BPM; pattern 3 back at 125 BPM.
inline xmw::Module linearShowcase() {
    xmw::Module m = showcaseStart(1, 6, 125, {0, 1, 2, 1, 3});
    using C = xmw::Cell;

    xmw::Pattern& p0 = m.patterns.emplace_back();
    p0.rowCount = 16;
    at(p0, 0, 0) = C{49, 1, 0, 0, 0x37}; // arpeggio
    at(p0, 2, 0) = C{0, 0, 0, 0, 0x47};
    at(p0, 4, 0) = C{51, 1, 0x38, 1, 0x08}; // portamento up, volume column
    at(p0, 6, 0) = C{0, 0, 0, 2, 0x04};     // portamento down
    at(p0, 8, 0) = C{53, 1, 0, 4, 0x46};    // vibrato
    at(p0, 10, 0) = C{0, 0, 0xB8, 4, 0x00}; // vibrato memory, volume column vibrato depth
    at(p0, 12, 0) = C{97, 0, 0, 0, 0};      // key off: fade-out
    at(p0, 0, 1) = C{37, 2, 0, 8, 0x40};    // pad with panning
    at(p0, 8, 1) = C{0, 0, 0xD4, 0, 0};     // volume column panning slide
    at(p0, 12, 1) = C{0, 0, 0xC8, 0, 0};    // volume column set panning
    for (uint32_t r = 0; r < 16; r += 4) {
        at(p0, r, 2) = C{37, 3, 0, 0, 0}; // drum
        at(p0, r + 2, 2) = C{44, 3, 0x28, 0, 0};
    }
    at(p0, 0, 3) = C{25, 4, 0, 0, 0};          // bass
    at(p0, 4, 3) = C{30, 4, 0, 3, 0x20};       // tone portamento
    at(p0, 8, 3) = C{61, 4, 0, 0, 0};          // the brighter bass sample
    at(p0, 12, 3) = C{0, 0, 0, 0x14, 0};       // Kxx
    at(p0, 0, 4) = C{56, 1, 0x20, 0x19, 0x0F}; // panning slide left
    at(p0, 8, 4) = C{0, 0, 0x78, 0x19, 0xF0};  // panning slide right, volume column slide up
    at(p0, 0, 5) = C{0, 0, 0, 0x10, 0x30};     // global volume
    at(p0, 4, 5) = C{0, 0, 0, 0x11, 0x20};     // global volume slide up
    at(p0, 8, 5) = C{0, 0, 0, 0x11, 0x00};     // again, from the memory

    xmw::Pattern& p1 = m.patterns.emplace_back();
    p1.rowCount = 16;
    at(p1, 0, 0) = C{49, 1, 0, 0, 0};
    at(p1, 2, 0) = C{56, 0, 0, 5, 0x02};    // tone portamento + volume slide
    at(p1, 4, 0) = C{0, 0, 0, 6, 0x20};     // vibrato + volume slide
    at(p1, 6, 0) = C{0, 0, 0, 7, 0x86};     // tremolo
    at(p1, 8, 0) = C{0, 0, 0, 0xA, 0x04};   // volume slide
    at(p1, 10, 0) = C{0, 0, 0, 0xC, 0x30};  // set volume
    at(p1, 12, 0) = C{0, 0, 0, 0x1D, 0x21}; // tremor
    at(p1, 0, 1) = C{49, 2, 0, 0x1B, 0x83}; // multi retrigger
    at(p1, 8, 1) = C{52, 2, 0, 0xE, 0x93};  // E9y retrigger
    at(p1, 12, 1) = C{0, 0, 0, 0xE, 0xC3};  // note cut
    at(p1, 0, 2) = C{37, 3, 0, 0xE, 0xD2};  // note delay
    at(p1, 4, 2) = C{37, 3, 0, 9, 0x04};    // sample offset
    at(p1, 8, 2) = C{37, 3, 0, 9, 0x40};    // sample offset past the end
    at(p1, 12, 2) = C{40, 3, 0x68, 0, 0};   // volume column slide down
    at(p1, 0, 3) = C{25, 4, 0, 0xE, 0x13};  // fine portamento up
    at(p1, 4, 3) = C{0, 0, 0, 0xE, 0x22};   // fine portamento down
    at(p1, 8, 3) = C{0, 0, 0, 0xE, 0xA4};   // fine volume up
    at(p1, 10, 3) = C{0, 0, 0, 0xE, 0xB8};  // fine volume down
    at(p1, 12, 3) = C{0, 0, 0, 0x21, 0x15}; // extra-fine portamento up
    at(p1, 14, 3) = C{0, 0, 0, 0x21, 0x23}; // extra-fine portamento down
    at(p1, 0, 4) = C{61, 1, 0, 0xE, 0x41};  // vibrato ramp waveform
    at(p1, 2, 4) = C{0, 0, 0, 4, 0x88};
    at(p1, 8, 4) = C{0, 0, 0, 0xE, 0x72}; // tremolo square waveform
    at(p1, 10, 4) = C{0, 0, 0, 7, 0x4A};
    at(p1, 0, 5) = C{64, 2, 0, 0xE, 0x8C};     // E8y panning
    at(p1, 4, 5) = C{0, 0, 0, 0xE, 0x5F};      // E5y finetune
    at(p1, 8, 5) = C{64, 2, 0xF4, 0, 0};       // volume column tone portamento
    at(p1, 12, 5) = C{0, 0, 0x95, 0x15, 0x10}; // Lxx, fine volume column

    xmw::Pattern& p2 = m.patterns.emplace_back();
    p2.rowCount = 32;
    at(p2, 0, 5) = C{0, 0, 0, 0xF, 0x03};  // speed 3
    at(p2, 8, 5) = C{0, 0, 0, 0xE, 0xE1};  // pattern delay of one row
    at(p2, 16, 5) = C{0, 0, 0, 0xF, 0x06}; // speed 6
    at(p2, 20, 5) = C{0, 0, 0, 0xE, 0x60}; // loop start
    at(p2, 23, 5) = C{0, 0, 0, 0xE, 0x61}; // loop once more
    at(p2, 24, 5) = C{0, 0, 0, 0xF, 0xA0}; // 160 BPM
    for (uint32_t r = 0; r < 32; r += 2) {
        at(p2, r, 0) = C{uint8_t(49 + (r % 12)), 1, 0, 0, 0};
        at(p2, r, 2) = C{37, 3, 0, 0, 0};
    }
    at(p2, 0, 1) = C{37, 2, 0, 0, 0};
    at(p2, 16, 1) = C{97, 0, 0, 0, 0};
    at(p2, 0, 3) = C{13, 4, 0, 0, 0};
    at(p2, 12, 3) = C{0, 0, 0, 0x15, 0x06}; // envelope position

    xmw::Pattern& p3 = m.patterns.emplace_back();
    p3.rowCount = 8;
    at(p3, 0, 5) = C{0, 0, 0, 0xF, 0x7D}; // 125 BPM
    at(p3, 0, 0) = C{49, 1, 0, 0, 0};
    at(p3, 0, 1) = C{42, 2, 0, 0, 0};
    at(p3, 0, 3) = C{25, 4, 0, 0, 0};
    at(p3, 4, 0) = C{97, 0, 0, 0, 0};
    at(p3, 7, 5) = C{0, 0, 0, 0xB, 0x00}; // back to the start
    return m;
}

// Output frames of one pass of linearShowcase.
inline int64_t linearShowcaseFrames() {
    const int64_t at125 = 882, at160 = 110250 / 160;
    int64_t frames = 0;
    frames += 16 * 6 * at125;       // pattern 0
    frames += 16 * 6 * at125;       // pattern 1
    frames += (16 * 3 + 3) * at125; // pattern 2 rows 0..15 with the delay
    frames += (8 + 4) * 6 * at125;  // rows 16..23 and the loop
    frames += 8 * 6 * at160;        // rows 24..31
    frames += 16 * 6 * at160;       // pattern 1 again
    frames += 8 * 6 * at125;        // pattern 3
    return frames;
}

// Amiga frequency table, four channels in use (of six), speed 5 at 140 BPM, restart position 1.
// Orders 0, 1, 0, 2. Pattern 0 breaks at row 10 to row 8 of the next entry; pattern 1 loops
// rows 8..12 three times and has a two-row pattern delay; pattern 2, entered at row 8, jumps
// back to order 1 with B01 at row 12, which ends one pass.
inline xmw::Module amigaShowcase() {
    xmw::Module m = showcaseStart(0, 5, 140, {0, 1, 0, 2});
    m.restartPosition = 1;
    using C = xmw::Cell;

    xmw::Pattern& p0 = m.patterns.emplace_back();
    p0.rowCount = 32;
    at(p0, 0, 0) = C{49, 1, 0, 0, 0x47}; // arpeggio in the Amiga table
    at(p0, 2, 0) = C{0, 0, 0, 1, 0x03};
    at(p0, 4, 0) = C{0, 0, 0, 2, 0x03};
    at(p0, 6, 0) = C{56, 1, 0, 3, 0x10};
    at(p0, 8, 0) = C{0, 0, 0, 4, 0x58};
    at(p0, 0, 1) = C{25, 4, 0x30, 0, 0};
    at(p0, 4, 1) = C{27, 4, 0, 0x1B, 0x92};
    at(p0, 0, 2) = C{37, 3, 0, 0, 0};
    at(p0, 4, 2) = C{37, 3, 0, 0, 0};
    at(p0, 8, 2) = C{37, 3, 0, 0, 0};
    at(p0, 2, 3) = C{49, 2, 0, 0x19, 0x30};
    at(p0, 10, 3) = C{0, 0, 0, 0xD, 0x08}; // break to row 8 of the next entry

    xmw::Pattern& p1 = m.patterns.emplace_back();
    p1.rowCount = 32;
    for (uint32_t r = 8; r < 32; r += 4) {
        at(p1, r, 0) = C{uint8_t(45 + r / 4), 1, 0, 0xA, 0x01};
        at(p1, r, 2) = C{37, 3, 0, 0, 0};
    }
    at(p1, 8, 1) = C{13, 4, 0, 0xE, 0x60};
    at(p1, 12, 1) = C{0, 0, 0, 0xE, 0x62}; // rows 8..12 three times
    at(p1, 16, 3) = C{61, 2, 0, 7, 0x44};
    at(p1, 24, 3) = C{0, 0, 0, 0xE, 0xE2}; // pattern delay of two rows

    xmw::Pattern& p2 = m.patterns.emplace_back();
    p2.rowCount = 16;
    at(p2, 8, 0) = C{49, 1, 0, 0, 0};
    at(p2, 8, 1) = C{25, 4, 0, 0, 0};
    at(p2, 10, 0) = C{0, 0, 0, 0xE, 0x1F};
    at(p2, 12, 3) = C{0, 0, 0, 0xB, 0x01}; // back to order 1
    return m;
}

// Output frames of one pass of amigaShowcase.
inline int64_t amigaShowcaseFrames() {
    const int64_t tick = 110250 / 140;
    int64_t rows = 0;
    rows += 11;                       // order 0: pattern 0 rows 0..10
    rows += 24 + 2 * 5;               // order 1: pattern 1 rows 8..31, rows 8..12 twice more
    rows += 11;                       // order 2: pattern 0 rows 0..10
    rows += 5;                        // order 3: pattern 2 rows 8..12
    const int64_t delayTicks = 2 * 5; // EE2 at speed 5
    return (rows * 5 + delayTicks) * tick;
}

} // namespace showcase
