// The row sequencer: turns the patterns into channel and voice state, one tick at a time.
//
// sequencerTick runs playRow on a row's first tick and playTick on the others; both end every
// channel with updateVoice, which hands period, volume, envelopes and panning to the channel's
// mixer voice. The effect handlers are reached through tables indexed by the effect number.
#pragma once
#include <cstdint>

#include "player/effect_numbers.h"
#include "player/xm_records.h"

namespace txm {

void sequencerTick(PlayerState& player); // called by renderBlock at every tick boundary

// Everything a row-tick or other-tick effect handler works on: the channel, its cell of the
// current row, the sample and instrument the row selected, and the values playRow kept before
// the row changed them (the note delay restores them).
struct EffectContext {
    PlayerState& player; // the player the channel belongs to: song state and rules
    Channel& channel;
    const PatternCell& cell;
    uint8_t x;                    // high nibble of the parameter
    uint8_t y;                    // low nibble of the parameter
    const Sample* sample;         // never null: silentSample when the note has no sample
    Sample* tunableSample;        // the same sample when it may be changed (E5y), else null
    const Instrument* instrument; // never null: an instrument without samples when none
    int32_t keptVolume;
    int32_t keptPeriod;
    int32_t keptPanning;
};

using EffectHandler = void (*)(EffectContext&);

// A volume column byte that sets the volume (0x10..0x50).
inline bool setsVolume(uint8_t volumeByte) {
    return volumeByte >= 0x10 && volumeByte <= 0x50;
}

// The context for the channel's cell, keeping the channel's volume, period and panning as they
// are at this moment. tunable is the selected sample or null; sample is it or silentSample.
inline EffectContext effectContext(PlayerState& player, Channel& channel, const PatternCell& cell,
                                   const Instrument& instrument, Sample* tunable, const Sample& sample) {
    return {player,  channel,     cell,           uint8_t(cell.param >> 4), uint8_t(cell.param & 15), &sample,
            tunable, &instrument, channel.volume, channel.period,           channel.panning};
}

// Row tick and song position (sequencer.cpp).
void playRow(PlayerState& player);
int32_t linearPeriod(int32_t note, int32_t finetune);    // note 0-based, relative note added
int32_t amigaPeriod(int32_t note, const Sample& sample); // likewise
void applySampleDefaults(Channel& channel, const Sample& sample);
// A note delay EDy with y > 0 that holds the whole cell until its tick (tracker rules).
bool heldByDelay(const PlayerState& player, const PatternCell& cell);
// Releases the note (key-off); under the tracker rules an instrument without a volume envelope
// also has the channel volume set to 0.
void releaseNote(const PlayerState& player, Channel& channel, const Instrument& instrument);
// A note delay's tick under the tracker rules: the held cell's numbers become the channel's and
// its note starts (the last note again when it has none), with the volume column's volume or
// panning; context's instrument and sample follow the new numbers.
void startDelayedCell(EffectContext& context);
int32_t songOrderCount(const PlayerState& player); // the song length as used: at most the 256 order entries
int32_t
activeChannels(const PlayerState& player); // the channels that play: the song's channel count within 0..32
// Rows of the pattern that order entry `order` names; 64 for an entry that names no pattern.
int32_t orderRowCount(const PlayerState& player, int32_t order);
// The order entry play reaches at `order`: `order` itself, or under the tracker rules the first
// entry from it on that is not a skipped-position or song-end marker (kRuleOrderMarkers).
int32_t playableOrder(const PlayerState& player, int32_t order);
// The instrument a channel's number names, or an instrument without samples when the number is
// at or beyond the instrument table; and the sample its keymap names for the channel's note.
const Instrument& channelInstrument(const PlayerState& player, const Channel& channel);
Sample* channelSample(const Channel& channel, const Instrument& instrument); // null: silent

// Position and timing effects on the row tick (sequencer.cpp).
void effectPositionJump(EffectContext& context); // Bxx
void effectPatternBreak(EffectContext& context); // Dxy
void effectPatternLoop(EffectContext& context);  // E6y
void effectPatternDelay(EffectContext& context); // EEy
void effectSpeedOrBpm(EffectContext& context);   // Fxx

// Tick effects (tick_effects.cpp).
void playTick(PlayerState& player);
void applyVolumeColumn(const PlayerState& player, Channel& channel, uint8_t volumeByte);
// Only the settings of the volume column: volume (0x10..0x50) and panning (0xC0..0xCF).
void applyVolumeColumnSettings(Channel& channel, uint8_t volumeByte);
void runRowEffect(EffectContext& context);  // effects 1..33 on the row tick
void runTickEffect(EffectContext& context); // effects 0..29 on the other ticks
void applyVibrato(Channel& channel);
void applyTremolo(const PlayerState& player, Channel& channel);
void stepTonePorta(const PlayerState& player, Channel& channel);
// The end of a channel's row tick after its effects: what the tracker rules settle there.
void finishRowEffects(EffectContext& context);
// The period of `note` (0-based, relative note added) at `finetune` in the song's table.
int32_t tablePeriod(const PlayerState& player, int32_t note, int32_t finetune);
void advanceVibrato(Channel& channel);
int32_t vibratoAmplitude(int32_t position, int32_t waveform); // 0..256 for position -32..31
int32_t tremoloAmplitude(int32_t position, int32_t waveform);
int32_t retriggerVolume(int32_t volume, uint8_t mode, bool& changed);

// Envelopes, fade-out and the voice (envelopes.cpp).
enum class EnvelopeKind { volume, panning };
// One tick of an envelope; `rules` picks how a panning envelope's sustain holds.
void stepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind kind,
                  PlayerRules rules = kIntroRules);
void setVolumeEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t position);
void setPanningEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t position);
// While the key is released.
void stepFadeout(const PlayerState& player, Channel& channel, const Instrument& instrument);
// A tick of the instrument's envelopes that are on, and of the fade-out while the key is released.
void stepEnvelopesAndFadeout(const PlayerState& player, Channel& channel, const Instrument& instrument);
void updateVoice(PlayerState& player, Channel& channel, const Sample& sample, const Instrument& instrument);
void refreshVoiceVolumes(
    PlayerState& player); // every channel's voice volume again, with the global volume now
int32_t autoVibratoWave(int32_t type, int32_t position); // -64..64 for position 0..255
uint64_t voiceStep(int64_t frequencyHz, int32_t rate);   // 32.32 frames per output frame at rate
int64_t linearFrequency(int32_t period, int32_t periodDelta);
// The linear table's frequency of a played period as the tracker forms it: periods repeat every
// 16384 units, a period past 13824 (2 Hz) coming back at the top of the range.
int64_t wrappedLinearFrequency(int64_t playedPeriod);
int64_t amigaFrequency(int32_t period, int32_t periodDelta);

} // namespace txm
