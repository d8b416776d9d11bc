// A song set up directly in the player's records, the way the start of playback leaves it, for
// tick-by-tick tests of the sequencer, the effects and the envelopes; and LoadedModule, a module
// from the test XM writer loaded by the player's loader.
//
//     TestSong song(2);                      // 2 channels, linear table, speed 6, 125 BPM
//     song.pattern(0, 64);                   // pattern 0 with 64 rows
//     song.cell(0, 0, 0) = {49, 1, 0, 0, 0}; // pattern 0, row 0, channel 0: C-4, instrument 1
//     Instrument& ins = song.instrument(0);  // instrument 1
//     song.sample(0, 0, 1000);               // its sample 0, 1000 frames, mapped to every note
//     song.install();                        // player.song now plays it
//     sequencerTick(player);
#pragma once
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "observe_ticks.h"
#include "player/loader.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/sequencer.h"
#include "player/xm_records.h"
#include "support/xm_writer.h"

using namespace txm;

// Frames from the start to the end of the last order entry, walking the loaded song's rows with
// nothing but speed, BPM and pattern breaks (Fxx, Dxy): the structure of a song that uses no
// other effect that moves the position or changes the timing. -1 when it uses one.
inline int64_t structureFrames() {
    const SongState& song = player.song;
    int32_t speed = song.defaultSpeed;
    int32_t framesPerTick = song.defaultBpm ? 110250 / song.defaultBpm : 110250;
    int64_t frames = 0;
    int32_t startRow = 0;
    for (int32_t order = 0; order < song.songLength; ++order) {
        const PatternSlot& slot = song.patterns[song.orderTable[order]];
        int32_t nextStart = 0;
        for (int32_t row = startRow; row < slot.rowCount; ++row) {
            bool broken = false;
            for (int32_t ch = 0; ch < song.channelCount; ++ch) {
                const PatternCell& cell = slot.cells[row * song.channelCount + ch];
                bool flow = cell.effect == 0xB ||
                            (cell.effect == 0xE && (cell.param >> 4 == 6 || cell.param >> 4 == 14));
                if (flow) {
                    return -1;
                }
                if (cell.effect == 0xF) {
                    if (cell.param < 32) {
                        speed = cell.param;
                    } else {
                        framesPerTick = 110250 / cell.param;
                    }
                } else if (cell.effect == 0xD) {
                    broken = true;
                    nextStart = (cell.param >> 4) * 10 + (cell.param & 15);
                }
            }
            frames += int64_t(speed > 0 ? speed : 1) * framesPerTick;
            if (broken) {
                break;
            }
        }
        startRow = nextStart < 64 ? nextStart : 0;
    }
    return frames;
}

// Values per tick as one line for the "expected X, got Y" messages of the tick-by-tick tests.
inline std::string describe(const std::vector<int32_t>& values) {
    std::string text;
    for (int32_t v : values) {
        text += std::to_string(v) + " ";
    }
    return text;
}

// A module written by the test XM writer and loaded by the player's own loader, ready to play
// from its start under `rules` (which the loader reads it under too); the song's heap goes when
// it goes out of scope.
struct LoadedModule {
    explicit LoadedModule(const xmw::Module& module, PlayerRules rules = kIntroRules) {
        destroySongHeap(player);
        player = {};
        player.sequencer = {};
        player.rules = rules;
        bytes = xmw::writeModule(module);
        ModuleFileHeader header{};
        loaded =
            createSongHeap(player) != 0 && readModule(player, bytes.data(), bytes.size(), 1, header) != 0;
        if (loaded) {
            setSongStart(player);
        }
    }
    ~LoadedModule() {
        destroySongHeap(player); // before the reset: the heap is found through player.heap
        player = {};
        player.sequencer = {};
    }
    std::vector<uint8_t> bytes;
    bool loaded = false;
};

// What `observe` reads from the player after each of the first `ticks` ticks of `module`
// played from its start under `rules`.
inline std::vector<int32_t> observeTicks(const xmw::Module& module, PlayerRules rules, size_t ticks,
                                         int32_t (*observe)()) {
    LoadedModule loaded(module, rules);
    return observeEachTick(loaded.loaded, ticks, observe);
}

// Expects `module` to give the values `intro` tick by tick under the intro's rules and `tracker`
// under the tracker rules; `name` names the case in the failure messages.
inline void expectUnderBothRules(const std::string& name, const xmw::Module& module, int32_t (*observe)(),
                                 const std::vector<int32_t>& intro, const std::vector<int32_t>& tracker) {
    EXPECT_EQ(describe(observeTicks(module, kIntroRules, intro.size(), observe)), describe(intro))
        << name << ", intro rules";
    EXPECT_EQ(describe(observeTicks(module, kTrackerRules, tracker.size(), observe)), describe(tracker))
        << name << ", tracker rules";
}

