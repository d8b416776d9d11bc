// The library through its public header: open failures, the intro's bytes, instances in
// threads, repetitions, seeking, muting, float output, info and names.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "assets/built_in_module.h"
#include "player/offline.h"
#include "player/process_player.h"
#include "player/torvanxm.h"
#include "player/torvanxm_device.h"
#include "player/xm.h"
#include "support/demo_module.h"
#include "support/read_file.h"
#include "support/showcase_modules.h"
#include "support/single_pattern.h"

using namespace txm;

namespace {

std::vector<uint8_t> builtIn() {
    return {builtInModule, builtInModule + builtInModuleSize};
}

// A failed open is reported with the library's own reason, but the null pointer still goes back to
// the caller: a fatal assertion can't be used in a function that returns a value.
TxmPlayer* openBytes(const std::vector<uint8_t>& bytes, TxmSettings settings) {
    char error[256] = "";
    TxmPlayer* player = txmOpenMemory(bytes.data(), bytes.size(), &settings, error, sizeof(error));
    EXPECT_NE(player, nullptr) << error;
    return player;
}

// Renders until the song ends, in pieces of `piece` frames.
std::vector<int16_t> renderAll(TxmPlayer* player, size_t piece = 1000) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(piece * 2);
    for (;;) {
        const size_t frames = txmRender(player, buffer.data(), piece);
        // Only the frames really rendered are appended, two values each for left and right. A
        // count below the piece size marks the end; a song that ends exactly on a piece boundary
        // gives one more call with 0 frames. A player that loops for ever would never leave this
        // loop.
        out.insert(out.end(), buffer.begin(), buffer.begin() + ptrdiff_t(frames * 2));
        if (frames < piece) {
            return out;
        }
    }
}

// The rest of the song that the process-wide player's offline renderer plays.
std::vector<int16_t> offlineRest() {
    // Needs a successful offlineStart first and continues from wherever the process-wide player
    // stands. As in renderAll, a block that is not full is the last one.
    std::vector<int16_t> out;
    int16_t block[kBlockFrames * 2];
    for (;;) {
        const int32_t frames = offlineRenderBlock(player, block);
        out.insert(out.end(), block, block + frames * 2);
        if (frames < kBlockFrames) {
            return out;
        }
    }
}

// The offline renderer of the process-wide player, the song played once.
std::vector<int16_t> offlineBytes(const std::vector<uint8_t>& bytes) {
    // Start, render and stop form one unit here, so the process-wide player is stopped again
    // before the caller goes on to library instances or a new start.
    EXPECT_NE(offlineStart(player, bytes.data(), bytes.size(), kSourceMemory, kIntroRules), 0);
    const std::vector<int16_t> out = offlineRest();
    xmStop();
    return out;
}

constexpr TxmSettings kIntro{0, TXM_RULES_INTRO, 0, TXM_INTERPOLATION_LINEAR};

} // namespace

// Modules the loader refuses, one for each cause. `patterns` patterns of 256 rows x 32 channels
// from one packed byte each take 40 KiB of cells apiece.
std::vector<uint8_t> manyPatterns(int32_t patterns) {
    return xmw::writeModule(manyPatternsModule(patterns));
}

std::vector<uint8_t> refusedModule(const char* cause) {
    xmw::Module m;
    m.orders = {0};
    m.patterns.emplace_back().rowCount = 1;
    xmw::Instrument& ins = m.instruments.emplace_back();
    ins.samples.push_back(xmw::sample8({1, 2}));
    if (std::strcmp(cause, "channels") == 0) {
        m.channelCount = 65;
    } else if (std::strcmp(cause, "samples") == 0) {
        ins.samples.resize(17, ins.samples[0]);
    } else if (std::strcmp(cause, "packed 16-bit") == 0) {
        ins.samples[0].type = 0x10;
        ins.samples[0].packing = 0xAD;
    }
    return xmw::writeModule(m);
}

