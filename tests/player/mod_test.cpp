// MOD files: recognising and loading them (signatures, channel counts, 15-sample MODs, damaged
// and cut files) and playing them by the ProTracker rules, tick by tick on small fixtures.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "observe_ticks.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/mod_format.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/sequencer.h"
#include "player/torvanxm.h"
#include "support/mod_modules.h"
#include "support/mod_writer.h"

using namespace txm;

namespace {

// A MOD written by the test writer and loaded into the process-wide player under `rules`.
struct LoadedMod {
    explicit LoadedMod(const std::vector<uint8_t>& file, PlayerRules rules = kProTrackerRules) : bytes(file) {
        destroySongHeap(player);
        player = {};
        player.rules = rules;
        ModuleFileHeader header{};
        loaded =
            createSongHeap(player) != 0 && readModule(player, bytes.data(), bytes.size(), 1, header) != 0;
        if (loaded) {
            setSongStart(player);
        }
    }
    explicit LoadedMod(const modw::Module& module, PlayerRules rules = kProTrackerRules)
        : LoadedMod(modw::writeModule(module), rules) {}
    ~LoadedMod() {
        destroySongHeap(player);
        player = {};
    }
    std::vector<uint8_t> bytes;
    bool loaded = false;
};

// A 4-channel MOD with one pattern; sample 1 a 64-byte square looped whole (volume 40), sample 2
// a 1024-byte ramp without a loop (volume 20, finetune 2), sample 3 a looped 32-byte square
// (volume 64).
modw::Module fixture() {
    modw::Module m;
    m.orders = {0};
    m.pattern(0);
    modw::Sample& a = m.sample(1);
    for (int i = 0; i < 64; ++i) {
        a.data.push_back(int8_t(i < 32 ? 60 : -60));
    }
    a.loopLength = 64;
    a.volume = 40;
    modw::Sample& b = m.sample(2);
    for (int i = 0; i < 1024; ++i) {
        b.data.push_back(int8_t(i % 200 - 100));
    }
    b.volume = 20;
    b.finetune = 2;
    modw::Sample& c = m.sample(3);
    for (int i = 0; i < 32; ++i) {
        c.data.push_back(int8_t(i < 16 ? 90 : -90));
    }
    c.loopLength = 32;
    return m;
}

modw::Cell& at(modw::Module& m, uint32_t row, uint32_t channel = 0) {
    return m.pattern(0).cell(row, channel, m.channels);
}

const ProTrackerChannel& pt(int32_t channel = 0) {
    return player.protracker.channels[channel];
}

// `observe` after each of the first `ticks` ticks.
template <typename Observe> std::vector<int32_t> ticks(const modw::Module& m, size_t count, Observe observe) {
    LoadedMod loaded(m);
    return observeEachTick(loaded.loaded, count, observe);
}

// The period the channel's voice plays (Amiga units).
int32_t playedPeriod() {
    return player.channels[0].period / 4;
}

TxmInfo infoOf(const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
    char reason[256] = "";
    TxmInfo info{};
    info.channels = -1;
    TxmPlayer* p = txmOpenMemory(bytes.data(), bytes.size(), nullptr, reason, sizeof reason);
    if (p != nullptr) {
        txmGetInfo(p, &info);
        txmClose(p);
    }
    if (error != nullptr) {
        *error = reason;
    }
    return info;
}

} // namespace

