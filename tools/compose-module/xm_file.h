// The module as the composer builds it, and its encoding as an XM file.
//
// Lengths and loop points are in sample frames, PCM values are plain (not delta-coded) and
// lie in -128..127 for 8-bit samples and -32768..32767 for 16-bit ones; the writer derives
// every count, size and byte length and does the delta coding and the 4-bit packing.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kChannelCount = 8;
constexpr int32_t kRowsPerBar = 16;

struct XmCell {
    uint8_t note = 0; // 0 none, 1..96 C-0..B-7, 97 key-off
    uint8_t instrument = 0;
    uint8_t volume = 0; // volume column byte
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const XmCell&) const = default;
};

struct XmPattern {
    std::string name; // for the score dump only
    int32_t rowCount = 64;
    std::vector<XmCell> cells; // rowCount x kChannelCount, row after row
};

// The 4-bit delta-table packing of an 8-bit sample: the table and one index per frame.
struct Delta4Packing {
    std::array<int8_t, 16> table{};
    std::vector<uint8_t> indices; // 0..15, one per frame
};

enum class XmLoop : uint8_t { none = 0, forward = 1, pingPong = 2 };

struct XmSample {
    std::string name;
    std::vector<int32_t> pcm; // frames, plain values
    bool is16Bit = false;
    bool packed4Bit = false; // 8-bit only: stored with the 16-entry delta table
    Delta4Packing packing;   // for packed4Bit: the stored form, from packDelta4(pcm); filled
                             // by the writer when left empty
    XmLoop loop = XmLoop::none;
    uint32_t loopStart = 0;  // frames
    uint32_t loopLength = 0; // frames
    uint8_t volume = 64;
    int8_t finetune = 0; // 1/128 semitone
    uint8_t panning = 128;
    int8_t relativeNote = 0; // semitones added to the played note
};

struct XmEnvelopePoint {
    uint16_t tick = 0;
    uint16_t value = 0; // 0..64 (panning: 32 = centre)
};

struct XmEnvelope {
    std::vector<XmEnvelopePoint> points; // at most 12, ticks rising, the first at tick 0
    int32_t sustain = -1;                // point index, -1 = no sustain
    int32_t loopStart = -1;              // point indices, -1 = no loop
    int32_t loopEnd = -1;
};

struct XmInstrument {
    std::string name;
    XmSample sample; // one sample per instrument, mapped to every note
    XmEnvelope volumeEnvelope;
    XmEnvelope panningEnvelope;
    uint8_t vibratoType = 0; // 0 sine, 1 square, 2 ramp down, 3 ramp up
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0; // as stored: the player subtracts twice this per tick from 65536
};

struct XmModule {
    std::string name;
    uint16_t restartPosition = 0;
    uint16_t speed = 6; // ticks per row
    uint16_t bpm = 125; // a tick lasts 2.5 / bpm seconds
    std::vector<uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// Chooses a table and the indices that follow `pcm` (-128..127) most closely.
Delta4Packing packDelta4(const std::vector<int32_t>& pcm);
// What a loader decodes from a packing, as 8-bit values.
std::vector<int32_t> unpackDelta4(const Delta4Packing& packing);

// The whole file. Returns an empty vector and sets `error` when the module breaks a limit
// of the format (more than 256 orders or patterns, 12 envelope points, bad loops, ...).
std::vector<uint8_t> writeXm(const XmModule& module, std::string& error);
