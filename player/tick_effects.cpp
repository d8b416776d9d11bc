// The effect column and the volume column: what each effect does on the row tick and on the
// other ticks of a row, the effect memories, and the vibrato, tremolo, tremor and tone
// portamento helpers. Handlers are reached through tables indexed by the effect number.
#include <algorithm>
#include <cmath>

#include "player/sequencer.h"

namespace txm {

namespace {

void stepTremor(Channel& channel);      // the intro's tremor: a tick count, the row tick included
void stepTremorPhase(Channel& channel); // the tracker's: phases counted down on the other ticks

constexpr int32_t kPortaUpFloor = 56;     // 1xx stops at this period
constexpr int32_t kHighestNote = 95;      // B-7, 0-based: the highest note a pitch rounds to
constexpr int32_t kTableEnd = 16 * 96;    // fine step of the C above B-7, the last of the table
constexpr int32_t kPeriodLimit = 1 << 30; // periods stay within +-2^30 so sums never overflow

// Keeps a period computed in 64 bits inside the range that every later sum can hold.
int32_t limitPeriod(int64_t period) {
    return int32_t(period < -kPeriodLimit ? -kPeriodLimit : (period > kPeriodLimit ? kPeriodLimit : period));
}

// The volume column's panning slides do not clamp; this only keeps them from overflowing.
int32_t limitPanning(int64_t panning) {
    constexpr int32_t kLimit = 1 << 24;
    return int32_t(panning < -kLimit ? -kLimit : (panning > kLimit ? kLimit : panning));
}

// An effect parameter of 0 means "the last one again": a non-zero value becomes the memory.
void remember(uint8_t& memory, uint8_t value) {
    if (value) {
        memory = value;
    }
}

// A vibrato or tremolo position moved on by speed, wrapped into -32..31.
int8_t advanceWavePosition(int8_t position, uint8_t speed) {
    int8_t next = int8_t(position + speed);
    if (next > 31) {
        next = int8_t(next - 64);
    }
    return next;
}

// Hxy and Pxy on the other ticks: up by x, at most to maximum, when x is set; else down by y,
// not below 0.
int32_t slideWithin(int32_t value, uint8_t param, int32_t maximum) {
    if (param >> 4) {
        return std::min(value + (param >> 4), maximum);
    }
    return std::max(value - (param & 15), 0);
}

// The volume column's panning slides (Dx, Ex), on the row tick and on the other ticks alike.
void slidePanning(Channel& channel, int32_t delta) {
    channel.panning = limitPanning(int64_t(channel.panning) + delta);
    channel.updateFlags |= kUpdatePanning;
}

// True when `rule` is in force for the player the handler works for.
bool trackerRule(const EffectContext& c, PlayerRule rule) {
    return ruleOn(c.player.rules, rule);
}

// A volume command sets the volume the note plays at: a volume the tremolo or the tremor left
// ends there.
void volumeCommand(Channel& channel) {
    channel.volumeHeld = 0;
}

// The note plays at `volume` (0..64) until a volume command.
void holdVolume(Channel& channel, int32_t volume) {
    channel.volumeHeld = 1;
    channel.heldVolume = uint8_t(volume < 0 ? 0 : (volume > 64 ? 64 : volume));
}

void volumeSlide(Channel& channel) {
    volumeCommand(channel);
    uint8_t p = channel.volumeSlideParam;
    if (p >> 4) {
        channel.volume += p >> 4;
    } else {
        channel.volume -= p & 15;
    }
    channel.updateFlags |= kUpdateVolume;
}

int32_t semitonePeriodOffset(const PlayerState& player, const Channel& channel, const Sample& sample,
                             int32_t semitones) {
    if (player.song.flags & 1) {
        return 64 * semitones;
    }
    int32_t note = channel.realNote == 255 ? -1 : channel.realNote; // as playRow formed it
    return amigaPeriod(note + semitones, sample) - amigaPeriod(note, sample);
}

// Period of fine step `fine` of the song's table: 16 steps per semitone, step 0 = C-0 at
// finetune 0.
int32_t finePeriod(const PlayerState& player, int32_t fine) {
    return tablePeriod(player, fine >> 4, (fine & 15) * 8);
}

// The note 0..95 nearest to `period` at `finetune`: the highest note whose period half a
// semitone below it is not below `period` (0 when even C-0 is too high).
int32_t nearestNote(const PlayerState& player, int32_t period, int32_t finetune) {
    const int32_t step = finetune >> 3; // -16..15
    int32_t low = 0;
    int32_t high = kHighestNote;
    while (low < high) {
        int32_t mid = (low + high + 1) / 2;
        if (period <= finePeriod(player, 16 * mid + step - 8)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

// The period `semitones` above the channel's pitch rounded to a semitone, at the note's
// finetune; the table ends at the C above B-7 without finetune.
int32_t semitonePeriod(const PlayerState& player, const Channel& channel, int32_t semitones) {
    int32_t note = nearestNote(player, channel.period, channel.finetune) + semitones;
    return finePeriod(player, std::min(16 * note + (channel.finetune >> 3), kTableEnd));
}

// The periodDelta that makes the voice play period `target` while the channel's period is
// `period` (the delta raises the pitch with the linear table and lowers it with the Amiga one).
int32_t deltaToPeriod(const PlayerState& player, int32_t period, int32_t target) {
    return limitPeriod((player.song.flags & 1) ? int64_t(period) - target : int64_t(target) - period);
}

// Which of its three notes the arpeggio plays on `tick` of a row of `speed` ticks (0 the note,
// 1 x above, 2 y above): a table 0, 1, 2, 0, 1, 2 ... of 16 entries read at speed - tick, so
// from its back; past its end the vibrato's sine (0, 24, 49 ...) is read, whose first entry
// plays the note and all others y.
int32_t arpeggioTableNote(int32_t speed, int32_t tick) {
    if (speed <= 0) {
        return 0;
    }
    int32_t index = speed - tick % speed;
    if (index < 16) {
        return index % 3;
    }
    return index == 16 ? 0 : 2;
}

// Mx with a speed: under the tracker rules its speed stands beside 3xx.
bool volumeColumnPortaSpeed(uint8_t volumeByte) {
    return (volumeByte >> 4) == kVolumeColumnTonePortamento && (volumeByte & 15) != 0;
}

// The note starts again, with the volume changed by the retrigger's mode.
void retrigger(Channel& channel) {
    channel.updateFlags |= kUpdateTrigger;
    if (channel.retrigVolumeMode) {
        bool changed = false;
        channel.volume = retriggerVolume(channel.volume, channel.retrigVolumeMode, changed);
        channel.updateFlags |= kUpdateVolume;
        volumeCommand(channel);
    }
}

// One tick of Rxy under the tracker rules: every y-th tick of the channel's own count.
void countRetrigger(Channel& channel) {
    if (channel.retrigInterval == 0) {
        return;
    }
    channel.retrigCount = uint8_t(channel.retrigCount + 1);
    if (channel.retrigCount >= channel.retrigInterval) {
        channel.retrigCount = 0;
        retrigger(channel);
    }
}

// ---- Row tick: main effects ----

void rowPortaUp(EffectContext& c) {
    remember(c.channel.portaUpSpeed, c.cell.param);
}

void rowPortaDown(EffectContext& c) {
    remember(c.channel.portaDownSpeed, c.cell.param);
}

void takeTonePortaTarget(Channel& channel) {
    channel.portaTarget = channel.notePeriod;
    channel.updateFlags &= uint8_t(~(kUpdateTrigger | kUpdateFrequency));
}

void rowTonePorta(EffectContext& c) {
    if (!trackerRule(c, kRuleVolumeColumnTonePorta) || !volumeColumnPortaSpeed(c.cell.volume)) {
        remember(c.channel.tonePortaSpeed, c.cell.param);
    }
    takeTonePortaTarget(c.channel);
}

void rowVibrato(EffectContext& c) {
    remember(c.channel.vibratoSpeed, c.x);
    remember(c.channel.vibratoDepth, c.y);
    applyVibrato(c.channel);
}

void rowTonePortaVolumeSlide(EffectContext& c) {
    remember(c.channel.volumeSlideParam, c.cell.param);
    takeTonePortaTarget(c.channel);
}

void rowVibratoVolumeSlide(EffectContext& c) {
    remember(c.channel.volumeSlideParam, c.cell.param);
    applyVibrato(c.channel);
}

void rowTremolo(EffectContext& c) {
    remember(c.channel.tremoloSpeed, c.x);
    remember(c.channel.tremoloDepth, c.y);
}

void rowSetPanning(EffectContext& c) {
    c.channel.panning = c.cell.param;
    c.channel.updateFlags |= kUpdatePanning;
}

// 9xx: the next note start on this channel begins xx x 256 frames in; an offset at or past
// the loop end starts no note and sends the playing sound back to its first frame.
void rowSampleOffset(EffectContext& c) {
    Channel& channel = c.channel;
    const PlayerRules rules = c.player.rules;
    // Under the tracker rules the offset belongs to the note this row starts: without one (no
    // note, or a tone portamento beside it) it is not even remembered.
    if (ruleOn(rules, kRuleOffsetWithNote) && (channel.updateFlags & kUpdateTrigger) == 0) {
        return;
    }
    if (c.cell.param) {
        channel.sampleOffset = uint32_t(c.cell.param) * 256;
    }
    if (ruleOn(rules, kRuleOffsetPastEndStops)) {
        // Past the sample's end the note starts on silence: the channel falls silent, and a
        // tone portamento later has nothing to slide.
        if (channel.sampleOffset >= c.sample->length) {
            c.sample = &silentSample;
            c.tunableSample = nullptr;
        } else if (channel.voice) {
            channel.voice->startOffset = channel.sampleOffset;
        }
        return;
    }
    uint64_t loopEnd = uint64_t(c.sample->loopStart) + c.sample->loopLength;
    if (channel.sampleOffset < loopEnd) {
        if (channel.voice) {
            channel.voice->startOffset = channel.sampleOffset;
        }
    } else {
        channel.updateFlags &= uint8_t(~kUpdateTrigger);
        channel.updateFlags |= kUpdateResetPosition;
    }
}

void rowVolumeSlide(EffectContext& c) {
    remember(c.channel.volumeSlideParam, c.cell.param);
}

void rowSetVolume(EffectContext& c) {
    volumeCommand(c.channel);
    c.channel.volume = c.cell.param;
}

void rowGlobalVolume(EffectContext& c) {
    c.player.song.globalVolume = c.cell.param > 64 ? 64 : c.cell.param;
}

void rowGlobalVolumeSlide(EffectContext& c) {
    remember(c.player.song.globalVolumeSlideParam, c.cell.param);
}

void rowEnvelopePosition(EffectContext& c) {
    setVolumeEnvelopePosition(c.channel, *c.instrument, c.cell.param);
    if ((c.instrument->volumeType & 2) && trackerRule(c, kRulePanningEnvelopePosition)) {
        setPanningEnvelopePosition(c.channel, *c.instrument, c.cell.param);
    }
}

void rowPanningSlide(EffectContext& c) {
    if (c.cell.param) {
        c.channel.panningSlideParam = c.cell.param;
        c.channel.updateFlags |= kUpdatePanning;
    }
}

void rowMultiRetrigger(EffectContext& c) {
    Channel& channel = c.channel;
    if (!ruleOn(c.player.rules, kRuleRetrigCounter)) {
        if (c.cell.param) {
            channel.retrigVolumeMode = c.x;
            channel.retrigInterval = c.y;
        }
        return;
    }
    remember(channel.retrigVolumeMode, c.x);
    remember(channel.retrigInterval, c.y);
    if (c.cell.volume <= 0x10 || c.cell.volume > 0x50) { // no volume above 0 set beside it
        countRetrigger(channel);
    }
}

void rowTremor(EffectContext& c) {
    if (c.cell.param) {
        c.channel.tremorOn = c.x;
        c.channel.tremorOff = c.y;
    }
    if (!trackerRule(c, kRuleTremorPhases)) {
        stepTremor(c.channel);
    }
}

void rowExtraFinePorta(EffectContext& c) {
    Channel& channel = c.channel;
    if (c.x == kExtraFinePortamentoUp) {
        remember(channel.extraFineUpSpeed, c.y);
        channel.period = limitPeriod(int64_t(channel.period) - channel.extraFineUpSpeed);
    } else if (c.x == kExtraFinePortamentoDown) {
        remember(channel.extraFineDownSpeed, c.y);
        channel.period = limitPeriod(int64_t(channel.period) + channel.extraFineDownSpeed);
    }
}

// ---- Row tick: extended effects Exy ----

void rowFinePortaUp(EffectContext& c) {
    remember(c.channel.finePortaUpSpeed, c.y);
    c.channel.period = limitPeriod(int64_t(c.channel.period) - 4 * c.channel.finePortaUpSpeed);
}

void rowFinePortaDown(EffectContext& c) {
    remember(c.channel.finePortaDownSpeed, c.y);
    c.channel.period = limitPeriod(int64_t(c.channel.period) + 4 * c.channel.finePortaDownSpeed);
}

void rowGlissando(EffectContext& c) {
    if (trackerRule(c, kRuleGlissando)) {
        c.channel.glissando = c.y;
    }
}

void rowVibratoControl(EffectContext& c) {
    c.channel.waveControl = uint8_t((c.channel.waveControl & 0xF0) | c.y);
}

void rowTremoloControl(EffectContext& c) {
    c.channel.waveControl = uint8_t((c.channel.waveControl & 0x0F) | (c.y << 4));
}

// E5y changes the sample record itself, for every later note that uses it. The shared silent
// sample is never changed.
void rowSetFinetune(EffectContext& c) {
    if (c.tunableSample && !trackerRule(c, kRuleFinetuneCommand)) {
        c.tunableSample->finetune = int8_t(c.y);
    }
}

void rowExtendedSetPanning(EffectContext& c) {
    c.channel.panning = c.y * 16;
    c.channel.updateFlags |= kUpdatePanning;
}

void rowFineVolumeUp(EffectContext& c) {
    volumeCommand(c.channel);
    if (trackerRule(c, kRuleFineVolumeMemories)) {
        remember(c.channel.fineVolumeUpSpeed, c.y);
        c.channel.volume += c.channel.fineVolumeUpSpeed;
        return;
    }
    if (c.y) {
        c.channel.fineVolumeStep = int8_t(-c.y);
    }
    c.channel.volume -= c.channel.fineVolumeStep;
}

void rowFineVolumeDown(EffectContext& c) {
    volumeCommand(c.channel);
    // Under the tracker rules EAx keeps its own memory, so this one holds EBx's last step.
    if (c.y) {
        c.channel.fineVolumeStep = int8_t(c.y);
    }
    c.channel.volume -= c.channel.fineVolumeStep;
}

// EDy on the row tick: the row's note waits; volume, period and panning stay as they were.
// Under the tracker rules the cell was held back whole, so there is nothing to undo.
void rowNoteDelay(EffectContext& c) {
    if (ruleOn(c.player.rules, kRuleDelayHoldsCell)) {
        return;
    }
    c.channel.volume = c.keptVolume;
    c.channel.period = c.keptPeriod;
    c.channel.panning = c.keptPanning;
    c.channel.updateFlags = 0;
}

// E90 under the tracker rules starts the note again on the row tick; otherwise E9y acts on the
// other ticks only.
void rowRetrigger(EffectContext& c) {
    if (c.y == 0 && ruleOn(c.player.rules, kRuleRetrigCounter)) {
        c.channel.updateFlags |= kUpdateTrigger;
    }
}

// Row-tick handlers of E1y..EEy, indexed by x; null entries are ignored.
constexpr EffectHandler kExtendedRowHandlers[kExtendedRowCount] = {
    nullptr,               // E0 ignored
    rowFinePortaUp,        // E1
    rowFinePortaDown,      // E2
    rowGlissando,          // E3 (the intro's rules ignore it)
    rowVibratoControl,     // E4
    rowSetFinetune,        // E5
    effectPatternLoop,     // E6
    rowTremoloControl,     // E7
    rowExtendedSetPanning, // E8
    rowRetrigger,          // E9
    rowFineVolumeUp,       // EA
    rowFineVolumeDown,     // EB
    nullptr,               // EC acts on the other ticks
    rowNoteDelay,          // ED
    effectPatternDelay,    // EE
};

void rowExtended(EffectContext& c) {
    if (c.x < kExtendedRowCount && kExtendedRowHandlers[c.x]) {
        kExtendedRowHandlers[c.x](c);
    }
}

// Row-tick handlers indexed by effect number 0..33 (0 = arpeggio has none).
constexpr EffectHandler kRowHandlers[kRowEffectCount] = {
    nullptr,                 // 0 arpeggio
    rowPortaUp,              // 1
    rowPortaDown,            // 2
    rowTonePorta,            // 3
    rowVibrato,              // 4
    rowTonePortaVolumeSlide, // 5
    rowVibratoVolumeSlide,   // 6
    rowTremolo,              // 7
    rowSetPanning,           // 8
    rowSampleOffset,         // 9
    rowVolumeSlide,          // A
    effectPositionJump,      // B
    rowSetVolume,            // C
    effectPatternBreak,      // D
    rowExtended,             // E
    effectSpeedOrBpm,        // F
    rowGlobalVolume,         // G
    rowGlobalVolumeSlide,    // H
    nullptr,                 // I
    nullptr,                 // J
    nullptr,                 // K: the release is made by playRow
    rowEnvelopePosition,     // L
    nullptr,                 // M
    nullptr,                 // N
    nullptr,                 // O
    rowPanningSlide,         // P
    nullptr,                 // Q
    rowMultiRetrigger,       // R
    nullptr,                 // S
    rowTremor,               // T
    nullptr,                 // U
    nullptr,                 // V
    nullptr,                 // W
    rowExtraFinePorta,       // X
};

// ---- Other ticks ----

void tickArpeggio(EffectContext& c) {
    if (c.cell.param == 0) {
        return;
    }
    const SongState& song = c.player.song;
    if (trackerRule(c, kRuleArpeggioTable)) {
        int32_t note = arpeggioTableNote(song.speed, song.tick);
        if (note != 0) {
            int32_t target = semitonePeriod(c.player, c.channel, note == 1 ? c.x : c.y);
            c.channel.periodDelta = deltaToPeriod(c.player, c.channel.period, target);
        }
        c.channel.updateFlags |= kUpdateFrequency;
        return;
    }
    int32_t phase = song.tick % 3;
    int32_t semitones = phase == 1 ? c.x : (phase == 2 ? c.y : 0);
    c.channel.periodDelta = semitonePeriodOffset(c.player, c.channel, *c.sample, semitones);
    c.channel.updateFlags |= kUpdateFrequency;
}

void tickPortaUp(EffectContext& c) {
    Channel& channel = c.channel;
    if (trackerRule(c, kRulePeriodWraparound)) {
        // The period is a 16-bit value that stops at 1 read as signed.
        int16_t period = int16_t(channel.period - 4 * channel.portaUpSpeed);
        channel.period = period < 1 ? 1 : period;
        channel.periodDelta = 0;
        channel.updateFlags |= kUpdateFrequency;
        return;
    }
    int64_t period = int64_t(channel.period) - 4 * channel.portaUpSpeed;
    channel.period = period < kPortaUpFloor ? kPortaUpFloor : limitPeriod(period);
    channel.periodDelta = 0;
    channel.updateFlags |= kUpdateFrequency;
}

void tickPortaDown(EffectContext& c) {
    Channel& channel = c.channel;
    if (trackerRule(c, kRulePeriodWraparound)) {
        channel.period = uint16_t(channel.period + 4 * channel.portaDownSpeed); // wraps at 65536
    } else {
        channel.period = limitPeriod(int64_t(channel.period) + 4 * channel.portaDownSpeed);
    }
    channel.periodDelta = 0;
    channel.updateFlags |= kUpdateFrequency;
}

void tickTonePorta(EffectContext& c) {
    stepTonePorta(c.player, c.channel);
}

void tickVibrato(EffectContext& c) {
    if (c.cell.effect == kEffectVibrato && trackerRule(c, kRuleVibratoParamsEveryTick)) {
        remember(c.channel.vibratoSpeed, c.x);
        remember(c.channel.vibratoDepth, c.y);
    }
    applyVibrato(c.channel);
    advanceVibrato(c.channel);
}

void tickTonePortaVolumeSlide(EffectContext& c) {
    tickTonePorta(c);
    volumeSlide(c.channel);
}

void tickVibratoVolumeSlide(EffectContext& c) {
    tickVibrato(c);
    volumeSlide(c.channel);
}

void tickTremolo(EffectContext& c) {
    applyTremolo(c.player, c.channel);
}

void tickVolumeSlide(EffectContext& c) {
    volumeSlide(c.channel);
}

// The tick within the current repetition of the row: under the tracker rules a row delay (EEy)
// repeats the row's ticks, so tick-counting effects count again from each repetition.
int32_t rowTick(const PlayerState& player, int32_t tick) {
    const int32_t speed = player.song.speed;
    return ruleOn(player.rules, kRuleDelayEveryRepeat) && speed > 0 ? tick % speed : tick;
}

void tickExtended(EffectContext& c) {
    Channel& channel = c.channel;
    const int32_t tick = c.player.song.tick;
    switch (c.x) {
    case kExtendedRetrigger: // every y ticks
        if (c.y && tick % c.y == 0) {
            channel.updateFlags |= kUpdateFrequency | kUpdateVolume | kUpdateTrigger;
        }
        break;
    case kExtendedNoteCut: // on tick y
        if (tick == c.y) {
            channel.volume = 0;
            channel.updateFlags |= kUpdateVolume;
        }
        break;
    case kExtendedNoteDelay: // the row's note starts on tick y
        if (ruleOn(c.player.rules, kRuleDelayHoldsCell)) {
            if (c.y != 0 && c.y < c.player.song.speed && rowTick(c.player, tick) == c.y) {
                startDelayedCell(c);
                if (ruleOn(c.player.rules, kRuleDelayedEnvelopeStart)) {
                    // The envelopes restarted above take their first point on this tick, as a
                    // note's do on the row tick.
                    if (c.instrument->volumeType & 1) {
                        stepEnvelope(channel, *c.instrument, EnvelopeKind::volume, c.player.rules);
                    }
                    if (c.instrument->panningType & 1) {
                        stepEnvelope(channel, *c.instrument, EnvelopeKind::panning, c.player.rules);
                    }
                }
            }
        } else if (tick == c.y) {
            applySampleDefaults(channel, *c.sample);
            channel.period = channel.notePeriod;
            channel.updateFlags |= kUpdateFrequency | kUpdateTrigger;
            applyVolumeColumn(c.player, channel, c.cell.volume);
        } else {
            channel.updateFlags = 0;
        }
        break;
    default:
        break;
    }
}

void tickGlobalVolumeSlide(EffectContext& c) {
    SongState& song = c.player.song;
    song.globalVolume = slideWithin(song.globalVolume, song.globalVolumeSlideParam, 64);
}

void tickPanningSlide(EffectContext& c) {
    Channel& channel = c.channel;
    channel.panning = slideWithin(channel.panning, channel.panningSlideParam, 255);
    channel.updateFlags |= kUpdatePanning;
}

void tickMultiRetrigger(EffectContext& c) {
    Channel& channel = c.channel;
    if (ruleOn(c.player.rules, kRuleRetrigCounter)) {
        countRetrigger(channel);
    } else if (channel.retrigInterval != 0 && c.player.song.tick % channel.retrigInterval == 0) {
        retrigger(channel);
    }
}

void tickTremor(EffectContext& c) {
    if (trackerRule(c, kRuleTremorPhases)) {
        stepTremorPhase(c.channel);
    } else {
        stepTremor(c.channel);
    }
}

// Kxx under the tracker rules: the release on tick xx (K00 is a key-off note on the row tick),
// before the tick's envelope step, so the envelope leaves its sustain on this very tick.
void releaseOnTick(const PlayerState& player, Channel& channel, const PatternCell& cell,
                   const Instrument& instrument) {
    if (ruleOn(player.rules, kRuleKeyOffEffect) && cell.param != 0 && cell.param < player.song.speed &&
        rowTick(player, player.song.tick) == cell.param) {
        releaseNote(player, channel, instrument);
    }
}

// Other-tick handlers indexed by effect number 0..29.
constexpr EffectHandler kTickHandlers[kTickEffectCount] = {
    tickArpeggio,             // 0
    tickPortaUp,              // 1
    tickPortaDown,            // 2
    tickTonePorta,            // 3
    tickVibrato,              // 4
    tickTonePortaVolumeSlide, // 5
    tickVibratoVolumeSlide,   // 6
    tickTremolo,              // 7
    nullptr,                  // 8
    nullptr,                  // 9
    tickVolumeSlide,          // A
    nullptr,                  // B
    nullptr,                  // C
    nullptr,                  // D
    tickExtended,             // E
    nullptr,                  // F
    nullptr,                  // G
    tickGlobalVolumeSlide,    // H
    nullptr,                  // I
    nullptr,                  // J
    nullptr,                  // K: released before the envelopes (releaseOnTick)
    nullptr,                  // L
    nullptr,                  // M
    nullptr,                  // N
    nullptr,                  // O
    tickPanningSlide,         // P
    nullptr,                  // Q
    tickMultiRetrigger,       // R
    nullptr,                  // S
    tickTremor,               // T
};

// The volume column on the ticks after the row tick.
void tickVolumeColumn(const PlayerState& player, Channel& channel, uint8_t v) {
    const int32_t y = v & 15;
    switch (v >> 4) {
    case kVolumeColumnSlideDown:
        channel.volume -= y;
        channel.updateFlags |= kUpdateVolume;
        volumeCommand(channel);
        break;
    case kVolumeColumnSlideUp:
        channel.volume += y;
        channel.updateFlags |= kUpdateVolume;
        volumeCommand(channel);
        break;
    case kVolumeColumnVibrato:
        channel.vibratoDepth = uint8_t(y);
        applyVibrato(channel);
        advanceVibrato(channel);
        break;
    case kVolumeColumnPanningLeft:
        if (ruleOn(player.rules, kRuleVolumeColumnSlides)) {
            // Within 0..255; D0 sends the panning hard left.
            channel.panning = y == 0 ? 0 : std::max(channel.panning - y, 0);
            channel.updateFlags |= kUpdatePanning;
        } else {
            slidePanning(channel, -y);
        }
        break;
    case kVolumeColumnPanningRight:
        if (ruleOn(player.rules, kRuleVolumeColumnSlides)) {
            channel.panning = std::min(channel.panning + y, 255);
            channel.updateFlags |= kUpdatePanning;
        } else {
            slidePanning(channel, y);
        }
        break;
    case kVolumeColumnTonePortamento:
        stepTonePorta(player, channel);
        break;
    default:
        break;
    }
}

// The channel's volume this tick: the one the tremolo or the tremor left, while it is held.
void playHeldVolume(Channel& channel) {
    if (channel.volumeHeld) {
        channel.volumeDelta = channel.heldVolume - channel.volume;
    }
}

} // namespace

void runRowEffect(EffectContext& context) {
    uint8_t effect = context.cell.effect;
    if (effect < kRowEffectCount && kRowHandlers[effect]) {
        kRowHandlers[effect](context);
    }
}

void runTickEffect(EffectContext& context) {
    uint8_t effect = context.cell.effect;
    if (effect < kTickEffectCount && kTickHandlers[effect]) {
        kTickHandlers[effect](context);
    }
}

void finishRowEffects(EffectContext& c) {
    Channel& channel = c.channel;
    const PatternCell& cell = c.cell;
    const bool tonePorta = cell.effect == kEffectTonePortamento ||
                           cell.effect == kEffectTonePortamentoVolumeSlide ||
                           (cell.volume >> 4) == kVolumeColumnTonePortamento;
    if (tonePorta && trackerRule(c, kRuleTonePortaDirection) && !heldByDelay(c.player, cell)) {
        // The target and the way to it come from the note beside the portamento, if any (a
        // note held back by a note delay is no target).
        if (cell.note >= 1 && cell.note <= 96) {
            channel.portaGoal = channel.notePeriod;
            channel.portaDirection = int8_t(channel.notePeriod > channel.period ? 1 : -1);
        }
        channel.portaTarget = channel.portaGoal;
    }
    playHeldVolume(channel);
}

void applyVolumeColumnSettings(Channel& channel, uint8_t v) {
    if (v >= kVolumeColumnSetFirst && v <= kVolumeColumnSetLast) {
        channel.volume = v - 16;
        volumeCommand(channel);
    } else if ((v >> 4) == kVolumeColumnSetPanning) {
        channel.panning = (v & 15) * 16;
        channel.updateFlags |= kUpdatePanning;
    }
}

void applyVolumeColumn(const PlayerState& player, Channel& channel, uint8_t v) {
    const int32_t y = v & 15;
    if (v >= kVolumeColumnSetFirst && v <= kVolumeColumnSetLast) {
        channel.volume = v - 16;
        volumeCommand(channel);
        return;
    }
    const uint8_t command = v >> 4;
    if (ruleOn(player.rules, kRuleVolumeColumnSlides) &&
        (command == kVolumeColumnSlideDown || command == kVolumeColumnSlideUp ||
         command == kVolumeColumnPanningLeft || command == kVolumeColumnPanningRight)) {
        return; // the tracker's slides wait for the other ticks
    }
    switch (command) {
    case kVolumeColumnSlideDown:
    case kVolumeColumnFineDown:
        channel.volume -= y;
        volumeCommand(channel);
        break;
    case kVolumeColumnSlideUp:
    case kVolumeColumnFineUp:
        channel.volume += y;
        volumeCommand(channel);
        break;
    case kVolumeColumnVibratoSpeed:
        channel.vibratoSpeed = uint8_t(y);
        break;
    case kVolumeColumnVibrato:
        channel.vibratoDepth = uint8_t(y);
        break;
    case kVolumeColumnSetPanning:
        channel.panning = y * 16;
        channel.updateFlags |= kUpdatePanning;
        break;
    case kVolumeColumnPanningLeft:
        slidePanning(channel, -y);
        break;
    case kVolumeColumnPanningRight:
        slidePanning(channel, y);
        break;
    case kVolumeColumnTonePortamento:
        remember(channel.tonePortaSpeed, uint8_t(y * 16)); // 0 only when y is 0
        channel.updateFlags &= uint8_t(~kUpdateTrigger);
        channel.portaTarget = channel.notePeriod;
        break;
    default:
        break;
    }
}

void playTick(PlayerState& player) {
    const int32_t channels = activeChannels(player);
    for (int32_t i = 0; i < channels; ++i) {
        Channel& channel = player.channels[i];
        const PatternCell& cell = player.sequencer.rowCells[i];
        const Instrument& instrument = channelInstrument(player, channel);
        Sample* tunable = channelSample(channel, instrument);
        const Sample& sample = tunable ? *tunable : silentSample;

        channel.volumeDelta = 0;
        channel.periodDelta = 0;
        channel.updateFlags = 0;
        if (cell.effect == kEffectKeyOff) {
            releaseOnTick(player, channel, cell, instrument);
        }
        stepEnvelopesAndFadeout(player, channel, instrument);
        tickVolumeColumn(player, channel, cell.volume);
        EffectContext context = effectContext(player, channel, cell, instrument, tunable, sample);
        runTickEffect(context);
        playHeldVolume(channel);
        updateVoice(player, channel, *context.sample, *context.instrument); // a note delay may pick new ones
    }
}

void advanceVibrato(Channel& channel) {
    channel.vibratoPos = advanceWavePosition(channel.vibratoPos, channel.vibratoSpeed);
}

// |sin(position x pi/32)| x 256 rounded, pi/32 in single precision: 0, 25, 50, ... 255, 256.
static int32_t sineAmplitude(int32_t position) {
    const double angle = double(position) * double(0.09817475f);
    return int32_t(std::nearbyint(std::fabs(std::sin(angle)) * 256.0));
}

// The ramp on the 0..255 scale from position x 8: rising through the cycle once the sign rule
// is applied (-255 at -32 up to -7 at -1, then 0 at 0 up to 248 at 31).
static int32_t rampAmplitude(int32_t position) {
    int32_t ramp = (position * 8) & 255;
    return position >= 0 ? ramp : 255 - ramp;
}

int32_t vibratoAmplitude(int32_t position, int32_t waveform) {
    switch (waveform & 3) {
    case 0:
        return sineAmplitude(position);
    case 1:
        return rampAmplitude(position);
    default:
        return 255;
    }
}

int32_t tremoloAmplitude(int32_t position, int32_t waveform) {
    switch (waveform & 3) {
    case 1:
        return rampAmplitude(position);
    case 2:
        return 255;
    default:
        return sineAmplitude(position);
    }
}

void applyVibrato(Channel& channel) {
    int32_t position = channel.vibratoPos;
    int32_t amplitude = vibratoAmplitude(position, channel.waveControl & 3);
    int32_t magnitude = ((channel.vibratoDepth * amplitude) >> 5) & ~3;
    channel.periodDelta = position >= 0 ? -magnitude : magnitude;
    channel.updateFlags |= kUpdateFrequency;
}

// The tremolo's volume offset of this tick: magnitude (depth x amplitude) >> 6, 0..60, with
// the sign of the position, kept so that volume + offset stays within 0..64.
void applyTremolo(const PlayerState& player, Channel& channel) {
    volumeCommand(channel);
    int32_t position = channel.tremoloPos;
    int32_t waveform = (channel.waveControl >> 4) & 3;
    int32_t amplitude = tremoloAmplitude(position, waveform);
    if (ruleOn(player.rules, kRuleTremoloWaveforms)) {
        // The ramp's rise is taken from the tremolo's position, its turn from the vibrato's;
        // waveform 3 is a square as for the vibrato.
        if (waveform == 1) {
            amplitude = (position * 8) & 255;
            if (channel.vibratoPos < 0) {
                amplitude = 255 - amplitude;
            }
        } else if (waveform == 3) {
            amplitude = 255;
        }
    }
    int32_t magnitude = (channel.tremoloDepth * amplitude) >> 6;
    if (position >= 0) {
        channel.volumeDelta = channel.volume + magnitude > 64 ? 64 - channel.volume : magnitude;
    } else {
        if (channel.volume - magnitude < 0) {
            magnitude = channel.volume;
        }
        channel.volumeDelta = -magnitude;
    }
    if (ruleOn(player.rules, kRuleTremoloHolds)) {
        holdVolume(channel, channel.volume + channel.volumeDelta);
    }
    channel.tremoloPos = advanceWavePosition(channel.tremoloPos, channel.tremoloSpeed);
    channel.updateFlags |= kUpdateVolume;
}

void stepTonePorta(const PlayerState& player, Channel& channel) {
    channel.updateFlags |= kUpdateFrequency;
    channel.periodDelta = 0;
    const int64_t speed = 4 * int64_t(channel.tonePortaSpeed);
    const int64_t period = channel.period;
    const int64_t target = channel.portaTarget;
    if (ruleOn(player.rules, kRuleTonePortaDirection)) {
        // The slide goes the way the note set; reached from above (the period falling), the way
        // turns, and a slide that finds itself beyond the target stops at it at once.
        if (channel.portaDirection > 0) {
            channel.period = int32_t(period + speed >= target ? target : period + speed);
        } else if (channel.portaDirection < 0) {
            if (period - speed <= target) {
                channel.period = int32_t(target);
                channel.portaDirection = 1;
            } else {
                channel.period = int32_t(period - speed);
            }
        }
    } else if (period < target) {
        channel.period = int32_t(period + speed > target ? target : period + speed);
    } else {
        channel.period = int32_t(period - speed < target ? target : period - speed);
    }
    if (channel.glissando && ruleOn(player.rules, kRuleGlissando)) {
        channel.periodDelta = deltaToPeriod(player, channel.period, semitonePeriod(player, channel, 0));
    }
}

namespace {

void stepTremor(Channel& channel) {
    channel.updateFlags |= kUpdateVolume;
    if (channel.tremorPos > channel.tremorOn) {
        channel.volumeDelta = -channel.volume;
    }
    channel.tremorPos = uint8_t(channel.tremorPos + 1);
    if (channel.tremorPos > uint8_t(channel.tremorOn + channel.tremorOff + 1)) {
        channel.tremorPos = 0;
    }
}

void stepTremorPhase(Channel& channel) {
    bool on = (channel.tremorPos & 0x80) != 0;
    int32_t count = (channel.tremorPos & 0x7F) - 1;
    if (count < 0) {
        on = !on;
        count = on ? channel.tremorOn : channel.tremorOff;
    }
    channel.tremorPos = uint8_t((on ? 0x80 : 0) | count);
    if (on) {
        volumeCommand(channel);
    } else {
        holdVolume(channel, 0);
    }
    channel.updateFlags |= kUpdateVolume;
}

} // namespace

int32_t retriggerVolume(int32_t v, uint8_t mode, bool& changed) {
    changed = true;
    switch (mode & 15) {
    case 0:
        changed = false;
        return v;
    case 1:
        return v - 1;
    case 2:
        return v - 2;
    case 3:
        return v - 4;
    case 4:
        return v - 8;
    case 5:
        return v - 16;
    case 6:
        return (2 * v) / 3;
    case 7:
        return v >> 1;
    case 8:
        return v;
    case 9:
        return v + 1;
    case 10:
        return v + 2;
    case 11:
        return v + 4;
    case 12:
        return v + 8;
    case 13:
        return v + 16;
    case 14:
        return (3 * v) >> 1;
    default:
        return 2 * v;
    }
}

} // namespace txm
