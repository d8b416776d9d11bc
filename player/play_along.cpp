// What games and demos ask of the library's player beside the music: timed events of rows,
// order entries and notes; sound effects on voices of their own; queued transitions; tempo,
// pitch and channel volumes.
//
// Threads: the thread that renders (the caller of txmRender, or a device's output thread) owns
// the player; another thread may ask for all of this at the same time. The two meet only in
// atomic words: requests are taken over at the next tick by controlTick, and events go through
// a bounded queue that the rendering thread writes and the other reads, without locks. Nothing
// is allocated while rendering: the queue is made when events are first turned on.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player/instance.h"
#include "player/offline.h"
#include "player/output.h"
#include "player/sequencer.h"
#include "player/shared_word.h"

namespace txm {

namespace {

constexpr int32_t kQueueNow = 1 << 16; // in queuedOrder: at the next row, not the pattern's end
constexpr uint64_t kQueueSize = TXM_EVENT_QUEUE;
constexpr int32_t kUnity16 = 65536;

uint64_t load64(const uint64_t& word, int order = __ATOMIC_RELAXED) {
    return __atomic_load_n(&word, order);
}
void store64(uint64_t& word, uint64_t value, int order = __ATOMIC_RELAXED) {
    __atomic_store_n(&word, value, order);
}

EventQueue* queueOf(const TxmPlayer& player) {
    return __atomic_load_n(&player.events, __ATOMIC_ACQUIRE);
}

void pushEvent(EventQueue& queue, const TxmEvent& event) {
    const uint64_t k = load64(queue.written);
    uint64_t& claimed = queue.claimed;
    if (load64(claimed) < k + 1) {
        store64(claimed, k + 1);
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    EventSlot& slot = queue.slots[k & (kQueueSize - 1)];
    store64(slot.frame, event.frame);
    const int32_t fields[8] = {event.type,    event.order,      event.pattern, event.row,
                               event.channel, event.instrument, event.note,    event.volume};
    for (int32_t i = 0; i < 8; ++i) {
        storeShared(slot.fields[i], fields[i]);
    }
    store64(queue.written, k + 1, __ATOMIC_RELEASE);
}

int32_t patternAt(const PlayerState& state, int32_t order) {
    return order >= 0 && order < 256 ? state.song.orderTable[order] : 0;
}

// A note has started on a song channel's voice (updateVoice, while rendering with note events).
void noteStarted(PlayerState& state, const Channel& channel, const Sample& sample) {
    const uintptr_t at = uintptr_t(&channel) - uintptr_t(state.channels);
    TxmPlayer* player = state.instance;
    EventQueue* queue = player != nullptr ? queueOf(*player) : nullptr;
    if (at >= sizeof(state.channels) || sample.length == 0 || queue == nullptr) {
        return; // a sound effect's voice, or a note without a sample: nothing is heard
    }
    const SongState& song = state.song;
    const uint8_t instrument =
        ruleOn(state.rules, kRuleInstrumentAtNote) ? channel.noteInstrument : channel.instrument;
    pushEvent(*queue,
              {player->blockStartFrame + uint64_t(player->tickFrame), TXM_EVENT_NOTE, song.orderIndex,
               patternAt(state, song.orderIndex), song.row, int32_t(at / sizeof(Channel)),
               int32_t(instrument) + 1, int32_t(channel.note) + 1, std::clamp(channel.volume, 0, 64)});
}

// Queued transitions: at a row tick, at the end of a pattern (the sequencer has an order entry
// pending) or at once.
void takeQueuedOrder(TxmPlayer& player) {
    PlayerState& state = *player.state;
    SongState& song = state.song;
    int32_t queued = loadShared(player.queuedOrder, __ATOMIC_ACQUIRE);
    if (queued == 0 || song.tick != 0 || ((queued & kQueueNow) == 0 && song.nextOrder < 0)) {
        return;
    }
    if (!__atomic_compare_exchange_n(&player.queuedOrder, &queued, 0, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
        return; // changed meanwhile: taken at the next row tick
    }
    song.nextOrder = (queued & 0xFFFF) - 1;
    song.nextRow = 0;
    state.sequencer.nextPatternRow = 0;
    // The song goes on from there: it ends once it comes round again after the transition.
    if (player.watching && state.offline.visited != nullptr && state.offline.songEndFrame < 0) {
        restartSongEndWatch(state, state.offline.passesLeft);
    }
}

void applyFactorsAndVolumes(TxmPlayer& player) {
    PlayerState& state = *player.state;
    const int32_t tempo = loadShared(player.tempoRequest16);
    if (tempo != state.tempoFactor16) {
        state.tempoFactor16 = tempo;
        setBpm(state, state.song.bpm); // this tick already runs at the new length
    }
    state.pitchFactor16 = loadShared(player.pitchRequest16);
    if (loadShared(player.channelVolumesDirty) != 0 &&
        __atomic_exchange_n(&player.channelVolumesDirty, 0, __ATOMIC_ACQ_REL) != 0) {
        for (int32_t k = 0; k < kMaxChannels; ++k) {
            state.channelQuiet[k] = uint8_t(loadShared(player.channelQuietAsked[k]));
        }
        refreshVoiceVolumes(state);
    }
}

// Sound effects: each on its own channel record and voice, stepped like a song channel on a
// tick without effects.
void startSound(PlayerState& state, const SoundSlot& slot, SoundPlay& play, Voice& voice, int32_t index) {
    const Instrument& instrument = state.song.instruments[slot.instrument];
    const uint8_t entry = instrument.keymap[slot.note];
    const Sample* found = entry < kMaxSamples ? instrument.samples[entry] : nullptr;
    const Sample& sample = found != nullptr ? *found : silentSample;
    Channel& channel = play.channel;
    channel = {};
    channel.instrument = uint8_t(slot.instrument);
    channel.noteInstrument = uint8_t(slot.instrument);
    channel.note = uint8_t(slot.note);
    applySampleDefaults(channel, sample);
    channel.fadeoutStep = instrument.fadeout;
    channel.volume = slot.volume;
    channel.panning = slot.panning >= 0 ? slot.panning : sample.panning;
    channel.finetune = sample.finetune;
    // Note plus relative note on 8 bits, as the sequencer forms it.
    const int32_t realNote = int32_t(uint8_t(slot.note + 1 + uint8_t(sample.relativeNote))) - 1;
    channel.realNote = uint8_t(realNote);
    channel.notePeriod = tablePeriod(state, realNote, sample.finetune);
    channel.period = channel.notePeriod;
    channel.updateFlags = kUpdateFrequency | kUpdateVolume | kUpdatePanning | kUpdateTrigger;
    voice = {};
    voice.index = uint32_t(kVoiceCount + index);
    channel.voice = &voice;
    if (instrument.volumeType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::volume, state.rules);
    }
    if (instrument.panningType & 1) {
        stepEnvelope(channel, instrument, EnvelopeKind::panning, state.rules);
    }
    updateVoice(state, channel, sample, instrument);
    play.instrument = &instrument;
    play.sample = &sample;
    play.id = slot.id;
    play.released = false;
}

void tickSound(PlayerState& state, SoundPlay& play, bool release) {
    Channel& channel = play.channel;
    const Instrument& instrument = *play.instrument;
    channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.updateFlags = 0;
    if (release && !play.released) {
        play.released = true;
        releaseNote(state, channel, instrument);
        if ((instrument.volumeType & 1) == 0) {
            channel.volumeEnvValue = 0; // without a volume envelope a released note falls silent
        }
        channel.updateFlags |= kUpdateVolume;
    }
    stepEnvelopesAndFadeout(state, channel, instrument);
    updateVoice(state, channel, *play.sample, instrument);
}

// A sound has ended once its sample has (the mixer stops a voice at the end of a sample that does
// not loop), or once it can never be heard again: silent, its ramp done, and released or its
// volume envelope ended at 0.
bool soundEnded(const SoundPlay& play, const Voice& voice) {
    if (voice.sample == nullptr) {
        return true;
    }
    const bool silent = voice.volume == 0 && voice.targetLeft == 0 && voice.targetRight == 0 &&
                        voice.currentLeft == 0 && voice.currentRight == 0 && voice.rampFrames == 0;
    const Channel& channel = play.channel;
    const bool envelopeOver =
        (play.instrument->volumeType & 1) && channel.volumeEnvDone && channel.volumeEnvValue == 0;
    return silent && (channel.keyOff != 0 || envelopeOver);
}

void runSounds(TxmPlayer& player) {
    PlayerState& state = *player.state;
    int32_t active = 0;
    for (int32_t i = 0; i < kSoundVoices; ++i) {
        SoundSlot& slot = player.sounds[i];
        SoundPlay& play = player.soundPlays[i];
        Voice& voice = state.soundVoices[i];
        const int32_t now = loadShared(slot.state, __ATOMIC_ACQUIRE);
        active += now != kSoundFree;
        if (now == kSoundAsked) {
            startSound(state, slot, play, voice, i);
            storeShared(slot.state, int32_t(kSoundPlaying), __ATOMIC_RELEASE);
            continue; // it sounds from this tick on; its first tick has been stepped
        }
        if (now != kSoundPlaying) {
            continue;
        }
        if (soundEnded(play, voice)) {
            voice.sample = nullptr;
            storeShared(slot.state, int32_t(kSoundFree), __ATOMIC_RELEASE);
            continue;
        }
        tickSound(state, play, loadShared(slot.stopId, __ATOMIC_ACQUIRE) == play.id);
    }
    player.soundsActive = active;
}

// Tells the rendering thread that something was asked for (after the request's own words).
void noteRequest(TxmPlayer& player) {
    __atomic_fetch_add(&player.requests, 1u, __ATOMIC_RELEASE);
}

int32_t factor16(double factor) {
    if (!(factor > 0)) { // NaN too
        factor = 1;
    }
    const int32_t value = int32_t(std::lround(std::clamp(factor, 0.25, 4.0) * kUnity16));
    return value == kUnity16 ? 0 : value;
}

} // namespace

void controlTick(TxmPlayer& player) {
    // Nothing asked since the last look, no sound playing and no order waiting: nothing to do.
    const uint32_t requests = loadShared(player.requests, __ATOMIC_ACQUIRE);
    if (requests == player.requestsSeen && player.soundsActive == 0 && loadShared(player.queuedOrder) == 0) {
        return;
    }
    player.requestsSeen = requests;
    takeQueuedOrder(player);
    applyFactorsAndVolumes(player);
    runSounds(player);
}

void eventTick(TxmPlayer& player, int32_t frame) {
    PlayerState& state = *player.state;
    player.tickFrame = frame;
    const uint32_t mask = loadShared(player.eventMask);
    EventQueue* queue = mask != 0 ? queueOf(player) : nullptr;
    if (queue == nullptr || (player.watching && state.offline.songEndFrame >= 0)) {
        state.noteObserver = nullptr;
        return;
    }
    state.noteObserver = (mask & TXM_EVENT_NOTE) ? noteStarted : nullptr;
    const SongState& song = state.song;
    if (song.tick != 0) {
        return;
    }
    // The row this tick plays: the pending position, row 0 for a row beyond the pattern.
    const int32_t order = song.nextOrder >= 0 ? song.nextOrder : song.orderIndex;
    int32_t row = song.nextRow >= 0 ? song.nextRow : song.row;
    if (row < 0 || row >= orderRowCount(state, order)) {
        row = 0;
    }
    const uint64_t at = player.blockStartFrame + uint64_t(frame);
    const bool orderBegins = song.nextOrder >= 0 || player.orderEventDue;
    player.orderEventDue = false;
    if (orderBegins && (mask & TXM_EVENT_ORDER)) {
        pushEvent(*queue, {at, TXM_EVENT_ORDER, order, patternAt(state, order), row, -1, 0, 0, 0});
    }
    if (mask & TXM_EVENT_ROW) {
        pushEvent(*queue, {at, TXM_EVENT_ROW, order, patternAt(state, order), row, -1, 0, 0, 0});
    }
}

void endEventBlock(TxmPlayer& player) {
    player.state->noteObserver = nullptr;
}

void eventsAfterSeek(TxmPlayer& player) {
    player.orderEventDue = true;
    EventQueue* queue = queueOf(player);
    if (queue == nullptr) {
        return;
    }
    // Events of a block rendered but not handed out never sound: taken back.
    const uint64_t handed = load64(player.handedFrames);
    const uint64_t written = load64(queue->written);
    const uint64_t oldest =
        std::max(load64(queue->read, __ATOMIC_ACQUIRE), written > kQueueSize ? written - kQueueSize : 0);
    uint64_t k = written;
    while (k > oldest && load64(queue->slots[(k - 1) & (kQueueSize - 1)].frame) >= handed) {
        --k;
    }
    store64(queue->written, k, __ATOMIC_RELEASE);
}

void handFrames(TxmPlayer& player, uint64_t frames) {
    store64(player.handedFrames, load64(player.handedFrames) + frames, __ATOMIC_RELEASE);
}

size_t readEventsBefore(TxmPlayer& player, TxmEvent* events, size_t maxEvents, uint64_t before) {
    EventQueue* queue = queueOf(player);
    if (queue == nullptr || events == nullptr) {
        return 0;
    }
    uint64_t written = load64(queue->written, __ATOMIC_ACQUIRE);
    uint64_t read = std::min(load64(queue->read), written);
    uint64_t dropped = load64(queue->dropped);
    if (written - read > kQueueSize) {
        dropped += written - kQueueSize - read;
        read = written - kQueueSize;
    }
    size_t count = 0;
    while (count < maxEvents && read < written) {
        const EventSlot& slot = queue->slots[read & (kQueueSize - 1)];
        TxmEvent event;
        event.frame = load64(slot.frame);
        int32_t fields[8];
        for (int32_t i = 0; i < 8; ++i) {
            fields[i] = loadShared(slot.fields[i]);
        }
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        const uint64_t claimed = load64(queue->claimed);
        if (claimed > read + kQueueSize) {
            // Overwritten while being read: everything up to there is lost.
            dropped += claimed - kQueueSize - read;
            read = claimed - kQueueSize;
            written = std::max(written, load64(queue->written, __ATOMIC_ACQUIRE));
            continue;
        }
        if (event.frame >= before) {
            break;
        }
        event.type = fields[0];
        event.order = fields[1];
        event.pattern = fields[2];
        event.row = fields[3];
        event.channel = fields[4];
        event.instrument = fields[5];
        event.note = fields[6];
        event.volume = fields[7];
        events[count++] = event;
        ++read;
    }
    store64(queue->dropped, dropped);
    store64(queue->read, read, __ATOMIC_RELEASE);
    return count;
}

uint64_t heardFrames(const TxmPlayer& player) {
    return load64(player.ringMarks[heardBlock(*player.state)].handed, __ATOMIC_ACQUIRE);
}

void freeEvents(TxmPlayer& player) {
    std::free(player.events);
    player.events = nullptr;
}

} // namespace txm

using namespace txm;

extern "C" {

int32_t txmSetEventMask(TxmPlayer* player, uint32_t mask) {
    if (player == nullptr) {
        return 0;
    }
    mask &= TXM_EVENT_ROW | TXM_EVENT_NOTE | TXM_EVENT_ORDER;
    if (mask != 0 && queueOf(*player) == nullptr) {
        void* made = std::calloc(1, sizeof(EventQueue));
        if (made == nullptr) {
            return 0;
        }
        EventQueue* none = nullptr;
        if (!__atomic_compare_exchange_n(&player->events, &none, static_cast<EventQueue*>(made), false,
                                         __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            std::free(made);
        }
    }
    storeShared(player->eventMask, mask, __ATOMIC_RELEASE);
    return 1;
}

size_t txmReadEvents(TxmPlayer* player, TxmEvent* events, size_t maxEvents) {
    if (player == nullptr) {
        return 0;
    }
    return readEventsBefore(*player, events, maxEvents, load64(player->handedFrames, __ATOMIC_ACQUIRE));
}

size_t txmReadEventsBefore(TxmPlayer* player, TxmEvent* events, size_t maxEvents, uint64_t frame) {
    if (player == nullptr) {
        return 0;
    }
    const uint64_t handed = load64(player->handedFrames, __ATOMIC_ACQUIRE);
    return readEventsBefore(*player, events, maxEvents, std::min(frame, handed));
}

size_t txmRingReadEvents(TxmPlayer* player, TxmEvent* events, size_t maxEvents) {
    if (player == nullptr) {
        return 0;
    }
    return readEventsBefore(*player, events, maxEvents, heardFrames(*player));
}

uint64_t txmGetEventsDropped(const TxmPlayer* player) {
    EventQueue* queue = player != nullptr ? queueOf(*player) : nullptr;
    if (queue == nullptr) {
        return 0;
    }
    const uint64_t written = load64(queue->written, __ATOMIC_ACQUIRE);
    const uint64_t read = load64(queue->read);
    const uint64_t behind = written > read + kQueueSize ? written - read - kQueueSize : 0;
    return load64(queue->dropped) + behind;
}

int32_t txmPlaySound(TxmPlayer* player, int32_t instrument, int32_t note, int32_t volume, int32_t panning) {
    if (player == nullptr || player->songAtStart.instruments == nullptr || instrument < 1 ||
        instrument > (player->songAtStart.instrumentCount & 0xFF) || note < 1 || note > 96 || volume < 0 ||
        volume > 64 || panning < -1 || panning > 255) {
        return -1;
    }
    constexpr int32_t kClaiming = 3; // a slot being filled: not yet for the rendering thread
    for (int32_t i = 0; i < kSoundVoices; ++i) {
        SoundSlot& slot = player->sounds[i];
        int32_t expected = kSoundFree;
        if (!__atomic_compare_exchange_n(&slot.state, &expected, kClaiming, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_RELAXED)) {
            continue;
        }
        const int32_t serial = __atomic_fetch_add(&player->soundSerial, 1, __ATOMIC_RELAXED);
        const int32_t id = ((serial & 0x07FFFFFF) << 4) | i;
        static_assert(kSoundVoices == 16);
        storeShared(slot.id, id);
        storeShared(slot.instrument, instrument - 1);
        storeShared(slot.note, note - 1);
        storeShared(slot.volume, volume);
        storeShared(slot.panning, panning);
        storeShared(slot.stopId, -1);
        storeShared(slot.state, int32_t(kSoundAsked), __ATOMIC_RELEASE);
        noteRequest(*player);
        return id;
    }
    return -1;
}

void txmStopSound(TxmPlayer* player, int32_t id) {
    if (player == nullptr || id < 0) {
        return;
    }
    storeShared(player->sounds[id & (kSoundVoices - 1)].stopId, id, __ATOMIC_RELEASE);
    noteRequest(*player);
}

namespace {
int32_t queueOrder(TxmPlayer* player, int32_t order, int32_t now) {
    // The song's length as opened (the rendering thread rewrites the song record on seeks).
    if (player == nullptr || order < -1 || order >= std::min<int32_t>(player->songAtStart.songLength, 256)) {
        return 0;
    }
    storeShared(player->queuedOrder, order < 0 ? 0 : ((order + 1) | now), __ATOMIC_RELEASE);
    noteRequest(*player);
    return 1;
}
} // namespace

int32_t txmQueueOrder(TxmPlayer* player, int32_t order) {
    return queueOrder(player, order, 0);
}

int32_t txmQueueOrderNow(TxmPlayer* player, int32_t order) {
    return queueOrder(player, order, kQueueNow);
}

void txmSetTempoFactor(TxmPlayer* player, double factor) {
    if (player != nullptr) {
        storeShared(player->tempoRequest16, factor16(factor), __ATOMIC_RELEASE);
        noteRequest(*player);
    }
}

void txmSetPitchFactor(TxmPlayer* player, double factor) {
    if (player != nullptr) {
        storeShared(player->pitchRequest16, factor16(factor), __ATOMIC_RELEASE);
        noteRequest(*player);
    }
}

void txmSetChannelVolume(TxmPlayer* player, int32_t channel, int32_t volume) {
    if (player == nullptr || channel < 0 || channel >= kMaxChannels) {
        return;
    }
    storeShared(player->channelQuietAsked[channel], 64 - std::clamp(volume, 0, 64));
    storeShared(player->channelVolumesDirty, 1, __ATOMIC_RELEASE);
    noteRequest(*player);
}

} // extern "C"