TEST(Library, EveryOpenFailureGivesNullAndAReason) {
    const std::vector<uint8_t> good = demo::demoModule(4);
    const std::vector<uint8_t> channels = refusedModule("channels");
    const std::vector<uint8_t> samples = refusedModule("samples");
    const std::vector<uint8_t> packed16 = refusedModule("packed 16-bit");
    const std::vector<uint8_t> pastCap = manyPatterns(7000);
    std::vector<uint8_t> notXm = good;
    notXm[0] = 'e';
    const std::vector<uint8_t> header100(good.begin(), good.begin() + 100);
    const std::vector<uint8_t> patternCut(good.begin(), good.begin() + 336 + 20);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        TxmSettings settings;
        const char* reason;
    };
    const Case cases[] = {
        {"no bytes",
         nullptr,
         {},
         "not an XM or MOD module (no \"Extended Module: \" signature, no MOD header)"},
        {"another format",
         &notXm,
         {},
         "not an XM or MOD module (no \"Extended Module: \" signature, no MOD header)"},
        {"cut in the header", &header100, {}, "truncated: header needs 336 bytes, file has 100"},
        {"cut in the first pattern", &patternCut, {}, "truncated: the first pattern needs"},
        {"rate too low", &good, {7999, 0, 0, 0}, "sample rate 7999 Hz is outside 8000..192000"},
        {"rate too high", &good, {192001, 0, 0, 0}, "sample rate 192001 Hz is outside 8000..192000"},
        {"unknown rules", &good, {0, 4, 0, 0}, "unknown rules 4"},
        {"rules below", &good, {0, -1, 0, 0}, "unknown rules -1"},
        {"ProTracker rules on an XM",
         &good,
         {0, TXM_RULES_PROTRACKER, 0, 0},
         "the ProTracker rules are for MOD modules only"},
        {"loop count", &good, {0, 0, -2, 0}, "loop count -2"},
        {"interpolation below", &good, {0, 0, 0, -1}, "unknown interpolation -1"},
        {"interpolation above", &good, {0, 0, 0, 4}, "unknown interpolation 4"},
        // One reason for each cause of a refused load.
        {"65 channels", &channels, {}, "65 channels; this player plays at most 64"},
        {"17 samples",
         &samples,
         {},
         "an instrument declares 17 samples; at most 16 (a damaged or misread header)"},
        {"packed 16-bit",
         &packed16,
         {},
         "a 16-bit sample packed as 4-bit deltas, which the format does not have"},
        {"past the cap", &pastCap, {}, "the song needs more than its 256 MiB of memory"},
    };
    for (const Case& c : cases) {
        char error[256] = "";
        const void* data = c.bytes ? c.bytes->data() : nullptr;
        const size_t size = c.bytes ? c.bytes->size() : 0;
        EXPECT_EQ(txmOpenMemory(data, size, &c.settings, error, sizeof(error)), nullptr) << c.what;
        EXPECT_EQ(std::string(error).rfind(c.reason, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(txmOpenMemory(data, size, &c.settings, nullptr, 0), nullptr)
            << c.what << " without error text";
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // (their shadow memory counts)
    // The system refusing memory below the cap (a process limit): its own words.
    const std::vector<uint8_t> below = manyPatterns(5000); // 200 MiB of cells
    int reasonPipe[2];
    ASSERT_EQ(pipe(reasonPipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        // 64 MiB above what the process has mapped now: far below the module's needs.
        unsigned long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) {
            _exit(2);
        }
        std::fclose(statm);
        const rlim_t mapped = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        const rlimit limit{mapped + (rlim_t(64) << 20), mapped + (rlim_t(64) << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(2);
        }
        char text[256] = "";
        txmOpenMemory(below.data(), below.size(), nullptr, text, sizeof(text));
        const ssize_t written = write(reasonPipe[1], text, std::strlen(text));
        _exit(written > 0 ? 0 : 1);
    }
    close(reasonPipe[1]);
    char text[256] = "";
    const ssize_t got = read(reasonPipe[0], text, sizeof(text) - 1);
    close(reasonPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(text).rfind("out of memory: the system refused ", 0), 0u) << text;
#endif

    char error[256] = "";
    EXPECT_EQ(txmOpenFile("/nonexistent/song.xm", nullptr, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "No such file or directory");
    EXPECT_EQ(txmOpenFile("/tmp", nullptr, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "not a regular file");
    char small[8];
    EXPECT_EQ(txmOpenMemory(header100.data(), header100.size(), nullptr, small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "truncat") << "cut to the room given";
    txmClose(nullptr);
}

// At 44100 Hz with the intro's rules an instance plays the bytes the process-wide offline
// renderer plays, in any piece size.
TEST(Library, IntroRulesGiveTheOfflineRenderersBytes) {
    const std::vector<std::vector<uint8_t>> modules = {
        builtIn(), xmw::writeModule(showcase::linearShowcase()), xmw::writeModule(showcase::amigaShowcase())};
    for (const std::vector<uint8_t>& bytes : modules) {
        const std::vector<int16_t> expected = offlineBytes(bytes);
        // The sizes go from one frame per call to large pieces, and 777 is odd, so calls start and
        // stop in the middle of ticks and blocks. Any state lost between two calls would change
        // the output.
        for (size_t piece : {size_t(1), size_t(777), size_t(1024), size_t(50000)}) {
            TxmPlayer* p = openBytes(bytes, kIntro);
            EXPECT_EQ(renderAll(p, piece), expected) << "piece " << piece;
            int16_t more[4];
            // The end is lasting: once a short piece has been returned, a further call gives no
            // frames instead of starting over.
            EXPECT_EQ(txmRender(p, more, 2), 0u) << "after the end";
            txmClose(p);
        }
    }
}

TEST(Library, TwoInstancesInTwoThreadsPlayWhatEachPlaysAlone) {
    const std::vector<uint8_t> first = builtIn();
    const std::vector<uint8_t> second = demo::demoModule(8);
    std::vector<int16_t> alone[2];
    const TxmSettings settings[2] = {{0, TXM_RULES_TRACKER, 0, TXM_INTERPOLATION_LINEAR},
                                     {48000, TXM_RULES_INTRO, 0, TXM_INTERPOLATION_LINEAR}};
    const std::vector<uint8_t>* modules[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        TxmPlayer* p = openBytes(*modules[i], settings[i]);
        alone[i] = renderAll(p);
        txmClose(p);
    }
    std::vector<int16_t> together[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            for (int round = 0; round < 2; ++round) {
                TxmPlayer* p =
                    txmOpenMemory(modules[i]->data(), modules[i]->size(), &settings[i], nullptr, 0);
                together[i] = renderAll(p, 333);
                txmClose(p);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(alone[0].empty());
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}

// loopCount N plays N more passes; the length in the info is what is rendered.
TEST(Library, RepetitionsAndTheDurationAgree) {
    const std::vector<uint8_t> bytes = demo::demoModule(4); // orders 0 1 0, restart 0
    size_t frames[3] = {};
    for (int32_t loops = 0; loops < 3; ++loops) {
        TxmPlayer* p = openBytes(bytes, {0, TXM_RULES_TRACKER, loops, TXM_INTERPOLATION_LINEAR});
        TxmInfo info;
        txmGetInfo(p, &info);
        frames[loops] = renderAll(p).size() / 2;
        EXPECT_NEAR(info.durationSeconds, double(frames[loops]) / 44100.0, 1e-9) << loops;
        TxmPosition position;
        txmGetPosition(p, &position);
        EXPECT_DOUBLE_EQ(position.seconds, double(frames[loops]) / 44100.0);
        txmClose(p);
    }
    EXPECT_EQ(frames[1], 2 * frames[0]);
    EXPECT_EQ(frames[2], 3 * frames[0]);

    // For ever: the info gives one pass; a seek leaves it playing on.
    TxmPlayer* endless = openBytes(bytes, {0, TXM_RULES_TRACKER, -1, TXM_INTERPOLATION_LINEAR});
    TxmInfo info;
    txmGetInfo(endless, &info);
    EXPECT_NEAR(info.durationSeconds, double(frames[0]) / 44100.0, 1e-9)
        << "an endless song's length is one pass";
    ASSERT_NE(txmSeekOrder(endless, 1), 0);
    std::vector<int16_t> buffer(2 * 4096);
    size_t total = 0;
    while (total < 4 * frames[0]) {
        ASSERT_EQ(txmRender(endless, buffer.data(), 4096), 4096u) << "after a seek, at frame " << total;
        total += 4096;
    }
    txmClose(endless);
}

TEST(Library, SeekingLandsWithinARowAndPlaysOn) {
    const std::vector<uint8_t> bytes = builtIn();
    TxmPlayer* p = openBytes(bytes, {0, TXM_RULES_TRACKER, 0, TXM_INTERPOLATION_LINEAR});
    TxmInfo info;
    txmGetInfo(p, &info);
    ASSERT_GT(info.durationSeconds, 20.0);
    int16_t buffer[2 * 512];
    for (double t : {0.0, 1.0, 7.3, 20.0, info.durationSeconds / 2}) {
        const double reached = txmSeekSeconds(p, t);
        TxmPosition position;
        txmGetPosition(p, &position);
        EXPECT_DOUBLE_EQ(position.seconds, reached) << t;
        const double rowSeconds = position.speed * 2.5 / position.bpm;
        EXPECT_GE(reached, t - 1e-9) << t;
        EXPECT_LE(reached, t + rowSeconds) << t;
        EXPECT_EQ(position.tick, 0) << "at a row's start";
        EXPECT_EQ(txmRender(p, buffer, 512), 512u) << t;
    }
    EXPECT_LE(txmSeekSeconds(p, 1e9), info.durationSeconds + 1e-9) << "past the end: the end";
    EXPECT_EQ(txmRender(p, buffer, 512), 0u);

    for (int32_t order = 0; order < info.orders; ++order) {
        ASSERT_NE(txmSeekOrder(p, order), 0) << order;
        EXPECT_EQ(txmRender(p, buffer, 1), 1u);
        TxmPosition position;
        txmGetPosition(p, &position);
        EXPECT_EQ(position.order, order);
        EXPECT_EQ(position.row, 0);
        EXPECT_EQ(position.pattern, txmGetOrderPattern(p, order));
    }
    EXPECT_EQ(txmSeekOrder(p, info.orders), 0);
    EXPECT_EQ(txmSeekOrder(p, -1), 0);
    txmClose(p);
}

// Rendering every channel alone (stems) adds up to the whole mix within rounding; muting all
// is silence; the float output is the 16-bit mix before rounding.
TEST(Library, StemsAddUpAndTheFloatMixMatches) {
    const std::vector<uint8_t> bytes = demo::demoModule(4);
    TxmPlayer* whole = openBytes(bytes, kIntro);
    const std::vector<int16_t> mix = renderAll(whole);
    txmClose(whole);
    std::vector<int32_t> sum(mix.size());
    for (int32_t channel = 0; channel < 4; ++channel) {
        TxmPlayer* stem = openBytes(bytes, kIntro);
        txmSoloChannel(stem, channel);
        const std::vector<int16_t> frames = renderAll(stem);
        ASSERT_EQ(frames.size(), mix.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            sum[i] += frames[i];
        }
        txmClose(stem);
    }
    for (size_t i = 0; i < mix.size(); ++i) {
        ASSERT_NEAR(sum[i], mix[i], 4) << i;
    }

    // Only -1 unmutes all; a channel the song does not have changes nothing.
    TxmPlayer* solo = openBytes(bytes, kIntro);
    txmSoloChannel(solo, 1);
    for (int32_t channel : {4, 31, 32, 1000, -2, -1000}) {
        txmSoloChannel(solo, channel);
        EXPECT_EQ(txmGetChannelMute(solo, 0), 1) << "solo " << channel;
        EXPECT_EQ(txmGetChannelMute(solo, 1), 0) << "solo " << channel;
    }
    txmSoloChannel(solo, -1);
    EXPECT_EQ(txmGetChannelMute(solo, 0), 0);
    txmClose(solo);

    TxmPlayer* muted = openBytes(bytes, kIntro);
    for (int32_t channel = 0; channel < 4; ++channel) {
        txmSetChannelMute(muted, channel, 1);
        EXPECT_EQ(txmGetChannelMute(muted, channel), 1);
    }
    for (int16_t value : renderAll(muted)) {
        ASSERT_EQ(value, 0);
    }
    txmClose(muted);

    TxmPlayer* asFloat = openBytes(bytes, kIntro);
    std::vector<float> floats(mix.size());
    ASSERT_EQ(txmRenderFloat(asFloat, floats.data(), mix.size() / 2), mix.size() / 2);
    for (size_t i = 0; i < mix.size(); ++i) {
        const float value = std::nearbyint(std::fmin(std::fmax(floats[i] * 32768.0f, -32768.0f), 32767.0f));
        ASSERT_EQ(int16_t(value), mix[i]) << i;
    }
    txmClose(asFloat);
}

// A module whose sample data ends early opens; its info says how many bytes are missing.
TEST(Library, AModuleCutInItsSamplesOpensAndSaysWhatIsMissing) {
    const std::vector<uint8_t> whole = demo::demoModule(4);
    // The cut takes the last 1000 bytes, which are sample data, so header and patterns are
    // complete and the open succeeds. The announced size is still that of the whole module.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 1000);
    TxmPlayer* p = openBytes(cut, kIntro);
    TxmInfo info;
    txmGetInfo(p, &info);
    EXPECT_EQ(info.missingBytes, 1000u);
    EXPECT_EQ(info.announcedBytes, whole.size());
    // The same figures without the rest of the info; null pointers and a null player are safe.
    uint64_t missing = 1, announced = 1;
    TxmPlayer* fresh = openBytes(cut, kIntro);
    txmGetLoadReport(fresh, &missing, &announced);
    EXPECT_EQ(missing, 1000u);
    EXPECT_EQ(announced, whole.size());
    txmGetLoadReport(fresh, nullptr, nullptr);
    // The variables hold the figures of the earlier call, so zeros here prove that a null player
    // overwrites them and does not leave stale values behind.
    txmGetLoadReport(nullptr, &missing, &announced);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(announced, 0u);
    txmClose(fresh);
    EXPECT_FALSE(renderAll(p).empty());
    txmClose(p);
}

// A note on a sample that the file holds only the first 500 frames of (of the 64 MiB its header
// announces) sounds for those frames, then is silent: zeros, not the last value held as a
// constant offset for the rest of the announced length.
TEST(Library, ACutSampleIsSilentAfterTheCut) {
    xmw::Module m;
    m.channelCount = 1;
    m.orders = {0};
    m.patterns.emplace_back().cell(0, 0, 1) = {49, 1, 0, 0, 0}; // C-4: 8363 frames a second
    xmw::Instrument& ins = m.instruments.emplace_back();
    xmw::mapAllNotes(ins, 0);
    ins.samples.push_back(xmw::sample8(std::vector<int16_t>(500, 60)));
    ins.samples[0].lengthInBytes = 64u << 20;
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    for (const int32_t rules : {TXM_RULES_TRACKER, TXM_RULES_INTRO}) {
        TxmPlayer* p = openBytes(bytes, {44100, rules, 0, 0});
        std::vector<int16_t> frames(44100 * 2);
        ASSERT_EQ(txmRender(p, frames.data(), 44100), 44100u);
        EXPECT_NE(frames[2 * 1000], 0) << "the frames the file holds sound, rules " << rules;
        const size_t cutFrame = 500 * 44100 / 8363 + 200; // after the cut and the volume ramp
        for (size_t i = 2 * cutFrame; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i], 0) << "frame " << i / 2 << ", rules " << rules;
        }
        txmClose(p);
    }
}

TEST(Library, InfoNamesLevelsAndChannelState) {
    xmw::Module m = showcase::linearShowcase();
    m.name = "the showcase";
    m.instruments[0].name = "first instrument";
    m.instruments[0].samples[0].name = "its sample";
    m.trackerName = "test writer         "; // trackers pad the field with blanks
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    TxmPlayer* p = openBytes(bytes, {0, TXM_RULES_TRACKER, 0, TXM_INTERPOLATION_LINEAR});
    TxmInfo info;
    txmGetInfo(p, &info);
    EXPECT_STREQ(info.name, "the showcase");
    EXPECT_STREQ(info.trackerName, "test writer") << "without the blanks after it";
    EXPECT_EQ(info.channels, int32_t(m.channelCount));
    EXPECT_EQ(info.orders, int32_t(m.orders.size()));
    EXPECT_EQ(info.patterns, int32_t(m.patterns.size()));
    EXPECT_EQ(info.instruments, int32_t(m.instruments.size()));
    EXPECT_EQ(info.initialSpeed, m.defaultSpeed);
    EXPECT_EQ(info.initialBpm, m.defaultBpm);
    EXPECT_EQ(info.linearFrequencies, 1);
    EXPECT_EQ(info.missingBytes, 0u);
    EXPECT_EQ(info.announcedBytes, bytes.size());
    EXPECT_STREQ(txmGetInstrumentName(p, 0), "first instrument");
    EXPECT_STREQ(txmGetSampleName(p, 0, 0), "its sample");
    EXPECT_STREQ(txmGetInstrumentName(p, 200), "");
    EXPECT_STREQ(txmGetSampleName(p, 0, 16), "");

    float left = -1, right = -1;
    txmGetChannelLevels(p, 0, &left, &right); // measuring starts
    int16_t buffer[2 * 4096];
    bool heard = false;
    for (int i = 0; i < 40 && !heard; ++i) {
        txmRender(p, buffer, 4096);
        for (int32_t c = 0; c < info.channels; ++c) {
            txmGetChannelLevels(p, c, &left, &right);
            EXPECT_GE(left, 0.0f);
            EXPECT_LE(left, 1.0f);
            TxmChannelState state;
            txmGetChannelState(p, c, &state);
            if (left > 0.01f && state.active) {
                heard = true;
                EXPECT_GT(state.frequencyHz, 100.0);
                EXPECT_LE(state.volume, 64);
                EXPECT_LE(state.finalVolume, 128) << "on the 0..128 scale under every rule set";
            }
        }
    }
    EXPECT_TRUE(heard);
    TxmCell cell;
    EXPECT_EQ(txmGetCell(p, 0, 0, 0, &cell), 1);
    EXPECT_EQ(txmGetCell(p, 0, 9999, 0, &cell), 0);
    EXPECT_GT(txmGetPatternRows(p, 0), 0);
    txmClose(p);
}

// The process-wide xm* operations and a library instance are independent.
TEST(Library, InstancesLeaveTheProcessWidePlayerAlone) {
    const std::vector<uint8_t> bytes = builtIn();
    const std::vector<int16_t> expected = offlineBytes(bytes);
    ASSERT_NE(offlineStart(player, bytes.data(), bytes.size(), kSourceMemory, kIntroRules), 0);
    TxmPlayer* p = openBytes(demo::demoModule(6), {0, TXM_RULES_TRACKER, 0, TXM_INTERPOLATION_LINEAR});
    renderAll(p);
    const std::vector<int16_t> got = offlineRest();
    txmClose(p);
    xmStop();
    EXPECT_EQ(got, expected);
}

// At another rate the song lasts as long, within one tick.
TEST(Library, TheSongLastsAsLongAtEveryRate) {
    const std::vector<uint8_t> bytes = builtIn();
    double seconds[2] = {};
    const uint32_t rates[2] = {44100, 48000};
    for (int i = 0; i < 2; ++i) {
        TxmPlayer* p = openBytes(bytes, {rates[i], TXM_RULES_INTRO, 0, TXM_INTERPOLATION_LINEAR});
        TxmInfo info;
        txmGetInfo(p, &info);
        EXPECT_EQ(info.sampleRate, rates[i]);
        seconds[i] = double(renderAll(p, 4096).size() / 2) / rates[i];
        EXPECT_NEAR(info.durationSeconds, seconds[i], 1e-9);
        txmClose(p);
    }
    EXPECT_NEAR(seconds[1], seconds[0], 2.5 / 32) << "one tick at the fastest tempo";

    // The same notes at the same pitch: every sounding channel's frequency within 0.1 %.
    TxmPlayer* players[2];
    for (int i = 0; i < 2; ++i) {
        players[i] = openBytes(bytes, {rates[i], TXM_RULES_INTRO, 0, TXM_INTERPOLATION_LINEAR});
        txmSeekSeconds(players[i], 10.0);
        std::vector<int16_t> frames(2 * rates[i] / 10);
        txmRender(players[i], frames.data(), rates[i] / 10);
    }
    int32_t compared = 0;
    for (int32_t c = 0; c < 32; ++c) {
        TxmChannelState state[2];
        txmGetChannelState(players[0], c, &state[0]);
        txmGetChannelState(players[1], c, &state[1]);
        if (state[0].active && state[1].active && state[0].frequencyHz > 0) {
            EXPECT_NEAR(state[1].frequencyHz / state[0].frequencyHz, 1.0, 0.001) << "channel " << c;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
    txmClose(players[0]);
    txmClose(players[1]);
}

// The device library plays any player: on SDL's dummy driver the song's clock runs, stands
// still while paused, and a second device or a player at another rate is refused with a reason.
TEST(Library, TheDevicePlaysAPlayer) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TxmPlayer* p = openBytes(builtIn(), {0, TXM_RULES_INTRO, -1, TXM_INTERPOLATION_LINEAR});
    char error[256] = "";
    TxmDevice* device = txmDeviceOpen(p, error, sizeof(error));
    ASSERT_NE(device, nullptr) << error;
    EXPECT_EQ(txmDeviceLost(device), 0);
    TxmPlayer* other = openBytes(builtIn(), {0, TXM_RULES_INTRO, 0, TXM_INTERPOLATION_LINEAR});
    EXPECT_EQ(txmDeviceOpen(other, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "the audio output is in use by another player");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const int32_t heard = txmDeviceTimeMs(device);
    EXPECT_GT(heard, 100);
    EXPECT_NE(txmDeviceLevels(device), 0u);
    EXPECT_EQ(txmDevicePause(device), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int32_t paused = txmDeviceTimeMs(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(txmDeviceTimeMs(device), paused) << "the clock stands still while paused";
    EXPECT_EQ(txmDeviceResume(device), 0);
    EXPECT_EQ(txmDeviceEnded(device), 0);
    EXPECT_EQ(txmDeviceUnderruns(device), 0) << "the output thread keeps up";
    txmDeviceClose(device);
    txmClose(p);

    // The output plays at the player's rate.
    TxmPlayer* at48 = openBytes(builtIn(), {48000, TXM_RULES_INTRO, 0, TXM_INTERPOLATION_LINEAR});
    TxmDevice* device48 = txmDeviceOpen(at48, error, sizeof(error));
    EXPECT_NE(device48, nullptr) << error;
    txmDeviceClose(device48);
    txmClose(at48);
    txmClose(other);
    txmDeviceClose(nullptr);
}

// Two threads opening the one audio output at the same moment: one of them gets it, the other is
// told it is in use, every time (scripts/tsan.sh runs this under the thread sanitizer).
TEST(Library, TwoThreadsOpeningTheDeviceAtOnceGetItOneAtATime) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (int32_t round = 0; round < 8; ++round) {
        TxmPlayer* players[2] = {openBytes(builtIn(), kIntro), openBytes(builtIn(), kIntro)};
        TxmDevice* devices[2] = {};
        char errors[2][128] = {};
        std::atomic<int32_t> ready{0};
        auto open = [&](int32_t i) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            devices[i] = txmDeviceOpen(players[i], errors[i], sizeof errors[i]);
        };
        std::thread first(open, 0);
        std::thread second(open, 1);
        first.join();
        second.join();
        ASSERT_EQ((devices[0] != nullptr) + (devices[1] != nullptr), 1) << errors[0] << " / " << errors[1];
        EXPECT_STREQ(errors[devices[0] != nullptr ? 1 : 0], "the audio output is in use by another player");
        for (int32_t i = 0; i < 2; ++i) {
            txmDeviceClose(devices[i]);
            txmClose(players[i]);
        }
    }
}

namespace {

// The channel meters read the voices' gains on the scale of the rules in force: a steady note
// shows the same level under both rule sets.
TEST(Library, ChannelLevelsAgreeUnderBothRules) {
    xmw::Module m;
    m.channelCount = 1;
    m.orders = {0};
    m.patterns.emplace_back().cell(0, 0, 1) = {49, 1, 0x30, 0, 0}; // volume 32
    xmw::Instrument& ins = m.instruments.emplace_back();
    ins.samples.push_back(xmw::sample16(showcase::sineCycle(64, 16000)));
    ins.samples[0].loopType = 1;
    ins.samples[0].loopLength = 64;
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    float levels[2] = {};
    for (int32_t rules : {TXM_RULES_INTRO, TXM_RULES_TRACKER}) {
        TxmPlayer* p = openBytes(bytes, TxmSettings{0, rules, 0, TXM_INTERPOLATION_LINEAR});
        ASSERT_NE(p, nullptr);
        int16_t buffer[2 * 4096];
        float right = 0;
        txmGetChannelLevels(p, 0, &right, &right); // measuring starts
        txmRender(p, buffer, 4096);
        txmGetChannelLevels(p, 0, &levels[rules == TXM_RULES_INTRO], &right);
        txmClose(p);
    }
    EXPECT_GT(levels[1], 0.01f);
    EXPECT_NEAR(levels[0], levels[1], levels[1] * 0.05f)
        << "tracker " << levels[0] << ", intro " << levels[1];
}

} // namespace

// The ring interface, the output loop's body: txmRingPrepare fills all 16 blocks with the
// song's first 16 blocks, txmRingRefill renders one block per call up to the one being played.
TEST(Library, TheRingIsRefilledBlockByBlockUpToThePlayingOne) {
    const std::vector<uint8_t> bytes = builtIn();
    TxmPlayer* reference = openBytes(bytes, kIntro);
    // 32 blocks are twice the ring: the first half checks the prepared ring, the second half
    // supplies what the refills should write.
    std::vector<int16_t> song(2 * 32 * TXM_RING_BLOCK_FRAMES);
    ASSERT_EQ(txmRender(reference, song.data(), 32 * TXM_RING_BLOCK_FRAMES),
              size_t(32 * TXM_RING_BLOCK_FRAMES));
    txmClose(reference);

    TxmPlayer* p = openBytes(bytes, kIntro);
    txmRingPrepare(p);
    const int16_t* ring = txmRing(p);
    const size_t ringValues = 2 * TXM_RING_BLOCKS * TXM_RING_BLOCK_FRAMES;
    EXPECT_TRUE(std::equal(ring, ring + ringValues, song.begin()));
    // The next block to write is block 0, and the block being played must not be overwritten, so
    // nothing is rendered.
    EXPECT_EQ(txmRingRefill(p, 0), 0) << "block 0 is being played";
    // With block 5 playing, the five calls write blocks 0 to 4 in turn. The next write would hit
    // block 5, so the sixth call returns 0.
    for (int32_t b = 0; b < 5; ++b) {
        EXPECT_EQ(txmRingRefill(p, 5), 1) << b;
    }
    EXPECT_EQ(txmRingRefill(p, 5), 0) << "caught up with the playing block";
    // The song goes on where the prepared ring ended, so ring block 0 now holds song block 16,
    // which starts ringValues into the reference.
    const size_t blockValues = 2 * TXM_RING_BLOCK_FRAMES;
    EXPECT_TRUE(std::equal(ring, ring + 5 * blockValues, song.begin() + ptrdiff_t(ringValues)))
        << "blocks 0..4 hold the song's blocks 16..20";
    EXPECT_NE(txmRingLevels(p), 0u);
    EXPECT_GT(txmRingTimeMs(p), 0);
    EXPECT_EQ(txmRingEnded(p), 0);
    EXPECT_EQ(txmRingRefill(nullptr, 0), 0);
    txmClose(p);
}

namespace {

// A song of one pattern of `rows` rows: a note on every channel at row 0 and every four rows,
// pitched by `pitch`, at speed 3 (a row is 60 ms).
std::vector<uint8_t> shortSong(uint16_t rows, uint8_t pitch) {
    xmw::Module m;
    m.channelCount = 2;
    m.defaultSpeed = 3;
    m.orders = {0};
    xmw::Pattern& pattern = m.patterns.emplace_back();
    pattern.rowCount = rows;
    for (uint32_t row = 0; row < rows; row += 4) {
        pattern.cell(row, 0, 2) = {uint8_t(pitch + row % 12), 1, 0, 0, 0};
        pattern.cell(row, 1, 2) = {uint8_t(pitch + 7), 1, 0, 0, 0};
    }
    m.instruments.emplace_back().samples.push_back(squareLoop(12000, true));
    return xmw::writeModule(m);
}

// A song of `channels` channels in which only the last one plays: a note on row 0 and another
// on row 4 (which moves the first to the channel's other voice to fade out).
std::vector<uint8_t> lastChannelSong(uint16_t channels) {
    xmw::Module m;
    m.channelCount = channels;
    m.defaultSpeed = 3;
    m.orders = {0};
    xmw::Pattern& pattern = m.patterns.emplace_back();
    pattern.rowCount = 8;
    pattern.cell(0, channels - 1u, channels) = {49, 1, 0, 0, 0};
    pattern.cell(4, channels - 1u, channels) = {56, 1, 0, 0, 0};
    m.instruments.emplace_back().samples.push_back(squareLoop(12000, true));
    return xmw::writeModule(m);
}

bool silent(const std::vector<int16_t>& frames) {
    return std::all_of(frames.begin(), frames.end(), [](int16_t v) { return v == 0; });
}

// What SDL's disk driver wrote, from its first device buffer that is not silent.
std::vector<int16_t> diskOutput(const std::string& path, size_t bufferFrames) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    std::vector<int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    size_t start = 0;
    while (start + bufferFrames * 2 <= values.size() &&
           std::all_of(values.begin() + ptrdiff_t(start),
                       values.begin() + ptrdiff_t(start + bufferFrames * 2),
                       [](int16_t v) { return v == 0; })) {
        start += bufferFrames * 2;
    }
    return {values.begin() + ptrdiff_t(start), values.end()};
}

std::vector<int16_t> renderFirst(const std::vector<uint8_t>& bytes, size_t frames) {
    TxmPlayer* player = openBytes(bytes, {});
    std::vector<int16_t> out(frames * 2);
    out.resize(txmRender(player, out.data(), frames) * 2);
    txmClose(player);
    return out;
}

// Plays `first`, then the queued `second`, on the disk driver until the device says they have
// ended; what the driver wrote after its leading silence.
std::vector<int16_t> playQueued(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                                const TxmDeviceSettings& settings, int32_t* latencyMs) {
    const std::string path = "/tmp/torvan-queue-" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    TxmPlayer* a = openBytes(first, {});
    TxmPlayer* b = openBytes(second, {});
    char error[256] = "";
    TxmDevice* device = txmDeviceOpenWith(a, &settings, error, sizeof(error));
    EXPECT_NE(device, nullptr) << error;
    if (device == nullptr) {
        return {};
    }
    EXPECT_EQ(txmDeviceQueue(device, b), nullptr);
    EXPECT_EQ(txmDeviceSong(device), 0);
    for (int32_t i = 0; i < 600 && !txmDeviceEnded(device); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(txmDeviceEnded(device), 0);
    EXPECT_EQ(txmDeviceSong(device), 1);
    EXPECT_EQ(txmDeviceUnderruns(device), 0);
    *latencyMs = txmDeviceLatencyMs(device);
    const size_t blockFrames = size_t(txmDeviceBlockFrames(device));
    txmDeviceClose(device);
    txmClose(a);
    txmClose(b);
    unsetenv("SDL_DISKAUDIOFILE");
    std::vector<int16_t> out = diskOutput(path, blockFrames);
    std::remove(path.c_str());
    return out;
}

} // namespace

// Songs queued on the device follow one another without a gap: what the device played is the
// first song's render, then the second's from its first frame on, then silence; with a song
// limit each is cut after exactly that many frames.
TEST(Library, QueuedSongsPlayWithoutAGap) {
    const std::vector<uint8_t> first = shortSong(8, 49);
    const std::vector<uint8_t> second = shortSong(12, 56);
    const std::vector<int16_t> a = renderFirst(first, 1u << 20);
    const std::vector<int16_t> b = renderFirst(second, 1u << 20);
    ASSERT_GT(a.size(), 20000u);
    struct Case {
        TxmDeviceSettings settings;
        size_t framesEach; // 0: whole songs
    };
    const Case cases[] = {{{0, 0.0}, 0}, {{120, 0.25}, 11025}};
    for (const Case& c : cases) {
        int32_t latencyMs = 0;
        const std::vector<int16_t> played = playQueued(first, second, c.settings, &latencyMs);
        std::vector<int16_t> expected;
        const size_t take = c.framesEach * 2;
        expected.insert(expected.end(), a.begin(), take ? a.begin() + ptrdiff_t(take) : a.end());
        expected.insert(expected.end(), b.begin(), take ? b.begin() + ptrdiff_t(take) : b.end());
        ASSERT_GE(played.size(), expected.size()) << c.settings.latencyMs;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin())) << c.settings.latencyMs;
        EXPECT_TRUE(std::all_of(played.begin() + ptrdiff_t(expected.size()), played.end(), [](int16_t v) {
            return v == 0;
        })) << "silence after the last song";
        const int32_t asked = c.settings.latencyMs ? c.settings.latencyMs : TXM_DEVICE_DEFAULT_LATENCY_MS;
        EXPECT_LE(latencyMs, asked);
        EXPECT_GE(latencyMs, asked / 2);
    }
}

// A module whose first song loops back before its last orders holds a second song there; each
// subsong plays from its own start with its own length.
TEST(Library, SubsongsStartAtOrdersTheSongsBeforeNeverReach) {
    xmw::Module m;
    m.channelCount = 1;
    m.orders = {0, 1, 2};
    m.restartPosition = 1; // the end of the order list goes back to order 1
    for (int p = 0; p < 3; ++p) {
        xmw::Pattern& pattern = m.patterns.emplace_back();
        pattern.rowCount = uint16_t(8 * (p + 1));
        pattern.cell(0, 0, 1) = {uint8_t(49 + p), 1, 0, 0, 0};
    }
    m.patterns[0].cell(7, 0, 1) = {0, 0, 0, 0x0B, 0x00}; // order 0 jumps back to itself
    xmw::Instrument& instrument = m.instruments.emplace_back();
    instrument.samples.push_back(xmw::sample8({0, 60, 0, -60}));
    instrument.samples[0].loopType = 1;
    instrument.samples[0].loopLength = 4;
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    TxmPlayer* p = openBytes(bytes, {});
    ASSERT_EQ(txmGetSubsongCount(p), 2);
    EXPECT_EQ(txmGetSubsongStart(p, 0), 0);
    EXPECT_EQ(txmGetSubsongStart(p, 1), 1);
    EXPECT_EQ(txmGetSubsongStart(p, 2), -1);
    TxmInfo info{};
    txmGetInfo(p, &info);
    const double rowSeconds = 6 * 2.5 / 125;
    EXPECT_NEAR(info.durationSeconds, 8 * rowSeconds, 1e-3);
    ASSERT_EQ(txmSelectSubsong(p, 1), 1);
    EXPECT_EQ(txmGetSubsong(p), 1);
    txmGetInfo(p, &info);
    EXPECT_NEAR(info.durationSeconds, (16 + 24) * rowSeconds, 1e-3)
        << "orders 1 and 2, until the restart position plays 1 again";
    TxmPosition position{};
    txmGetPosition(p, &position);
    EXPECT_EQ(position.order, 1);
    EXPECT_EQ(position.seconds, 0.0);
    EXPECT_NEAR(txmSeekSeconds(p, 20 * rowSeconds), 20 * rowSeconds, 1e-3);
    int16_t frames[2 * 64];
    txmRender(p, frames, 64);
    txmGetPosition(p, &position);
    EXPECT_EQ(position.order, 2) << "20 rows into the second song";
    EXPECT_EQ(txmSelectSubsong(p, 2), 0);
    txmClose(p);
}

// Stereo separation takes 0..200 percent: below 0 is mono, above 200 is 200, and 100 leaves the
// mix as it is. The float output shows the widening unclamped.
TEST(Library, StereoSeparationIsKeptWithin0To200Percent) {
    const std::vector<uint8_t> bytes = demo::demoModule(4);
    auto render = [&](int32_t percent) {
        TxmPlayer* player = openBytes(bytes, kIntro);
        if (percent != 100) {
            txmSetStereoSeparation(player, percent);
        }
        std::vector<float> frames(2 * 20000);
        EXPECT_EQ(txmRenderFloat(player, frames.data(), 20000), 20000u);
        txmClose(player);
        return frames;
    };
    const std::vector<float> asMixed = render(100);
    const std::vector<float> mono = render(0);
    const std::vector<float> widest = render(200);
    bool stereo = false;
    for (size_t i = 0; i < mono.size(); i += 2) {
        ASSERT_EQ(mono[i], mono[i + 1]) << i;
        stereo = stereo || asMixed[i] != asMixed[i + 1];
    }
    EXPECT_TRUE(stereo) << "the fixture has no stereo to change";
    EXPECT_NE(widest, asMixed);
    EXPECT_EQ(render(-50), mono);
    EXPECT_EQ(render(-1000), mono);
    EXPECT_EQ(render(250), widest);
    EXPECT_EQ(render(100000), widest);
}

// The gain scales the mix: 0 dB leaves every byte, 20 log10(2) dB doubles the float output
// (unclamped) and halves it below 0. The 16-bit output clamps at full scale, and the clipped
// count is exactly the float samples that lie beyond it.
TEST(Library, GainScalesTheMixAndTheClippedSamplesAreCounted) {
    const std::vector<uint8_t> bytes = demo::demoModule(4);
    constexpr size_t kFrames = 30000;
    auto renderFloat = [&](double decibels) {
        TxmPlayer* player = openBytes(bytes, kIntro);
        txmSetGain(player, decibels);
        std::vector<float> frames(2 * kFrames);
        EXPECT_EQ(txmRenderFloat(player, frames.data(), kFrames), kFrames);
        EXPECT_EQ(txmGetClippedSamples(player),
                  [&] {
                      uint64_t beyond = 0;
                      for (float value : frames) {
                          const float scaled = std::nearbyint(value * 32768.0f);
                          beyond += scaled > 32767.0f || scaled < -32768.0f;
                      }
                      return beyond;
                  }())
            << decibels << " dB";
        txmClose(player);
        return frames;
    };
    auto render16 = [&](double decibels) {
        TxmPlayer* player = openBytes(bytes, kIntro);
        txmSetGain(player, decibels);
        std::vector<int16_t> frames(2 * kFrames);
        EXPECT_EQ(txmRender(player, frames.data(), kFrames), kFrames);
        const uint64_t clipped = txmGetClippedSamples(player);
        txmClose(player);
        return std::make_pair(frames, clipped);
    };
    const double doubling = 20.0 * std::log10(2.0);
    const std::vector<float> plain = renderFloat(0.0);
    const std::vector<float> doubled = renderFloat(doubling);
    const std::vector<float> halved = renderFloat(-doubling);
    const std::vector<float> loud = renderFloat(24.0);
    float peak = 0.0f;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_NEAR(doubled[i], 2.0f * plain[i], 1e-5f) << i;
        ASSERT_NEAR(halved[i], 0.5f * plain[i], 1e-5f) << i;
        peak = std::max(peak, std::fabs(loud[i]));
    }
    EXPECT_GT(peak, 1.5f) << "the float output is not clamped";

    TxmPlayer* untouched = openBytes(bytes, kIntro);
    std::vector<int16_t> today(2 * kFrames);
    txmRender(untouched, today.data(), kFrames);
    EXPECT_EQ(txmGetClippedSamples(untouched), 0u) << "the fixture clips without a gain";
    txmClose(untouched);
    EXPECT_EQ(render16(0.0).first, today);
    const auto [clamped, clipped] = render16(24.0);
    EXPECT_GT(clipped, 1000u);
    uint64_t atFullScale = 0;
    for (int16_t value : clamped) {
        atFullScale += value == 32767 || value == -32768;
    }
    EXPECT_GE(atFullScale, clipped);
}

// Songs of up to 64 channels play: the last channel's cells are where it put them, it is heard
// alone (solo) and not at all when muted, and the others stay silent.
TEST(Library, TheLastOfUpTo64ChannelsPlaysAndMutes) {
    for (const uint16_t channels : {33, 64}) {
        const std::vector<uint8_t> bytes = lastChannelSong(channels);
        const TxmSettings settings{0, TXM_RULES_TRACKER, 0, TXM_INTERPOLATION_LINEAR};
        const int32_t last = channels - 1;
        TxmPlayer* p = openBytes(bytes, settings);
        ASSERT_NE(p, nullptr) << channels;
        TxmInfo info;
        txmGetInfo(p, &info);
        EXPECT_EQ(info.channels, channels);
        TxmCell cell;
        ASSERT_EQ(txmGetCell(p, 0, 4, last, &cell), 1);
        EXPECT_EQ(cell.note, 56) << channels << " channels: row 4 not shifted";
        ASSERT_EQ(txmGetCell(p, 0, 5, 0, &cell), 1);
        EXPECT_EQ(cell.note, 0) << channels << " channels";
        txmSoloChannel(p, last);
        const std::vector<int16_t> solo = renderAll(p);
        txmClose(p);
        EXPECT_FALSE(silent(solo)) << channels << " channels: the last one alone is heard";
        p = openBytes(bytes, settings);
        EXPECT_EQ(renderAll(p), solo) << channels << " channels: the others add nothing";
        txmClose(p);

        p = openBytes(bytes, settings);
        txmSetChannelMute(p, last, 1);
        EXPECT_EQ(txmGetChannelMute(p, last), 1);
        EXPECT_TRUE(silent(renderAll(p))) << channels << " channels: muted, both its voices are unheard";
        txmClose(p);
        p = openBytes(bytes, settings);
        txmSoloChannel(p, 0);
        EXPECT_TRUE(silent(renderAll(p))) << channels << " channels";
        txmClose(p);
    }
}
