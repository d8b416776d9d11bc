// The row sequencer: the song position, the row tick of every channel, and the note periods.
//
// Safety with untrusted modules: an order entry that names no stored pattern plays empty rows;
// a pending row at or beyond the entered pattern's row count plays row 0 of it; a song length
// above the 256 order entries counts as 256; a channel instrument at or beyond the instrument
// table acts as an instrument without samples.
#include "player/sequencer.h"

#include <cmath>

#include "player/protracker.h"

namespace txm {

namespace {

const Instrument kNoInstrument{}; // no samples, envelopes off, no fade-out
const PatternCell kEmptyCell{};

int32_t amigaNotePeriod(int32_t note, int32_t finetune); // amigaPeriod with the finetune given
// The part of applySampleDefaults that does not touch volume and panning: envelopes, fade-out,
// auto-vibrato, key-off and the waveform positions start again.
void restartInstrument(Channel& channel);
// The period of note `note` (1..96) started on the channel with `sample`; sets the channel's
// realNote and finetune on the way. Under the tracker rules a note below C-0 once the relative
// note is added has period 0, which keeps the voice's pitch.
int32_t startNotePeriod(const PlayerState& player, Channel& channel, const Sample& sample, uint8_t note);
constexpr int32_t kOrderEntries = 256;
constexpr int32_t kPhantomPatternRows = 64; // rows of an order entry that names no pattern

// The pattern that order entry `order` names, or null when it names none.
const PatternSlot* orderPattern(const PlayerState& player, int32_t order) {
    const SongState& song = player.song;
    if (!song.patterns || order < 0 || order >= kOrderEntries) {
        return nullptr;
    }
    uint32_t pattern = song.orderTable[order];
    return pattern < song.patternCount ? &song.patterns[pattern] : nullptr;
}

// The order entry after `order` in play: the next one, or after the last the restart position
// (0 when that lies past the song).
int32_t followingOrder(const PlayerState& player, int32_t order) {
    const int32_t length = songOrderCount(player);
    int32_t next = order + 1;
    if (next >= length) {
        next = player.song.restartPosition;
    }
    return next >= length ? 0 : next;
}

// Whether order entry `order` is a marker the tracker rules pass over (kRuleOrderMarkers).
bool markerOrder(const PlayerState& player, int32_t order) {
    const SongState& song = player.song;
    if (order < 0 || order >= kOrderEntries) {
        return false;
    }
    const uint8_t pattern = song.orderTable[order];
    return pattern >= 254 && pattern >= song.storedPatterns;
}

// P(k) of the Amiga table: 13.375 x 2^((132 - k) / 12) with 1/12 in single precision, the power
// in extended precision, rounded to the nearest integer. k is limited to a range whose periods
// fit comfortably in 32 bits; notes only reach -2..270.
int32_t amigaTablePeriod(int32_t k) {
    k = k < -100 ? -100 : (k > 400 ? 400 : k);
    const long double q = static_cast<long double>(1.0f / 12.0f);
    long double period = 13.375L * std::exp2l(static_cast<long double>(132 - k) * q);
    return static_cast<int32_t>(std::llroundl(period));
}

// The sample's volume and panning become the channel's.
void takeSampleVolume(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.volumeHeld = 0;
    channel.panning = sample.panning;
    channel.updateFlags |= kUpdateVolume | kUpdatePanning;
}

// K00 under the tracker rules: a key-off note in place of the cell's note.
bool keyOffEffectNow(const PlayerState& player, const PatternCell& cell) {
    return cell.effect == kEffectKeyOff && cell.param == 0 && ruleOn(player.rules, kRuleKeyOffEffect);
}

// The row's instrument and note numbers become the channel's, except on a tone-portamento row.
void takeNumbers(const PlayerState& player, Channel& channel, const PatternCell& cell, bool tonePortaRow) {
    if (tonePortaRow) {
        return;
    }
    if (cell.instrument >= 1 && cell.instrument <= 128) {
        channel.instrument = uint8_t(cell.instrument - 1);
    }
    if (cell.note >= 1 && cell.note <= 96 && !keyOffEffectNow(player, cell)) {
        channel.note = uint8_t(cell.note - 1);
        channel.noteInstrument = channel.instrument;
    }
}

// The instrument and sample the channel's numbers select, into the context.
void selectInstrument(EffectContext& context) {
    const Instrument& instrument = channelInstrument(context.player, context.channel);
    context.instrument = &instrument;
    context.tunableSample = channelSample(context.channel, instrument);
    context.sample = context.tunableSample ? context.tunableSample : &silentSample;
}

// Note `note` (1..96) on the channel: its period, and the start of the note unless it only
// becomes a tone portamento's target.
void startNote(const PlayerState& player, Channel& channel, const Sample& sample, uint8_t note,
               bool tonePortaRow) {
    channel.notePeriod = startNotePeriod(player, channel, sample, note);
    if (!tonePortaRow) {
        channel.period = channel.notePeriod;
    }
    channel.updateFlags |= kUpdateTrigger;
}

// The note, instrument number, volume column and key-off of the channel's cell.
void startCell(EffectContext& context, bool tonePortaRow) {
    PlayerState& player = context.player;
    Channel& channel = context.channel;
    const PatternCell& cell = context.cell;
    if (ruleOn(player.rules, kRuleKeyOffCuts) && (cell.note >= 97 || keyOffEffectNow(player, cell))) {
        // The release first; an instrument number beside it brings back only the sample's
        // volume and panning, and a volume command after it the volume: the note fades.
        releaseNote(player, channel, *context.instrument);
        if (cell.instrument != 0) {
            takeSampleVolume(channel, *context.sample);
        }
        applyVolumeColumn(player, channel, cell.volume);
        return;
    }
    if (cell.note >= 1 && cell.note <= 96 && !keyOffEffectNow(player, cell)) {
        startNote(player, channel, *context.sample, cell.note, tonePortaRow);
    }
    // An instrument number brings back the sample's defaults; then the volume column.
    if (cell.instrument != 0) {
        applySampleDefaults(channel, *context.sample);
        channel.fadeoutStep = context.instrument->fadeout;
        channel.retrigCount = 0;
    }
    applyVolumeColumn(player, channel, cell.volume);
    // Key-off: note 97 and up, or Kxx (under the tracker rules K00 only; Kxx acts on tick xx).
    if (cell.note >= 97 || (cell.effect == kEffectKeyOff && !ruleOn(player.rules, kRuleKeyOffEffect)) ||
        keyOffEffectNow(player, cell)) {
        releaseNote(player, channel, *context.instrument);
    }
}

// Under the tracker rules a note that leaves the note table once the relative note of the
// sample it would play is added (a sum below 0, or 120 and up) is dropped: the cell plays as if
// it held no note, its instrument number still counts.
bool noteOutOfRange(const PlayerState& player, const Channel& channel, const PatternCell& cell) {
    const SongState& song = player.song;
    if (cell.note < 1 || cell.note > 96 || !song.instruments || !ruleOn(player.rules, kRuleNoteRange)) {
        return false;
    }
    uint32_t number =
        cell.instrument >= 1 && cell.instrument <= 128 ? cell.instrument - 1u : channel.instrument;
    if (number >= (song.instrumentCount & 0xFFu)) {
        return false;
    }
    const Instrument& instrument = song.instruments[number];
    const uint8_t entry = instrument.keymap[cell.note - 1];
    const Sample* sample = entry < kMaxSamples ? instrument.samples[entry] : nullptr;
    const int32_t sum = sample ? cell.note + sample->relativeNote : cell.note;
    return sum < 0 || sum >= 120;
}

void playChannelRow(PlayerState& player, int32_t index, const PatternCell& rowCell) {
    Channel& channel = player.channels[index];
    player.sequencer.rowCells[index] = rowCell;
    if (noteOutOfRange(player, channel, rowCell)) {
        player.sequencer.rowCells[index].note = 0;
    }
    const PatternCell& cell = player.sequencer.rowCells[index];
    const bool tonePortaRow = cell.effect == kEffectTonePortamento ||
                              cell.effect == kEffectTonePortamentoVolumeSlide ||
                              ((cell.volume >> 4) == kVolumeColumnTonePortamento &&
                               ruleOn(player.rules, kRuleVolumeColumnTonePorta));
    const bool held = heldByDelay(player, cell);
    if (!held) {
        takeNumbers(player, channel, cell, tonePortaRow);
    }

    // The context keeps volume, period and panning as they were, for the note delay (EDy).
    const Instrument& instrument = channelInstrument(player, channel);
    Sample* tunable = channelSample(channel, instrument);
    EffectContext context =
        effectContext(player, channel, cell, instrument, tunable, tunable ? *tunable : silentSample);

    // The last tremolo offset stays in the volume when the tremolo ends.
    if (cell.effect != kEffectTremolo && channel.lastEffect == kEffectTremolo &&
        !ruleOn(player.rules, kRuleTremoloHolds)) {
        channel.volume += channel.volumeDelta;
    }
    channel.lastEffect = cell.effect;
    channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.updateFlags = kUpdateFrequency | kUpdateVolume;
    if (!held) {
        startCell(context, tonePortaRow);
    }

    // Envelopes and fade-out; a released note without a volume envelope falls silent.
    if (instrument.volumeType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::volume, player.rules);
    } else if (channel.keyOff && !ruleOn(player.rules, kRuleKeyOffCuts)) {
        channel.volumeEnvValue = 0;
    }
    if (instrument.panningType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::panning, player.rules);
    }
    if (channel.keyOff) {
        stepFadeout(player, channel, instrument);
    }

