// Offline rendering through the same renderBlock as the output thread, with the song-end watch:
// at every row tick it notes the (order, row) about to be played and finds the first one that
// comes round a second time other than through a pattern loop.
#include "player/offline.h"

#include <algorithm>
#include <cstring>

#include "player/mixer.h"
#include "player/output.h"
#include "player/sequencer.h"
#include "player/xm.h"

namespace txm {

namespace {

constexpr int32_t kOrderSlots = 256;
constexpr int32_t kRowSlots = 65536; // row counts are 16-bit

// True when the row just played ended with a pattern loop (E6y, y > 0) jumping back.
bool loopJumpedBack(const PlayerState& player) {
    const SongState& song = player.song;
    if (song.nextOrder >= 0 || song.nextRow < 0 || song.nextRow > song.row) {
        return false;
    }
    const int32_t channels = activeChannels(player);
    for (int32_t c = 0; c < channels; ++c) {
        const PatternCell& cell = player.sequencer.rowCells[c];
        const Channel& channel = player.channels[c];
        if (cell.effect == kEffectExtended && (cell.param >> 4) == kExtendedPatternLoop &&
            (cell.param & 15) != 0 && channel.loopCount != 0 && channel.loopRow == song.nextRow) {
            return true;
        }
    }
    return false;
}

// A fingerprint (FNV-1a) of everything that decides where the song goes from a loop's jump back:
// the position and each channel's loop start and count.
uint64_t loopState(const PlayerState& player) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](int64_t value) { hash = (hash ^ uint64_t(value)) * 1099511628211ull; };
    const SongState& song = player.song;
    mix(song.orderIndex);
    mix(song.row);
    mix(song.nextRow);
    mix(player.sequencer.nextPatternRow);
    const int32_t channels = activeChannels(player);
    for (int32_t c = 0; c < channels; ++c) {
        mix(player.channels[c].loopRow);
        mix(player.channels[c].loopCount);
    }
    return hash;
}

// True when no channel is inside a pattern loop. A finished loop's start row that waits for the
// next pattern does not count: the rows after such a loop are the song's own, and the song ends
// when one of them comes round again with no loop running.
bool loopsAtRest(const PlayerState& player) {
    const int32_t channels = activeChannels(player);
    for (int32_t c = 0; c < channels; ++c) {
        if (player.channels[c].loopCount != 0) {
            return false;
        }
    }
    return true;
}

// True when `state` is among `states`; otherwise it is remembered while there is room.
bool seenBefore(uint64_t (&states)[kLoopStateSlots], int32_t& count, uint64_t state) {
    for (int32_t i = 0; i < count; ++i) {
        if (states[i] == state) {
            return true;
        }
    }
    if (count < kLoopStateSlots) {
        states[count++] = state;
    }
    return false;
}

// Words of one bitmap of the song-end watch: one bit per (order, row).
size_t bitmapWords(const PlayerState& player) {
    const size_t bits = size_t(player.offline.orderSlots) * size_t(player.offline.rowSlots);
    return (bits + 63) / 64;
}

} // namespace

// Two bitmaps: the rows played, and (tracker rules) the rows played with no loop running.
size_t songEndWatchBytes(const PlayerState& player) {
    return 2 * bitmapWords(player) * sizeof(uint64_t);
}

