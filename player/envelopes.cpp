// Envelopes, fade-out, auto-vibrato and the hand-over of a channel's result to its mixer voice.
//
// Envelope values and slopes are 16.16 fixed point. Envelope data comes from the file
// unchecked, so: at most the 12 stored points are used, a sustain or loop index at or beyond the
// point count counts as off, point values are taken as at most 64, and the running sums wrap
// instead of overflowing when the points' x values do not rise.
#include <cmath>
#include <cstdlib>

#include "player/fixed_point.h"
#include "player/sequencer.h"

namespace txm {

namespace {

constexpr double kLinearExponentPerUnit = double(1.0f / 768.0f); // 1/768 in single precision
constexpr double kLinearBaseHz = 13.375;
constexpr double kLinearBaseScale = 625.2710571289062;
constexpr int64_t kAmigaClock = 14317056;
constexpr int64_t kMinFrequencyHz = 100;
constexpr int64_t kMaxFrequencyHz = 2147483647;

// One envelope of an instrument together with the channel's running fields for it.
struct EnvelopeView {
    const EnvelopePoint* points;
    int32_t count;   // 0..12
    uint8_t type;    // bit 0 on, bit 1 sustain, bit 2 loop
    int32_t sustain; // -1 when none
    int32_t loopStart;
    int32_t loopEnd; // -1 when no loop
    int32_t& tick;
    int32_t& point;
    int32_t& slope;
    int32_t& value16;
    int32_t& value;
    uint8_t& done;
};

int32_t pointIndex(uint8_t index, int32_t count, bool enabled) {
    return enabled && index < count ? index : -1;
}

// The view of one envelope: at most the stored points, and a sustain or loop only when it is
// switched on and its points exist.
EnvelopeView viewOf(const EnvelopePoint* points, uint8_t pointCount, uint8_t type, uint8_t sustain,
                    uint8_t loopStart, uint8_t loopEnd, int32_t& tick, int32_t& point, int32_t& slope,
                    int32_t& value16, int32_t& value, uint8_t& done) {
    const int32_t count = pointCount > kEnvelopePoints ? kEnvelopePoints : pointCount;
    const bool loop = (type & 4) && loopStart < count && loopEnd < count;
    return {points,
            count,
            type,
            pointIndex(sustain, count, type & 2),
            loop ? loopStart : -1,
            loop ? loopEnd : -1,
            tick,
            point,
            slope,
            value16,
            value,
            done};
}

EnvelopeView envelopeOf(Channel& channel, const Instrument& instrument, EnvelopeKind kind) {
    if (kind == EnvelopeKind::volume) {
        return viewOf(instrument.volumeEnvelope, instrument.volumePointCount, instrument.volumeType,
                      instrument.volumeSustain, instrument.volumeLoopStart, instrument.volumeLoopEnd,
                      channel.volumeEnvTick, channel.volumeEnvPoint, channel.volumeEnvSlope,
                      channel.volumeEnvValue16, channel.volumeEnvValue, channel.volumeEnvDone);
    }
    return viewOf(instrument.panningEnvelope, instrument.panningPointCount, instrument.panningType,
                  instrument.panningSustain, instrument.panningLoopStart, instrument.panningLoopEnd,
                  channel.panningEnvTick, channel.panningEnvPoint, channel.panningEnvSlope,
                  channel.panningEnvValue16, channel.panningEnvValue, channel.panningEnvDone);
}

int32_t pointY(const EnvelopePoint& point) {
    return point.y > 64 ? 64 : point.y;
}

// 16.16 change per tick from point a to point b; 0 when their x are equal.
int32_t segmentSlope(const EnvelopePoint& a, const EnvelopePoint& b) {
    int32_t dx = int32_t(b.x) - int32_t(a.x);
    if (dx == 0) {
        return 0;
    }
    return fixed16(pointY(b) - pointY(a)) / dx;
}

int32_t wrappingAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

int32_t clampInt(int64_t value, int64_t low, int64_t high) {
    return int32_t(value < low ? low : (value > high ? high : value));
}

Voice& partnerVoice(PlayerState& player, const Voice& voice) {
    ptrdiff_t index = &voice - player.voices;
    return player.voices[(index + kMaxChannels) % kVoiceCount];
}

// Moves a still-sounding note from `from` to its partner voice's settings so that `from` can
// ramp down to silence while it keeps playing.
void handOver(Voice& from, Voice& to) {
    to.volume = from.volume;
    to.panning = from.panning;
    to.startOffset = from.startOffset;
    to.targetRight = from.targetRight;
    to.targetLeft = from.targetLeft;
    to.position = from.position;
    to.step = from.step;
    to.rampTargetRight = from.rampTargetRight;
    to.rampTargetLeft = from.rampTargetLeft;
    to.rampStepRight = from.rampStepRight;
    to.rampStepLeft = from.rampStepLeft;
    from.volume = 0;
    from.targetRight = 0;
    from.targetLeft = 0;
}

void setGains(Voice& voice) {
    voice.targetRight = voice.panning * voice.volume / 255;
    voice.targetLeft = (255 - voice.panning) * voice.volume / 255;
}

// The voice's final volume and gains from the channel's volume, envelope, fade-out and the
// global volume: 64 x 64 x 65536 x 64 at full scale, x 255 / 2^35, gives 0..128 (x 256 in the
// finer steps of kRuleFineVoiceVolume).
inline void setVoiceVolume(const PlayerState& player, const Channel& channel, Voice& voice) {
    const bool fine = ruleOn(player.rules, kRuleFineVoiceVolume);
    const double top = fine ? 128.0 * kFineVolumeScale : 128.0;
    double v = double(channel.volume + channel.volumeDelta);
    double envelope = double(clampInt(channel.volumeEnvValue, 0, 64));
    double product = v * envelope * double(channel.fadeoutVolume) * double(player.song.globalVolume) * 255.0;
    // A song channel's volume below 64 (txmSetChannelVolume) scales it.
    const uintptr_t at = uintptr_t(&channel) - uintptr_t(player.channels);
    if (at < sizeof(player.channels) && player.channelQuiet[at / sizeof(Channel)] != 0) {
        product = product * double(64 - player.channelQuiet[at / sizeof(Channel)]) / 64.0;
    }
    double volume = std::nearbyint(product / (fine ? 134217728.0 : 34359738368.0)); // 2^27, 2^35
    // v is below 0 when a tremor silences a volume that a slide pushed past 64 within this
    // tick (the offset is -volume before the clamp): that is silence, not a negative gain.
    voice.volume = int32_t(volume < 0 ? 0 : (volume > top ? top : volume));
    setGains(voice);
}

// A song channel's step under the pitch factor (txmSetPitchFactor); sound effects keep theirs.
inline uint64_t pitchedStep(const PlayerState& player, const Channel& channel, uint64_t step) {
    const uintptr_t at = uintptr_t(&channel) - uintptr_t(player.channels);
    if (player.pitchFactor16 == 0 || at >= sizeof(player.channels)) {
        return step;
    }
    return uint64_t((unsigned __int128)step * uint32_t(player.pitchFactor16) >> 16);
}

// Moves an envelope to tick `position`; past the last point it ends there.
void moveEnvelope(EnvelopeView e, uint8_t position) {
    if (e.count == 0) {
        e.done = 1;
        return;
    }
    int32_t k = 0;
    while (k < e.count && k + 1 < kEnvelopePoints && position > e.points[k + 1].x) {
        ++k;
    }
    e.point = k;
    if (k >= e.count - 1) {
        e.done = 1;
        e.value = pointY(e.points[e.count - 1]);
        return;
    }
    const EnvelopePoint& a = e.points[k];
    e.done = 0;
    e.tick = position;
    e.slope = segmentSlope(a, e.points[k + 1]);
    int64_t value16 = int64_t(fixed16(pointY(a))) + (int64_t(position) - a.x) * e.slope;
    e.value16 = clampInt(value16, INT32_MIN, INT32_MAX);
    e.value = wholeOf16(e.value16);
    e.point = k + 1;
}

} // namespace

// A global volume changed by a channel's effect reaches the channels before it on the same
// tick: every voice's volume is worked out again with the tick's final global volume.
void refreshVoiceVolumes(PlayerState& player) {
    const int32_t channels = activeChannels(player);
    for (int32_t c = 0; c < channels; ++c) {
        Channel& channel = player.channels[c];
        if (channel.voice != nullptr) {
            setVoiceVolume(player, channel, *channel.voice);
        }
    }
}

void stepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind kind, PlayerRules rules) {
    channel.updateFlags |= kind == EnvelopeKind::volume ? kUpdateVolume : kUpdatePanning;
    EnvelopeView e = envelopeOf(channel, instrument, kind);
    if (e.done) {
        return;
    }
    if (e.point < 0 || e.point >= e.count) {
        e.value = wholeOf16(e.value16);
        e.tick = wrappingAdd(e.tick, 1);
        return;
    }
    if (e.tick != e.points[e.point].x) {
        e.value16 = wrappingAdd(e.value16, e.slope);
        e.value = wholeOf16(e.value16);
        e.tick = wrappingAdd(e.tick, 1);
        return;
    }
    // The tick has reached the point. The loop is checked before the sustain.
    if (e.loopEnd >= 0 && e.point == e.loopEnd) {
        e.point = e.loopStart;
        e.tick = e.points[e.loopStart].x;
    }
    e.value = pointY(e.points[e.point]);
    if (e.point == e.count - 1) {
        e.done = 1;
        return;
    }
    if (e.point == e.sustain && channel.keyOff == 0) {
        if (kind == EnvelopeKind::panning && ruleOn(rules, kRulePanningSustainHolds)) {
            e.done = 1; // under the tracker rules a release never moves it on from here
        }
        return; // held at the sustain point until the note is released
    }
    e.value16 = fixed16(pointY(e.points[e.point]));
    e.slope = segmentSlope(e.points[e.point], e.points[e.point + 1]);
    e.point += 1;
    e.value = wholeOf16(e.value16);
    e.tick = wrappingAdd(e.tick, 1);
}

