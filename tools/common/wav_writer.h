// Sound files as the tools write them: RIFF WAVE (16- or 24-bit PCM, or 32-bit float) or raw
// interleaved samples, to a file or to standard output, through one buffer of 256 KiB, so that a minute
// of 16-bit stereo costs about 40 write calls.
//
// Into a pipe the header carries an unknown length (all size fields 0xFFFFFFFF, as streaming
// tools write it); into a file that can seek the sizes are written when the file is finished,
// also when a write has failed (a full disk): the file is then cut to the whole frames that
// reached it and its header says so, or, when even that cannot be done, it is removed.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

enum SampleFormat : int32_t {
    kSamplePcm16 = 0, // signed 16-bit
    kSamplePcm24 = 1, // signed 24-bit, 3 bytes a sample
    kSampleFloat = 2, // 32-bit IEEE float, 1.0 full scale
};

// 256 KiB: each write(2) copies data that is still in the core's L2 cache, and the buffer costs
// 64 pages of the process's memory.
constexpr size_t kWavBufferBytes = size_t(256) << 10;
constexpr int32_t kWavChannels = 2;
// Writes go to the file in whole pages of this size (the last one excepted); the buffer holds
// this much more than kWavBufferBytes for what waits for the next write.
constexpr size_t kWavWriteAlignBytes = 4096;

struct WavWriter {
    int fd = -1;
    bool ownsFd = false;
    bool seekable = false; // the sizes are written at the end
    bool raw = false;      // no header at all
    SampleFormat format = kSamplePcm16;
    uint32_t sampleRate = 0;
    uint64_t dataBytes = 0;    // sample bytes written so far (the buffer included)
    uint8_t* buffer = nullptr; // kWavBufferBytes + kWavWriteAlignBytes
    size_t used = 0;
    uint64_t flushedBytes = 0;  // bytes written to the output so far, the header included
    bool preallocate = false;   // a regular file opened here: its blocks are reserved ahead
    uint64_t reservedEnd = 0;   // the end of the blocks reserved so far, 0 for none
    int error = 0;              // errno of the first failure, 0 while all is well
    const char* path = nullptr; // the file opened here (the caller's text), for removing it
};

// Opens path ("-" = standard output) for writing and writes the header. False with a reason.
bool openWav(WavWriter& writer, const char* path, SampleFormat format, uint32_t sampleRate, bool raw,
             char* reason, size_t reasonSize);

// Bytes per stereo frame of the writer's format.
size_t wavFrameBytes(const WavWriter& writer);

// Room for up to frameCount frames of 16-bit or float samples written in place: the caller
// renders straight into it (a frame is the format's own bytes, little-endian) and commits
// what it wrote. Only for kSamplePcm16 and kSampleFloat; frameCount at most
// kWavBufferBytes / wavFrameBytes.
void* wavSpace(WavWriter& writer, size_t frameCount);
bool commitWav(WavWriter& writer, size_t frameCount);

// Full scale of the integer sample formats: 1.0 in a float sample is this much.
constexpr float kPcm16Scale = 32768.0f;
constexpr float kPcm24Scale = 8388608.0f;

// A float sample (1.0 full scale) as a signed integer sample of that scale: rounded to the nearest
// (halves to even) and clamped to the format's range.
inline int32_t pcmFromFloat(float value, float scale) {
    float scaled = std::nearbyint(value * scale);
    scaled = scaled < -scale ? -scale : scaled > scale - 1.0f ? scale - 1.0f : scaled;
    return int32_t(scaled);
}

// How many of the float samples pcmFromFloat clamps at that scale.
inline uint64_t countPcmClips(const float* samples, size_t count, float scale) {
    uint64_t clipped = 0;
    for (size_t i = 0; i < count; ++i) {
        const float scaled = std::nearbyint(samples[i] * scale);
        clipped += uint64_t(scaled < -scale) + uint64_t(scaled > scale - 1.0f);
    }
    return clipped;
}

// Float frames (1.0 full scale) converted to the writer's format, clamped and rounded.
bool writeWavFloat(WavWriter& writer, const float* stereoFrames, size_t frameCount);

// Writes what is buffered, the sizes when it can, and closes. False with a reason when any
// write failed: the system's words, and for a file what became of it ("No space left on
// device; the file holds the first 12.345 s" or "...; the file was removed").
bool closeWav(WavWriter& writer, char* reason, size_t reasonSize);