TEST(ModLoader, SignaturesNameTheChannelCount) {
    struct Case {
        const char* letters;
        uint32_t channels;
    };
    const Case cases[] = {{"M.K.", 4},  {"M!K!", 4},  {"M&K!", 4}, {"FLT4", 4}, {"4CHN", 4},
                          {"1CHN", 1},  {"6CHN", 6},  {"8CHN", 8}, {"OCTA", 8}, {"CD81", 8},
                          {"10CH", 10}, {"16CH", 16}, {"32CH", 32}};
    for (const Case& c : cases) {
        modw::Module m = modtest::demoMod(c.channels, 2);
        m.signature = c.letters;
        const TxmInfo info = infoOf(modw::writeModule(m));
        EXPECT_EQ(info.format, TXM_FORMAT_MOD) << c.letters;
        EXPECT_EQ(info.channels, int32_t(c.channels)) << c.letters;
        EXPECT_STREQ(info.signature, c.letters);
        EXPECT_EQ(info.patterns, 2) << c.letters;
        EXPECT_EQ(info.instruments, 31) << c.letters;
        EXPECT_EQ(info.rules, TXM_RULES_PROTRACKER) << c.letters;
        EXPECT_GT(info.durationSeconds, 10.0) << c.letters;
    }
}

TEST(ModLoader, DamagedHeadersAreNoModules) {
    // Letters that name no channel count, and a 15-sample header broken in one field each.
    for (const char* letters : {"0CHN", "33CH", "99CH", "XCHN", "M.K ", "\0\0\0\0"}) {
        modw::Module m = modtest::demoMod(4, 1);
        m.signature = std::string(letters, 4);
        std::string error;
        EXPECT_EQ(infoOf(modw::writeModule(m), &error).channels, -1) << letters;
        EXPECT_EQ(error.rfind("not an XM or MOD module", 0), 0u) << letters << ": " << error;
    }
    const modw::Module old = modtest::demoMod(4, 2, true);
    const std::vector<uint8_t> good = modw::writeModule(old);
    ASSERT_EQ(infoOf(good).format, TXM_FORMAT_MOD);
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Damage damages[] = {
        {"a sample's volume above 64", 20 + 30 * 3 + 25, 65},
        {"a sample's finetune byte above 15", 20 + 24, 16},
        {"song length 0", 470, 0},
        {"song length above 128", 470, 129},
        {"an order entry of 128", 472 + 100, 128},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        bytes[d.offset] = d.value;
        EXPECT_EQ(infoOf(bytes).channels, -1) << d.what;
    }
    // The order list names more patterns than the file holds.
    std::vector<uint8_t> bytes = good;
    bytes[472] = 60;
    EXPECT_EQ(infoOf(bytes).channels, -1) << "patterns beyond the file";
}

TEST(ModLoader, FifteenSampleModIsRecognisedAndTextOrNoiseIsNot) {
    const TxmInfo info = infoOf(modw::writeModule(modtest::demoMod(4, 2, true)));
    EXPECT_EQ(info.format, TXM_FORMAT_MOD);
    EXPECT_STREQ(info.signature, "");
    EXPECT_EQ(info.channels, 4);
    EXPECT_EQ(info.instruments, 15);
    EXPECT_EQ(info.patterns, 2);

    std::string text;
    while (text.size() < 200000) {
        text += "This is a plain text file, line after line, with numbers 0123456789 and tabs\t.\n";
    }
    EXPECT_EQ(infoOf(std::vector<uint8_t>(text.begin(), text.end())).channels, -1) << "text";
    std::mt19937 random(26);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> noise(600 + random() % 300000);
        for (uint8_t& byte : noise) {
            byte = uint8_t(random());
        }
        EXPECT_EQ(infoOf(noise).channels, -1) << "random data, trial " << trial;
    }
}

