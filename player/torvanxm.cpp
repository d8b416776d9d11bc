// The library's player: each TxmPlayer owns a player record and renders it block by block
// through the same renderBlock as the device, handing out the blocks' frames as asked.
//
// Rendering: a block of 1024 frames is rendered into the record's ring (the float mix stays in
// its mix buffer), and the song-end watch says how many of them belong to the song; txmRender
// and txmRenderFloat copy from there. Seeking plays the song again from its start, tick by
// tick, without mixing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "player/instance.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/mod_format.h"
#include "player/offline.h"
#include "player/output.h"
#include "player/sequencer.h"
#include "player/shared_word.h"
#include "player/xm.h"

namespace txm {

#ifndef TORVANXM_VERSION
// Fallback for builds that don't define the version themselves; txmVersion returns this text.
#define TORVANXM_VERSION "0.0.0"
#endif

namespace {

// Used when the caller passes no settings or leaves the sample rate at 0.
constexpr uint32_t kDefaultRate = 44100;
// The smallest size an XM file may have; moduleUsable refuses a shorter one as truncated before
// the loader sees it.
constexpr size_t kHeaderBytes = sizeof(ModuleFileHeader);
// Caps the cost of metering: however fast a voice ran through its sample, measureChannels reads at
// most this many values for it.
constexpr int32_t kMeterScanFrames = 16384; // sample frames a channel meter looks at per voice and block

// A caller that passes no buffer, or one of size 0, gets no text. A text longer than the buffer is
// cut, and vsnprintf still ends it with a zero.
void setError(char* error, size_t errorSize, const char* format, ...) {
    if (error == nullptr || errorSize == 0) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(error, errorSize, format, arguments);
    va_end(arguments);
}

// What the open calls check before loading: the settings, the signature and the whole header
// (the loader reports a first pattern cut short).
bool settingsUsable(const TxmSettings& settings, char* error, size_t errorSize) {
    if (settings.sampleRate < TXM_MIN_SAMPLE_RATE || settings.sampleRate > TXM_MAX_SAMPLE_RATE) {
        setError(error, errorSize, "sample rate %u Hz is outside %d..%d", settings.sampleRate,
                 TXM_MIN_SAMPLE_RATE, TXM_MAX_SAMPLE_RATE);
        return false;
    }
    // The range test relies on TXM_RULES_TRACKER being the lowest value and TXM_RULES_AUTO the
    // highest, so new rules must be numbered between them.
    if (settings.rules < TXM_RULES_TRACKER || settings.rules > TXM_RULES_AUTO) {
        setError(error, errorSize, "unknown rules %d (TXM_RULES_TRACKER, _INTRO, _PROTRACKER or _AUTO)",
                 settings.rules);
        return false;
    }
    if (settings.interpolation < TXM_INTERPOLATION_LINEAR ||
        settings.interpolation > TXM_INTERPOLATION_SINC) {
        setError(error, errorSize,
                 "unknown interpolation %d (TXM_INTERPOLATION_NEAREST, _LINEAR, _CUBIC or _SINC)",
                 settings.interpolation);
        return false;
    }
    // -1 stands for endless play and is the one negative value allowed; bindInstance turns the
    // song-end watch off for it.
    if (settings.loopCount < -1) {
        setError(error, errorSize, "loop count %d: -1 (for ever), 0 (once) or more", settings.loopCount);
        return false;
    }
    return true;
}

// Fills in what the caller left open. AUTO rules pass through unchanged, because they can be
// settled only once openPlayer knows the module's format.
TxmSettings resolvedSettings(const TxmSettings* settings) {
    TxmSettings resolved = settings ? *settings : TxmSettings{0, TXM_RULES_AUTO, 0, TXM_INTERPOLATION_LINEAR};
    // This applies to the caller's own settings as well, so a zeroed record is a valid request
    // with the default rate.
    if (resolved.sampleRate == 0) {
        resolved.sampleRate = kDefaultRate;
    }
    return resolved;
}

// Reads up to `bytes` bytes at `offset` of a memory or file source; the rest stays zero.
struct Source {
    const uint8_t* bytes; // memory, or null for the file
    // Size of the whole module in bytes; read takes nothing from beyond it.
    uint64_t size;
    int fd;
    void read(uint64_t offset, void* destination, size_t count) const {
        // Clearing the whole destination first is what makes a short source readable: whatever the
        // copy below doesn't reach stays zero, so the header checks never look at uninitialised
        // bytes.
        std::memset(destination, 0, count);
        if (offset >= size) {
            return;
        }
        // Cut to what the source has left: 336 bytes asked for at offset 0 of a 100-byte source
        // copy 100 and leave 236 zero.
        count = size_t(std::min<uint64_t>(count, size - offset));
        if (bytes != nullptr) {
            // pread in the other branch takes its own offset and leaves the descriptor's position
            // alone, so reads may come in any order.
            std::memcpy(destination, bytes + offset, count);
        } else if (pread(fd, destination, count, off_t(offset)) < 0) {
            // A failed read counts as zeros. It isn't reported here; the signature check then
            // fails on the zeros.
            std::memset(destination, 0, count);
        }
    }
};

// The format of the module (TXM_FORMAT_XM or TXM_FORMAT_MOD) into `format`.
bool moduleUsable(const Source& source, ModuleFileHeader& header, int32_t& format, char* error,
                  size_t errorSize) {
    source.read(0, &header, sizeof(header));
    // Compares just the bytes the file has. A two-byte file "Ex" thus counts as a cut-off XM and
    // gets the message about truncation, not the one about an unknown format.
    const size_t signatureBytes = size_t(std::min<uint64_t>(source.size, 4));
    format = TXM_FORMAT_XM;
    // The size test is needed because comparing zero bytes counts as equal, which would make an
    // empty file look like an XM.
    if (std::memcmp(header.signature, "Exte", signatureBytes) != 0 || source.size == 0) {
        uint8_t head[kModHeaderBytes];
        source.read(0, head, sizeof(head));
        ModLayout layout{};
        // Anything without the XM signature gets a second chance as a MOD. Only the verdict is
        // used here; the layout is dropped.
        if (identifyMod(head, size_t(std::min<uint64_t>(source.size, sizeof(head))), source.size, layout)) {
            format = TXM_FORMAT_MOD;
            return true;
        }
        setError(error, errorSize,
                 "not an XM or MOD module (no \"Extended Module: \" signature, no MOD header)");
        return false;
    }
    // Reached by XM files alone, since a MOD has returned above without needing an XM header's
    // worth of bytes.
    if (source.size < kHeaderBytes) {
        setError(error, errorSize, "truncated: header needs %zu bytes, file has %llu", kHeaderBytes,
                 static_cast<unsigned long long>(source.size));
        return false;
    }
    return true;
}

// Keeps the printable bytes of a stored name.
void cleanName(const char* stored, size_t storedBytes, char* name) {
    size_t kept = 0;
    for (size_t i = 0; i < storedBytes && stored[i] != 0; ++i) {
        // The cast matters: where char is signed, bytes from 0x80 up would be negative without it.
        if (uint8_t(stored[i]) >= 0x20 && uint8_t(stored[i]) < 0x7F) {
            name[kept++] = stored[i];
        }
    }
    name[kept] = 0;
}

// Visits the samples by instrument, then by slot, skipping empty slots. The order is the same on
// each walk as long as the song's tables don't change, and the finetune arrays depend on that,
// since they identify a sample by its running number alone.
template <typename Visit> void forEachSample(PlayerState& state, Visit visit) {
    const SongState& song = state.song;
    if (song.instruments == nullptr) {
        return;
    }
    // Only the low byte of the count is used, here as in txmGetInfo and instrumentAt, so the three
    // agree on which instruments exist.
    for (uint32_t i = 0; i < (song.instrumentCount & 0xFFu); ++i) {
        Instrument& instrument = song.instruments[i];
        // Bounded by the slot table as well as by the declared count.
        for (uint32_t s = 0; s < instrument.sampleCount && s < uint32_t(kMaxSamples); ++s) {
            if (instrument.samples[s] != nullptr) {
                visit(*instrument.samples[s]);
            }
        }
    }
}

// The finetunes of all samples into `to` (saving) or from `from` back into the samples.
void saveFinetunes(PlayerState& state, int8_t* to) {
    int32_t k = 0;
    forEachSample(state, [&](Sample& sample) { to[k++] = sample.finetune; });
}
// Expects an array filled by saveFinetunes for the same song; entry k goes back to the k-th sample
// of the walk.
void restoreFinetunes(PlayerState& state, const int8_t* from) {
    int32_t k = 0;
    forEachSample(state, [&](Sample& sample) { sample.finetune = from[k++]; });
}

// Where the sequencer goes at the next row tick: the pending position; row 0 for a row beyond
// the pattern.
void pendingPosition(const PlayerState& state, int32_t& order, int32_t& row) {
    const SongState& song = state.song;
    // A negative nextOrder or nextRow means that nothing is pending, and the current value stands.
    order = song.nextOrder >= 0 ? song.nextOrder : song.orderIndex;
    row = song.nextRow >= 0 ? song.nextRow : song.row;
    // The row is checked against the pending order's pattern, not the current one: row 40 with a
    // jump to a pattern of 32 rows becomes row 0.
    if (row < 0 || row >= orderRowCount(state, order)) {
        row = 0;
    }
}

// The last tick mark takes the speed and BPM its tick has set (once that tick has run).
void takeTickSettings(TxmPlayer& player, const SongState& song) {
    if (player.markCount > 0) {
        player.marks[player.markCount - 1].speed = song.speed;
        player.marks[player.markCount - 1].bpm = song.bpm;
    }
}

// The instance's tick observer: the song-end watch and the tick marks of the block.
void observeTick(PlayerState& state, int32_t frame) {
    TxmPlayer& player = *state.instance;
    controlTick(player);
    if (player.watching) {
        watchSongEnd(state, frame);
    }
    eventTick(player, frame);
    const SongState& song = state.song;
    // Completes the previous tick's mark, so it must come before the new mark is added; afterwards
    // the last mark would be the new one.
    takeTickSettings(player, song);
    // With the table full, further ticks of the block get no mark, and txmGetPosition stays on the
    // last one stored.
    if (player.markCount == kTickMarks) {
        return;
    }
    TickMark& mark = player.marks[player.markCount++];
    mark.frame = frame;
    mark.tick = song.tick;
    // At a row's first tick the song still holds the row just finished, so the mark takes the row
    // about to begin. On later ticks the song's own position is already right.
    if (song.tick == 0) {
        pendingPosition(state, mark.order, mark.row);
    } else {
        mark.order = song.orderIndex;
        mark.row = song.row;
    }
    mark.speed = song.speed;
    mark.bpm = song.bpm;
}

// A voice as it was before the block was rendered, which measureChannels compares with its state
// afterwards to find the stretch of sample that was played.
struct VoiceBefore {
    const Sample* sample;
    uint32_t position;
    int32_t left;
    int32_t right;
};

// Factor from mix values to floats in which full scale is 1.0. A divisor of 16 gives 1/32768, and
// 32 gives half of that; a divisor of 0 or less is taken as 16, which also keeps the division
// defined.
float outputScale(const PlayerState& state) {
    const int32_t divisor = loadShared(state.outputDivisor);
    return 16.0f / float(divisor > 0 ? divisor : 16) / 32768.0f;
}

// Channel meters: for each voice, the largest sample value it passed in the block times the
// larger of its gains before and after.
void measureChannels(TxmPlayer& player, const VoiceBefore* before) {
    PlayerState& state = *player.state;
    std::memset(player.levels, 0, sizeof(player.levels));
    // Gains are target / 255, or / (255 x kFineVolumeScale) in the finer steps.
    const float unit = ruleOn(state.rules, kRuleFineVoiceVolume) ? 255.0f * kFineVolumeScale : 255.0f;
    const float scale = outputScale(state) / unit;
    for (int32_t v = 0; v < kVoiceCount; ++v) {
        const Voice& voice = state.voices[v];
        // A voice whose sample ended within the block has none now, so the one it started with is
        // measured; otherwise a short sound would not show on the meter.
        const Sample* sample = voice.sample ? voice.sample : before[v].sample;
        if (sample == nullptr || sample->length == 0) {
            continue;
        }
        // A voice that changed samples in the block started the new one within it, so the scan
        // begins at the sample's start.
        uint32_t from = before[v].sample == voice.sample ? before[v].position : 0;
        // No sample left means that the voice ran to its end, so the scan goes up to the full
        // length.
        uint32_t to = voice.sample ? voice.position : sample->length;
        // A voice playing backwards ends at a lower position than it began; swapping gives the
        // same stretch in ascending order.
        if (from > to) {
            std::swap(from, to);
        }
        // A looping voice may have jumped within the block, so its two positions alone don't bound
        // what it played. Starting no later than the loop start covers the jump back.
        if (sample->loopType == 1 || sample->loopType == 2) {
            from = std::min(from, sample->loopStart);
        }
        // The end position itself is included, hence the + 1. From 1000 to 30000 in a longer
        // sample, the scan stops at 17384 because of the 16384-frame limit.
        to = std::min({to + 1, sample->length, from + uint32_t(kMeterScanFrames)});
        int32_t peak = 0;
        for (uint32_t i = from; i < to; ++i) {
            peak = std::max(peak, std::abs(int32_t(sample->data[i])));
        }
        // Taking the largest of the earlier, current and target gains covers a volume ramp in
        // either direction.
        const int32_t left = std::max({before[v].left, voice.currentLeft, voice.targetLeft});
        const int32_t right = std::max({before[v].right, voice.currentRight, voice.targetRight});
        // The mask folds voice numbers on to channels, which needs kMaxChannels to be a power of
        // two. Voices that share a channel don't add up: the loudest one sets the level.
        float* level = player.levels[v & (kMaxChannels - 1)];
        // Levels stop at 1.0, however high the gain.
        level[0] = std::max(level[0], std::min(1.0f, float(peak) * float(left) * scale));
        level[1] = std::max(level[1], std::min(1.0f, float(peak) * float(right) * scale));
    }
}

// Renders the next block and sets what of it belongs to the song; silence from the song's end.
void renderNext(TxmPlayer& player) {
    PlayerState& state = *player.state;
    // Kept before the marks are cleared, so that txmGetPosition still has an answer while no tick
    // of the new block has been passed.
    if (player.markCount > 0) {
        player.lastMark = player.marks[player.markCount - 1];
    }
    player.markCount = 0;
    VoiceBefore before[kVoiceCount];
    // Must be taken before rendering, which moves the voices. Without metering the array stays
    // unset and isn't read.
    if (player.metering) {
        for (int32_t v = 0; v < kVoiceCount; ++v) {
            const Voice& voice = state.voices[v];
            before[v] = {voice.sample, voice.position, std::max(voice.currentLeft, voice.targetLeft),
                         std::max(voice.currentRight, voice.targetRight)};
        }
    }
    // Noted before rendering, because nextBlock moves on with it; txmRender needs the block that
    // was just filled.
    player.block = state.nextBlock;
    player.blockStartFrame = player.handedFrames;
    int32_t frames = kBlockFrames;
    if (player.watching) {
        // Returns how many of the block's frames come before the song's end. Without the watch the
        // whole block counts.
        frames = renderWatchedBlock(state);
    } else {
        renderBlock(state);
    }
    endEventBlock(player);
    // The block's last tick has no following tick here to complete its mark, so that is done now.
    takeTickSettings(player, state.song);
    // A short count marks the end of the song. With 300 song frames of 1024, the remaining 724
    // frames, or 1448 values, are silenced in the ring and in the mix buffer, so both render calls
    // and the device find the same silence.
    if (frames < kBlockFrames) {
        player.ended = true;
        const size_t rest = size_t(kBlockFrames - frames) * 2;
        std::memset(state.outputRing + (player.block * kBlockFrames + frames) * 2, 0, rest * sizeof(int16_t));
        std::memset(state.mixBuffer + frames * 2, 0, rest * sizeof(float));
    }
    player.blockFrames = frames;
    player.blockRead = 0;
    if (player.metering) {
        measureChannels(player, before);
    }
}

// Keeps where the song is at the end of ring block `block` for txmRingPosition.
void markRingBlock(TxmPlayer& player, int32_t block) {
    TxmPosition position{};
    txmGetPosition(&player, &position);
    RingMark& mark = player.ringMarks[block & (kBlockCount - 1)];
    storeShared(mark.order, position.order);
    storeShared(mark.pattern, position.pattern);
    storeShared(mark.row, position.row);
    storeShared(mark.tick, position.tick);
    storeShared(mark.speed, position.speed);
    storeShared(mark.bpm, position.bpm);
    // The 64-bit count is split into two words; txmRingPosition joins them again.
    storeShared(mark.framesLow, uint32_t(player.framesOut));
    storeShared(mark.framesHigh, uint32_t(player.framesOut >> 32));
    // Stored last with release order: a thread that loads this value with acquire order also sees
    // the words written above it.
    __atomic_store_n(&mark.handed, player.handedFrames, __ATOMIC_RELEASE);
}

// The next ring block: rendered, or silent once the song has ended.
void renderRingBlock(TxmPlayer& player) {
    PlayerState& state = *player.state;
    // Taken before rendering, which moves nextBlock on, so that the mark goes to the block just
    // written.
    const int32_t block = state.nextBlock & (kBlockCount - 1);
    if (!player.ended) {
        renderNext(player);
        // The whole block goes to the output at once.
        player.blockRead = player.blockFrames;
        player.framesOut += uint64_t(player.blockFrames);
        // Counted now because the mix buffer holds one block and the next rendering overwrites it.
        state.clippedSamples += countClipped(state.mixBuffer, size_t(player.blockFrames) * 2);
        handFrames(player, uint64_t(player.blockFrames));
        // The last song block still waits in the ring behind the others. It counts as heard once
        // the ring has been refilled all the way round: an end rendered at refill 10 is heard at
        // refill 10 + kBlockCount.
        if (player.ended) {
            player.endHeardAt = player.refills + kBlockCount;
        }
        markRingBlock(player, block);
        return;
    }
    std::memset(state.outputRing + block * kBlockFrames * 2, 0, sizeof(int16_t) * kBlockFrames * 2);
    // No block is rendered here, so the ring has to be moved on by hand; otherwise the next refill
    // would write the same block again.
    state.nextBlock = (block + 1) % kBlockCount;
    storeShared(state.stats[state.nextBlock].levels, 0u);
    markRingBlock(player, block);
}

// The mark for a song that has not played a tick yet: position zero, with the song's current speed
// and BPM.
TickMark startMark(const SongState& song) {
    return {0, 0, 0, 0, song.speed, song.bpm};
}

// Back to the song's start, as just opened.
void restart(TxmPlayer& player) {
    PlayerState& state = *player.state;
    // Finetunes live in the samples, outside SongState, so copying the song back would not undo
    // what playing has changed in them.
    restoreFinetunes(state, player.finetunes);
    // The copy brings back the opened song's values, and the calls after it build on them. The
    // start order is set last, so that resetSongPosition can't override it.
    state.song = player.songAtStart;
    clearPlayback(state);
    resetSongPosition(state);
    state.song.orderIndex = 0;
    state.song.row = 0;
    // Set as a pending jump, so the first tick enters the chosen subsong's start order like any
    // other order change.
    state.song.nextOrder = player.startOrder;
    if (player.watching) {
        restartSongEndWatch(state, player.settings.loopCount);
    }
    // The frame counts return to zero together. With blockRead equal to blockFrames, handOut
    // renders a new block rather than handing out the rest of the old one.
    player.framesOut = 0;
    player.blockFrames = 0;
    player.blockRead = 0;
    player.ended = false;
    player.markCount = 0;
    player.lastMark = startMark(state.song);
}

// Plays on tick by tick without mixing until `stop(frames)` holds at a row's first tick (true),
// or the song ends or the length bounds are reached (false). `frames` counts the frames.
template <typename Stop> bool sequenceOn(PlayerState& state, bool watching, uint64_t& frames, Stop stop) {
    SongState& song = state.song;
    // Together with the tick limit this ends the loop for a song that repeats for ever without a
    // watch.
    const uint64_t limitFrames = uint64_t(kMeasureLimitSeconds) * uint32_t(state.sampleRate);
    for (int64_t ticks = 0; ticks <= kMeasureLimitTicks && frames < limitFrames; ++ticks) {
        // The wait before the tick is counted in one step. At 882 frames a tick, 50 ticks make
        // 44100 frames, one second at 44100 Hz. With the wait set to zero the tick is due at once.
        if (song.framesToTick > 0) {
            frames += uint32_t(song.framesToTick);
            song.framesToTick = 0;
        }
        // Asked before the tick runs, so on success the row is still unplayed and playback begins
        // with its first tick.
        if (song.tick == 0 && stop(frames)) {
            return true;
        }
        // The watch looks before the sequencer, as in observeTick, so seeking finds the same end
        // as rendering. The last tick's frames are already counted by then.
        if (watching) {
            watchSongEnd(state, 0);
            if (state.offline.songEndFrame >= 0) {
                return false;
            }
        }
        sequencerTick(state);
        // At least one frame per tick, so time moves on at each step.
        song.framesToTick = std::max(song.framesPerTick, 1);
    }
    return false;
}

// After a seek: the voices silent, the frames counted, the song's clock set.
void settleAfterSeek(TxmPlayer& player, uint64_t frames) {
    PlayerState& state = *player.state;
    // Nothing was mixed on the way, so the voices' positions and gains don't match the place
    // reached. They are cleared, and a note held across the target is not taken up in its middle.
    for (Voice& voice : state.voices) {
        voice.sample = nullptr;
        voice.position = 0;
        voice.positionFraction = 0;
        voice.backwards = 0;
        voice.currentLeft = 0;
        voice.currentRight = 0;
        voice.rampFrames = 0;
    }
    player.framesOut = frames;
    // The product is formed in 64 bits: 66150 frames at 44100 Hz give 1500 ms.
    state.song.timeMs = int32_t(frames * 1000 / uint32_t(state.sampleRate));
    player.lastMark = startMark(state.song);
    // Until a tick is rendered, txmGetPosition reports the row about to begin.
    pendingPosition(state, player.lastMark.order, player.lastMark.row);
    // A seek that ran into the song's end leaves the player ended, and rendering then yields no
    // frames.
    player.ended = player.watching && state.offline.songEndFrame >= 0;
    eventsAfterSeek(player);
}

// Plays the song without mixing from order `startOrder` on a copy of its start, with the song-end
// watch for `passes` more passes, calling visit(order) at every row's first tick. The frames it
// lasts; 0 when memory is refused.
template <typename Visit>
uint64_t sequenceCopy(TxmPlayer& player, int32_t startOrder, int32_t passes, Visit visit) {
    PlayerState& state = *player.state;
    auto* scratch = static_cast<PlayerState*>(std::calloc(1, sizeof(PlayerState)));
    if (scratch == nullptr) {
        return 0;
    }
    // The copy has its own position and settings but shares instruments and patterns with the
    // playing song through its pointers. That is why the samples' finetunes are set aside below.
    scratch->song = player.songAtStart;
    scratch->rules = state.rules;
    scratch->sampleRate = state.sampleRate;
    resetSongPosition(*scratch);
    scratch->song.nextOrder = startOrder;
    scratch->offline = state.offline;
    // A player that plays for ever has no watch of its own: size one for the song played once.
    sizeSongEndWatch(*scratch);
    uint64_t* visited =
        static_cast<uint64_t*>(std::calloc(1, songEndWatchBytes(*scratch) + sizeof(uint64_t)));
    if (visited == nullptr) {
        std::free(scratch);
        return 0;
    }
    // Replaces the pointer copied from the player with `offline`, so the run doesn't mark orders
    // in the player's own watch. It has to be in place before the watch is restarted.
    scratch->offline.visited = visited;
    restartSongEndWatch(*scratch, passes);
    // The second half of the finetune array is working space for this; the first half holds the
    // finetunes as opened.
    int8_t* now = player.finetunes + player.sampleTotal;
    saveFinetunes(state, now);
    // The run must start from the opened finetunes to give the same result at whatever point of
    // the song it is called. It works on the shared samples, so this player must not be rendered
    // meanwhile.
    restoreFinetunes(state, player.finetunes);
    uint64_t frames = 0;
    sequenceOn(*scratch, true, frames, [&](uint64_t) {
        int32_t order = 0;
        int32_t row = 0;
        pendingPosition(*scratch, order, row);
        visit(order);
        // Not stopping here leaves the end to the watch or to the length limits.
        return false;
    });
    // Back to the values in use before the run, so that playback goes on unchanged.
    restoreFinetunes(state, now);
    std::free(visited);
    std::free(scratch);
    return frames;
}

void measureDuration(TxmPlayer& player) {
    // Set whatever the outcome, so a length of 0 after refused memory stays until another subsong
    // is selected.
    player.durationKnown = true;
    // Endless play has no length, so one pass is measured for it. Otherwise the repeats count: a
    // loop count of 2 measures three passes.
    const int32_t passes = player.settings.loopCount < 0 ? 0 : player.settings.loopCount;
    const uint64_t frames = sequenceCopy(player, player.startOrder, passes, [](int32_t) {});
    player.duration = double(frames) / double(player.state->sampleRate);
}

// The songs the module holds: the first from order 0, each next one from the first order that
// none before has reached.
void findSubsongs(TxmPlayer& player) {
    // At least one order, so at least one song is found and a count of 0 can mean "not searched
    // yet" in txmGetSubsongCount.
    const int32_t orders = std::max(songOrderCount(*player.state), 1);
    bool reached[256] = {};
    player.subsongCount = 0;
    for (int32_t start = 0; start < orders && player.subsongCount < kMaxSubsongs;) {
        player.subsongStarts[player.subsongCount++] = uint8_t(start);
        sequenceCopy(player, start, 0, [&](int32_t order) { reached[order & 255] = true; });
        // Marks the start even when the run visited nothing, for instance when memory was refused;
        // otherwise the search would stay at the same order.
        reached[start] = true;
        // If the first song reaches orders 0 to 5 of 10, the next one starts at order 6. Orders
        // reached by an earlier song are passed over.
        while (start < orders && reached[start]) {
            ++start;
        }
    }
}

// The reason a load failed, one text per cause.
void setLoadFailure(const LoadReport& report, char* error, size_t errorSize) {
    const unsigned value = report.failureValue;
    switch (report.failure) {
    case kLoadFailSampleCount:
        setError(error, errorSize,
                 "an instrument declares %u samples; at most %d (a damaged or misread header)", value,
                 kMaxSamples);
        break;
    case kLoadFailPacked16Bit:
        setError(error, errorSize, "a 16-bit sample packed as 4-bit deltas, which the format does not have");
        break;
    case kLoadFailChannels:
        setError(error, errorSize, "%u channels; this player plays at most %d", value, kMaxChannels);
        break;
    case kLoadFailMemoryCap:
        // The shift by 20 turns bytes into MiB.
        setError(error, errorSize, "the song needs more than its %u MiB of memory",
                 unsigned(kSongMemoryCapBytes >> 20));
        break;
    case kLoadFailSystemMemory:
        setError(error, errorSize, "out of memory: the system refused %u bytes", value);
        break;
    default:
        setError(error, errorSize, "cannot load the module");
        break;
    }
}

// Opens in stages: settings and header are checked before anything is allocated, then the song is
// loaded, then the player is bound to it. `source` and sizeOrModule go to startSong, while `bytes`
// reads the same module for the checks. A failure at any stage releases what the stages before it
// made and returns null with a text in `error`.
TxmPlayer* openPlayer(const void* source, uintptr_t sizeOrModule, int32_t sourceKind, const Source& bytes,
                      const TxmSettings* settings, char* error, size_t errorSize) {
    const TxmSettings resolved = resolvedSettings(settings);
    if (!settingsUsable(resolved, error, errorSize)) {
        return nullptr;
    }
    ModuleFileHeader header{};
    int32_t format = TXM_FORMAT_XM;
    if (!moduleUsable(bytes, header, format, error, errorSize)) {
        return nullptr;
    }
    TxmSettings chosen = resolved;
    // From here on the rules are concrete, and txmGetInfo reports these instead of AUTO.
    if (chosen.rules == TXM_RULES_AUTO) {
        chosen.rules = format == TXM_FORMAT_MOD ? TXM_RULES_PROTRACKER : TXM_RULES_TRACKER;
    }
    if (chosen.rules == TXM_RULES_INTRO && format != TXM_FORMAT_XM) {
        setError(error, errorSize, "the intro's rules are for XM modules only");
        return nullptr;
    }
    if (chosen.rules == TXM_RULES_PROTRACKER && format != TXM_FORMAT_MOD) {
        setError(error, errorSize, "the ProTracker rules are for MOD modules only");
        return nullptr;
    }
    auto* state = static_cast<PlayerState*>(std::calloc(1, sizeof(PlayerState)));
    auto* player = static_cast<TxmPlayer*>(std::calloc(1, sizeof(TxmPlayer)));
    // Checked together, since free accepts null and one path can release whichever of the two was
    // granted.
    if (state == nullptr || player == nullptr) {
        std::free(state);
        std::free(player);
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    state->sampleRate = int32_t(resolved.sampleRate);
    const PlayerRules rules = chosen.rules == TXM_RULES_INTRO        ? kIntroRules
                              : chosen.rules == TXM_RULES_PROTRACKER ? kProTrackerRules
                                                                     : kTrackerRules;
    if (!startSong(*state, source, sizeOrModule, sourceKind, rules)) {
        // The report lives in the state, so the text is made before the state is freed.
        setLoadFailure(state->loadReport, error, errorSize);
        std::free(state);
        std::free(player);
        return nullptr;
    }
    const LoadReport report = state->loadReport; // a copy: the state goes on failure
    // The song did load, so the player has to be stopped before its state is freed, unlike after a
    // failed startSong.
    if (report.cutEarly) {
        stopPlayer(*state);
        std::free(state);
        std::free(player);
        setError(error, errorSize, "truncated: the first pattern needs %llu bytes, file has %llu",
                 static_cast<unsigned long long>(report.firstPatternEnd),
                 static_cast<unsigned long long>(bytes.size));
        return nullptr;
    }
    if (!bindInstance(*player, *state, chosen)) {
        stopPlayer(*state);
        std::free(state);
        std::free(player);
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    // Must follow bindInstance, which clears the whole record. Without the flag, txmClose would
    // leave both allocations standing.
    player->ownsState = true;
    if (format == TXM_FORMAT_XM) {
        cleanName(header.trackerName, sizeof(header.trackerName), player->trackerName);
        // Trims the spaces that pad the stored field: "ABC   " becomes "ABC", and a name of spaces
        // alone becomes empty.
        for (size_t end = std::strlen(player->trackerName); end > 0 && player->trackerName[end - 1] == ' ';
             --end) {
            player->trackerName[end - 1] = 0;
        }
        // The header's own count, which may differ from the number of patterns the loaded song
        // holds.
        player->storedPatterns = header.patternCount;
    } else {
        player->storedPatterns = state->song.patternCount;
    }
    return player;
}

// Hands out up to frameCount frames of the song, rendering blocks as needed: copy(done, take)
// copies `take` frames of the current block from blockRead on to frame `done` of the output.
template <typename Copy> size_t handOut(TxmPlayer& player, size_t frameCount, Copy copy) {
    size_t done = 0;
    while (done < frameCount) {
        // Both are 0 after opening, restarting or seeking, so the first request renders a block.
        if (player.blockRead == player.blockFrames) {
            // Tested only when the block is used up, so the last song frames still go out. A block
            // with no song frames at all also ends here.
            if (player.ended) {
                break;
            }
            renderNext(player);
            continue;
        }
        // A request for 1500 frames on a fresh player takes 1024 from the first block and 476 from
        // the second; the next call goes on at frame 476.
        const size_t take = std::min(frameCount - done, size_t(player.blockFrames - player.blockRead));
        // Counts the frames handed out and no others, so a block read in pieces isn't counted
        // twice.
        player.state->clippedSamples +=
            countClipped(player.state->mixBuffer + size_t(player.blockRead) * 2, take * 2);
        // Must come before blockRead moves, as the copy functions start from it.
        copy(done, take);
        player.blockRead += int32_t(take);
        done += take;
        handFrames(player, take);
    }
    player.framesOut += done;
    // Less than frameCount only when the song has ended.
    return done;
}

// Passes the player through when the channel number is in range, and null otherwise, so one null
// test covers both.
const TxmPlayer* validChannel(const TxmPlayer* player, int32_t channel) {
    return player != nullptr && channel >= 0 && channel < kMaxChannels ? player : nullptr;
}

// Clears the caller's record (when there is one) and says whether `player` can fill it.
template <typename Record> bool clearRecord(const TxmPlayer* player, Record* record) {
    if (record == nullptr) {
        return false;
    }
    *record = {};
    return player != nullptr;
}

// The instrument numbered from 0, null when there is none.
const Instrument* instrumentAt(const TxmPlayer* player, int32_t instrument) {
    if (player == nullptr || instrument < 0 || instrument >= (player->songAtStart.instrumentCount & 0xFF) ||
        player->songAtStart.instruments == nullptr) {
        return nullptr;
    }
    return &player->songAtStart.instruments[instrument];
}

} // namespace

int32_t bindInstance(TxmPlayer& player, PlayerState& state, const TxmSettings& settings) {
    // Clears whatever the record held, ownsState included; a caller that hands over ownership sets
    // that flag afterwards.
    player = {};
    player.state = &state;
    player.settings = settings;
    player.watching = settings.loopCount != -1;
    // The link by which observeTick finds its player.
    state.instance = &player;
    int32_t samples = 0;
    forEachSample(state, [&](Sample&) { ++samples; });
    player.sampleTotal = samples;
    // Two entries per sample: the finetunes as opened, then the working half used by sequenceCopy.
    player.finetunes = static_cast<int8_t*>(playerAlloc(state, size_t(2 * samples)));
    if (player.finetunes == nullptr) {
        return 0;
    }
    saveFinetunes(state, player.finetunes);
    // On this and the next failure the state is left partly bound, and the caller has to stop the
    // player.
    if (!setInterpolation(state, settings.interpolation)) {
        return 0;
    }
    if (player.watching && !startSongEndWatch(state, settings.loopCount)) {
        return 0;
    }
    setTickObserver(state, observeTick);
    // The song as restart and sequenceCopy bring it back, so it must be taken before the first
    // tick is played.
    player.songAtStart = state.song;
    player.lastMark = startMark(state.song);
    return 1;
}

} // namespace txm

using namespace txm;

extern "C" {

// Null bytes are treated as an empty module, which fails with the message about an unknown format.
TxmPlayer* txmOpenMemory(const void* bytes, size_t sizeInBytes, const TxmSettings* settings, char* error,
                         size_t errorSize) {
    if (bytes == nullptr) {
        sizeInBytes = 0;
    }
    // Source takes a null pointer to mean a file, so an empty memory source still needs an
    // address.
    static const uint8_t kNothing = 0;
    const Source source{bytes ? static_cast<const uint8_t*>(bytes) : &kNothing, sizeInBytes, -1};
    return openPlayer(source.bytes, sizeInBytes, kSourceMemory, source, settings, error, errorSize);
}

TxmPlayer* txmOpenFile(const char* path, const TxmSettings* settings, char* error, size_t errorSize) {
    if (path == nullptr) {
        setError(error, errorSize, "no file name");
        return nullptr;
    }
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; only regular files are read.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        setError(error, errorSize, "%s", std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        setError(error, errorSize, "not a regular file");
        ::close(fd);
        return nullptr;
    }
    // The descriptor serves the checks; startSong gets the path instead.
    const Source source{nullptr, uint64_t(info.st_size), fd};
    TxmPlayer* player = openPlayer(path, 0, kSourceFile, source, settings, error, errorSize);
    ::close(fd);
    // errno is not kept past the close: a failure's reason is already in `error`.
    return player;
}

void txmClose(TxmPlayer* player) {
    if (player == nullptr) {
        return;
    }
    // Read before the teardown starts. A record whose state it doesn't own is stopped and
    // unlinked, but its memory stays with whoever provided it.
    PlayerState* state = player->state;
    const bool owns = player->ownsState;
    stopPlayer(*state);
    state->instance = nullptr;
    freeEvents(*player);
    if (owns) {
        std::free(state);
        std::free(player);
    }
}

size_t txmRender(TxmPlayer* player, int16_t* stereoFrames, size_t frameCount) {
    if (player == nullptr || stereoFrames == nullptr) {
        return 0;
    }
    const PlayerState& state = *player->state;
    // The block number is read inside the copy, since handOut may render several blocks in one
    // call.
    return handOut(*player, frameCount, [&](size_t done, size_t take) {
        std::memcpy(stereoFrames + 2 * done,
                    state.outputRing + (size_t(player->block) * kBlockFrames + size_t(player->blockRead)) * 2,
                    take * 2 * sizeof(int16_t));
    });
}

size_t txmRenderFloat(TxmPlayer* player, float* stereoFrames, size_t frameCount) {
    if (player == nullptr || stereoFrames == nullptr) {
        return 0;
    }
    const PlayerState& state = *player->state;
    return handOut(*player, frameCount, [&](size_t done, size_t take) {
        // The mix buffer is unscaled, so the volume is applied here. Values aren't limited and may
        // go beyond 1.0, where the 16-bit output would clip.
        const float scale = outputScale(state);
        const float* mix = state.mixBuffer + size_t(player->blockRead) * 2;
        for (size_t i = 0; i < take * 2; ++i) {
            stereoFrames[2 * done + i] = mix[i] * scale;
        }
    });
}

void txmGetInfo(const TxmPlayer* player, TxmInfo* info) {
    if (!clearRecord(player, info)) {
        return;
    }
    const PlayerState& state = *player->state;
    // Taken from the song as opened, so speed or tempo changes made while playing don't show up as
    // initial values.
    const SongState& song = player->songAtStart;
    std::memcpy(info->name, state.moduleName, sizeof(info->name));
    // Ends the name after 20 characters even when the stored one fills its field.
    info->name[20] = 0;
    std::memcpy(info->trackerName, player->trackerName, sizeof(info->trackerName));
    info->channels = song.channelCount;
    info->orders = songOrderCount(state);
    info->restartPosition = song.restartPosition;
    info->patterns = player->storedPatterns;
    info->instruments = song.instrumentCount & 0xFF;
    info->samples = player->sampleTotal;
    info->initialSpeed = song.defaultSpeed;
    info->initialBpm = song.defaultBpm;
    info->linearFrequencies = song.flags & 1;
    info->sampleRate = player->settings.sampleRate;
    info->rules = player->settings.rules;
    info->loopCount = player->settings.loopCount;
    if (!player->durationKnown) {
        measureDuration(const_cast<TxmPlayer&>(*player)); // measured once, on a copy of the song's start
    }
    info->durationSeconds = player->duration;
    info->missingBytes = state.loadReport.missingBytes;
    info->announcedBytes = state.loadReport.announcedBytes;
    info->format = state.loadReport.format == kFormatMod ? TXM_FORMAT_MOD : TXM_FORMAT_XM;
    std::memcpy(info->signature, state.loadReport.signature, sizeof(info->signature));
    info->signature[4] = 0;
    info->headerCut = state.loadReport.headerCut ? 1 : 0;
    info->droppedInstruments = state.loadReport.droppedInstruments;
}

int32_t txmGetDroppedInstruments(const TxmPlayer* player) {
    return player != nullptr ? player->state->loadReport.droppedInstruments : 0;
}

int32_t txmGetHeaderCut(const TxmPlayer* player) {
    return player != nullptr && player->state->loadReport.headerCut ? 1 : 0;
}

void txmGetLoadReport(const TxmPlayer* player, uint64_t* missingBytes, uint64_t* announcedBytes) {
    const LoadReport none{};
    // A null player reads from an empty report, so the outputs are still set, to 0.
    const LoadReport& report = player != nullptr ? player->state->loadReport : none;
    if (missingBytes != nullptr) {
        *missingBytes = report.missingBytes;
    }
    if (announcedBytes != nullptr) {
        *announcedBytes = report.announcedBytes;
    }
}

// Returns an empty text instead of null when there is no such instrument. A name found points into
// the loaded song and must not be used after txmClose.
const char* txmGetInstrumentName(const TxmPlayer* player, int32_t instrument) {
    const Instrument* entry = instrumentAt(player, instrument);
    return entry != nullptr ? entry->name : "";
}

const char* txmGetSampleName(const TxmPlayer* player, int32_t instrument, int32_t sample) {
    const Instrument* entry = instrumentAt(player, instrument);
    if (entry == nullptr || sample < 0 || uint32_t(sample) >= entry->sampleCount) {
        return "";
    }
    return entry->sampleNames[sample];
}

int32_t txmGetInstrumentSampleCount(const TxmPlayer* player, int32_t instrument) {
    const Instrument* entry = instrumentAt(player, instrument);
    return entry != nullptr ? int32_t(entry->sampleCount) : 0;
}

void txmGetPosition(const TxmPlayer* player, TxmPosition* position) {
    if (!clearRecord(player, position)) {
        return;
    }
    const PlayerState& state = *player->state;
    // The last tick that began at or before the last frame handed out.
    TickMark mark = player->lastMark;
    // With ticks at frames 0, 400 and 900 and 400 frames handed out, the last frame out is 399, so
    // the tick at 400 has not been heard yet and the one at 0 is reported.
    for (int32_t i = 0; i < player->markCount && player->marks[i].frame < player->blockRead; ++i) {
        mark = player->marks[i];
    }
    position->order = mark.order;
    // An order outside the table's 256 entries reports pattern 0.
    position->pattern = mark.order >= 0 && mark.order < 256 ? state.song.orderTable[mark.order] : 0;
    position->row = mark.row;
    position->tick = mark.tick;
    position->speed = mark.speed;
    position->bpm = mark.bpm;
    position->seconds = double(player->framesOut) / double(player->settings.sampleRate);
}

// Lands on the start of the first row at or after the wanted time and returns that time. With rows
// of 5292 frames at 44100 Hz, a seek to 1 second passes row start 42336 and stops at 47628, which
// is 1.08 seconds.
double txmSeekSeconds(TxmPlayer* player, double seconds) {
    if (player == nullptr) {
        return 0;
    }
    PlayerState& state = *player->state;
    restart(*player);
    const double limit = double(kMeasureLimitSeconds) * double(state.sampleRate);
    // Negative times and NaN fail the comparison and mean the start. The limit keeps the target
    // within what sequenceOn will play through.
    const double wanted = seconds > 0 ? std::min(seconds * double(state.sampleRate), limit) : 0.0;
    const uint64_t target = uint64_t(std::llround(wanted));
    uint64_t frames = 0;
    sequenceOn(state, player->watching, frames, [&](uint64_t reached) { return reached >= target; });
    settleAfterSeek(*player, frames);
    return double(frames) / double(state.sampleRate);
}

int32_t txmSeekOrder(TxmPlayer* player, int32_t order) {
    if (player == nullptr || order < 0 || order >= std::max(songOrderCount(*player->state), 1)) {
        return 0;
    }
    PlayerState& state = *player->state;
    restart(*player);
    uint64_t frames = 0;
    // Playing up to the order brings the speed, tempo and channel settings it would have in the
    // running song. The first arrival at row 0 counts; entering the order at a later row doesn't.
    const bool reached = sequenceOn(state, player->watching, frames, [&](uint64_t) {
        int32_t pendingOrder = 0;
        int32_t pendingRow = 0;
        pendingPosition(state, pendingOrder, pendingRow);
        return pendingOrder == order && pendingRow == 0;
    });
    if (!reached) {
        // Never reached from the start: jump there.
        restart(*player);
        // The jump has no playing time before it, so the frame count restarts at 0 and the
        // settings are those of the song's start.
        state.song.nextOrder = order;
        state.song.nextRow = 0;
        frames = 0;
    }
    settleAfterSeek(*player, frames);
    return 1;
}

void txmSetChannelMute(TxmPlayer* player, int32_t channel, int32_t muted) {
    if (validChannel(player, channel) == nullptr) {
        return;
    }
    const uint64_t bit = uint64_t(1) << channel;
    uint64_t& mask = player->state->mutedChannels;
    mask = muted ? (mask | bit) : (mask & ~bit);
}

int32_t txmGetChannelMute(const TxmPlayer* player, int32_t channel) {
    return validChannel(player, channel) ? int32_t((player->state->mutedChannels >> channel) & 1) : 0;
}

// Replaces the mutes set before: -1 opens all channels, and channel 2 leaves only bit 2 clear.
// Other numbers change nothing.
void txmSoloChannel(TxmPlayer* player, int32_t channel) {
    if (player == nullptr) {
        return;
    }
    if (channel == -1) {
        player->state->mutedChannels = 0;
    } else if (channel >= 0 && channel < player->state->song.channelCount) {
        player->state->mutedChannels = ~(uint64_t(1) << channel);
    }
}

void txmGetChannelLevels(const TxmPlayer* player, int32_t channel, float* left, float* right) {
    float levels[2] = {0, 0};
    if (validChannel(player, channel) != nullptr) {
        // Metering costs a scan per voice, so it starts with the first question and stays on. The
        // levels show something from the next rendered block.
        const_cast<TxmPlayer*>(player)->metering = true; // from now on
        levels[0] = player->levels[channel][0];
        levels[1] = player->levels[channel][1];
    }
    if (left) {
        *left = levels[0];
    }
    if (right) {
        *right = levels[1];
    }
}

void txmSetVolume(TxmPlayer* player, uint32_t volume) {
    if (player != nullptr) {
        storeShared(player->state->outputDivisor, volumeDivisor(volume));
    }
}

void txmSetStereoSeparation(TxmPlayer* player, int32_t percent) {
    if (player != nullptr) {
        // Stored as the distance from normal: 100 percent gives 0, 150 gives 50, and 0 gives -100.
        player->state->separationChange = std::clamp(percent, 0, 200) - 100;
    }
}

void txmSetGain(TxmPlayer* player, double decibels) {
    if (player != nullptr) {
        const double limited = std::isnan(decibels) ? 0.0 : std::clamp(decibels, -96.0, 48.0);
        // 0 dB is kept as 0 rather than as factor 1. No other setting gives 0, as even -96 dB is
        // about 0.0000158; 20 dB gives 10.
        player->state->outputGain = limited == 0.0 ? 0.0f : float(std::pow(10.0, limited / 20.0));
    }
}

uint64_t txmGetClippedSamples(const TxmPlayer* player) {
    return player != nullptr ? player->state->clippedSamples : 0;
}

void txmGetChannelState(const TxmPlayer* player, int32_t channel, TxmChannelState* out) {
    // A bad channel number clears the record just as a null player does.
    if (!clearRecord(validChannel(player, channel), out)) {
        return;
    }
    const PlayerState& state = *player->state;
    const Channel& c = state.channels[channel];
    const Instrument& instrument = channelInstrument(state, c);
    const Voice* voice = c.voice;
    out->active = voice != nullptr && voice->sample != nullptr && voice->sample->length > 0;
    out->note = c.note;
    out->instrument = c.instrument;
    // The key map is read for notes 0 to 95. Other notes, and entries naming a sample the
    // instrument lacks, give -1.
    out->sample =
        c.note < 96 && instrument.keymap[c.note] < instrument.sampleCount ? instrument.keymap[c.note] : -1;
    out->volume = std::clamp(c.volume, 0, 64);
    // Fine volume steps are divided back, so the reported volume has the same range under all
    // rules.
    const int32_t scale = ruleOn(state.rules, kRuleFineVoiceVolume) ? kFineVolumeScale : 1;
    out->finalVolume = voice ? voice->volume / scale : 0;
    out->panning = voice ? voice->panning : c.panning;
    out->period = c.period;
    // The step is a fraction of 2 to the 32nd per output frame: half of that at 44100 Hz is 22050
    // sample frames a second.
    out->frequencyHz = voice ? double(voice->step) * double(state.sampleRate) / 4294967296.0 : 0.0;
    out->keyOff = c.keyOff != 0;
    out->muted = int32_t((state.mutedChannels >> channel) & 1);
    const PatternCell& cell = state.sequencer.rowCells[channel];
    out->effect = cell.effect;
    out->effectParam = cell.param;
    out->volumeColumn = cell.volume;
}

int32_t txmGetOrderPattern(const TxmPlayer* player, int32_t order) {
    if (player == nullptr || order < 0 || order >= songOrderCount(*player->state)) {
        return -1;
    }
    return player->state->song.orderTable[order];
}

int32_t txmGetPatternRows(const TxmPlayer* player, int32_t pattern) {
    if (player == nullptr || pattern < 0 || pattern >= player->state->song.patternCount ||
        player->state->song.patterns == nullptr) {
        return 0;
    }
    return player->state->song.patterns[pattern].rowCount;
}

int32_t txmGetCell(const TxmPlayer* player, int32_t pattern, int32_t row, int32_t channel, TxmCell* cell) {
    if (cell == nullptr) {
        return 0;
    }
    *cell = {};
    // For a null player or an unknown pattern the row count is 0, so one of the row tests holds
    // before the player is used.
    if (txmGetPatternRows(player, pattern) <= row || row < 0 || channel < 0 ||
        channel >= player->state->song.channelCount) {
        return 0;
    }
    const PatternSlot& slot = player->state->song.patterns[pattern];
    // A pattern without stored cells is empty, not missing: the cell stays zero and the call still
    // succeeds.
    if (slot.cells != nullptr) {
        // Cells lie row by row: with 8 channels, row 3 and channel 2 is cell 26.
        const PatternCell& stored =
            slot.cells[size_t(row) * size_t(player->state->song.channelCount) + size_t(channel)];
        *cell = {stored.note, stored.instrument, stored.volume, stored.effect, stored.param};
    }
    return 1;
}

const int16_t* txmRing(const TxmPlayer* player) {
    return player ? player->state->outputRing : nullptr;
}

void txmRingPrepare(TxmPlayer* player) {
    if (player == nullptr) {
        return;
    }
    // Fills the ring once round, which brings nextBlock back to where it was.
    for (int32_t b = 0; b < kBlockCount; ++b) {
        renderRingBlock(*player);
    }
}

// Renders at most one block and returns 1 when it did. The block being played is never
// overwritten: once nextBlock has caught up with it, the call returns 0.
int32_t txmRingRefill(TxmPlayer* player, int32_t playingBlock) {
    if (player == nullptr) {
        return 0;
    }
    PlayerState& state = *player->state;
    if (state.nextBlock == (playingBlock & (kBlockCount - 1))) {
        return 0;
    }
    storeShared(state.statIndex, (loadShared(state.statIndex) + 1) % kBlockCount);
    // Counted before rendering, because renderRingBlock sets endHeardAt from this number.
    ++player->refills;
    renderRingBlock(*player);
    if (player->ended && player->refills >= player->endHeardAt) {
        storeShared(player->endHeard, 1);
    }
    return 1;
}

int32_t txmRingEnded(const TxmPlayer* player) {
    return player != nullptr && loadShared(player->endHeard) != 0;
}

uint32_t txmRingLevels(const TxmPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    const PlayerState& state = *player->state;
    return loadShared(state.stats[heardBlock(state)].levels);
}

void txmRingPosition(const TxmPlayer* player, TxmPosition* position) {
    if (!clearRecord(player, position)) {
        return;
    }
    // Reads the mark of the block being heard, not of the one rendered last, so the position
    // matches the sound.
    const RingMark& mark = player->ringMarks[heardBlock(*player->state)];
    position->order = loadShared(mark.order);
    position->pattern = loadShared(mark.pattern);
    position->row = loadShared(mark.row);
    position->tick = loadShared(mark.tick);
    position->speed = loadShared(mark.speed);
    position->bpm = loadShared(mark.bpm);
    const uint64_t frames = uint64_t(loadShared(mark.framesHigh)) << 32 | loadShared(mark.framesLow);
    position->seconds = double(frames) / double(player->settings.sampleRate);
}

int32_t txmRingTimeMs(const TxmPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    const PlayerState& state = *player->state;
    return loadShared(state.stats[heardBlock(state)].timeMs);
}

int32_t txmGetSubsongCount(const TxmPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    // The search plays through copies of the song, so its result is kept for later calls.
    if (player->subsongCount == 0) {
        findSubsongs(const_cast<TxmPlayer&>(*player)); // found once
    }
    return player->subsongCount;
}

int32_t txmSelectSubsong(TxmPlayer* player, int32_t subsong) {
    // A null player has no subsongs, so this test also covers that case.
    if (subsong < 0 || subsong >= txmGetSubsongCount(player)) {
        return 0;
    }
    player->subsong = subsong;
    // Must be set before restart, which begins the song there. The known length belonged to the
    // former subsong and is measured again when next asked for.
    player->startOrder = player->subsongStarts[subsong];
    player->durationKnown = false;
    restart(*player);
    settleAfterSeek(*player, 0);
    return 1;
}

int32_t txmGetSubsong(const TxmPlayer* player) {
    return player != nullptr ? player->subsong : 0;
}

int32_t txmGetSubsongStart(const TxmPlayer* player, int32_t subsong) {
    if (subsong < 0 || subsong >= txmGetSubsongCount(player)) {
        return -1;
    }
    return player->subsongStarts[subsong];
}

const char* txmVersion(void) {
    return TORVANXM_VERSION;
}

} // extern "C"
