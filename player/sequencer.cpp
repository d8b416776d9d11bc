// The row sequencer: the song position, the row tick of every channel, and the note periods.
//
// Safety with untrusted modules: an order entry that names no stored pattern plays empty rows;
// a pending row at or beyond the entered pattern's row count plays row 0 of it; a song length
// above the 256 order entries counts as 256; a channel instrument at or beyond the instrument
// table acts as an instrument without samples.
#include "player/sequencer.h"

#include <cmath>

namespace {

const Instrument kNoInstrument{}; // no samples, envelopes off, no fade-out
const PatternCell kEmptyCell{};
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

// P(k) of the Amiga table: 13.375 x 2^((132 - k) / 12) with 1/12 in single precision, the power
// in extended precision, rounded to the nearest integer. k is limited to a range whose periods
// fit comfortably in 32 bits; notes only reach -2..270.
int32_t amigaTablePeriod(int32_t k) {
    k = k < -100 ? -100 : (k > 400 ? 400 : k);
    const long double q = static_cast<long double>(1.0f / 12.0f);
    long double period = 13.375L * std::exp2l(static_cast<long double>(132 - k) * q);
    return static_cast<int32_t>(std::llroundl(period));
}

void playChannelRow(PlayerState& player, int32_t index, const PatternCell& rowCell) {
    Channel& channel = player.channels[index];
    player.sequencer.rowCells[index] = rowCell;
    const PatternCell& cell = player.sequencer.rowCells[index];

    // The row's instrument and note numbers become the channel's, except on a tone-portamento row.
    const bool tonePortaRow = cell.effect == 3 || cell.effect == 5 ||
                              ((cell.volume >> 4) == 0xF && ruleOn(player.rules, kRuleVolumeColumnTonePorta));
    if (!tonePortaRow) {
        if (cell.instrument >= 1 && cell.instrument <= 128) {
            channel.instrument = uint8_t(cell.instrument - 1);
        }
        if (cell.note >= 1 && cell.note <= 96) {
            channel.note = uint8_t(cell.note - 1);
        }
    }

    // The instrument and sample they select.
    const Instrument& instrument = channelInstrument(player, channel);
    Sample* tunable = channelSample(channel, instrument);
    const Sample& sample = tunable ? *tunable : silentSample;

    // The context keeps volume, period and panning as they were, for the note delay (EDy).
    EffectContext context = effectContext(player, channel, cell, instrument, tunable, sample);

    // The last tremolo offset stays in the volume when the tremolo ends.
    if (cell.effect != 7 && channel.lastEffect == 7) {
        channel.volume += channel.volumeDelta;
    }
    channel.lastEffect = cell.effect;
    channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.updateFlags = kUpdateFrequency | kUpdateVolume;

    // A note: its period, and the start of the note.
    if (cell.note >= 1 && cell.note <= 96) {
        channel.notePeriod = startNotePeriod(player, channel, sample, cell.note);
        if (!tonePortaRow) {
            channel.period = channel.notePeriod;
        }
        channel.updateFlags |= kUpdateTrigger;
    }

    // An instrument number brings back the sample's defaults; then the volume column.
    if (cell.instrument != 0) {
        applySampleDefaults(channel, sample);
    }
    applyVolumeColumn(channel, cell.volume);

    // Key-off (note 97 and up, or Kxx) releases the note. The count saturates so that many
    // releases never read as "not released".
    if (cell.note >= 97 || cell.effect == 20) {
        if (channel.keyOff < 255) {
            ++channel.keyOff;
        }
    }

    // Envelopes and fade-out; a released note without a volume envelope falls silent.
    if (instrument.volumeType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::volume);
    } else if (channel.keyOff) {
        channel.volumeEnvValue = 0;
    }
    if (instrument.panningType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::panning);
    }
    if (channel.keyOff) {
        stepFadeout(channel, instrument);
    }

    // The effect column, then the voice.
    if (cell.effect >= 1 && cell.effect <= 33) {
        runRowEffect(context);
    }
    finishRowEffects(context);
    updateVoice(player, channel, sample, instrument);
}

} // namespace

int32_t songOrderCount(const PlayerState& player) {
    int32_t length = player.song.songLength;
    return length > kOrderEntries ? kOrderEntries : length;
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
    if (!song.instruments || channel.instrument >= count) {
        return kNoInstrument;
    }
    return song.instruments[channel.instrument];
}

Sample* channelSample(const Channel& channel, const Instrument& instrument) {
    if (channel.note >= 96) {
        return nullptr;
    }
    uint8_t entry = instrument.keymap[channel.note];
    return entry < kMaxSamples ? instrument.samples[entry] : nullptr;
}

void sequencerTick(PlayerState& player) {
    SongState& song = player.song;
    if (song.tick == 0) {
        if (song.nextOrder >= 0) {
            song.orderIndex = song.nextOrder;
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
        if (candidate < orderRowCount(player, song.orderIndex)) {
            song.nextRow = candidate;
        } else {
            int32_t length = songOrderCount(player);
            int32_t order = song.orderIndex + 1;
            if (order >= length) {
                order = song.restartPosition;
            }
            if (order >= length) {
                order = 0;
            }
            song.nextRow = 0;
            song.nextOrder = order;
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
    if (song.row < 0 || song.row >= rows) {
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

int32_t linearPeriod(int32_t note, int32_t finetune) {
    return 7680 - 64 * note - finetune / 2;
}

// Notes below C-0 (n < 0, and n = 0 with a negative finetune) use the same power law below
// P(0): the table continues smoothly downwards instead of ending at C-0.
int32_t amigaPeriod(int32_t note, const Sample& sample) {
    return amigaNotePeriod(note, sample.finetune);
}

int32_t amigaNotePeriod(int32_t note, int32_t finetune) {
    int32_t period = amigaTablePeriod(note);
    if (finetune >= 0) {
        return period + ((finetune * (amigaTablePeriod(note + 1) - period)) >> 7);
    }
    return period + ((finetune * (period - amigaTablePeriod(note - 1))) >> 7);
}

void applySampleDefaults(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;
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

// Bxx: continue at order xx, row 0 (order 0 when xx is past the song).
void effectPositionJump(EffectContext& context) {
    SongState& song = context.player.song;
    song.nextOrder = context.cell.param;
    song.nextRow = 0;
    if (song.nextOrder >= songOrderCount(context.player)) {
        song.nextOrder = 0;
    }
    context.player.sequencer.rowJumped = true;
}

// Dxy: continue at row 10x + y of the next order entry, unless a Bxx earlier in this row
// already chose the order.
void effectPatternBreak(EffectContext& context) {
    SongState& song = context.player.song;
    song.nextRow = 10 * context.x + context.y;
    if (!context.player.sequencer.rowJumped) {
        int32_t order = song.orderIndex + 1;
        song.nextOrder = order >= songOrderCount(context.player) ? 0 : order;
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
    }
}

// EEy: the row lasts y more rows' worth of ticks.
void effectPatternDelay(EffectContext& context) {
    context.player.song.extraTicks = context.y * context.player.song.speed;
}

// Fxx: below 32 ticks per row (0 behaves as 1), from 32 on the BPM.
void effectSpeedOrBpm(EffectContext& context) {
    if (context.cell.param < 32) {
        context.player.song.speed = context.cell.param;
    } else {
        setBpm(context.player, context.cell.param);
    }
}
