// "Copper Horizon": the built-in piece. A minor, 125 BPM at speed 6 (a row is a sixteenth
// note, a bar is 16 rows, a pattern 4 bars), eight channels:
//
//   1 kick and toms   2 snare and crash   3 hi-hat   4 bass
//   5 lead (pulse; a square in the variation)   6 chord arpeggio
//   7 pad, low voice  8 pad, high voice / lead echo
//
// Form: intro (2 patterns), theme (2), variation (2), break (2), theme again with the echo
// (2), turnaround (3 bars, ended early by a pattern break), variation again (2); then the song
// goes back through the restart position to the first theme pattern, which follows the
// turnaround's closing E major chord the way it followed the intro's.
#include "piece.h"

#include <cstdlib>

#include "score.h"
#include "synth.h"

namespace {

// Instrument numbers as the score writes them.
enum : uint8_t { kKick = 1, kSnare, kHat, kBass, kLead, kPad, kArp, kCrash, kSquare };

// Cycle lengths of the pitched samples and the relative notes that make C-4 sound as C-4.
constexpr int32_t kBassCycle = 128;  // relative note +24
constexpr int32_t kLeadCycle = 64;   // +12
constexpr int32_t kPadCycle = 128;   // +24
constexpr int32_t kArpCycle = 64;    // +12
constexpr int32_t kSquareCycle = 64; // +12
// 8363 / 32 Hz is 1.9 cents below C-4; a finetune of 2 (1/64 semitone) brings it to pitch.
constexpr int8_t kPitchFinetune = 2;

XmSample makeSample(const char* name, const Wave& wave, int32_t bits, double peak) {
    XmSample sample;
    sample.name = name;
    sample.pcm = toPcm(wave, bits, peak);
    sample.is16Bit = bits == 16;
    return sample;
}

// The frame in first..last (inclusive) where the stored values peak: a local extremum, where
// the waveform is flat, so a ping-pong loop turning there adds no corner (no click).
uint32_t peakFrame(const std::vector<int32_t>& values, uint32_t first, uint32_t last) {
    uint32_t best = first;
    for (uint32_t i = first; i <= last; ++i) {
        if (std::abs(values[i]) > std::abs(values[best])) {
            best = i;
        }
    }
    return best;
}

void setLoop(XmSample& sample, XmLoop loop, uint32_t start, uint32_t length) {
    sample.loop = loop;
    sample.loopStart = start;
    sample.loopLength = length;
}

std::vector<XmInstrument> makeInstruments() {
    std::vector<XmInstrument> instruments(9);

    XmInstrument& kick = instruments[kKick - 1];
    kick.name = "kick / toms";
    kick.sample = makeSample("kick: swept sine", synthKick(), 8, 0.97);
    kick.sample.relativeNote = 12;
    kick.sample.volume = 64;

    XmInstrument& snare = instruments[kSnare - 1];
    snare.name = "snare";
    snare.sample = makeSample("snare: body and noise", synthSnare(), 8, 0.97);
    snare.sample.relativeNote = 12;
    snare.sample.volume = 50;
    snare.sample.panning = 140;

    // Closed hats are the same sound cut short by ECx; the envelope is the open hat's decay.
    XmInstrument& hat = instruments[kHat - 1];
    hat.name = "hi-hat";
    hat.sample = makeSample("hat: metal and noise", synthHat(), 8, 0.95);
    setLoop(hat.sample, XmLoop::forward, 512, 1536);
    hat.sample.relativeNote = 17;
    hat.sample.volume = 24;
    hat.sample.panning = 170;
    hat.volumeEnvelope = {{{0, 64}, {3, 44}, {10, 20}, {24, 6}, {40, 0}}, -1, -1, -1};

    XmInstrument& bass = instruments[kBass - 1];
    bass.name = "pluck bass";
    bass.sample = makeSample("bass: 16 cycles, closing", synthBass(kBassCycle, 16), 16, 0.97);
    setLoop(bass.sample, XmLoop::forward, 15 * kBassCycle, kBassCycle);
    bass.sample.relativeNote = 24;
    bass.sample.finetune = kPitchFinetune;
    bass.sample.volume = 40;
    bass.volumeEnvelope = {{{0, 64}, {4, 56}, {16, 46}, {48, 38}, {56, 0}}, 3, -1, -1};
    bass.fadeout = 2048;

    XmInstrument& lead = instruments[kLead - 1];
    lead.name = "pulse lead";
    lead.sample = makeSample("lead: turning pulse width", synthLead(kLeadCycle, 32), 16, 0.97);
    setLoop(lead.sample, XmLoop::forward, 0, 32 * kLeadCycle);
    lead.sample.relativeNote = 12;
    lead.sample.finetune = kPitchFinetune;
    lead.sample.volume = 52;
    lead.sample.panning = 104;
    lead.volumeEnvelope = {{{0, 56}, {2, 64}, {10, 52}, {40, 44}, {90, 30}}, 3, -1, -1};
    // Held notes sit a little left of the echo; a released one drifts towards the centre.
    lead.panningEnvelope = {{{0, 28}, {12, 30}, {40, 36}}, 1, -1, -1};
    lead.vibratoType = 0;
    lead.vibratoSweep = 30;
    lead.vibratoDepth = 4;
    lead.vibratoRate = 28;
    lead.fadeout = 1200;

    // Stored with the 4-bit delta packing; the ping-pong loop keeps the detuned voices
    // beating without a seam.
    XmInstrument& pad = instruments[kPad - 1];
    pad.name = "string pad";
    pad.sample = makeSample("pad: detuned soft saws", synthPad(kPadCycle, 12288), 8, 0.9);
    pad.sample.packed4Bit = true;
    {
        pad.sample.packing = packDelta4(pad.sample.pcm);
        const std::vector<int32_t> stored = unpackDelta4(pad.sample.packing);
        const uint32_t loopStart = peakFrame(stored, 2048 - 96, 2048 + 96);
        const uint32_t loopLast = peakFrame(stored, 12287 - 192, 12287);
        setLoop(pad.sample, XmLoop::pingPong, loopStart, loopLast + 1 - loopStart);
    }
    pad.sample.relativeNote = 24;
    pad.sample.finetune = kPitchFinetune;
    pad.sample.volume = 36;
    pad.volumeEnvelope = {{{0, 0}, {12, 40}, {30, 56}, {60, 48}, {120, 0}}, 3, -1, -1};
    // A slow sway between the speakers, for as long as the note lasts.
    pad.panningEnvelope = {{{0, 32}, {48, 44}, {144, 20}, {240, 44}}, -1, 1, 3};
    pad.fadeout = 400;

    // Pulses in eighth notes: the loop from point 2 to 3 lasts 12 ticks, two rows.
    XmInstrument& arp = instruments[kArp - 1];
    arp.name = "chord arpeggio";
    arp.sample = makeSample("arp: 25% pulse", synthArp(kArpCycle), 8, 0.9);
    setLoop(arp.sample, XmLoop::forward, 0, kArpCycle);
    arp.sample.relativeNote = 12;
    arp.sample.finetune = kPitchFinetune;
    arp.sample.volume = 26;
    arp.sample.panning = 176;
    arp.volumeEnvelope = {{{0, 64}, {10, 30}, {12, 52}, {24, 24}}, -1, 2, 3};
    arp.fadeout = 1500;

    XmInstrument& crash = instruments[kCrash - 1];
    crash.name = "crash";
    crash.sample = makeSample("crash: bright noise", synthCrash(), 8, 0.95);
    crash.sample.packed4Bit = true;
    crash.sample.packing = packDelta4(crash.sample.pcm);
    setLoop(crash.sample, XmLoop::forward, 1024, 3072);
    crash.sample.relativeNote = 17;
    crash.sample.volume = 36;
    crash.sample.panning = 96;
    crash.volumeEnvelope = {{{0, 64}, {6, 44}, {30, 22}, {80, 8}, {140, 0}}, -1, -1, -1};
    // The variation's lead: hollower than the pulse lead, with a quicker, deeper vibrato.
    XmInstrument& square = instruments[kSquare - 1];
    square.name = "square lead";
    square.sample = makeSample("square: odd harmonics", synthSquare(kSquareCycle), 8, 0.92);
    setLoop(square.sample, XmLoop::forward, 0, kSquareCycle);
    square.sample.relativeNote = 12;
    square.sample.finetune = kPitchFinetune;
    square.sample.volume = 33;
    square.sample.panning = 100;
    square.volumeEnvelope = {{{0, 64}, {3, 58}, {12, 48}, {40, 42}, {80, 30}}, 3, -1, -1};
    square.vibratoType = 0;
    square.vibratoSweep = 20;
    square.vibratoDepth = 6;
    square.vibratoRate = 34;
    square.fadeout = 1000;
    return instruments;
}

// The score is laid out by hand, like a tracker's pattern view.
// clang-format off
// ---------------------------------------------------------------------------------------
// The score. Instruments: 01 kick, 02 snare, 03 hat, 04 bass, 05 lead, 06 pad, 07 arp,
// 08 crash, 09 square lead. Bars are 16 rows; tracks shorter than a bar end in silence.

const ScoreTrack kTracks[] = {
    // Speed 6, 125 BPM, as the header says: set again so the song restarts cleanly.
    {"tempo", R"(
... .. .. F06
... .. .. F7D
)"},

    // ---- kick ----------------------------------------------------------------------
    {"kA", R"(
C-4 01          ; beat 1
...
...
...
...
...
C-4 01 28       ; the "and" before beat 3
...
C-4 01          ; beat 3
)"},
    {"kB", R"(
C-4 01
...
...
...
...
...
C-4 01 28
...
C-4 01
...
...
C-4 01 30
...
...
C-4 01 24
)"},
    {"kQ", R"(
C-4 01
...
...
...
C-4 01 34
...
...
...
C-4 01
...
...
...
C-4 01 34
)"},
    {"kOne", R"(
C-4 01 30
)"},
    // Kick, then toms: the kick pitched up and bent down.
    {"kTom", R"(
C-4 01
...
...
...
...
...
C-4 01 28
...
C-4 01
...
G-5 01 28 208
... .. .. 208
E-5 01 2C 208
C-5 01 30 208
A-4 01 34 208
... .. .. 208
)"},
    // The variation's fill: toms falling in a three-against-four figure.
    {"kTom2", R"(
C-4 01
...
...
...
...
...
C-4 01 28
...
C-4 01
...
A-5 01 28 206
... .. .. 206
... .. .. 206
F-5 01 2C 206
... .. .. 206
... .. .. 206
)"},
    {"kTomEnd", R"(
C-4 01
...
...
...
...
...
C-4 01 28
...
C-4 01
...
G-5 01 28 208
... .. .. 208
E-5 01 2C 208
C-5 01 30 208
A-4 01 34 208
... .. .. D00   ; on to the next order entry: this pattern ends after three bars
)"},

    // ---- snare and crash -----------------------------------------------------------
    {"sA", R"(
...
...
...
...
C-4 02          ; beat 2
...
...
...
...
...
...
...
C-4 02          ; beat 4
)"},
    {"sB", R"(
...
...
...
...
C-4 02
...
...
...
...
...
...
...
C-4 02
...
C-4 02 0C       ; ghost notes, the second one late
C-4 02 0A ED3
)"},
    {"sCrash", R"(
C-4 08
...
...
...
C-4 02
...
...
...
...
...
...
...
C-4 02
)"},
    {"sCrashOnly", R"(
C-4 08 30
)"},
    {"sPick", R"(
...
...
...
...
...
...
...
...
...
...
...
...
C-4 02 14
...
C-4 02 1C
C-4 02 24
)"},
    {"sFill", R"(
...
...
...
...
C-4 02
...
...
...
C-4 02 18
...
C-4 02 20
C-4 02 24
C-4 02 40
C-4 02 28
C-4 02 30
C-4 02 36 E93   ; retriggered every 3 ticks: a double stroke
)"},
    {"sFill2", R"(
...
...
...
...
C-4 02
...
C-4 02 10
...
...
...
...
...
C-4 02 30
...
C-4 02 34 E93
C-4 02 3C E92
)"},
    {"sRoll1", R"(
C-4 02 0C
...
C-4 02 0E
...
C-4 02 10
...
C-4 02 12
...
C-4 02 14
...
C-4 02 16
...
C-4 02 18
...
C-4 02 1A
)"},
    {"sRoll2", R"(
C-4 02 1C
C-4 02 1E
C-4 02 20
C-4 02 22
C-4 02 24
C-4 02 26
C-4 02 28
C-4 02 2A
C-4 02 2C
C-4 02 2E
C-4 02 30
C-4 02 32
C-4 02 34 E93
C-4 02 36 E93
C-4 02 38 E93
C-4 02 40 E92
)"},

    // ---- hi-hat: ECx closes it ---------------------------------------------------
    {"hA", R"(
C-4 03 20 EC2
...
C-4 03 3D EC2
...
C-4 03 20 EC2
...
C-4 03 3D EC2
C-4 03 15 EC1
C-4 03 20 EC2
...
C-4 03 3D EC2
...
C-4 03 20 EC2
...
C-4 03 40       ; open
)"},
    {"hB", R"(
C-4 03 25 EC2
C-4 03 15 EC1
C-4 03 3D EC2
C-4 03 15 EC1
C-4 03 25 EC2
C-4 03 15 EC1
C-4 03 3D EC2
C-4 03 18 EC1
C-4 03 25 EC2
C-4 03 15 EC1
C-4 03 3D EC2
C-4 03 15 EC1
C-4 03 25 EC2
C-4 03 15 EC1
C-4 03 40
)"},
    {"hQ", R"(
C-4 03 25 EC3
...
...
...
C-4 03 25 EC3
...
...
...
C-4 03 25 EC3
...
...
...
C-4 03 2B EC3
)"},
    {"hOff", R"(
...
...
C-4 03 2D EC4
...
...
...
C-4 03 2D EC4
...
...
...
C-4 03 2D EC4
...
...
...
C-4 03 3B
)"},

    // ---- bass: written on A, transposed to the other chords ---------------------
    {"bA", R"(
A-1 04          ; root
...
A-2 04 .. EC3   ; octave, cut short
A-1 04
...
...
A-2 04 .. EC3
A-1 04
...
...
A-2 04 .. EC3
A-1 04
E-2 04          ; fifth
...
A-2 04 .. EC3
)"},
    // The variation's groove: pushed eighths between root, fifth and octave.
    {"bB", R"(
A-1 04
...
...
A-1 04 .. EC3
A-2 04 .. EC3
...
A-1 04
...
E-2 04 .. EC3
...
A-2 04 .. EC3
A-1 04
...
E-2 04
A-2 04 .. EC3
E-2 04 .. EC3
)"},
    {"bH", R"(
A-1 04 30
...
...
...
...
...
...
...
A-2 04 28
...
...
...
...
...
===
)"},
    // Last bar of the break: the bass slides up two octaves into the build-up.
    {"bRise", R"(
A-1 04 30
...
...
...
...
...
...
...
A-1 04 30 108
... .. .. 100
... .. .. 100
... .. .. 100
... .. .. 100
... .. .. 100
... .. .. 100
===
)"},

    // ---- arpeggio: a minor and a major chord on A, transposed ------------------------
    {"aMin", R"(
A-4 07 .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
A-4 07 .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
)"},
    {"aMaj", R"(
A-4 07 .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
A-4 07 .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
)"},
    {"aMinSoft", R"(
A-4 07 10 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
A-4 07 14 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
... .. .. 037
)"},
    {"aMajSoft", R"(
A-4 07 14 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
A-4 07 18 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
... .. .. 047
)"},

    // ---- pad: one chord per bar in two voices, an octave below the arpeggio; the low voice
    // left, the high one right.
    // "!" strikes the note; without it the voice changes pitch under the running
    // envelope (no instrument number; Mx with a note moves the pitch at once, no restart).
    {"loAm!", "E-3 06 P5"}, {"loAm", "E-3 .. M0"},
    {"loF!", "C-3 06 P5"}, {"loF", "C-3 .. M0"},
    {"loC!", "E-3 06 P5"}, {"loC", "E-3 .. M0"},
    {"loG!", "D-3 06 P5"}, {"loG", "D-3 .. M0"},
    {"loE!", "B-2 06 P5"}, {"loE", "B-2 .. M0"},
    {"loDm!", "F-3 06 P5"}, {"loDm", "F-3 .. M0"},
    {"loEm!", "E-3 06 P5"}, {"loEm", "E-3 .. M0"},
    {"hiAm!", "A-3 06 PA"}, {"hiAm", "A-3 .. M0"},
    {"hiF!", "A-3 06 PA"}, {"hiF", "A-3 .. M0"},
    {"hiC!", "G-3 06 PA"}, {"hiC", "G-3 .. M0"},
    {"hiG!", "G-3 06 PA"}, {"hiG", "G-3 .. M0"},
    {"hiE!", "G#3 06 PA"}, {"hiE", "G#3 .. M0"},
    {"hiDm!", "A-3 06 PA"}, {"hiDm", "A-3 .. M0"},
    {"hiEm!", "G-3 06 PA"}, {"hiEm", "G-3 .. M0"},

    // ---- lead -----------------------------------------------------------------------
    // The pick-up at the end of the intro.
    {"leadPick", R"(
...
...
...
...
...
...
...
...
...
...
...
...
E-4 05 2C
...
G#4 05 34
)"},
    // The theme over Am F C G.
    {"leadA1", R"(
; bar 1, A minor
A-4 05
...
...
C-5 05 2E
...
...
E-5 05
...
D-5 05 2E
...
C-5 05 2E
...
D-5 05 2E
...
E-5 05
...
; bar 2, F
F-5 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
===
E-5 05 2E
...
D-5 05 2E
...
C-5 05
...
A-4 05
... .. .. 462
... .. .. 462
===
; bar 3, C
G-4 05 2E
...
...
C-5 05 2E
...
...
E-5 05
...
G-5 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
E-5 05 2E
...
; bar 4, G
D-5 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
===
B-4 05 2E
...
C-5 05 2E
...
D-5 05
... .. .. 462
... .. .. A04
===
)"},
    // The theme's answer over Am F G E: up to the high C, down, and the leading tone.
    {"leadA2", R"(
; bar 1, A minor
A-4 05
...
...
C-5 05 2E
...
...
E-5 05
...
D-5 05 2E
...
C-5 05 2E
...
D-5 05 2E
...
E-5 05
...
; bar 2, F
F-5 05
...
...
A-5 05
...
...
C-6 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
A-5 05 2E
...
G-5 05 2E
...
; bar 3, G
G-5 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
...
F-5 05 2E
...
D-5 05 2E
...
B-4 05 2E
...
D-5 05 2E
...
F-5 05
...
; bar 4, E major
E-5 05
...
...
G#5 05
...
...
B-5 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 602
... .. .. 602
===
)"},
    // The variation over F G Em Am: the same figure climbing a step each bar.
    {"leadB1", R"(
; bar 1, F
C-6 09
...
...
A-5 09 25
...
...
F-5 09 25
...
A-5 09 25
...
C-6 09
...
D-6 09
... .. .. 462
... .. .. 462
... .. .. 462
; bar 2, G
B-5 09
...
...
G-5 09 25
...
...
D-5 09 25
...
G-5 09 25
...
B-5 09
...
D-6 09
... .. .. 462
... .. .. 462
... .. .. 462
; bar 3, E minor
E-6 09
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
D-6 09 25
...
B-5 09
... .. .. 462
... .. .. 462
...
G-5 09 25
...
B-5 09 25
...
; bar 4, A minor
A-5 09
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. A03
... .. .. A03
E-5 09 22
...
G-5 09 25 ED2   ; a little late
...
)"},
    // Over Dm G C E: a run, a fall, the high C and a bend up into G#.
    {"leadB2", R"(
; bar 1, D minor
F-5 09
...
E-5 09 25
...
D-5 09
...
A-4 09 25
...
D-5 09
...
E-5 09 25
...
F-5 09
...
A-5 09 25
...
; bar 2, G
G-5 09
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
...
F-5 09 25
...
E-5 09 25
...
D-5 09 25
...
B-4 09
... .. .. 462
... .. .. 462
===
; bar 3, C
C-5 09
...
E-5 09 25
...
G-5 09
...
...
...
C-6 09
... .. .. 462
... .. .. 462
... .. .. 462
B-5 09 25
...
G-5 09 25
...
; bar 4, E major
G#5 09 .. 304   ; tone portamento up from the G
... .. .. 300
... .. .. 462
... .. .. 462
... .. .. 462
...
A-5 09 25
...
B-5 09
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 602
... .. .. 602
... .. .. 602
===
)"},
    // The break's second half over Em Am: a quiet phrase falling to the C.
    {"leadK1", R"(
; bar 3, E minor
E-5 05 20
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
...
D-5 05 1C
...
B-4 05 20
...
...
...
G-4 05 1A
...
B-4 05 1C
...
; bar 4, A minor
C-5 05 20
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. 442
... .. .. A02
... .. .. A02
... .. .. A02
... .. .. A02
... .. .. A02
===
)"},
    // The build-up over Dm Em F E: slow glides, then a swell on the leading tone.
    {"leadK2", R"(
; bar 1, D minor
A-4 05 28
...
...
...
...
...
D-5 05 2C 306
... .. .. 300
... .. .. 300
... .. .. 462
... .. .. 462
... .. .. 462
F-5 05 30
...
E-5 05 30
...
; bar 2, E minor
B-4 05 28
...
...
...
...
...
E-5 05 2C 306
... .. .. 300
... .. .. 300
... .. .. 462
... .. .. 462
... .. .. 462
G-5 05 30
...
E-5 05 30
...
; bar 3, F
A-5 05 30
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
...
C-6 05 34 306
... .. .. 300
... .. .. 462
... .. .. 462
B-5 05 34
...
A-5 05 34
...
; bar 4, E major
G#5 05 20
... .. +2 462
... .. +2 462
... .. +2 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
B-5 05 38
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. A04
... .. .. A04
... .. .. A04
===
)"},
    // The turnaround over Am F E: the theme's opening an octave up.
    {"leadT", R"(
; bar 1, A minor
A-5 05
...
...
C-6 05 2E
...
...
E-6 05
...
D-6 05 2E
...
C-6 05 2E
...
D-6 05 2E
...
E-6 05
...
; bar 2, F
F-6 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
...
E-6 05 2E
...
C-6 05 2E
...
A-5 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
===
; bar 3, E major
G#5 05
...
...
B-5 05 2E
...
...
E-6 05
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 462
... .. .. 602
... .. .. 602
... .. .. 602
===
)"},
};

// Channels: kick, snare/crash, hat, bass, lead, arp, pad low, pad high or echo.
const ScorePattern kPatterns[] = {
    {"intro 1", 64,
     {"- - kOne kOne", "- - - sPick", "- - hQ hQ", "tempo - - -", "- - - -",
      "aMinSoft aMajSoft^-4 aMajSoft^3 aMajSoft^-2", "loAm! loF loC loG", "hiAm! hiF hiC hiG"}},
    {"intro 2", 64,
     {"kA kA kA kTom", "- sA sA sFill", "hA hA hA hA", "bA bA^-4 bA^-2 bA^-5", "- - - leadPick",
      "aMin aMaj^-4 aMaj^-2 aMaj^-5", "loAm loF loG loE", "hiAm hiF hiG hiE"}},
    {"theme 1", 64,
     {"kA kA kA kB", "sCrash sA sA sB", "hA hA hA hA", "bA bA^-4 bA^3 bA^-2", "leadA1",
      "aMin aMaj^-4 aMaj^3 aMaj^-2", "loAm! loF loC loG", "hiAm! hiF hiC hiG"}},
    {"theme 2", 64,
     {"kA kA kA kTom", "sA sA sA sFill", "hA hA hA hA", "bA bA^-4 bA^-2 bA^-5", "leadA2",
      "aMin aMaj^-4 aMaj^-2 aMaj^-5", "loAm loF loG loE", "hiAm hiF hiG hiE"}},
    {"variation 1", 64,
     {"kA kA kA kB", "sCrash sB sA sB", "hB hB hB hB", "bB^-4 bB^-2 bB^-5 bB", "leadB1",
      "aMaj^-4 aMaj^-2 aMin^-5 aMin", "loF loG loEm loAm", "hiF hiG hiEm hiAm"}},
    {"variation 2", 64,
     {"kA kA kA kTom2", "sA sB sA sFill2", "hB hB hB hB", "bB^5 bB^-2 bB^3 bB^-5", "leadB2",
      "aMin^5 aMaj^-2 aMaj^3 aMaj^-5", "loDm loG loC loE", "hiDm hiG hiC hiE"}},
    {"break 1", 64,
     {"- - - -", "sCrashOnly - - -", "- - - -", "bH^-4 bH^-2 bH^-5 bRise", "- - leadK1",
      "aMaj^-4 aMaj^-2 aMin^-5 aMin", "loF! loG loEm loAm", "hiF! hiG hiEm hiAm"}},
    {"break 2", 64,
     {"kQ kQ kQ kTom", "- - sRoll1 sRoll2", "hOff hOff hA hB", "bA^5 bA^-5 bA^-4 bA^-5", "leadK2",
      "aMin^5 aMin^-5 aMaj^-4 aMaj^-5", "loDm loEm loF loE", "hiDm hiEm hiF hiE"}},
    {"theme 1 echo", 64,
     {"kA kA kA kB", "sCrash sA sA sB", "hB hB hB hB", "bA bA^-4 bA^3 bA^-2", "leadA1",
      "aMin aMaj^-4 aMaj^3 aMaj^-2", "loAm! loF loC loG", "leadA1~3"}},
    {"theme 2 echo", 64,
     {"kA kA kA kTom", "sA sB sA sFill", "hB hB hB hB", "bA bA^-4 bA^-2 bA^-5", "leadA2",
      "aMin aMaj^-4 aMaj^-2 aMaj^-5", "loAm loF loG loE", "leadA2~3"}},
    {"turnaround", 64,
     {"kA kA kTomEnd -", "sCrash sA sFill -", "hB hB hB -", "bA bA^-4 bA^-5 -", "leadT -",
      "aMin aMaj^-4 aMaj^-5 -", "loAm loF loE -", "leadT~3 -"}},
    {"variation 1 echo", 64,
     {"kA kA kA kB", "sCrash sB sA sB", "hB hB hB hB", "bB^-4 bB^-2 bB^-5 bB", "leadB1",
      "aMaj^8 aMaj^10 aMin^7 aMin^12", "loF loG loEm loAm", "leadB1~3"}},
    {"variation 2 echo", 64,
     {"kA kA kA kTom2", "sA sB sA sFill2", "hB hB hB hB", "bB^5 bB^-2 bB^3 bB^-5", "leadB2",
      "aMin^5 aMaj^10 aMaj^3 aMaj^7", "loDm loG loC loE", "leadB2~3"}},
};

const char* const kOrders[] = {
    "intro 1",      "intro 2",      "theme 1",          "theme 2",         "variation 1",
    "variation 2",  "break 1",      "break 2",          "theme 1 echo",    "theme 2 echo",
    "turnaround",   "variation 1 echo", "variation 2 echo",
};

// clang-format on

} // namespace

bool composePiece(XmModule& module, std::string& error) {
    module = XmModule{};
    module.name = "Copper Horizon";
    module.speed = 6;
    module.bpm = 125;
    module.instruments = makeInstruments();
    const Score score{kTracks, std::size(kTracks), kPatterns, std::size(kPatterns),
                      kOrders, std::size(kOrders), "theme 1", 0x10 + 0x16,
                      0xC8};
    return buildSong(score, module, error);
}