void watchSongEnd(PlayerState& player, int32_t frame) {
    OfflineWatch& offline = player.offline;
    const SongState& song = player.song;
    if (song.tick != 0 || offline.songEndFrame >= 0 || offline.songEnded) {
        return;
    }
    // Where the sequencer goes now: the pending position, row 0 for a row beyond the pattern.
    const int32_t order = song.nextOrder >= 0 ? song.nextOrder : song.orderIndex;
    int32_t row = song.nextRow >= 0 ? song.nextRow : song.row;
    if (row < 0 || row >= orderRowCount(player, order)) {
        if (ruleOn(player.rules, kRuleLoopRowCarries)) {
            return; // an empty row past the pattern's end, then the next order entry
        }
        row = 0;
    }
    // The rows a pattern loop plays again may come round again while the loop replays them:
    // from its jump back on, as long as the song moves on row by row within them.
    if (loopJumpedBack(player)) {
        if (song.orderIndex != offline.loopOrder) {
            offline.loopOrder = song.orderIndex;
            offline.loopLastRow = song.row;
            offline.loopStateCount = 0;
        } else {
            offline.loopLastRow = std::max(offline.loopLastRow, song.row);
        }
        // A jump back that repeats an earlier one of the same loop exactly goes round for ever:
        // the song ends there.
        if (seenBefore(offline.loopStates, offline.loopStateCount, loopState(player))) {
            offline.songEndFrame = frame;
            return;
        }
    } else if (offline.loopOrder >= 0 &&
               (order != offline.loopOrder || row != song.row + 1 || row > offline.loopLastRow)) {
        offline.loopOrder = -1;
        offline.loopLastRow = -1;
        offline.loopStateCount = 0;
    }
    if (order < 0 || order >= offline.orderSlots || row >= offline.rowSlots) {
        return;
    }
    const uint32_t slot = uint32_t(order) * uint32_t(offline.rowSlots) + uint32_t(row);
    const uint64_t bit = uint64_t(1) << (slot & 63);
    const bool replayedByLoop = order == offline.loopOrder && row <= offline.loopLastRow;
    bool ended = (offline.visited[slot >> 6] & bit) != 0 && !replayedByLoop;
    // A pattern loop's start row carries into later patterns (tracker rules) and a jump leaves a
    // loop's count standing, so a row may come round again with the loops in another state: with
    // no loop running the song ends at a row played before with none running; otherwise at a row
    // that comes round in a state it has had before (or, once no more states can be kept, at any
    // row that comes round).
    const bool carries = ruleOn(player.rules, kRuleLoopRowCarries);
    const bool atRest = carries && loopsAtRest(player);
    uint64_t* restVisited = offline.visited + bitmapWords(player);
    if (carries && !replayedByLoop) {
        if (atRest) {
            ended = (restVisited[slot >> 6] & bit) != 0;
        } else if (ended && offline.revisitStateCount < kLoopStateSlots) {
            ended = seenBefore(offline.revisitStates, offline.revisitStateCount, loopState(player));
        }
    }
    if (ended) {
        if (offline.passesLeft == 0) {
            offline.songEndFrame = frame;
            return;
        }
        // Another pass of the song begins at this row.
        if (offline.passesLeft > 0) {
            --offline.passesLeft;
        }
        std::memset(offline.visited, 0, songEndWatchBytes(player));
        offline.revisitStateCount = 0;
    }
    offline.visited[slot >> 6] |= bit;
    if (atRest) {
        restVisited[slot >> 6] |= bit;
    }
}

void restartSongEndWatch(PlayerState& player, int32_t passes) {
    OfflineWatch& offline = player.offline;
    if (offline.visited != nullptr) {
        std::memset(offline.visited, 0, songEndWatchBytes(player));
    }
    offline.loopOrder = -1;
    offline.loopLastRow = -1;
    offline.loopStateCount = 0;
    offline.revisitStateCount = 0;
    offline.songEndFrame = -1;
    offline.songEnded = false;
    offline.passesLeft = passes;
}

void sizeSongEndWatch(PlayerState& player) {
    // One bit per (order, row) the song can reach: the order entries it plays (entry 0 of a song
    // of length 0) and the rows of its longest pattern; at most 256 x 65536 bits, 2 MiB.
    OfflineWatch& offline = player.offline;
    offline.orderSlots = std::max(songOrderCount(player), 1);
    offline.rowSlots = 1;
    for (int32_t order = 0; order < offline.orderSlots; ++order) {
        offline.rowSlots = std::max(offline.rowSlots, orderRowCount(player, order));
    }
    offline.rowSlots = std::min(offline.rowSlots, kRowSlots);
    static_assert(kOrderSlots * kRowSlots / 64 * sizeof(uint64_t) == size_t(2) << 20);
}

int32_t startSongEndWatch(PlayerState& player, int32_t passes) {
    OfflineWatch& offline = player.offline;
    sizeSongEndWatch(player);
    offline.visited = static_cast<uint64_t*>(playerAlloc(player, songEndWatchBytes(player)));
    restartSongEndWatch(player, passes);
    return offline.visited != nullptr;
}

int32_t renderWatchedBlock(PlayerState& player) {
    OfflineWatch& offline = player.offline;
    renderBlock(player);
    if (offline.songEnded) {
        return 0;
    }
    if (offline.songEndFrame >= 0) {
        offline.songEnded = true;
        return offline.songEndFrame;
    }
    return kBlockFrames;
}

int32_t offlineStart(PlayerState& player, const void* source, uintptr_t sizeOrModule, int32_t sourceKind,
                     PlayerRules rules) {
    stopPlayer(player);
    if (source == nullptr || !startSong(player, source, sizeOrModule, sourceKind, rules)) {
        return 0;
    }
    if (!startSongEndWatch(player, 0)) {
        stopPlayer(player);
        return 0;
    }
    setTickObserver(player, watchSongEnd);
    return 1;
}

int32_t offlineRenderBlock(PlayerState& player, int16_t* frames) {
    const int32_t block = player.nextBlock;
    const int32_t songFrames = renderWatchedBlock(player);
    std::memcpy(frames, player.outputRing + block * kBlockFrames * 2, sizeof(int16_t) * kBlockFrames * 2);
    return songFrames;
}

} // namespace txm