    // The effect column, then the voice.
    if (cell.effect >= kEffectPortamentoUp && cell.effect < kRowEffectCount) {
        runRowEffect(context);
    }
    finishRowEffects(context);
    updateVoice(player, channel, *context.sample, *context.instrument);
}

} // namespace

int32_t songOrderCount(const PlayerState& player) {
    int32_t length = player.song.songLength;
    return length > kOrderEntries ? kOrderEntries : length;
}

// When every entry is a marker, `order` stays and plays as an empty pattern.
int32_t playableOrder(const PlayerState& player, int32_t order) {
    if (!ruleOn(player.rules, kRuleOrderMarkers) || !(player.song.writerTraits & kWriterOrderMarkers)) {
        return order;
    }
    int32_t entry = order;
    for (int32_t steps = 0; steps < kOrderEntries && markerOrder(player, entry); ++steps) {
        entry = followingOrder(player, entry);
    }
    return markerOrder(player, entry) ? order : entry;
}

int32_t activeChannels(const PlayerState& player) {
    int32_t count = player.song.channelCount;
    return count < 0 ? 0 : (count > kMaxChannels ? kMaxChannels : count);
}

int32_t orderRowCount(const PlayerState& player, int32_t order) {
    const PatternSlot* slot = orderPattern(player, order);
    return slot ? slot->rowCount : kPhantomPatternRows;
}