TEST(ModLoader, CellsSamplesAndLoopsAsStored) {
    modw::Module m = fixture();
    at(m, 0) = {428, 2, 0xC, 0x20};
    at(m, 1, 3) = {113, 19, 0xE, 0x61};
    at(m, 2, 1) = {1712, 1, 0, 0}; // an octave below the table
    m.sample(4).data.assign(100, 1);
    m.sample(4).loopStart = 40; // a loop running past the end is cut there
    m.sample(4).loopLength = 200;
    m.sample(5).data.assign(100, 1);
    m.sample(5).loopStart = 30; // stored in bytes by old trackers: fits only read so
    m.sample(5).loopLength = 60;
    m.sample(5).loopStart = 60; // words 30 + 30 words: past the end as words
    LoadedMod loaded(m);
    ASSERT_TRUE(loaded.loaded);
    const PatternCell* cells = player.song.patterns[0].cells;
    EXPECT_EQ(cells[0].note, kModFirstNote + 12);
    EXPECT_EQ(cells[0].instrument, 2);
    EXPECT_EQ(cells[0].effect, 0xC);
    EXPECT_EQ(cells[0].param, 0x20);
    EXPECT_EQ(cells[4 + 3].note, kModFirstNote + 35);
    EXPECT_EQ(cells[4 + 3].instrument, 19);
    EXPECT_EQ(cells[8 + 1].note, kModFirstNote - 12);
    const Sample& ramp = *player.song.instruments[1].samples[0];
    EXPECT_EQ(ramp.length, 1024u);
    EXPECT_EQ(ramp.loopType, 0);
    EXPECT_EQ(ramp.volume, 20);
    EXPECT_EQ(ramp.finetune, 2 * 16);
    EXPECT_EQ(ramp.data[1], (1 % 200 - 100) * 256);
    const Sample& cut = *player.song.instruments[3].samples[0];
    EXPECT_EQ(cut.loopStart, 40u);
    EXPECT_EQ(cut.loopLength, 60u);
    const Sample& bytesLoop = *player.song.instruments[4].samples[0];
    EXPECT_EQ(bytesLoop.loopStart, 30u);
    EXPECT_EQ(bytesLoop.loopLength, 60u);
    for (int32_t s = 0; s < 5; ++s) {
        const Sample& sample = *player.song.instruments[s].samples[0];
        EXPECT_LE(uint64_t(sample.loopStart) + sample.loopLength, sample.length) << "sample " << s + 1;
    }
}

TEST(ModLoader, CutFileLoadsWhatItHoldsAndSaysWhatIsMissing) {
    const std::vector<uint8_t> whole = modw::writeModule(modtest::demoMod(4, 2));
    const size_t patternsEnd = 1084 + 2 * 1024;
    for (size_t keep : {whole.size() - 1, whole.size() - 3000, patternsEnd + 10, patternsEnd}) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        const TxmInfo info = infoOf(cut);
        EXPECT_EQ(info.format, TXM_FORMAT_MOD) << keep;
        EXPECT_EQ(info.missingBytes, whole.size() - keep) << keep;
        EXPECT_EQ(info.announcedBytes, whole.size()) << keep;
        LoadedMod loaded(cut);
        ASSERT_TRUE(loaded.loaded);
        uint64_t held = 0;
        for (int32_t s = 0; s < 31; ++s) {
            held += player.song.instruments[s].samples[0]->length;
        }
        EXPECT_EQ(held, keep - patternsEnd) << "only the sample bytes the file holds are kept";
    }
    std::string error;
    const std::vector<uint8_t> inPattern(whole.begin(), whole.begin() + 1084 + 500);
    EXPECT_EQ(infoOf(inPattern, &error).channels, -1);
    EXPECT_EQ(error.rfind("truncated", 0), 0u) << error;
}

TEST(ModLoader, RulesFollowTheFormatAndTheIntroRulesAreForXmOnly) {
    const std::vector<uint8_t> bytes = modw::writeModule(fixture());
    char error[256] = "";
    const TxmSettings intro{0, TXM_RULES_INTRO, 0, 0};
    EXPECT_EQ(txmOpenMemory(bytes.data(), bytes.size(), &intro, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "the intro's rules are for XM modules only");
    const TxmSettings tracker{0, TXM_RULES_TRACKER, 0, 0};
    TxmPlayer* p = txmOpenMemory(bytes.data(), bytes.size(), &tracker, error, sizeof error);
    ASSERT_NE(p, nullptr);
    TxmInfo info{};
    txmGetInfo(p, &info);
    EXPECT_EQ(info.rules, TXM_RULES_TRACKER);
    txmClose(p);
}

TEST(ProTracker, PortamentosStopAtTheTableLimitsAndHaveNoMemory) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(34), 1, 0x1, 0x04}; // 120, up by 4 a tick
    at(m, 1) = {0, 0, 0x1, 0x00};                // no memory: stays
    at(m, 2) = {modw::period(1), 1, 0x2, 0x30};  // 808, down by 48 a tick
    at(m, 3) = {0, 0, 0xE, 0x12};                // fine portamento up 2 on the row tick only
    m.restart = 0;
    const std::vector<int32_t> got = ticks(m, 24, playedPeriod);
    const std::vector<int32_t> want = {120, 116, 113, 113, 113, 113, 113, 113, 113, 113, 113, 113,
                                       808, 856, 856, 856, 856, 856, 854, 854, 854, 854, 854, 854};
    EXPECT_EQ(got, want);
}