// Lxx: moves the volume envelope to tick xx. A position past the last point ends the envelope
// there.
void setVolumeEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t position) {
    if ((instrument.volumeType & 1) == 0) {
        return;
    }
    moveEnvelope(envelopeOf(channel, instrument, EnvelopeKind::volume), position);
}

// The same for the panning envelope, whether or not it is on (Lxx under the tracker rules).
void setPanningEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t position) {
    moveEnvelope(envelopeOf(channel, instrument, EnvelopeKind::panning), position);
}

void stepFadeout(const PlayerState& player, Channel& channel, const Instrument& instrument) {
    channel.fadeoutVolume -=
        ruleOn(player.rules, kRuleFadeoutKept) ? channel.fadeoutStep : instrument.fadeout;
    if (channel.fadeoutVolume < 0) {
        channel.fadeoutVolume = 0;
    }
}

void stepEnvelopesAndFadeout(const PlayerState& player, Channel& channel, const Instrument& instrument) {
    if (instrument.volumeType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::volume, player.rules);
    }
    if (instrument.panningType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::panning, player.rules);
    }
    if (channel.keyOff) {
        stepFadeout(player, channel, instrument);
        channel.updateFlags |= kUpdateVolume;
    }
}

int32_t autoVibratoWave(int32_t type, int32_t position) {
    position &= 255;
    switch (type) {
    case 0:
        return int32_t(std::nearbyint(64.0 * std::sin(double(position) * double(0.024543688f))));
    case 1:
        return position < 128 ? 64 : -64;
    case 2:
        return (128 - ((position + 128) & 255)) >> 1;
    default:
        return (128 - ((128 - position) & 255)) >> 1;
    }
}

