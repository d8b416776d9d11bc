// A MOD played as ProTracker plays it. The row tick takes each channel's instrument number
// (volume, finetune and the sample a note starts, at once), its note (a period of the Amiga
// table at the channel's finetune) and the effects of that tick; the other ticks run the
// slides, vibratos and retriggers. Periods are the Amiga's; a voice plays period p at
// 3579264 / p Hz (the XM Amiga clock at four times the period).
//
// What ProTracker does differently from the XM rules, and this does as well:
// - no effect memories except tone portamento speed, vibrato and tremolo (nibble by nibble) and
//   the sample offset; portamentos stop at periods 113 and 856;
// - vibrato and tremolo leave the row tick alone (neither the offset nor the step);
// - an instrument number without a note (or beside a tone portamento or a note delay) sets the
//   volume and finetune at once and swaps the sample when the playing one reaches its loop end;
// - 9xx beside a note moves the channel's start twice (the next note without an instrument
//   number starts twice as far in);
// - a tempo set by Fxx applies from the next tick on;
// - a pattern delay repeats the row without reading it again: on the first tick of every
//   repetition the effects of the other ticks run (fine slides and delays included), and a
//   jump or break beside it lands one row further on;
// - tracks 1 and 4 (then 5 and 8, ...) play hard left, 2 and 3 hard right.
#include "player/protracker.h"

#include <algorithm>

#include "player/effect_numbers.h"
#include "player/mod_format.h"
#include "player/sequencer.h"