TEST(ProTracker, VibratoLeavesTheRowTickAlone) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(12), 1, 0x4, 0x88}; // 428, speed 8 depth 8
    at(m, 1) = {0, 0, 0x4, 0x00};                // memory: the same vibrato
    const std::vector<int32_t> got = ticks(m, 12, playedPeriod);
    // Row tick: 428; then the sine at positions 0, 32, 64.. (steps of 32 in 256): 0, +11, +15,
    // +11, 0 (table x 8 >> 7); the next row tick 428 again, the position going on below.
    const std::vector<int32_t> want = {428, 428, 439, 443, 439, 428, 428, 417, 413, 417, 428, 439};
    EXPECT_EQ(got, want);
}

TEST(ProTracker, ArpeggioReadsPastTheTableIntoZeroAndTheNextRow) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(35), 1, 0x0, 0x12}; // B-3 (113): +1 is past the row, +2 the next row's C-1
    const std::vector<int32_t> got = ticks(m, 6, playedPeriod);
    const std::vector<int32_t> want = {113, 0, amigaTableEntry(kAmigaRowEntries),
                                       113, 0, amigaTableEntry(kAmigaRowEntries)};
    EXPECT_EQ(got, want);
}

TEST(ProTracker, TonePortamentoKeepsItsTargetUntilReached) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(12), 1, 0, 0};      // 428
    at(m, 1) = {modw::period(11), 0, 0x3, 0x02}; // towards 453 by 2
    at(m, 2) = {modw::period(24), 1, 0, 0};      // a new note (214) keeps the target
    at(m, 3) = {0, 0, 0x3, 0x00};                // 3xx without a note slides on to 453 (memory 2)
    at(m, 4) = {0, 0, 0x3, 0x40};                // by 64: reached, and the target is gone
    at(m, 5) = {0, 0, 0x2, 0x08};                // down by 8
    at(m, 6) = {0, 0, 0x3, 0x40};                // no target: nothing
    const std::vector<int32_t> got = ticks(m, 42, playedPeriod);
    const std::vector<int32_t> want = {428, 428, 428, 428, 428, 428, 428, 430, 432, 434, 436, 438, 214, 214,
                                       214, 214, 214, 214, 214, 216, 218, 220, 222, 224, 224, 288, 352, 416,
                                       453, 453, 453, 461, 469, 477, 485, 493, 493, 493, 493, 493, 493, 493};
    EXPECT_EQ(got, want);
}

TEST(ProTracker, VolumeSlidesFineVolumeAndCut) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(12), 1, 0xA, 0x30}; // 40, up 3 a tick, at most 64
    at(m, 1) = {0, 0, 0xA, 0x00};                // no memory
    at(m, 2) = {0, 0, 0xE, 0xB5};                // fine down 5
    at(m, 3) = {0, 2, 0xE, 0xC2};                // sample 2 (volume 20), cut on tick 2
    const std::vector<int32_t> got = ticks(m, 24, [] { return int32_t(pt().volume); });
    const std::vector<int32_t> want = {40, 43, 46, 49, 52, 55, 55, 55, 55, 55, 55, 55,
                                       50, 50, 50, 50, 50, 50, 20, 20, 0,  0,  0,  0};
    EXPECT_EQ(got, want);
}