int64_t linearFrequency(int32_t period, int32_t periodDelta) {
    double exponent = double(4608 - int64_t(period) + periodDelta) * kLinearExponentPerUnit;
    double frequency = std::nearbyint(std::exp2(exponent) * kLinearBaseHz * kLinearBaseScale);
    if (!(frequency < double(kMaxFrequencyHz))) {
        return kMaxFrequencyHz;
    }
    return int64_t(frequency);
}

int64_t amigaFrequency(int32_t period, int32_t periodDelta) {
    int64_t sum = int64_t(period) + periodDelta;
    return sum == 0 ? kMaxFrequencyHz : kAmigaClock / sum;
}

int64_t wrappedLinearFrequency(int64_t played) {
    constexpr int64_t kLowest = 13824; // 2 Hz: 12 octaves below C-4's 4608
    constexpr int64_t kWrap = 16384;
    int64_t below = (kLowest - played) % kWrap;
    if (below < 0) {
        below += kWrap;
    }
    return linearFrequency(int32_t(kLowest - below), 0);
}

uint64_t voiceStep(int64_t frequencyHz, int32_t rate) {
    return fixed32Ratio(uint64_t(frequencyHz < 0 ? 0 : frequencyHz), uint64_t(rate));
}

void updateVoice(PlayerState& player, Channel& channel, const Sample& sample, const Instrument& instrument) {
    // Auto-vibrato.
    {
        int32_t wave = autoVibratoWave(instrument.autoVibratoType, channel.autoVibratoPos);
        int32_t depth = instrument.autoVibratoDepth * wave;
        int32_t sweep = instrument.autoVibratoSweep;
        if (sweep != 0) {
            depth = (channel.autoVibratoTicks * depth) / sweep;
        }
        channel.periodDelta =
            clampInt(int64_t(channel.periodDelta) + (depth >> 6), INT32_MIN / 2, INT32_MAX / 2);
        channel.autoVibratoTicks =
            channel.autoVibratoTicks + 1 < sweep ? channel.autoVibratoTicks + 1 : sweep;
        channel.updateFlags |= kUpdateFrequency;
        channel.autoVibratoPos = (channel.autoVibratoPos + instrument.autoVibratoRate) & 255;
    }

    // An envelope that is off leaves the volume and panning alone, whatever value an envelope
    // of the channel's previous instrument left behind.
    if (ruleOn(player.rules, kRuleEnvelopeOffNeutral)) {
        if (!(instrument.volumeType & 1) && channel.volumeEnvValue != 64) {
            channel.volumeEnvValue = 64;
            channel.updateFlags |= kUpdateVolume;
        }
        if (!(instrument.panningType & 1) && channel.panningEnvValue != 32) {
            channel.panningEnvValue = 32;
            channel.updateFlags |= kUpdatePanning;
        }
    }

    channel.volume = clampInt(channel.volume, 0, 64);
    Voice* voice = channel.voice;
    if (!voice) {
        return;
    }

    // Note start; a still-sounding note moves over and fades out on the other voice.
    if (channel.updateFlags & kUpdateTrigger) {
        if (voice->sample) {
            Voice& partner = partnerVoice(player, *voice);
            handOver(*voice, partner);
            channel.voice = &partner;
            voice = &partner;
        }
        voice->sample = &sample;
        voice->positionFraction = 0;
        voice->backwards = 0;
        voice->loopTurned = 0;
        voice->currentRight = 0;
        voice->currentLeft = 0;
        voice->rampFrames = 0;
        voice->position = voice->startOffset;
        voice->startOffset = 0;
        if (player.noteObserver != nullptr) {
            player.noteObserver(player, channel, sample);
        }
    }

    // Under kRuleVolumeEveryTick the volume is worked out on every tick.
    if (ruleOn(player.rules, kRuleVolumeEveryTick)) {
        channel.updateFlags |= kUpdateVolume;
    }
    if (channel.updateFlags & kUpdateVolume) {
        setVoiceVolume(player, channel, *voice);
    }

    // Panning, moved by the envelope within the room left towards the nearer side.
    if (channel.updateFlags & kUpdatePanning) {
        int64_t panning = channel.panning;
        int64_t envelope = clampInt(channel.panningEnvValue, 0, 64);
        int64_t room = 128 - std::llabs(panning - 128);
        int64_t shift = ruleOn(player.rules, kRulePanningEnvelopeExact) ? (envelope - 32) * room / 32
                                                                        : (envelope - 32) * (room >> 5);
        voice->panning = clampInt(panning + shift, 0, 255);
        setGains(*voice);
    }

    // A sample offset past the sample restarts the sound that is playing.
    if (channel.updateFlags & kUpdateResetPosition) {
        voice->startOffset = 0;
        voice->position = 0;
        voice->positionFraction = 0;
    }

    // Frequency and step; a period sum of 0 keeps the old step.
    if ((channel.updateFlags & kUpdateFrequency) && (player.song.flags & 1) &&
        ruleOn(player.rules, kRulePeriodWraparound)) {
        // The period played, the offset taken off: 0 keeps the old step.
        int64_t played = int64_t(channel.period) - channel.periodDelta;
        if (played != 0) {
            voice->step =
                pitchedStep(player, channel, voiceStep(wrappedLinearFrequency(played), outputRate(player)));
        }
    } else if (channel.updateFlags & kUpdateFrequency) {
        int64_t sum = int64_t(channel.period) + channel.periodDelta;
        if (sum != 0) {
            int64_t f = (player.song.flags & 1) ? linearFrequency(channel.period, channel.periodDelta)
                                                : amigaFrequency(channel.period, channel.periodDelta);
            voice->step = pitchedStep(
                player, channel, voiceStep(f < kMinFrequencyHz ? kMinFrequencyHz : f, outputRate(player)));
        }
    }
}

} // namespace txm