const Instrument& channelInstrument(const PlayerState& player, const Channel& channel) {
    const SongState& song = player.song;
    uint32_t count = song.instrumentCount & 0xFF;
    uint8_t number =
        ruleOn(player.rules, kRuleInstrumentAtNote) ? channel.noteInstrument : channel.instrument;
    if (!song.instruments || number >= count) {
        return kNoInstrument;
    }
    return song.instruments[number];
}

Sample* channelSample(const Channel& channel, const Instrument& instrument) {
    if (channel.note >= 96) {
        return nullptr;
    }
    uint8_t entry = instrument.keymap[channel.note];
    return entry < kMaxSamples ? instrument.samples[entry] : nullptr;
}

void sequencerTick(PlayerState& player) {
    if (ruleOn(player.rules, kRuleProTracker)) {
        proTrackerTick(player);
        return;
    }
    SongState& song = player.song;
    if (song.tick == 0) {
        if (song.nextOrder >= 0) {
            song.orderIndex = playableOrder(player, song.nextOrder);
        }
        if (song.nextRow >= 0) {
            song.row = song.nextRow;
        }
        song.nextOrder = -1;
        song.nextRow = -1;

        playRow(player);

        // The following position: a row set by this row's effects, else the next row; past the
        // pattern's end, row 0 of the next order entry (restart position after the last one).
        int32_t candidate = song.nextRow >= 0 ? song.nextRow : song.row + 1;
        int32_t& nextPatternRow = player.sequencer.nextPatternRow;
        if (song.nextOrder >= 0) {
            nextPatternRow = 0; // a jump or break chose the row
            song.nextOrder = playableOrder(player, song.nextOrder);
        }
        if (song.nextOrder >= 0 && ruleOn(player.rules, kRuleBreakRowEntered)) {
            // The row is one of the pattern entered; past its end that pattern starts at row 0.
            if (song.nextRow >= orderRowCount(player, song.nextOrder)) {
                song.nextRow = 0;
            }
        } else if (candidate < orderRowCount(player, song.orderIndex)) {
            song.nextRow = candidate;
        } else {
            song.nextOrder = playableOrder(player, followingOrder(player, song.orderIndex));
            song.nextRow = nextPatternRow;
            if (ruleOn(player.rules, kRuleCarriedRowInPattern) &&
                nextPatternRow >= orderRowCount(player, song.nextOrder)) {
                song.nextRow = 0;
            }
            nextPatternRow = 0;
        }
    } else {
        playTick(player);
    }
    song.tick += 1;
    if (song.tick >= song.speed + song.extraTicks) {
        song.tick = 0;
        song.extraTicks = 0;
    }
}

