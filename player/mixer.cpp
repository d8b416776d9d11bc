// The mixer: renders the song into 16-bit stereo PCM, one 1024-frame block of the output ring
// at a time, and keeps the song's clock (frames to the next tick, song time).
//
// Every voice plays its sample with linear interpolation at a 32.32 fixed-point position and
// step. A span is cut per voice only where something happens: at the end point of the sample or
// loop (found by one division per segment, never by a test per frame) and at the end of a
// 128-frame volume ramp. Inside a segment the loops run without tests.
//
// Safety: whatever the voice and sample records hold, a voice reads only data[0..length] (the
// sample's values and its guard). The segment length from the division is checked against the
// sample's length with one multiplication; loops are taken as lying inside the sample.
#include "player/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player/fixed_point.h"
#include "player/mixer_kernels.h"
#include "player/output.h"
#include "player/sequencer.h"
#include "player/shared_word.h"
#include "player/xm_records.h"

namespace txm {

namespace {

constexpr uint64_t kFarFrames = uint64_t(1) << 24; // distances from here on never end a segment
constexpr uint64_t kZeroStepFrames = 97391;        // frames to the end point for a step below 2^-24
// A voice that makes no progress for this many segments in a row holds inconsistent state
// (only possible with broken records); it is stopped rather than looped for ever.
constexpr int32_t kMaxIdleSegments = 8;

// The loop of a sample as the mixer follows it: inside the sample, and an empty forward or
// ping-pong loop counts as no loop (it could not be followed).
struct LoopBounds {
    uint32_t start; // frames
    uint32_t end;   // frames, start <= end <= length
    uint8_t type;   // 0 none, 1 forward, 2 ping-pong, 3 ends at the loop end
};

inline LoopBounds loopBoundsOf(const Sample& sample) {
    LoopBounds bounds{};
    const uint64_t end = uint64_t(sample.loopStart) + sample.loopLength;
    bounds.end = uint32_t(std::min<uint64_t>(end, sample.length));
    bounds.start = std::min(sample.loopStart, bounds.end);
    bounds.type = sample.loopType;
    if ((bounds.type == 1 || bounds.type == 2) && bounds.start == bounds.end) {
        bounds.type = 0;
    }
    return bounds;
}

uint64_t voicePosition(const Voice& voice) {
    return fixed32(voice.position, voice.positionFraction);
}

void setVoicePosition(Voice& voice, uint64_t position) {
    voice.position = wholeOf(position);
    voice.positionFraction = fractionOf(position);
}

void stopVoice(Voice& voice) {
    voice.sample = nullptr;
    voice.position = 0;
    voice.positionFraction = 0;
}

// Where a segment that reached the end point leaves the voice. position is the exact 32.32
// position after the segment (signed, it may lie below 0 or above 2^64 in broken cases).
void followLoop(Voice& voice, const LoopBounds& loop, __int128 position) {
    const __int128 start = fixed32(loop.start);
    const __int128 end = fixed32(loop.end);
    if (loop.type == 1) {
        // Subtract the loop length at least once and until the position is below the loop end;
        // the fraction stays.
        const __int128 length = end - start;
        position -= length;
        if (position >= end) {
            position -= ((position - end) / length + 1) * length; // a step longer than the loop
        }
        voice.backwards = 0; // a forward loop always plays forwards
        voice.loopTurned = 1;
    } else if (loop.type == 2) {
        // Exact reflection: 2 x E - P - 2^-32 at the end, 2 x S - P - 2^-32 at the start.
        voice.loopTurned = 1;
        const int64_t loopLength = int64_t(loop.end) - loop.start;
        if (voice.backwards == 0) {
            position = 2 * end - position - 1;
            voice.backwards = 1;
            if (wholeOfWide(position) < loop.start) {
                position = 2 * start - position - 1;
                voice.backwards = 0;
            }
        } else {
            position = 2 * start - position - 1;
            voice.backwards = 0;
            if (wholeOfWide(position) - loop.start >= loopLength) {
                position = 2 * end - position - 1;
                voice.backwards = 1;
            }
        }
        // Only a step longer than the loop can leave the loop after two reflections; keep the
        // voice where the next segment can follow the loop again.
        const __int128 lowest = loop.start > 0 ? start - 1 : 0;
        position = std::clamp(position, lowest, end - 1);
    } else {
        stopVoice(voice);
        return;
    }
    if (position < 0) {
        position = 0;
    }
    setVoicePosition(voice, uint64_t(position));
}

const MixKernels& mixKernels(); // the loops in use (setMixTarget)

// The sample swap at the playing sample's end point: after a loop the new sample plays from
// its start; after a sample without a loop only the new one's loop plays, or nothing.
void takePendingSample(Voice& voice, bool looped) {
    const Sample* next = voice.pendingSample;
    voice.pendingSample = nullptr;
    voice.loopTurned = 0;
    const bool nextLoops = next->loopType == 1 && next->loopLength > 0 && next->length > 0;
    voice.positionFraction = 0;
    voice.backwards = 0;
    if (looped && next->length > 0) {
        voice.sample = next;
        voice.position = 0;
    } else if (!looped && nextLoops) {
        voice.sample = next;
        voice.position = next->loopStart;
    } else {
        stopVoice(voice);
    }
}

// What the player's settings make of the mixing: the scale of the voices' volume targets, the
// length of a volume ramp, how segment ends are found, and the unrolled loop copies.
struct MixSettings {
    float unit;         // target value of gain 1.0
    int32_t rampFrames; // frames of every volume ramp
    float rampDivisor;  // gain change per frame = difference of the targets / this
    bool exactEnds;     // kRuleExactLoopEnds
    const LoopCopy* loopCopies;
    int32_t loopCopyCount;
    const MixKernels* kernels; // the loops in use
    Interpolation interpolation;
    const float* sincTable; // kSincLevels cutoffs (sinc only)
};

MixSettings mixSettingsOf(const PlayerState& state) {
    MixSettings settings{};
    settings.unit = ruleOn(state.rules, kRuleFineVoiceVolume) ? float(kFineVolumeScale * 255) : 255.0f;
    // A ramp lasts 128 frames at 44100 Hz, the same time at any rate.
    const int64_t rate = outputRate(state);
    settings.rampFrames = int32_t(std::max<int64_t>(1, (kRampFrames * rate + kSampleRate / 2) / kSampleRate));
    settings.rampDivisor = settings.unit * float(settings.rampFrames);
    settings.exactEnds = ruleOn(state.rules, kRuleExactLoopEnds);
    settings.loopCopies = state.loopCopies;
    settings.loopCopyCount = state.loopCopyCount;
    settings.kernels = &mixKernels();
    settings.interpolation = Interpolation::linear;
    if (state.interpolation >= 1 && state.interpolation <= 3 &&
        (state.interpolation != 3 || state.sincTable != nullptr)) {
        settings.interpolation = Interpolation(state.interpolation);
    }
    settings.sincTable = state.sincTable;
    return settings;
}

// A new pair of targets starts a new ramp from the gains now in effect; an unchanged pair keeps
// the running ramp and its steps.
void startRampOnNewTargets(Voice& voice, const MixSettings& settings) {
    if (voice.rampFrames != 0 && voice.targetRight == voice.rampTargetRight &&
        voice.targetLeft == voice.rampTargetLeft) {
        return;
    }
    voice.rampTargetRight = voice.targetRight;
    voice.rampTargetLeft = voice.targetLeft;
    voice.rampStepRight = 0.0f;
    voice.rampStepLeft = 0.0f;
    if (voice.targetRight != voice.currentRight) {
        voice.rampStepRight = float(voice.targetRight - voice.currentRight) / settings.rampDivisor;
        voice.rampFrames = settings.rampFrames;
    }
    if (voice.targetLeft != voice.currentLeft) {
        voice.rampStepLeft = float(voice.targetLeft - voice.currentLeft) / settings.rampDivisor;
        voice.rampFrames = settings.rampFrames;
    }
}

// The unrolled copy of the sample's forward loop, or null.
const LoopCopy* loopCopyOf(const Sample& sample, const MixSettings& settings) {
    const int32_t index = int32_t(sample.loopCopy) - 1;
    return index >= 0 && index < settings.loopCopyCount ? &settings.loopCopies[index] : nullptr;
}

// The gains of the voice's current values: divided out again only when a ramp has moved them.
struct VoiceGains {
    int32_t ofLeft; // the current values `left` and `right` are the gains of
    int32_t ofRight;
    float left;
    float right;
};

void refreshGains(VoiceGains& gains, const Voice& voice, const MixSettings& settings) {
    if (voice.currentLeft != gains.ofLeft) {
        gains.ofLeft = voice.currentLeft;
        gains.left = float(gains.ofLeft) / settings.unit;
    }
    if (voice.currentRight != gains.ofRight) {
        gains.ofRight = voice.currentRight;
        gains.right = float(gains.ofRight) / settings.unit;
    }
}

// Inside a ping-pong loop while no ramp runs, the voice may read the loop's copy there and back,
// many round trips in one segment: y is the copy position that the sample position stands for,
// S + y on the way there, S + 2L - y - 2^-32 on the way back (L the loop length). Mixes up to
// `remaining` frames from there and moves the voice on; returns the frames mixed, or 0 when the
// voice is not inside the loop (then nothing was done).
int32_t mixMirroredSegment(Voice& voice, const LoopBounds& loop, const LoopCopy& copy, uint64_t position,
                           int32_t remaining, float* out, const MixSettings& settings) {
    const bool backwards = voice.backwards != 0;
    const uint64_t step = voice.step;
    const uint64_t start = fixed32(loop.start);
    const uint64_t turn = fixed32(loop.end + (loop.end - loop.start)); // S + 2L
    const bool inside = position < fixed32(loop.end) && (backwards ? position > start : position >= start);
    if (!inside) {
        return 0;
    }
    uint64_t y = backwards ? turn - position - 1 : position - start;
    const uint64_t end = fixed32(copy.frames);
    int32_t count = remaining;
    if (step != 0 && (end - y - 1) / step < uint64_t(remaining)) {
        count = int32_t((end - y - 1) / step + 1);
    }
    if (voice.currentLeft != 0 || voice.currentRight != 0) {
        const float left = float(voice.currentLeft) / settings.unit;
        const float right = float(voice.currentRight) / settings.unit;
        settings.kernels->mirrored(copy.entries, copy.frames, y, step, left, right, out, count);
    }
    y += step * uint64_t(count);
    const uint32_t length = loop.end - loop.start;
    const uint32_t whole = wholeOf(y) % (2 * length);
    if (whole < length) {
        setVoicePosition(voice, fixed32(loop.start + whole, fractionOf(y)));
        voice.backwards = 0;
    } else {
        setVoicePosition(voice, turn - fixed32(whole, fractionOf(y)) - 1);
        voice.backwards = 1;
    }
    return count;
}

// One stretch of a voice that the loops mix without a test: what it reads, from where, for how
// many frames, and how it ends.
struct Segment {
    const int16_t* data; // the sample, or (inCopy) a forward loop's unrolled copy
    uint32_t readable;   // the last index of data that may be read
    uint64_t origin;     // the sample position of data[dataOffset]
    uint32_t dataOffset; // frames (a loop's image starts kTapMargin frames before the loop)
    bool inCopy;
    uint64_t position; // the voice's 32.32 position at the first frame
    bool backwards;
    bool ramping;
    int32_t count;   // frames
    bool reachesEnd; // the frame after the last lies at or past the end point
    bool cutByRamp;  // the segment ends where the ramp does
};

// Plans the voice's next segment of at most `remaining` frames from `position`: up to the end
// point of the sample or loop (one division), or the end of the running ramp.
Segment planSegment(const Voice& voice, const LoopBounds& loop, const LoopCopy* copy, const LoopCopy* image,
                    uint64_t position, int32_t remaining, const MixSettings& settings) {
    const Sample& sample = *voice.sample;
    const uint64_t step = voice.step;
    Segment segment{};
    segment.position = position;
    segment.backwards = voice.backwards != 0;
    segment.ramping = voice.rampFrames != 0;
    segment.data = sample.data;
    segment.readable = sample.length; // the guard
    // Inside a forward loop while no ramp runs (a ramp's gains are rounded at every segment
    // end), the loop's unrolled copy, where one segment spans many turns of the loop.
    uint64_t endPoint = 0;
    if (copy != nullptr && copy->data != nullptr && !segment.ramping && !segment.backwards &&
        voice.position >= loop.start && voice.position < loop.end && wholeOf(step) < loop.end - loop.start) {
        segment.data = copy->data;
        segment.readable = copy->frames + 1;
        segment.origin = fixed32(loop.start);
        segment.inCopy = true;
        endPoint = segment.origin + fixed32(copy->frames);
    } else if (image != nullptr && loop.type == 1 && voice.loopTurned != 0 && !segment.backwards &&
               voice.position >= loop.start && voice.position < loop.end &&
               wholeOf(step) < loop.end - loop.start && image->frames > 2 * uint32_t(kTapMargin)) {
        // The same for the kernels of more than two taps: the loop's image, many turns long.
        segment.data = image->data;
        segment.readable = image->frames - 1;
        segment.origin = fixed32(loop.start);
        segment.dataOffset = kTapMargin;
        segment.inCopy = true;
        endPoint = segment.origin + fixed32(image->frames - 2 * kTapMargin);
    } else if (!segment.backwards) {
        endPoint = fixed32(voice.position > loop.end ? sample.length : loop.end);
    } else {
        endPoint = fixed32(loop.start);
    }

    // Distance to the end point and the frames of this segment.
    const bool backwards = segment.backwards;
    int32_t count = remaining;
    bool reachesEnd = false;
    const bool pastEnd = backwards ? position <= endPoint : position >= endPoint;
    const uint64_t distance = backwards ? position - endPoint : endPoint - position;
    if (pastEnd) {
        count = 0;
        reachesEnd = true;
    } else if (settings.exactEnds) {
        // The frames until the position reaches the end point, exactly: every frame read lies
        // before it, so no further check against the data is needed.
        if (step != 0 && (distance - 1) / step < uint64_t(remaining)) {
            count = int32_t((distance - 1) / step + 1);
            reachesEnd = true;
        }
    } else {
        if (wholeOf(distance) < kFarFrames) {
            const uint64_t d = distance >> 8;
            const uint32_t q = uint32_t(step >> 8);
            const uint64_t framesToEnd = q != 0 ? (d + q - 1) / q : kZeroStepFrames;
            if (framesToEnd <= uint64_t(remaining)) {
                count = int32_t(framesToEnd);
                reachesEnd = true;
            }
        }
        // The division works on truncated values: make sure the last frame read still lies
        // inside the data (at most data[length - 1] and the guard behind it).
        if (count > 1) {
            const unsigned __int128 travel = (unsigned __int128)step * uint64_t(count - 1);
            if (!backwards) {
                // Past the position here.
                const uint64_t lastReadable = (segment.inCopy ? endPoint : fixed32(sample.length)) - 1;
                if (travel > lastReadable - position) {
                    count = int32_t((lastReadable - position) / step + 1);
                    reachesEnd = true;
                }
            } else if (travel > position) {
                count = int32_t(position / step + 1);
                reachesEnd = true;
            }
        }
    }
    if (segment.ramping && voice.rampFrames < count) {
        count = voice.rampFrames;
        segment.cutByRamp = true;
        reachesEnd = false;
    }
    segment.count = count;
    segment.reachesEnd = reachesEnd;
    return segment;
}

// The sample as the kernels of more than two taps read it from `position` on: with its loop while
// the voice plays inside it, as a sample without a loop once the voice lies beyond the loop end.
TapSource tapSourceOf(const Voice& voice, const LoopBounds& loop, uint64_t position,
                      const MixSettings& settings) {
    const Sample& sample = *voice.sample;
    TapSource source{sample.data, sample.length,         loop.start, loop.end,
                     loop.type,   voice.loopTurned != 0, nullptr};
    if (wholeOf(position) >= loop.end) {
        source.loopType = 0;
    }
    // Under these kernels the loop copies are the loops' images (prepareTapImages).
    if (const LoopCopy* image = loopCopyOf(sample, settings)) {
        source.image = image->data;
    }
    return source;
}

// The cutoff of the windowed sinc for a step: the sample's own bandwidth up to one frame per
// output frame, then at most the output's (cutoff 1 / step, in steps of a half octave up to 4).
const float* sincLevelOf(const float* table, uint64_t step) {
    int32_t level = 0;
    const double frames = double(step) / 4294967296.0;
    for (double limit = 1.0; level < kSincLevels - 1 && frames > limit; limit *= 1.4142135623730951) {
        ++level;
    }
    return table + size_t(level) * kSincLevelFloats;
}

// Mixes a planned segment into out and moves the voice past it: its position and its ramp.
// Returns the exact 32.32 position after the segment, in the sample (signed: it may lie below 0
// or above 2^64 in broken cases).
__int128 mixSegment(Voice& voice, const Segment& segment, const LoopBounds& loop, float* out,
                    VoiceGains& gains, const MixSettings& settings) {
    const uint64_t step = voice.step;
    const int32_t count = segment.count;
    const uint64_t delta = segment.backwards ? uint64_t(0) - step : step;
    const uint64_t from = segment.position - segment.origin + fixed32(segment.dataOffset);
    refreshGains(gains, voice, settings);
    float gainLeft = gains.left;
    float gainRight = gains.right;
    const MixKernels& kernels = *settings.kernels;
    if (settings.interpolation != Interpolation::linear) {
        if (segment.ramping || (count > 0 && (voice.currentLeft != 0 || voice.currentRight != 0))) {
            // In a loop's image: a sample without a loop, all of whose frames are read directly.
            const TapSource source =
                segment.inCopy ? TapSource{segment.data, segment.readable + 1, 0, 0, 0, false, nullptr}
                               : tapSourceOf(voice, loop, segment.position, settings);
            const float stepLeft = segment.ramping ? voice.rampStepLeft : 0.0f;
            const float stepRight = segment.ramping ? voice.rampStepRight : 0.0f;
            kernels.resample(settings.interpolation, source, sincLevelOf(settings.sincTable, step), from,
                             delta, gainLeft, gainRight, stepLeft, stepRight, out, count);
        }
    } else if (segment.ramping) {
        kernels.ramping(segment.data, segment.readable, from, delta, gainLeft, gainRight, voice.rampStepLeft,
                        voice.rampStepRight, out, count);
    } else if (count > 0 && (voice.currentLeft != 0 || voice.currentRight != 0)) {
        kernels.steady(segment.data, segment.readable, from, delta, gainLeft, gainRight, out, count);
    }
    // A voice at zero gain adds exactly nothing to the mix: it only moves on, by the same
    // arithmetic, to the same position.
    const unsigned __int128 travel = (unsigned __int128)step * uint64_t(count);
    const __int128 exactEnd = segment.backwards ? __int128(segment.position) - __int128(travel)
                                                : __int128(segment.position) + __int128(travel);
    if (segment.ramping) {
        voice.currentLeft = int32_t(std::lrint(gainLeft * settings.unit));
        voice.currentRight = int32_t(std::lrint(gainRight * settings.unit));
        voice.rampFrames -= count;
        if (voice.rampFrames == 0) {
            voice.rampStepLeft = 0.0f;
            voice.rampStepRight = 0.0f;
            voice.currentLeft = voice.targetLeft;
            voice.currentRight = voice.targetRight;
        }
    }
    if (segment.inCopy) {
        // Back to the position in the sample's own loop: the same fraction, the frame taken
        // modulo the loop length (what turning round the loop again and again gives).
        const uint64_t end = uint64_t(exactEnd);
        uint32_t whole = wholeOf(end);
        if (whole >= loop.end) {
            whole = loop.start + (whole - loop.start) % (loop.end - loop.start);
        }
        setVoicePosition(voice, fixed32(whole, fractionOf(end)));
    } else {
        setVoicePosition(voice, uint64_t(exactEnd));
    }
    return exactEnd;
}

// Mixes one voice over frames frames into out (interleaved left, right), segment by segment.
void mixVoice(Voice& voice, float* out, int32_t frames, const MixSettings& settings) {
    const Sample& sample = *voice.sample;
    const LoopBounds loop = loopBoundsOf(sample);
    // A pending swap must see the loop end, which the unrolled copies would pass over.
    // The copies are read with linear interpolation only.
    const LoopCopy* copy = settings.exactEnds && voice.pendingSample == nullptr &&
                                   settings.interpolation == Interpolation::linear
                               ? loopCopyOf(sample, settings)
                               : nullptr;
    // Under the other kernels the copies are the loops' images (prepareTapImages).
    const LoopCopy* image = voice.pendingSample == nullptr && settings.interpolation != Interpolation::linear
                                ? loopCopyOf(sample, settings)
                                : nullptr;
    int32_t remaining = frames;
    int32_t idleSegments = 0;
    VoiceGains gains{voice.currentLeft, voice.currentRight, float(voice.currentLeft) / settings.unit,
                     float(voice.currentRight) / settings.unit};

    while (remaining > 0 && voice.sample != nullptr) {
        uint64_t position = voicePosition(voice);
        if (voice.backwards != 0 && position >= fixed32(loop.end)) {
            // Playing backwards from beyond the loop end: only inconsistent records get here.
            if (loop.end == 0) {
                stopVoice(voice);
                break;
            }
            position = fixed32(loop.end) - 1;
        }
        startRampOnNewTargets(voice, settings);
        if (copy != nullptr && copy->entries != nullptr && voice.rampFrames == 0 &&
            wholeOf(voice.step) < loop.end - loop.start) {
            const int32_t count = mixMirroredSegment(voice, loop, *copy, position, remaining, out, settings);
            if (count > 0) {
                out += 2 * count;
                remaining -= count;
                idleSegments = 0;
                continue;
            }
        }
        const Segment segment = planSegment(voice, loop, copy, image, position, remaining, settings);
        const __int128 exactEnd = mixSegment(voice, segment, loop, out, gains, settings);
        out += 2 * segment.count;
        remaining -= segment.count;
        if (segment.inCopy) {
            idleSegments = 0;
            continue;
        }
        idleSegments = segment.count > 0 ? 0 : idleSegments + 1;
        if (idleSegments >= kMaxIdleSegments) {
            stopVoice(voice);
            break;
        }
        if (segment.cutByRamp || !segment.reachesEnd) {
            continue;
        }
        // At the end point: a pending sample takes over, or follow the loop or end the voice.
        if (voice.pendingSample != nullptr) {
            takePendingSample(voice, loop.type == 1 || loop.type == 2);
            if (voice.sample != nullptr && remaining > 0) {
                mixVoice(voice, out, remaining, settings); // once: the swap is done
            }
            return;
        }
        followLoop(voice, loop, exactEnd);
    }
}
} // namespace

namespace {

// One LoopCopy for each of the song's samples that `chosen` picks, up to 255 (Sample::loopCopy
// is a byte, 0 for none), made by `make`, which returns false when the heap refuses the memory
// (that instrument's other samples then get none). Every other sample's loopCopy is 0.
template <class Chosen, class Make> void makeLoopCopies(PlayerState& player, Chosen chosen, Make make) {
    constexpr int32_t kMaxCopies = 255;
    const SongState& song = player.song;
    const int32_t instruments = song.instrumentCount & 0xFF;
    int32_t wanted = 0;
    for (int32_t i = 0; i < instruments; ++i) {
        for (Sample* sample : song.instruments[i].samples) {
            if (sample != nullptr) {
                sample->loopCopy = 0;
            }
            wanted += chosen(sample) ? 1 : 0;
        }
    }
    wanted = std::min(wanted, kMaxCopies);
    if (wanted == 0) {
        return;
    }
    auto* copies = static_cast<LoopCopy*>(playerAlloc(player, sizeof(LoopCopy) * size_t(wanted)));
    if (copies == nullptr) {
        return;
    }
    int32_t made = 0;
    for (int32_t i = 0; i < instruments && made < wanted; ++i) {
        for (Sample* sample : song.instruments[i].samples) {
            if (made == wanted || !chosen(sample)) {
                continue;
            }
            if (!make(*sample, copies[made])) {
                break;
            }
            sample->loopCopy = uint8_t(++made);
        }
    }
    player.loopCopies = copies;
    player.loopCopyCount = made;
}

} // namespace

// For the kernels of more than two taps: each looped sample's loop as a voice that has turned it
// reads it, kTapMargin frames before and after it included (TapSource::image; a short forward
// loop turned several times), in place of the unrolled copies, so that frames near the loop's
// ends need not be worked out tap by tap. At most 255; the others, and all when the heap refuses
// the memory, are read tap by tap.
void prepareTapImages(PlayerState& player) {
    player.loopCopies = nullptr;
    player.loopCopyCount = 0;
    if (player.song.instruments == nullptr) {
        return;
    }
    auto looped = [](const Sample* sample) {
        if (sample == nullptr) {
            return false;
        }
        const LoopBounds loop = loopBoundsOf(*sample);
        return (loop.type == 1 || loop.type == 2) && loop.start < loop.end;
    };
    makeLoopCopies(player, looped, [&player](const Sample& sample, LoopCopy& image) {
        const LoopBounds loop = loopBoundsOf(sample);
        // A forward loop turned to at least kImageFrames frames, so that one segment spans
        // many turns; a ping-pong loop once.
        constexpr uint32_t kImageFrames = 1024;
        const uint32_t length = loop.end - loop.start;
        const uint32_t turns =
            loop.type == 1 && length < kImageFrames ? (kImageFrames + length - 1) / length : 1;
        const uint32_t frames = turns * length + 2 * kTapMargin;
        auto* data = static_cast<int16_t*>(playerAlloc(player, size_t(frames) * sizeof(int16_t)));
        if (data == nullptr) {
            return false;
        }
        const TapSource source{sample.data, sample.length, loop.start, loop.end, loop.type, true, nullptr};
        for (uint32_t k = 0; k < frames; ++k) {
            data[k] = int16_t(tapOf(source, int64_t(loop.start) - kTapMargin + k));
        }
        image = {data, nullptr, frames};
        return true;
    });
}

// Unrolled copies of the song's short forward loops (kRuleExactLoopEnds), from the song's heap:
// each holds its loop repeated to at least kLoopCopyFrames frames and the guard behind, so that
// the mixer reads it for many turns of the loop in one segment. Only loops whose sample value
// after the loop end equals the loop's first value get one: then every frame read from the copy
// is the frame read from the sample. At most 255; none when the heap refuses the memory.
void prepareLoopCopies(PlayerState& player) {
    if (player.interpolation != 0) {
        prepareTapImages(player);
        return;
    }
    constexpr uint32_t kShortLoopFrames = 512;
    constexpr uint32_t kLoopCopyFrames = 1024;
    player.loopCopies = nullptr;
    player.loopCopyCount = 0;
    if (!ruleOn(player.rules, kRuleExactLoopEnds) || player.song.instruments == nullptr) {
        return;
    }
    auto shortLoop = [](const Sample* sample) {
        if (sample == nullptr || (sample->loopType != 1 && sample->loopType != 2)) {
            return false;
        }
        const LoopBounds loop = loopBoundsOf(*sample);
        const uint32_t length = loop.end - loop.start;
        if (loop.type == 2) {
            return length < kShortLoopFrames && loop.end < (1u << 31);
        }
        return loop.type == 1 && length < kShortLoopFrames &&
               sample->data[loop.end] == sample->data[loop.start];
    };
    makeLoopCopies(player, shortLoop, [&player](const Sample& sample, LoopCopy& copy) {
        const LoopBounds loop = loopBoundsOf(sample);
        const uint32_t length = loop.end - loop.start;
        const int16_t* d = sample.data;
        if (loop.type == 1) {
            const uint32_t frames = (kLoopCopyFrames + length - 1) / length * length;
            auto* data = static_cast<int16_t*>(playerAlloc(player, (size_t(frames) + 2) * sizeof(int16_t)));
            if (data == nullptr) {
                return false;
            }
            for (uint32_t k = 0; k < frames; ++k) {
                data[k] = d[loop.start + k % length];
            }
            data[frames] = d[loop.start]; // the guard; data[frames + 1] stays 0
            copy = {data, nullptr, frames};
            return true;
        }
        // Frame k of a round trip: on the way there sample frame S + k, on the way back
        // S + 2L - 1 - k, whose position's fraction is the complement of the copy's.
        const uint32_t trip = 2 * length;
        const uint32_t frames = (kLoopCopyFrames + trip - 1) / trip * trip;
        auto* entries = static_cast<uint64_t*>(playerAlloc(player, size_t(frames) * sizeof(uint64_t)));
        if (entries == nullptr) {
            return false;
        }
        for (uint32_t k = 0; k < frames; ++k) {
            const uint32_t j = k % trip;
            const bool back = j >= length;
            const uint32_t frame = back ? loop.start + trip - 1 - j : loop.start + j;
            const uint64_t pair = uint64_t(uint16_t(d[frame])) | uint64_t(uint16_t(d[frame + 1])) << 16;
            entries[k] = pair | (back ? uint64_t(0xFFFFFFFFu) << 32 : 0);
        }
        copy = {nullptr, entries, frames};
        return true;
    });
}

namespace {

// The set of loops the mixer runs, process-wide: an index of mixKernelsAt, or -1 for the
// default, the widest set the CPU runs. TORVANXM_MIXER=NAME in the environment makes the
// default the widest set from NAME down ("avx2" on a CPU with AVX-512, "plain" for no vectors
// at all; an unknown name means "plain"), so that every set can be run by every test.
int32_t chosenTarget = -1;

int32_t defaultTarget() {
    static const int32_t found = [] {
        const char* cap = std::getenv("TORVANXM_MIXER");
        bool reached = cap == nullptr || *cap == 0;
        for (int32_t i = 0; i < mixKernelCount(); ++i) {
            reached = reached || std::strcmp(cap, mixKernelsAt(i).name) == 0;
            if (reached && cpuRunsMixKernels(i)) {
                return i;
            }
        }
        return mixKernelCount() - 1;
    }();
    return found;
}

const MixKernels& mixKernels() {
    return mixKernelsAt(chosenTarget >= 0 ? chosenTarget : defaultTarget());
}

// Converts the mix buffer into block `block` of the output ring: round to nearest (ties to
// even), clamp to 16 bits, apply the master volume (x 16 / divisor, truncating). Returns the
// sums of the absolute left and right results.
void convertBlock(const float* mix, int16_t* out, int32_t divisor, uint32_t& sumLeft, uint32_t& sumRight) {
    if (divisor <= 0) {
        divisor = 16; // not yet set: unity
    }
    mixKernels().convert(mix, out, divisor, sumLeft, sumRight);
}

} // namespace

int32_t mixTargetCount() {
    return mixKernelCount();
}

const char* mixTargetName(int32_t target) {
    return mixKernelsAt(target).name;
}

bool mixTargetRuns(int32_t target) {
    return cpuRunsMixKernels(target);
}

void setMixTarget(int32_t target) {
    chosenTarget = target >= 0 && cpuRunsMixKernels(target) ? target : -1;
}

const char* mixTargetInUse() {
    return mixKernels().name;
}

void sumDeltas8(const uint8_t* deltas, int16_t* data, uint32_t count) {
    mixKernels().sumDeltas8(deltas, data, count);
}

void sumDeltas16(int16_t* data, uint32_t count) {
    mixKernels().sumDeltas16(data, count);
}

uint32_t countClippedValues(const float* mix, size_t count) {
    return mixKernels().countClipped(mix, count);
}

namespace {

// The windowed sinc: 8 taps, a Kaiser window of beta 10, the cutoff at 0.9 of the sample's
// Nyquist frequency (then half octaves lower as the step grows). Chosen by the distortion of a
// sine of 8 frames a period played at C-5 .. F-7 (the tests' probe) against the cost per frame:
// 16 taps gave -104 .. -124 dB at about twice the cost; 8 taps at cutoff 1.0 only -76 dB at the
// low notes (the images of the window's wide transition); beta 9 -81 dB at F-7, beta 11 and
// cutoff 0.85 -101 dB with duller highs; beta 10, cutoff 0.9: -90 .. -100 dB.
constexpr double kSincBeta = 10.0;
constexpr double kSincCutoff = 0.9;

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double quarterSquare = x * x / 4.0;
    for (int32_t k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= quarterSquare / (double(k) * double(k));
        sum += term;
    }
    return sum;
}

// Fills the kSincLevels cutoffs: level l low-passes at kSincCutoff x 2^(-l/2) of the sample's
// Nyquist frequency. Each phase's coefficients sum to 1 (no phase changes the level of a
// constant). Phase by phase, the window's values shared by the levels.
void buildSincTable(float* table) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr int32_t kHalf = kSincTaps / 2;
    const double norm = besselI0(kSincBeta);
    float previous[kSincLevels][kSincTaps] = {};
    for (int32_t k = 0; k <= kSincPhases; ++k) {
        const double phase = double(k) / kSincPhases;
        double window[kSincTaps];
        for (int32_t t = 0; t < kSincTaps; ++t) {
            const double x = double(t - (kHalf - 1)) - phase; // -kHalf < x <= kHalf
            const double r = x / kHalf;
            window[t] = r * r < 1.0 ? besselI0(kSincBeta * std::sqrt(1.0 - r * r)) / norm : 0.0;
        }
        for (int32_t level = 0; level < kSincLevels; ++level) {
            const double cutoff = kSincCutoff * std::pow(0.5, level * 0.5);
            double h[kSincTaps];
            double sum = 0.0;
            for (int32_t t = 0; t < kSincTaps; ++t) {
                const double x = (double(t - (kHalf - 1)) - phase) * cutoff;
                const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
                h[t] = sinc * window[t];
                sum += h[t];
            }
            float row[kSincTaps];
            for (int32_t t = 0; t < kSincTaps; ++t) {
                row[t] = float(h[t] / sum);
            }
            if (k > 0) {
                float* at = table + size_t(level) * kSincLevelFloats + size_t(k - 1) * 2 * kSincTaps;
                for (int32_t t = 0; t < kSincTaps; ++t) {
                    at[t] = previous[level][t];
                    at[kSincTaps + t] = row[t] - previous[level][t];
                }
            }
            std::memcpy(previous[level], row, sizeof(row));
        }
    }
}

} // namespace

