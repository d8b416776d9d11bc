// A song set up directly in the player's records, the way the start of playback leaves it, for
// tick-by-tick tests of the sequencer, the effects and the envelopes.
//
//     TestSong song(2);                      // 2 channels, linear table, speed 6, 125 BPM
//     song.pattern(0, 64);                   // pattern 0 with 64 rows
//     song.cell(0, 0, 0) = {49, 1, 0, 0, 0}; // pattern 0, row 0, channel 0: C-4, instrument 1
//     Instrument& ins = song.instrument(0);  // instrument 1
//     song.sample(0, 0, 1000);               // its sample 0, 1000 frames, mapped to every note
//     song.install();                        // player.song now plays it
//     sequencerTick();
#pragma once
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "player/sequencer.h"
#include "player/xm_records.h"
#include "support/xm_writer.h"

struct TestSong {
    struct PatternData {
        uint16_t rowCount = 64;
        std::vector<PatternCell> cells;
    };

    explicit TestSong(int32_t channels, bool linear = true, int32_t speed = 6, int32_t bpm = 125)
        : channelCount(channels), linearTable(linear), speed(speed), bpm(bpm) {}

    ~TestSong() {
        player = {};
        sequencer = {};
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

    // The song a module describes, set up as a correct loader would leave it (no 4-bit packed
    // samples; loops as given).
    static void fromModule(TestSong& song, const xmw::Module& m) {
        for (size_t p = 0; p < m.patterns.size(); ++p) {
            PatternData& data = song.pattern(p, m.patterns[p].rowCount);
            for (size_t i = 0; i < m.patterns[p].cells.size() && i < data.cells.size(); ++i) {
                const xmw::Cell& c = m.patterns[p].cells[i];
                data.cells[i] = {c.note, c.instrument, c.volume, c.effect, c.param};
            }
        }
        for (size_t i = 0; i < m.instruments.size(); ++i) {
            const xmw::Instrument& in = m.instruments[i];
            for (size_t k = 0; k < in.samples.size(); ++k) {
                const xmw::Sample& from = in.samples[k];
                uint32_t length = uint32_t(from.pcm.size());
                Sample& s =
                    song.sample(i, uint32_t(k), length, from.loopType, from.loopStart, from.loopLength);
                s.volume = from.volume;
                s.finetune = from.finetune;
                s.panning = from.panning;
                s.relativeNote = from.relativeNote;
                s.is16Bit = from.is16Bit;
                for (uint32_t f = 0; f < length; ++f) {
                    s.data[f] = from.is16Bit ? from.pcm[f] : int16_t(int8_t(from.pcm[f]) * 256);
                }
                s.data[length] = from.loopType == 1 ? s.data[from.loopStart]
                                                    : (from.loopType == 2 && length ? s.data[length - 1] : 0);
            }
            Instrument& ins = song.instrument(i);
            std::memcpy(ins.keymap, in.keymap.data(), sizeof ins.keymap);
            const xmw::Envelope* envelopes[2] = {&in.volumeEnvelope, &in.panningEnvelope};
            EnvelopePoint* points[2] = {ins.volumeEnvelope, ins.panningEnvelope};
            for (int e = 0; e < 2; ++e) {
                for (size_t k = 0; k < envelopes[e]->points.size() && k < 12; ++k) {
                    points[e][k] = {envelopes[e]->points[k].first, envelopes[e]->points[k].second};
                }
            }
            ins.volumePointCount = uint8_t(in.volumeEnvelope.points.size());
            ins.panningPointCount = uint8_t(in.panningEnvelope.points.size());
            ins.volumeSustain = in.volumeEnvelope.sustain;
            ins.volumeLoopStart = in.volumeEnvelope.loopStart;
            ins.volumeLoopEnd = in.volumeEnvelope.loopEnd;
            ins.panningSustain = in.panningEnvelope.sustain;
            ins.panningLoopStart = in.panningEnvelope.loopStart;
            ins.panningLoopEnd = in.panningEnvelope.loopEnd;
            ins.volumeType = ins.volumePointCount < 2 ? 0 : in.volumeEnvelope.type;
            ins.panningType = ins.panningPointCount < 2 ? 0 : in.panningEnvelope.type;
            ins.autoVibratoType = in.autoVibratoType;
            ins.autoVibratoSweep = in.autoVibratoSweep;
            ins.autoVibratoDepth = in.autoVibratoDepth;
            ins.autoVibratoRate = in.autoVibratoRate;
            ins.fadeout = uint16_t(in.fadeout * 2);
        }
        song.orders = m.orders;
        song.restartPosition = m.restartPosition;
    }

    // Makes player.song play this song from its start, as the start of playback does.
    void install() {
        player = {};
        sequencer = {};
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
        song.speed = speed;
        song.globalVolume = 64;
        song.nextOrder = 0;
        song.nextRow = 0;
        setBpm(bpm);
        for (int32_t k = 0; k < kVoiceCount; ++k) {
            player.voices[k].index = uint32_t(k);
            player.voices[k].step = uint64_t(1) << 32;
        }
        for (int32_t k = 0; k < channelCount; ++k) {
            player.channels[k].voice = &player.voices[k];
        }
    }

    // Runs n ticks.
    static void ticks(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            sequencerTick();
        }
    }

    // Plays `rows` rows and gives the (order, row) position of each as its row tick ran.
    static std::vector<std::pair<int32_t, int32_t>> playRows(int32_t rows) {
        std::vector<std::pair<int32_t, int32_t>> played;
        for (int32_t guard = 0; int32_t(played.size()) < rows && guard < 100000; ++guard) {
            bool rowTick = player.song.tick == 0;
            sequencerTick();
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
