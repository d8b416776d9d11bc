#include "tools/common/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint64_t kReserveBytes = uint64_t(4) << 20;

void put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

uint32_t bytesPerSample(SampleFormat format) {
    return format == kSamplePcm16 ? 2 : format == kSamplePcm24 ? 3 : 4;
}

// The 44-byte header; dataBytes of kUnknownSize gives the streaming form.
void makeHeader(uint8_t* header, SampleFormat format, uint32_t sampleRate, uint64_t dataBytes) {
    const uint32_t sampleBytes = bytesPerSample(format);
    const bool known = dataBytes <= kUnknownSize - kHeaderBytes;
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, known ? uint32_t(dataBytes + kHeaderBytes - 8) : kUnknownSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, format == kSampleFloat ? kFormatFloat : kFormatPcm);
    put16(header + 22, kWavChannels);
    put32(header + 24, sampleRate);
    put32(header + 28, sampleRate * sampleBytes * kWavChannels);
    put16(header + 32, sampleBytes * kWavChannels);
    put16(header + 34, sampleBytes * 8);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, known ? uint32_t(dataBytes) : kUnknownSize);
}

bool writeAll(WavWriter& writer, const uint8_t* bytes, size_t count) {
    while (count > 0 && writer.error == 0) {
        const ssize_t wrote = write(writer.fd, bytes, count);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            writer.error = wrote < 0 ? errno : EIO;
            break;
        }
        bytes += wrote;
        count -= size_t(wrote);
        writer.flushedBytes += uint64_t(wrote);
    }
    return writer.error == 0;
}

// Reserves the file's blocks up to at least `end` with fallocate, kReserveBytes at a time:
// writing into reserved blocks costs the kernel about a quarter less than reserving them block
// by block as the writes arrive. The file's length stays what has been written (an interrupted
// render leaves no zeros behind its sound), and closeWav gives back the blocks reserved beyond
// it. A file system that cannot reserve is written without. A file that one write holds (a
// song of a second or so) is not worth the two calls.
void reserveAhead(WavWriter& writer, uint64_t end) {
    if (!writer.preallocate || end <= writer.reservedEnd) {
        return;
    }
    uint64_t target = writer.reservedEnd + kReserveBytes;
    while (target < end) {
        target += kReserveBytes;
    }
#if !defined(__EMSCRIPTEN__)
    if (fallocate(writer.fd, FALLOC_FL_KEEP_SIZE, off_t(writer.reservedEnd),
                  off_t(target - writer.reservedEnd)) != 0) {
        writer.preallocate = false;
        return;
    }
#else
    // The browser build's C library has no fallocate: written without reserving.
    writer.preallocate = false;
    return;
#endif
    writer.reservedEnd = target;
}

// Writes what the buffer holds: all of it, or (all == false) up to the last kWavWriteAlignBytes
// boundary of the output, the rest moved to the buffer's start. Writes that start and end on page
// boundaries of the file cost the kernel about a fifth less than writes shifted by the header.
bool flushBuffer(WavWriter& writer, bool all) {
    const size_t kept =
        all ? 0 : std::min(writer.used, size_t((writer.flushedBytes + writer.used) % kWavWriteAlignBytes));
    const size_t count = writer.used - kept;
    if (!all) {
        reserveAhead(writer, writer.flushedBytes + count); // not for a file written in one go
    }
    const bool good = writeAll(writer, writer.buffer, count);
    std::memmove(writer.buffer, writer.buffer + count, kept);
    writer.used = kept;
    return good;
}

void giveReason(int error, char* reason, size_t reasonSize) {
    std::snprintf(reason, reasonSize, "%s", std::strerror(error));
}

} // namespace

size_t wavFrameBytes(const WavWriter& writer) {
    return bytesPerSample(writer.format) * kWavChannels;
}