void playRow(PlayerState& player) {
    SongState& song = player.song;
    player.sequencer.rowJumped = false;
    const PatternSlot* slot = orderPattern(player, song.orderIndex);
    const int32_t rows = slot ? slot->rowCount : kPhantomPatternRows;
    if (song.row < 0 || (song.row >= rows && !ruleOn(player.rules, kRuleLoopRowCarries))) {
        song.row = 0; // a pending row beyond a shorter pattern plays its first row
    }
    const int32_t channels = activeChannels(player);
    const PatternCell* cells = nullptr;
    if (slot && slot->cells && song.row < slot->rowCount) {
        cells = slot->cells + size_t(song.row) * size_t(song.channelCount);
    }
    for (int32_t i = 0; i < channels; ++i) {
        playChannelRow(player, i, cells ? cells[i] : kEmptyCell);
    }
}

void startDelayedCell(EffectContext& context) {
    PlayerState& player = context.player;
    Channel& channel = context.channel;
    const PatternCell& cell = context.cell;
    takeNumbers(player, channel, cell, false);
    selectInstrument(context);
    uint8_t note = cell.note;
    if (note == 0 && ruleOn(player.rules, kRuleDelayRetriggers) && channel.notePeriod != 0) {
        note = uint8_t(channel.note + 1);
    }
    if (note >= 97) {
        // The release restarts the envelopes, so the note is not released after all; without a
        // volume envelope it is cut, and an instrument number or the volume column's volume
        // brings it back. The volume column's panning has no effect here.
        releaseNote(player, channel, *context.instrument);
        if (cell.instrument != 0) {
            takeSampleVolume(channel, *context.sample);
        }
        restartInstrument(channel);
        if (setsVolume(cell.volume)) {
            channel.volume = cell.volume - 16;
        }
        return;
    }
    if (note != 0) {
        startNote(player, channel, *context.sample, note, false);
        channel.updateFlags |= kUpdateFrequency;
    }
    if (cell.instrument != 0 || !ruleOn(player.rules, kRuleDelayKeepsVolume)) {
        applySampleDefaults(channel, *context.sample);
    } else {
        restartInstrument(channel);
    }
    channel.fadeoutStep = context.instrument->fadeout;
    applyVolumeColumnSettings(channel, cell.volume);
}

int32_t linearPeriod(int32_t note, int32_t finetune) {
    return 7680 - 64 * note - finetune / 2;
}

// Notes below C-0 (n < 0, and n = 0 with a negative finetune) use the same power law below
// P(0): the table continues smoothly downwards instead of ending at C-0.
int32_t amigaPeriod(int32_t note, const Sample& sample) {
    return amigaNotePeriod(note, sample.finetune);
}

namespace {

int32_t amigaNotePeriod(int32_t note, int32_t finetune) {
    int32_t period = amigaTablePeriod(note);
    if (finetune >= 0) {
        return period + ((finetune * (amigaTablePeriod(note + 1) - period)) >> 7);
    }
    return period + ((finetune * (period - amigaTablePeriod(note - 1))) >> 7);
}

// The finetune of a note starting on the channel with `sample`: the sample's, or under the
// tracker rules an E5x beside the note.
int32_t noteFinetune(const PlayerState& player, const Channel& channel, const Sample& sample) {
    if (ruleOn(player.rules, kRuleFinetuneCommand)) {
        const PatternCell& cell = player.sequencer.rowCells[&channel - player.channels];
        if (cell.effect == kEffectExtended && (cell.param >> 4) == kExtendedSetFinetune) {
            return (cell.param & 15) * 16 - 128;
        }
    }
    return sample.finetune;
}

} // namespace

int32_t tablePeriod(const PlayerState& player, int32_t note, int32_t finetune) {
    if (ruleOn(player.rules, kRuleFinetuneSteps) && !(player.song.writerTraits & kWriterFineFinetune)) {
        finetune &= ~7;
    }
    return (player.song.flags & 1) ? linearPeriod(note, finetune) : amigaNotePeriod(note, finetune);
}

namespace {

int32_t startNotePeriod(const PlayerState& player, Channel& channel, const Sample& sample, uint8_t note) {
    int32_t realNote = int32_t(uint8_t(note + uint8_t(sample.relativeNote))) - 1;
    channel.realNote = uint8_t(realNote);
    channel.finetune = int8_t(noteFinetune(player, channel, sample));
    if (note + sample.relativeNote < 1 && ruleOn(player.rules, kRuleNoteRange)) {
        return 0;
    }
    return tablePeriod(player, realNote, channel.finetune);
}

} // namespace