TEST(ProTracker, SampleOffsetMovesTheStartTwiceBesideANote) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(12), 2, 0x9, 0x01}; // starts at 256; the next note at 512
    at(m, 1) = {modw::period(12), 0, 0, 0};
    at(m, 2) = {modw::period(12), 0, 0x9, 0x00}; // memory: 768, then 1024 = the end: only a 2-frame rest
    at(m, 3) = {modw::period(12), 2, 0, 0};      // an instrument number starts at 0 again
    LoadedMod loaded(m);
    ASSERT_TRUE(loaded.loaded);
    std::vector<int32_t> starts;
    for (int32_t row = 0; row < 4; ++row) {
        sequencerTick(player);
        const Voice* voice = player.channels[0].voice;
        starts.push_back(voice->sample == &silentSample ? -1 : int32_t(voice->position));
        for (int32_t t = 1; t < 6; ++t) {
            sequencerTick(player);
        }
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{256, 512, 768, 0}));
    EXPECT_EQ(pt().start, 0u);
}

TEST(ProTracker, LoneInstrumentSwapsTheSampleAtTheLoopEnd) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(12), 1, 0, 0}; // the looped square
    at(m, 1) = {0, 3, 0, 0};                // lone sample 3: volume at once, sample at the loop end
    LoadedMod loaded(m);
    ASSERT_TRUE(loaded.loaded);
    const Sample* first = player.song.instruments[0].samples[0];
    const Sample* second = player.song.instruments[2].samples[0];
    for (int32_t t = 0; t < 7; ++t) {
        sequencerTick(player);
    }
    const Voice& voice = *player.channels[0].voice;
    EXPECT_EQ(voice.sample, first);
    EXPECT_EQ(voice.pendingSample, second);
    EXPECT_EQ(pt().volume, 64);
    EXPECT_EQ(playedPeriod(), 428) << "the pitch stays";
    // 64 frames at 428 (about 8363 Hz) last under 400 output frames: one block swaps it.
    player.song.framesToTick = kBlockFrames * 4;
    renderBlock(player);
    EXPECT_EQ(player.channels[0].voice->sample, second);
    EXPECT_EQ(player.channels[0].voice->pendingSample, nullptr);
}

TEST(ProTracker, SwapAfterASampleWithoutLoopPlaysOnlyALoop) {
    modw::Module m = fixture();
    at(m, 0) = {modw::period(35), 2, 0, 0}; // the ramp without a loop, fast: over within a block
    at(m, 8) = {0, 1, 0, 0};                // once it has ended: a looped sample starts at once
    at(m, 16) = {0, 2, 0, 0};               // a swap back to the one-shot ramp plays it once
    LoadedMod loaded(m);
    ASSERT_TRUE(loaded.loaded);
    // Each tick followed by a block of mixing (no tick inside it).
    auto playRows = [](int32_t rows) {
        for (int32_t i = 0; i < rows * 6; ++i) {
            sequencerTick(player);
            player.song.framesToTick = kBlockFrames * 4;
            renderBlock(player);
        }
    };
    playRows(8);
    // The ramp has ended; what sounds is its first two frames again and again.
    const Sample* rest = player.channels[0].voice->sample;
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest, player.song.instruments[1].samples[1]);
    EXPECT_EQ(rest->length, 2u);
    EXPECT_EQ(rest->loopType, 1);
    EXPECT_EQ(rest->data[0], -100 * 256);
    EXPECT_EQ(rest->data[1], -99 * 256);
    EXPECT_EQ(player.song.instruments[1].sampleCount, 1u) << "the rest is no sample of its own";
    sequencerTick(player);
    EXPECT_EQ(player.channels[0].voice->sample, player.song.instruments[0].samples[0]);
    for (int32_t i = 1; i < 6; ++i) {
        sequencerTick(player);
    }
    playRows(8);
    EXPECT_EQ(player.channels[0].voice->sample, nullptr) << "swapped to a one-shot after a loop, which ended";
}