bool openWav(WavWriter& writer, const char* path, SampleFormat format, uint32_t sampleRate, bool raw,
             char* reason, size_t reasonSize) {
    writer = WavWriter{};
    writer.format = format;
    writer.sampleRate = sampleRate;
    writer.raw = raw;
    const bool toStandardOutput = std::strcmp(path, "-") == 0;
    writer.fd = toStandardOutput ? STDOUT_FILENO : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (writer.fd < 0) {
        giveReason(errno, reason, reasonSize);
        return false;
    }
    writer.ownsFd = !toStandardOutput;
    writer.path = toStandardOutput ? nullptr : path;
    struct stat info {};
    // A file that appends (standard output opened with >>) cannot have its header rewritten:
    // pwrite there appends too.
    writer.seekable = fstat(writer.fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      (fcntl(writer.fd, F_GETFL) & O_APPEND) == 0 && lseek(writer.fd, 0, SEEK_CUR) == 0;
    // Only a file opened here: standard output may be shared with others.
    writer.preallocate = writer.seekable && writer.ownsFd;
    writer.buffer = static_cast<uint8_t*>(std::malloc(kWavBufferBytes + kWavWriteAlignBytes));
    if (writer.buffer == nullptr) {
        std::snprintf(reason, reasonSize, "out of memory");
        closeWav(writer, nullptr, 0);
        return false;
    }
    if (!raw) {
        makeHeader(writer.buffer, format, sampleRate, writer.seekable ? 0 : kUnknownSize);
        writer.used = kHeaderBytes;
    }
    return true;
}

void* wavSpace(WavWriter& writer, size_t frameCount) {
    if (writer.used + frameCount * wavFrameBytes(writer) > kWavBufferBytes + kWavWriteAlignBytes) {
        flushBuffer(writer, false); // leaves less than kWavWriteAlignBytes
    }
    return writer.buffer + writer.used;
}

bool commitWav(WavWriter& writer, size_t frameCount) {
    const size_t bytes = frameCount * wavFrameBytes(writer);
    writer.used += bytes;
    writer.dataBytes += bytes;
    return writer.error == 0;
}

bool writeWavFloat(WavWriter& writer, const float* stereoFrames, size_t frameCount) {
    const size_t frameBytes = wavFrameBytes(writer);
    const size_t framesPerBuffer = kWavBufferBytes / frameBytes;
    while (frameCount > 0 && writer.error == 0) {
        const size_t frames = frameCount < framesPerBuffer ? frameCount : framesPerBuffer;
        uint8_t* out = static_cast<uint8_t*>(wavSpace(writer, frames));
        const size_t samples = frames * kWavChannels;
        if (writer.format == kSampleFloat) {
            std::memcpy(out, stereoFrames, samples * sizeof(float));
        } else {
            const float scale = writer.format == kSamplePcm24 ? kPcm24Scale : kPcm16Scale;
            for (size_t i = 0; i < samples; ++i) {
                const int32_t sample = pcmFromFloat(stereoFrames[i], scale);
                *out++ = uint8_t(sample);
                *out++ = uint8_t(sample >> 8);
                if (writer.format == kSamplePcm24) {
                    *out++ = uint8_t(sample >> 16);
                }
            }
        }
        commitWav(writer, frames);
        stereoFrames += samples;
        frameCount -= frames;
    }
    return writer.error == 0;
}

namespace {

// After a failed write: the file cut to the header and the whole frames that reached it, and
// the header made to say so. 1 when done, 0 when the file could not be put right.
bool keepWhatWasWritten(WavWriter& writer, uint64_t& keptBytes) {
    const uint64_t header = writer.raw ? 0 : kHeaderBytes;
    const uint64_t frameBytes = wavFrameBytes(writer);
    keptBytes = writer.flushedBytes >= header ? (writer.flushedBytes - header) / frameBytes * frameBytes : 0;
    if (ftruncate(writer.fd, off_t(header + keptBytes)) != 0) {
        return false;
    }
    if (writer.raw) {
        return true;
    }
    uint8_t bytes[kHeaderBytes];
    makeHeader(bytes, writer.format, writer.sampleRate, keptBytes);
    return pwrite(writer.fd, bytes, kHeaderBytes, 0) == ssize_t(kHeaderBytes) && fsync(writer.fd) == 0;
}

} // namespace

bool closeWav(WavWriter& writer, char* reason, size_t reasonSize) {
    // What became of a file after a failed write: kept with a header that matches it, or removed.
    enum { kNothing, kKept, kRemoved } aftermath = kNothing;
    uint64_t keptBytes = 0;
    if (writer.fd >= 0 && writer.buffer != nullptr) {
        flushBuffer(writer, true);
        if (writer.error != 0 && writer.seekable && writer.ownsFd) {
            aftermath = keepWhatWasWritten(writer, keptBytes) ? kKept : kRemoved;
            if (aftermath == kRemoved && unlink(writer.path) != 0) {
                aftermath = kNothing;
            }
        }
        // The blocks reserved beyond the last byte written go back (a truncation to the length
        // the file has).
        if (writer.error == 0 && writer.reservedEnd > writer.flushedBytes &&
            ftruncate(writer.fd, off_t(writer.flushedBytes)) != 0) {
            writer.error = errno;
        }
        if (writer.seekable && !writer.raw && writer.error == 0) {
            uint8_t header[kHeaderBytes];
            makeHeader(header, writer.format, writer.sampleRate, writer.dataBytes);
            if (pwrite(writer.fd, header, kHeaderBytes, 0) != ssize_t(kHeaderBytes)) {
                writer.error = errno != 0 ? errno : EIO;
            }
        }
    }
    if (writer.ownsFd && close(writer.fd) != 0 && writer.error == 0) {
        writer.error = errno;
    }
    std::free(writer.buffer);
    const int error = writer.error;
    const double seconds = double(keptBytes) / double(wavFrameBytes(writer) * writer.sampleRate);
    writer = WavWriter{};
    if (error != 0 && reason != nullptr) {
        if (aftermath == kKept) {
            std::snprintf(reason, reasonSize, "%s; the file holds the first %.3f s", std::strerror(error),
                          seconds);
        } else if (aftermath == kRemoved) {
            std::snprintf(reason, reasonSize, "%s; the file was removed", std::strerror(error));
        } else {
            giveReason(error, reason, reasonSize);
        }
    }
    return error == 0;
}