int32_t setInterpolation(PlayerState& player, int32_t mode) {
    player.interpolation = mode >= 0 && mode <= 3 ? mode : 0;
    player.sincTable = nullptr;
    if (player.interpolation != 0) {
        prepareTapImages(player);
    }
    if (player.interpolation != 3) {
        return 1;
    }
    auto* table =
        static_cast<float*>(playerAlloc(player, sizeof(float) * size_t(kSincLevels) * kSincLevelFloats));
    if (table == nullptr) {
        player.interpolation = 0;
        return 0;
    }
    buildSincTable(table);
    player.sincTable = table;
    return 1;
}

void setTickObserver(PlayerState& player, TickObserver observer) {
    player.tickObserver = observer;
}

void mixSpan(PlayerState& player, int32_t start, int32_t frames) {
    float* out = player.mixBuffer + 2 * start;
    float* silent = player.mutedMix + 2 * start;
    const MixSettings settings = mixSettingsOf(player);
    // The playing voices first, in a loop of their own. Only the voices of the song's channels
    // can play (channel k plays on voices k and k + kMaxChannels; the others stay cleared from
    // the song's start), so a song of few channels looks at few of them; without a song (voices
    // set up by hand) all are looked at. Voices mix in index order: first voices, then partners.
    static_assert(kVoiceCount == 2 * kMaxChannels && kMaxChannels == 64);
    const int32_t songChannels = activeChannels(player);
    const int32_t channels = songChannels > 0 ? songChannels : kMaxChannels;
    uint64_t playing[2] = {0, 0}; // bit k of word h: voice h x kMaxChannels + k has a sample
    for (int32_t k = 0; k < channels; ++k) {
        playing[0] |= uint64_t(player.voices[k].sample != nullptr) << k;
        playing[1] |= uint64_t(player.voices[k + kMaxChannels].sample != nullptr) << k;
    }
    for (int32_t half = 0; half < 2; ++half) {
        Voice* voices = player.voices + half * kMaxChannels;
        for (uint64_t bits = playing[half]; bits != 0; bits &= bits - 1) {
            const int32_t k = __builtin_ctzll(bits);
            // A muted channel's voices go on playing unheard.
            const bool muted = ((player.mutedChannels >> k) & 1) != 0;
            mixVoice(voices[k], muted ? silent : out, frames, settings);
        }
    }
    // Sound effects (the library's) after the song, heard whatever is muted.
    for (Voice& voice : player.soundVoices) {
        if (voice.sample != nullptr) {
            mixVoice(voice, out, frames, settings);
        }
    }
}