TEST(ProTracker, PositionEffects) {
    struct Placed {
        uint32_t row;
        uint32_t channel;
        modw::Cell cell;
    };
    struct Case {
        const char* what;
        std::vector<Placed> cells;
        std::vector<int32_t> rows; // the rows played, in order
    };
    const Case cases[] = {
        {"E60 then E62 plays the rows three times",
         {{1, 0, {0, 0, 0xE, 0x60}}, {2, 0, {0, 0, 0xE, 0x62}}},
         {0, 1, 2, 1, 2, 1, 2, 3}},
        {"a break beside a row delay lands one row further",
         {{1, 0, {0, 0, 0xE, 0xE1}}, {1, 1, {0, 0, 0xD, 0x05}}},
         {0, 1, 6, 7}},
        {"a break alone", {{0, 2, {0, 0, 0xD, 0x10}}}, {0, 10, 11}},
        {"a jump resets the row of a break before it",
         {{1, 0, {0, 0, 0xD, 0x10}}, {1, 1, {0, 0, 0xB, 0x00}}},
         {0, 1, 0, 1}},
        {"a break after a jump keeps its row",
         {{1, 0, {0, 0, 0xB, 0x00}}, {1, 1, {0, 0, 0xD, 0x10}}},
         {0, 1, 10, 11}},
    };
    for (const Case& c : cases) {
        modw::Module m = fixture();
        for (const Placed& placed : c.cells) {
            at(m, placed.row, placed.channel) = placed.cell;
        }
        LoadedMod loaded(m);
        ASSERT_TRUE(loaded.loaded);
        std::vector<int32_t> rows;
        for (int32_t t = 0; rows.size() < c.rows.size() && t < 500; ++t) {
            const bool rowTick = player.song.tick == 0;
            sequencerTick(player);
            if (rowTick) {
                rows.push_back(player.song.row);
            }
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(ProTracker, TempoFromTheNextTickAndSpeedAtOnce) {
    modw::Module m = fixture();
    at(m, 0) = {0, 0, 0xF, 0x40}; // 64 BPM
    at(m, 1) = {0, 0, 0xF, 0x02}; // 2 ticks a row
    LoadedMod loaded(m);
    ASSERT_TRUE(loaded.loaded);
    sequencerTick(player);
    EXPECT_EQ(player.song.framesPerTick, 110250 / 125) << "the row tick keeps the old tempo";
    sequencerTick(player);
    EXPECT_EQ(player.song.framesPerTick, 110250 / 64);
    for (int32_t t = 2; t < 7; ++t) {
        sequencerTick(player);
    }
    EXPECT_EQ(player.song.speed, 2);
    sequencerTick(player);
    EXPECT_EQ(player.song.tick, 0) << "row 1 lasted two ticks";
}

TEST(ProTracker, HardAmigaPanning) {
    modw::Module m = modtest::demoMod(8, 1);
    LoadedMod loaded(m);
    ASSERT_TRUE(loaded.loaded);
    sequencerTick(player);
    const int32_t want[] = {0, 255, 255, 0, 0, 255, 255, 0};
    for (int32_t c = 0; c < 8; ++c) {
        EXPECT_EQ(player.channels[c].panning, want[c]) << "track " << c + 1;
    }
}

TEST(ProTracker, EveryCorpusFileLoadsOrFailsAndPlays) {
    // The fuzzer's seeds and findings (XM files too: the ProTracker rules must not trip over a
    // song they were not made for) under the ProTracker rules.
    const std::filesystem::path dir = std::filesystem::path(TORVAN_SOURCE_DIR) / "fuzz" / "corpus";
    int32_t mods = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        LoadedMod loaded(bytes);
        if (!loaded.loaded) {
            EXPECT_EQ(player.song.patterns, nullptr) << entry.path();
            continue;
        }
        mods += player.loadReport.format == kFormatMod ? 1 : 0;
        for (int32_t b = 0; b < 64; ++b) {
            renderBlock(player);
        }
    }
    EXPECT_GE(mods, 5);
}