namespace txm {

namespace {

constexpr int32_t kHighestPeriod = 856; // C-1 at finetune 0, the slides' lower pitch limit
constexpr int32_t kLowestPeriod = 113;  // B-3, their upper pitch limit
constexpr int32_t kPeriodScale = 4;     // the voice's period units per Amiga period

// The vibrato's and tremolo's sine: a half wave in 32 steps.
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

const Instrument kPlainInstrument{}; // no envelopes, no auto-vibrato

int32_t tableIndex(int32_t finetune, int32_t note) {
    return (finetune & 15) * kAmigaRowEntries + note;
}

// The period of the cell's note number at `finetune`.
int32_t notePeriod(uint8_t note, int32_t finetune) {
    const int32_t index = std::clamp<int32_t>(int32_t(note) - kModFirstNote, 0, kAmigaNotes - 1);
    return amigaTableEntry(tableIndex(finetune, index));
}

// The first note of the finetune's row at or above the pitch of `period` (its period at most
// `period`), 0..36 (36: the 0 behind the row).
int32_t noteAtOrAbove(int32_t period, int32_t finetune) {
    for (int32_t note = 0; note < kAmigaNotes; ++note) {
        if (amigaTableEntry(tableIndex(finetune, note)) <= period) {
            return note;
        }
    }
    return kAmigaNotes;
}

// Frames from the sample's start to its loop end (to its end without a loop).
uint32_t blockLengthOf(const Sample& sample) {
    return sample.loopType == 1 ? sample.loopStart + sample.loopLength : sample.length;
}

bool loops(const Sample& sample) {
    return sample.loopType == 1 && sample.loopLength > 0 && sample.length > 0;
}

// 9xx: the channel's start moves on by the offset (xx x 256 frames, xx = 0: the last one);
// past the end of its block only the loop is left.
void moveStart(ProTrackerChannel& pt, uint8_t param) {
    if (param != 0) {
        pt.offsetMemory = param;
    }
    const uint32_t offset = uint32_t(pt.offsetMemory) * 256;
    if (offset >= pt.blockLength) {
        pt.blockLength = 2;
        return;
    }
    pt.blockLength -= offset;
    pt.start += offset;
}

// What one tick hands to the channel's voice.
struct VoiceUpdate {
    int32_t period; // Amiga period to play, 0 = none
    int32_t volume; // 0..64
    bool trigger;   // start the channel's sample at its start
    uint32_t start;
    uint32_t blockLength;
    const Sample* swap; // a sample to swap in at the playing one's loop end
    bool swapping;
};

// The hard panning of track `index`: 1 and 4 left, 2 and 3 right, repeating.
int32_t trackPanning(int32_t index) {
    const int32_t track = index & 3;
    return track == 0 || track == 3 ? 0 : 255;
}

void toVoice(PlayerState& player, int32_t index, const VoiceUpdate& update) {
    Channel& channel = player.channels[index];
    ProTrackerChannel& pt = player.protracker.channels[index];
    channel.period = update.period * kPeriodScale;
    channel.periodDelta = 0;
    channel.volume = update.volume;
    channel.volumeDelta = 0;
    channel.panning = trackPanning(index);
    channel.volumeEnvValue = 64;
    channel.panningEnvValue = 32;
    channel.fadeoutVolume = 65536;
    channel.keyOff = 0;
    channel.updateFlags = kUpdateFrequency | kUpdateVolume | kUpdatePanning;
    const Sample* sample = channel.voice != nullptr ? channel.voice->sample : nullptr;
    if (update.trigger) {
        sample = pt.sample != nullptr ? pt.sample : &silentSample;
        uint32_t start = update.start;
        if (update.blockLength <= 2) {
            // An offset past the block: only the loop plays, or nothing.
            start = sample->loopStart;
            if (!loops(*sample)) {
                sample = &silentSample;
                start = 0;
            }
        }
        if (channel.voice != nullptr) {
            channel.voice->pendingSample = nullptr;
            channel.voice->startOffset = std::min(start, sample->length);
        }
        channel.updateFlags |= kUpdateTrigger;
    } else if (update.swapping && channel.voice != nullptr) {
        Voice& voice = *channel.voice;
        const Sample* next = update.swap;
        if (voice.sample == nullptr || voice.sample->length <= 2) {
            // Nothing plays (a sample without a loop has ended, or an empty one was swapped
            // in): a looped sample starts at once, from its start; any other stays silent.
            voice.pendingSample = nullptr;
            if (next != nullptr && loops(*next)) {
                sample = next;
                voice.startOffset = 0;
                channel.updateFlags |= kUpdateTrigger;
            }
        } else if (next != nullptr && !loops(*next) && !loops(*voice.sample) && pt.rest != nullptr) {
            voice.pendingSample = pt.rest; // after one without a loop: only the new one's rest
        } else {
            voice.pendingSample = next != nullptr ? next : &silentSample;
        }
    }
    updateVoice(player, channel, sample != nullptr ? *sample : silentSample, kPlainInstrument);
    pt.heardPeriod = update.period;
    if (update.trigger && channel.voice != nullptr && sample != nullptr && !loops(*sample)) {
        channel.voice->pendingSample = sample == pt.sample ? pt.rest : nullptr;
    }
    if (channel.voice != nullptr && update.period == 0) {
        channel.voice->step = 0; // period 0: the output holds still
    }
}

void volumeSlide(ProTrackerChannel& pt, uint8_t param) {
    const int32_t up = param >> 4;
    const int32_t down = param & 15;
    pt.volume = uint8_t(up != 0 ? std::min(pt.volume + up, 64) : std::max(pt.volume - down, 0));
}

void slidePeriod(ProTrackerChannel& pt, int32_t change) {
    pt.period = std::clamp(pt.period + change, kLowestPeriod, kHighestPeriod);
}

// One step of the tone portamento; the period to play (a semitone with glissando).
int32_t tonePortamento(ProTrackerChannel& pt) {
    if (pt.wantedPeriod != 0) {
        if (pt.tonePortaDown != 0) {
            pt.period -= pt.tonePortaSpeed;
            if (pt.period <= pt.wantedPeriod) {
                pt.period = pt.wantedPeriod;
                pt.wantedPeriod = 0;
            }
        } else {
            pt.period += pt.tonePortaSpeed;
            if (pt.period >= pt.wantedPeriod) {
                pt.period = pt.wantedPeriod;
                pt.wantedPeriod = 0;
            }
        }
    }
    if (pt.glissando != 0) {
        return amigaTableEntry(tableIndex(pt.finetune, noteAtOrAbove(pt.period, pt.finetune)));
    }
    return pt.period;
}

// The waveform's value 0..255 at a vibrato or tremolo position.
int32_t waveValue(uint8_t position, int32_t waveform, uint8_t signPosition) {
    const int32_t step = (position >> 2) & 31;
    switch (waveform & 3) {
    case 0:
        return kSine[step];
    case 1:
        return (signPosition & 0x80) != 0 ? 255 - step * 8 : step * 8;
    default:
        return 255;
    }
}

int32_t vibrato(ProTrackerChannel& pt, uint8_t param) {
    if ((param & 15) != 0) {
        pt.vibrato = uint8_t((pt.vibrato & 0xF0) | (param & 15));
    }
    if ((param & 0xF0) != 0) {
        pt.vibrato = uint8_t((pt.vibrato & 15) | (param & 0xF0));
    }
    const int32_t delta = (waveValue(pt.vibratoPos, pt.waveControl, pt.vibratoPos) * (pt.vibrato & 15)) >> 7;
    const int32_t period = (pt.vibratoPos & 0x80) != 0 ? pt.period - delta : pt.period + delta;
    pt.vibratoPos = uint8_t(pt.vibratoPos + ((pt.vibrato >> 2) & 0x3C));
    return period;
}

int32_t tremolo(ProTrackerChannel& pt, uint8_t param) {
    if ((param & 15) != 0) {
        pt.tremolo = uint8_t((pt.tremolo & 0xF0) | (param & 15));
    }
    if ((param & 0xF0) != 0) {
        pt.tremolo = uint8_t((pt.tremolo & 15) | (param & 0xF0));
    }
    // The ramp's direction follows the vibrato's position, as in the tracker.
    const int32_t delta =
        (waveValue(pt.tremoloPos, pt.waveControl >> 4, pt.vibratoPos) * (pt.tremolo & 15)) >> 6;
    const int32_t volume = (pt.tremoloPos & 0x80) != 0 ? pt.volume - delta : pt.volume + delta;
    pt.tremoloPos = uint8_t(pt.tremoloPos + ((pt.tremolo >> 2) & 0x3C));
    return std::clamp(volume, 0, 64);
}

// Where the row's position effects send the song.
struct RowJump {
    bool jump;         // Bxx or Dxy
    int32_t order;     // Bxx's order entry, -1 = the next one
    int32_t row;       // Dxy's row (0 after Bxx)
    int32_t loopRow;   // E6y's row to play again, -1 = none
    int32_t delayRows; // EEy's repetitions of the row
};

// The extended effects of tick `counter` (0 on the row tick and on the first tick of every
// repetition of a delayed row); `rowTick` only on the row tick itself.
void extendedEffect(PlayerState& player, int32_t index, const PatternCell& cell, int32_t counter,
                    bool rowTick, VoiceUpdate& update, RowJump* jump) {
    ProTrackerChannel& pt = player.protracker.channels[index];
    Channel& channel = player.channels[index];
    const uint8_t x = cell.param >> 4;
    const uint8_t y = cell.param & 15;
    switch (x) {
    case kExtendedFinePortamentoUp:
        if (counter == 0) {
            slidePeriod(pt, -y);
            update.period = pt.period;
        }
        break;
    case kExtendedFinePortamentoDown:
        if (counter == 0) {
            slidePeriod(pt, y);
            update.period = pt.period;
        }
        break;
    case kExtendedGlissando:
        pt.glissando = y;
        break;
    case kExtendedVibratoControl:
        pt.waveControl = uint8_t((pt.waveControl & 0xF0) | y);
        break;
    case kExtendedSetFinetune:
        if (rowTick) {
            pt.finetune = y;
        }
        break;
    case kExtendedPatternLoop:
        if (rowTick && jump != nullptr) {
            if (y == 0) {
                channel.loopRow = player.song.row;
            } else {
                if (channel.loopCount == 0) {
                    channel.loopCount = y;
                    jump->loopRow = channel.loopRow;
                } else if (--channel.loopCount != 0) {
                    jump->loopRow = channel.loopRow;
                }
            }
        }
        break;
    case kExtendedTremoloControl:
        pt.waveControl = uint8_t((pt.waveControl & 0x0F) | y << 4);
        break;
    case kExtendedRetrigger:
        // Every y ticks, counted from each repetition's first; never on a row tick beside a note.
        if (y != 0 && counter % y == 0 && !(counter == 0 && pt.rowNote != 0)) {
            update.trigger = true;
            update.start = pt.start;
            update.blockLength = pt.blockLength;
        }
        break;
    case kExtendedFineVolumeUp:
        if (counter == 0) {
            pt.volume = uint8_t(std::min(pt.volume + y, 64));
            update.volume = pt.volume;
        }
        break;
    case kExtendedFineVolumeDown:
        if (counter == 0) {
            pt.volume = uint8_t(std::max(pt.volume - y, 0));
            update.volume = pt.volume;
        }
        break;
    case kExtendedNoteCut:
        if (counter == y) {
            pt.volume = 0;
            update.volume = 0;
        }
        break;
    case kExtendedNoteDelay:
        if (counter == y && y != 0 && pt.rowNote != 0 && !rowTick) {
            update.trigger = true;
            update.start = pt.start;
            update.blockLength = pt.blockLength;
        }
        break;
    case kExtendedPatternDelay:
        if (rowTick && jump != nullptr) {
            jump->delayRows = y;
        }
        break;
    default:
        break; // E0 (filter), E8, EF: nothing to hear
    }
}

void playChannelRow(PlayerState& player, int32_t index, const PatternCell& cell, RowJump& jump) {
    ProTrackerChannel& pt = player.protracker.channels[index];
    Channel& channel = player.channels[index];
    const SongState& song = player.song;
    player.sequencer.rowCells[index] = cell;
    channel.lastEffect = cell.effect;
    const uint8_t x = cell.param >> 4;
    const uint8_t y = cell.param & 15;
    const bool extended = cell.effect == kEffectExtended;
    const bool delayed = extended && x == kExtendedNoteDelay && y != 0;
    const bool tonePorta =
        cell.effect == kEffectTonePortamento || cell.effect == kEffectTonePortamentoVolumeSlide;
    VoiceUpdate update{};
    pt.rowNote = cell.note;

    bool instrument = false;
    if (cell.instrument >= 1 && cell.instrument <= (song.instrumentCount & 0xFF) && song.instruments) {
        const Sample* sample = song.instruments[cell.instrument - 1].samples[0];
        pt.sample = sample;
        pt.rest = song.instruments[cell.instrument - 1].samples[1];
        pt.start = 0;
        pt.blockLength = sample ? blockLengthOf(*sample) : 0;
        pt.volume = sample ? sample->volume : 0;
        pt.finetune = sample ? uint8_t(uint8_t(sample->finetune) >> 4) : 0;
        channel.instrument = uint8_t(cell.instrument - 1);
        instrument = true;
    }
    if (cell.note != 0) {
        channel.note = uint8_t(std::min<int32_t>(cell.note - 1, 95));
        if (extended && x == kExtendedSetFinetune) {
            pt.finetune = y;
        }
        const int32_t period = notePeriod(cell.note, pt.finetune);
        if (tonePorta) {
            pt.wantedPeriod = period;
            pt.tonePortaDown = period < pt.period ? 1 : 0;
            if (period == pt.period) {
                pt.wantedPeriod = 0;
            }
        } else {
            pt.period = period;
            if (!delayed) {
                if ((pt.waveControl & 4) == 0) {
                    pt.vibratoPos = 0;
                }
                if ((pt.waveControl & 0x40) == 0) {
                    pt.tremoloPos = 0;
                }
                if (cell.effect == kEffectSampleOffset) {
                    moveStart(pt, cell.param); // the first of the two moves
                }
                update.trigger = true;
                update.start = pt.start;
                update.blockLength = pt.blockLength;
            }
        }
    }
    if (instrument && !update.trigger) {
        update.swapping = true;
        update.swap = pt.sample;
    }
    // Beside an extended effect the row tick gives the voice no new period unless a note starts
    // (a delayed note's period waits for its tick, the sound before it keeps its pitch).
    update.period = extended && !update.trigger ? pt.heardPeriod : pt.period;
    update.volume = pt.volume;

    switch (cell.effect) {
    case kEffectSampleOffset:
        moveStart(pt, cell.param);
        break;
    case kEffectPositionJump:
        jump.jump = true;
        jump.order = cell.param;
        jump.row = 0;
        break;
    case kEffectSetVolume:
        pt.volume = uint8_t(std::min<int32_t>(cell.param, 64));
        update.volume = pt.volume;
        break;
    case kEffectPatternBreak:
        jump.jump = true;
        jump.row = x * 10 + y;
        if (jump.row > 63) {
            jump.row = 0;
        }
        break;
    case kEffectExtended:
        extendedEffect(player, index, cell, 0, true, update, &jump);
        break;
    case kEffectSpeedOrBpm:
        if (cell.param != 0 && cell.param < 32) {
            player.song.speed = cell.param;
        } else if (cell.param >= 32) {
            player.protracker.pendingBpm = cell.param;
        }
        break;
    default:
        break;
    }
    toVoice(player, index, update);
}

void playChannelTick(PlayerState& player, int32_t index, int32_t counter) {
    ProTrackerChannel& pt = player.protracker.channels[index];
    const PatternCell& cell = player.sequencer.rowCells[index];
    VoiceUpdate update{};
    update.period = pt.period;
    update.volume = pt.volume;
    const uint8_t x = cell.param >> 4;
    const uint8_t y = cell.param & 15;
    switch (cell.effect) {
    case kEffectArpeggio:
        if (cell.param != 0) {
            const int32_t semitones = counter % 3 == 0 ? 0 : (counter % 3 == 1 ? x : y);
            const int32_t note = noteAtOrAbove(pt.period, pt.finetune);
            // Past B-3 the table reads on into the 0 behind it and the next finetune's row.
            update.period = amigaTableEntry(tableIndex(pt.finetune, 0) + note + semitones);
        }
        break;
    case kEffectPortamentoUp:
        slidePeriod(pt, -int32_t(cell.param));
        update.period = pt.period;
        break;
    case kEffectPortamentoDown:
        slidePeriod(pt, cell.param);
        update.period = pt.period;
        break;
    case kEffectTonePortamento:
        if (cell.param != 0) {
            pt.tonePortaSpeed = cell.param;
        }
        update.period = tonePortamento(pt);
        break;
    case kEffectVibrato:
        update.period = vibrato(pt, cell.param);
        break;
    case kEffectTonePortamentoVolumeSlide:
        update.period = tonePortamento(pt);
        volumeSlide(pt, cell.param);
        update.volume = pt.volume;
        break;
    case kEffectVibratoVolumeSlide:
        update.period = vibrato(pt, 0);
        volumeSlide(pt, cell.param);
        update.volume = pt.volume;
        break;
    case kEffectTremolo:
        update.volume = tremolo(pt, cell.param);
        break;
    case kEffectVolumeSlide:
        volumeSlide(pt, cell.param);
        update.volume = pt.volume;
        break;
    case kEffectExtended:
        extendedEffect(player, index, cell, counter, false, update, nullptr);
        break;
    default:
        break;
    }
    toVoice(player, index, update);
}

// The row tick: every channel's cell, then where the song goes from here.
void playProTrackerRow(PlayerState& player) {
    SongState& song = player.song;
    const int32_t channels = activeChannels(player);
    const int32_t rows = orderRowCount(player, song.orderIndex);
    if (song.row < 0 || song.row >= rows) {
        song.row = 0;
    }
    const PatternSlot* slot = nullptr;
    if (song.patterns && song.orderTable[song.orderIndex & 255] < song.patternCount) {
        slot = &song.patterns[song.orderTable[song.orderIndex & 255]];
    }
    const PatternCell* cells = slot && slot->cells && song.row < slot->rowCount
                                   ? slot->cells + size_t(song.row) * size_t(song.channelCount)
                                   : nullptr;
    RowJump jump{false, -1, 0, -1, 0};
    for (int32_t i = 0; i < channels; ++i) {
        playChannelRow(player, i, cells ? cells[i] : PatternCell{}, jump);
    }
    song.extraTicks = jump.delayRows * song.speed;

    // The following position. The song ends (and starts again) at order 0, whatever the
    // restart byte says. Beside a pattern delay a jump's row is passed over: the next one plays.
    const int32_t length = std::max(songOrderCount(player), 1);
    int32_t order = song.orderIndex;
    int32_t row = song.row + 1;
    bool newOrder = false;
    if (jump.jump) {
        order = jump.order >= 0 ? (jump.order & 127) : song.orderIndex + 1;
        row = jump.row;
        newOrder = true;
    } else if (jump.loopRow >= 0) {
        row = jump.loopRow;
    }
    if (jump.delayRows > 0 && (jump.jump || jump.loopRow >= 0)) {
        row += 1;
    }
    if (row >= orderRowCount(player, newOrder ? (order >= length ? 0 : order) : order)) {
        order += 1;
        row = 0;
        newOrder = true;
    }
    if (newOrder && order >= length) {
        order = 0;
    }
    song.nextOrder = newOrder ? order : -1;
    song.nextRow = row;
}

} // namespace

void proTrackerTick(PlayerState& player) {
    SongState& song = player.song;
    if (player.protracker.pendingBpm != 0) {
        setBpm(player, player.protracker.pendingBpm);
        player.protracker.pendingBpm = 0;
    }
    if (song.tick == 0) {
        if (song.nextOrder >= 0) {
            song.orderIndex = song.nextOrder;
        }
        if (song.nextRow >= 0) {
            song.row = song.nextRow;
        }
        song.nextOrder = -1;
        song.nextRow = -1;
        playProTrackerRow(player);
    } else {
        const int32_t counter = song.tick % std::max(song.speed, 1);
        const int32_t channels = activeChannels(player);
        for (int32_t i = 0; i < channels; ++i) {
            playChannelTick(player, i, counter);
        }
    }
    song.tick += 1;
    if (song.tick >= song.speed + song.extraTicks) {
        song.tick = 0;
        song.extraTicks = 0;
    }
}

} // namespace txm