namespace {

// Moves each frame's sides towards (change < 0) or away from (change > 0) their middle by
// |change| percent of their distance from it.
void changeStereoSeparation(float* mix, int32_t change) {
    const float width = 1.0f + float(change) / 100.0f;
    for (int32_t i = 0; i < kBlockFrames * 2; i += 2) {
        const float middle = (mix[i] + mix[i + 1]) * 0.5f;
        const float side = (mix[i] - mix[i + 1]) * 0.5f * width;
        mix[i] = middle + side;
        mix[i + 1] = middle - side;
    }
}

} // namespace

void renderBlock(PlayerState& player) {
    PlayerState& state = player;
    SongState& song = state.song;
    std::memset(state.mixBuffer, 0, sizeof(state.mixBuffer));
    if (state.mutedChannels != 0) {
        std::memset(state.mutedMix, 0, sizeof(state.mutedMix));
    }
    const int32_t rate = outputRate(state);

    int32_t done = 0;
    while (done < kBlockFrames) {
        if (song.framesToTick <= 0) {
            if (state.tickObserver != nullptr) {
                state.tickObserver(state, done);
            }
            const int32_t globalVolume = song.globalVolume;
            sequencerTick(state);
            if (song.globalVolume != globalVolume && ruleOn(state.rules, kRuleVolumeEveryTick)) {
                refreshVoiceVolumes(state);
            }
            // A tick lasts at least one frame, so the block always advances.
            song.framesToTick = std::max(song.framesPerTick, 1);
        }
        const int32_t frames = std::min(song.framesToTick, kBlockFrames - done);
        if (state.sequenceOnly == 0) {
            mixSpan(state, done, frames);
        }
        // Truncated per span: frames x 20 / 882 at 44100 Hz.
        song.timeMs = int32_t(uint32_t(song.timeMs) + uint32_t(int64_t(frames) * 1000 / rate));
        song.framesToTick -= frames;
        done += frames;
    }

    const int32_t block = state.nextBlock & (kBlockCount - 1);
    storeShared(state.stats[block].timeMs, song.timeMs);
    storeShared(state.blockPositions[block],
                int32_t((uint32_t(song.orderIndex) & 0x7FFF) << 16 | (uint32_t(song.row) & 0xFFFF)));

    if (state.separationChange != 0) {
        changeStereoSeparation(state.mixBuffer, state.separationChange);
    }
    finishMix(state); // the gain (output.cpp)
    const int32_t divisor = loadShared(state.outputDivisor);
    uint32_t sumLeft = 0;
    uint32_t sumRight = 0;
    convertBlock(state.mixBuffer, state.outputRing + block * kBlockFrames * 2, divisor, sumLeft, sumRight);

    state.nextBlock = (block + 1) % kBlockCount;
    const uint32_t levels = ((sumLeft / kBlockFrames) << 16) | ((sumRight / kBlockFrames) & 0xFFFF);
    storeShared(state.stats[state.nextBlock].levels, levels);
}

} // namespace txm