struct TestSong {
    struct PatternData {
        uint16_t rowCount = 64;
        std::vector<PatternCell> cells;
    };

    explicit TestSong(int32_t channels, bool linear = true, int32_t speed = 6, int32_t bpm = 125)
        : channelCount(channels), linearTable(linear), speed(speed), bpm(bpm) {}

    ~TestSong() {
        player = {};
        player.sequencer = {};
    }

    PatternData& pattern(size_t index, uint16_t rows) {
        if (patterns.size() <= index) {
            patterns.resize(index + 1);
        }
        patterns[index].rowCount = rows;
        patterns[index].cells.assign(size_t(rows) * size_t(channelCount), PatternCell{});
        return patterns[index];
    }

    PatternCell& cell(size_t patternIndex, uint32_t row, uint32_t channel) {
        return patterns.at(patternIndex).cells.at(size_t(row) * size_t(channelCount) + channel);
    }

    Instrument& instrument(size_t index) {
        if (instruments.size() <= index) {
            instruments.resize(index + 1, Instrument{});
        }
        return instruments[index];
    }

    // A sample of `length` frames holding a rising ramp, in slot `slot` of instrument `index`;
    // every note of the instrument maps to that slot. Loop type 0 sets the loop to the length.
    Sample& sample(size_t index, uint32_t slot, uint32_t length, uint8_t loopType = 0, uint32_t loopStart = 0,
                   uint32_t loopLength = 0) {
        size_t bytes = sizeof(Sample) + (size_t(length) + 3) * sizeof(int16_t);
        void* memory = std::calloc(1, bytes);
        samples.emplace_back(static_cast<Sample*>(memory));
        Sample& s = *samples.back();
        s.length = length;
        s.loopType = loopType;
        s.loopStart = loopType ? loopStart : 0;
        s.loopLength = loopType ? loopLength : length;
        s.volume = 64;
        s.panning = 128;
        for (uint32_t i = 0; i < length; ++i) {
            s.data[i] = int16_t((i * 97) % 2000 - 1000);
        }
        Instrument& ins = instrument(index);
        ins.samples[slot] = &s;
        ins.sampleCount = ins.sampleCount > slot + 1 ? ins.sampleCount : slot + 1;
        std::memset(ins.keymap, int(slot), sizeof ins.keymap);
        return s;
    }

    // Makes player.song play this song from its start, as the start of playback does.
    void install() {
        player = {};
        player.sequencer = {};
        slots.clear();
        for (PatternData& p : patterns) {
            slots.push_back(
                {p.rowCount, uint16_t(p.cells.empty() ? 0 : 1), p.cells.empty() ? nullptr : p.cells.data()});
        }
        SongState& song = player.song;
        song.patterns = slots.empty() ? nullptr : slots.data();
        installedInstruments.assign(instruments.begin(), instruments.end());
        song.instruments = installedInstruments.empty() ? nullptr : installedInstruments.data();
        song.patternCount = uint16_t(slots.size());
        song.instrumentCount = uint16_t(instruments.size());
        song.channelCount = channelCount;
        song.songLength = uint16_t(orders.size());
        song.restartPosition = restartPosition;
        song.flags = linearTable ? 1 : 0;
        song.defaultSpeed = uint16_t(speed);
        song.defaultBpm = uint16_t(bpm);
        for (size_t i = 0; i < orders.size() && i < 256; ++i) {
            song.orderTable[i] = orders[i];
        }
        setSongStart(player);
    }

    // Runs n ticks.
    static void ticks(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            sequencerTick(player);
        }
    }

    // Plays `rows` rows and gives the (order, row) position of each as its row tick ran.
    static std::vector<std::pair<int32_t, int32_t>> playRows(int32_t rows) {
        std::vector<std::pair<int32_t, int32_t>> played;
        for (int32_t guard = 0; int32_t(played.size()) < rows && guard < 100000; ++guard) {
            bool rowTick = player.song.tick == 0;
            sequencerTick(player);
            if (rowTick) {
                played.emplace_back(player.song.orderIndex, player.song.row);
            }
        }
        return played;
    }

    struct FreeSample {
        void operator()(Sample* s) const { std::free(s); }
    };

    int32_t channelCount;
    bool linearTable;
    int32_t speed;
    int32_t bpm;
    uint16_t restartPosition = 0;
    std::vector<uint8_t> orders{0};
    std::deque<PatternData> patterns;
    std::deque<Instrument> instruments;
    std::vector<Instrument> installedInstruments;
    std::vector<std::unique_ptr<Sample, FreeSample>> samples;
    std::vector<PatternSlot> slots;
};