void applySampleDefaults(Channel& channel, const Sample& sample) {
    takeSampleVolume(channel, sample);
    restartInstrument(channel);
}

void releaseNote(const PlayerState& player, Channel& channel, const Instrument& instrument) {
    if (channel.keyOff < 255) {
        ++channel.keyOff; // saturates, so that many releases never read as "not released"
    }
    if (ruleOn(player.rules, kRuleKeyOffCuts) && (instrument.volumeType & 1) == 0) {
        channel.volume = 0;
        channel.volumeHeld = 0;
        channel.updateFlags |= kUpdateVolume;
    }
}

bool heldByDelay(const PlayerState& player, const PatternCell& cell) {
    return ruleOn(player.rules, kRuleDelayHoldsCell) && cell.effect == kEffectExtended &&
           (cell.param >> 4) == kExtendedNoteDelay && (cell.param & 15) != 0;
}

namespace {

void restartInstrument(Channel& channel) {
    channel.volumeEnvValue = 64;
    channel.panningEnvValue = 32;
    channel.fadeoutVolume = 65536;
    channel.volumeEnvTick = 0;
    channel.volumeEnvPoint = 0;
    channel.volumeEnvSlope = 0;
    channel.panningEnvPoint = 0;
    channel.panningEnvTick = 0;
    channel.panningEnvSlope = 0;
    channel.autoVibratoTicks = 0;
    channel.autoVibratoPos = 0;
    channel.keyOff = 0;
    channel.volumeEnvDone = 0;
    channel.panningEnvDone = 0;
    channel.tremorPos = 0;
    if (int8_t(channel.waveControl) < 79) {
        channel.tremoloPos = 0;
    }
    if ((channel.waveControl & 0x0C) == 0) {
        channel.vibratoPos = 0;
    }
    channel.updateFlags |= kUpdateVolume | kUpdatePanning;
}

} // namespace

// Bxx: continue at order xx, row 0 (past the song order 0, or the restart position under the
// tracker rules).
void effectPositionJump(EffectContext& context) {
    SongState& song = context.player.song;
    song.nextOrder = context.cell.param;
    song.nextRow = 0;
    const int32_t length = songOrderCount(context.player);
    if (song.nextOrder >= length) {
        song.nextOrder = ruleOn(context.player.rules, kRuleJumpPastEndRestarts)
                             ? followingOrder(context.player, length - 1)
                             : 0;
    }
    context.player.sequencer.rowJumped = true;
}

// Dxy: continue at row 10x + y of the next order entry (after the last one order 0, or the
// restart position under the tracker rules), unless a Bxx earlier in this row already chose
// the order.
void effectPatternBreak(EffectContext& context) {
    SongState& song = context.player.song;
    song.nextRow = 10 * context.x + context.y;
    if (!context.player.sequencer.rowJumped) {
        int32_t order = song.orderIndex + 1;
        if (ruleOn(context.player.rules, kRuleJumpPastEndRestarts)) {
            song.nextOrder = followingOrder(context.player, song.orderIndex);
        } else {
            song.nextOrder = order >= songOrderCount(context.player) ? 0 : order;
        }
    }
}

// E6y: y = 0 marks the loop start; y > 0 plays the rows since then y + 1 times in all.
void effectPatternLoop(EffectContext& context) {
    Channel& channel = context.channel;
    if (context.y == 0) {
        channel.loopRow = context.player.song.row;
        return;
    }
    if (channel.loopCount == 0) {
        channel.loopCount = context.y + 1;
    }
    channel.loopCount -= 1;
    if (channel.loopCount != 0) {
        context.player.song.nextRow = channel.loopRow;
        if (ruleOn(context.player.rules, kRuleLoopRowCarries)) {
            context.player.sequencer.nextPatternRow = channel.loopRow;
        }
    }
}

// EEy: the row lasts y more rows' worth of ticks.
void effectPatternDelay(EffectContext& context) {
    context.player.song.extraTicks = context.y * context.player.song.speed;
}

// Fxx: below 32 ticks per row (0 behaves as 1; the tracker ignores F00), from 32 on the BPM.
void effectSpeedOrBpm(EffectContext& context) {
    if (context.cell.param == 0 && ruleOn(context.player.rules, kRuleSpeedZeroIgnored)) {
        return;
    }
    if (context.cell.param < 32) {
        context.player.song.speed = context.cell.param;
    } else {
        setBpm(context.player, context.cell.param);
    }
}

} // namespace txm
