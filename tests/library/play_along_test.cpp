// What games and demos use beside the music, through the public headers: events timed against
// the audio, sound effects, queued transitions, tempo, pitch and channel volumes, and the
// device's heard events read from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "assets/built_in_module.h"
#include "player/torvanxm.h"
#include "player/torvanxm_device.h"
#include "support/notes.h"
#include "support/xm_writer.h"

namespace {

constexpr int32_t kChannels = 4;
constexpr int32_t kRows = 16;
constexpr uint8_t kSpeed = 3;
constexpr uint8_t kBpm = 133; // 828 frames a tick at 44100 Hz: ticks cross the blocks anywhere

// A song of short bursts on silence: on row r channel r mod 4 plays a note of 300 frames (gone
// well within the row), so that each note's start shows in the channel's audio. Three patterns
// of different notes; on row 9 of each the note is delayed by one tick (ED1) and on row 6 it
// has volume 32. Instrument 1 on even rows, 2 on odd ones.
xmw::Module burstSong(int32_t orders = 3) {
    xmw::Module m;
    m.channelCount = kChannels;
    m.defaultSpeed = kSpeed;
    m.defaultBpm = kBpm;
    for (int32_t p = 0; p < orders; ++p) {
        m.orders.push_back(uint8_t(p));
        xmw::Pattern& pattern = m.patterns.emplace_back();
        pattern.rowCount = kRows;
        for (int32_t row = 0; row + 2 < kRows; ++row) { // the last two rows stay empty
            xmw::Cell& cell = pattern.cell(uint32_t(row), uint32_t(row % kChannels), kChannels);
            cell = {uint8_t(kC4 + p * 3 + row % 5), uint8_t(1 + row % 2), 0, 0, 0};
            if (row == 6) {
                cell.volume = 0x30;
            }
            if (row == 9) {
                cell.effect = 0xE;
                cell.param = 0xD1;
            }
        }
    }
    for (int32_t i = 0; i < 2; ++i) {
        xmw::Instrument& ins = m.instruments.emplace_back();
        std::vector<int16_t> square(300);
        for (size_t k = 0; k < square.size(); ++k) {
            square[k] = int16_t((k / 8) % 2 ? -9000 - 2000 * i : 9000 + 2000 * i);
        }
        ins.samples.push_back(xmw::sample16(std::move(square)));
    }
    return m;
}

// A looping tone for sound effects, with a fade-out after the release.
void addLoopingInstrument(xmw::Module& m, uint16_t fadeout) {
    xmw::Instrument& ins = m.instruments.emplace_back();
    std::vector<int16_t> square(64);
    for (size_t k = 0; k < square.size(); ++k) {
        square[k] = int16_t(k < 32 ? 12000 : -12000);
    }
    ins.samples.push_back(xmw::sample16(std::move(square)));
    ins.samples[0].loopType = 1;
    ins.samples[0].loopLength = 64;
    ins.volumeEnvelope.points = {{0, 64}, {4, 48}};
    ins.volumeEnvelope.sustain = 1;
    ins.volumeEnvelope.type = 3; // on, with a sustain point
    ins.fadeout = fadeout;
}

TxmPlayer* open(const std::vector<uint8_t>& bytes, uint32_t rate = 44100, int32_t rules = TXM_RULES_TRACKER,
                int32_t loops = 0) {
    const TxmSettings settings{rate, rules, loops, TXM_INTERPOLATION_LINEAR};
    char error[256] = "";
    TxmPlayer* player = txmOpenMemory(bytes.data(), bytes.size(), &settings, error, sizeof(error));
    EXPECT_NE(player, nullptr) << error;
    return player;
}

// Renders the rest of the song in pieces of `piece` frames; the events read after each piece
// go to `events` when given.
std::vector<int16_t> renderRest(TxmPlayer* player, std::vector<TxmEvent>* events = nullptr,
                                size_t piece = 700, size_t limitFrames = SIZE_MAX) {
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(piece * 2);
    TxmEvent read[256];
    for (;;) {
        const size_t frames = txmRender(player, buffer.data(), std::min(piece, limitFrames - out.size() / 2));
        out.insert(out.end(), buffer.begin(), buffer.begin() + ptrdiff_t(frames * 2));
        for (size_t n; events != nullptr && (n = txmReadEvents(player, read, 256)) > 0;) {
            events->insert(events->end(), read, read + n);
        }
        if (frames < piece || out.size() / 2 >= limitFrames) {
            return out;
        }
    }
}

std::vector<TxmEvent> ofType(const std::vector<TxmEvent>& events, int32_t type) {
    std::vector<TxmEvent> kept;
    std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
                 [&](const TxmEvent& e) { return e.type == type; });
    return kept;
}

bool sounds(const std::vector<int16_t>& audio, size_t frame) {
    return audio[2 * frame] != 0 || audio[2 * frame + 1] != 0;
}

} // namespace

// Each note event's frame is where its channel, rendered alone, starts to sound: silent before
// it, heard within the volume ramp (128 frames at 44100 Hz, 139 at 48000 Hz) after it, for
// notes on a row's first tick and delayed ones, at both rates and under both rule sets. The
// largest distance is printed: the events' timing error against the audio.
TEST(PlayAlong, NoteEventsStartWhereTheChannelStartsToSound) {
    const std::vector<uint8_t> bytes = xmw::writeModule(burstSong());
    for (const uint32_t rate : {44100u, 48000u}) {
        const size_t ramp = (128 * rate + 22050) / 44100;
        for (const int32_t rules : {TXM_RULES_TRACKER, TXM_RULES_INTRO}) {
            size_t worst = 0;
            size_t notes = 0;
            for (int32_t channel = 0; channel < kChannels; ++channel) {
                TxmPlayer* p = open(bytes, rate, rules);
                ASSERT_EQ(txmSetEventMask(p, TXM_EVENT_NOTE), 1);
                txmSoloChannel(p, channel);
                std::vector<TxmEvent> events;
                const std::vector<int16_t> audio = renderRest(p, &events);
                txmClose(p);
                for (const TxmEvent& e : events) {
                    ASSERT_EQ(e.type, TXM_EVENT_NOTE);
                    if (e.channel != channel) {
                        continue;
                    }
                    ++notes;
                    ASSERT_LT(e.frame, audio.size() / 2);
                    for (size_t f = e.frame > 400 ? e.frame - 400 : 0; f < e.frame; ++f) {
                        ASSERT_FALSE(sounds(audio, f)) << "sound before the event at " << e.frame;
                    }
                    size_t start = e.frame;
                    while (start < audio.size() / 2 && !sounds(audio, start)) {
                        ++start;
                    }
                    EXPECT_LE(start - e.frame, ramp)
                        << "rate " << rate << " rules " << rules << " row " << e.row;
                    worst = std::max(worst, start - e.frame);
                    const int32_t row = e.row;
                    EXPECT_EQ(e.instrument, 1 + row % 2);
                    EXPECT_EQ(e.note, kC4 + e.order * 3 + row % 5);
                    EXPECT_EQ(e.volume, row == 6 ? 32 : 64);
                    EXPECT_EQ(e.channel, row % kChannels);
                }
            }
            EXPECT_EQ(notes, size_t(3 * (kRows - 2)));
            std::printf("note events at %u Hz, rules %d: sound begins 0..%zu frames after the event\n", rate,
                        rules, worst);
        }
    }
}

// Row and order events: every row of every pass of the song at its first frame, one tick
// length apart times the speed; a pattern loop's rows come again; and a seek goes on with an
// order event at the first frame after it, the events of the frames never handed out dropped.
TEST(PlayAlong, RowEventsFollowLoopsAndSeeks) {
    xmw::Module m = burstSong(2);
    m.patterns[1].cell(4, 0, kChannels).effect = 0xE; // E60 on row 4, E61 on row 7: 4..7 twice
    m.patterns[1].cell(4, 0, kChannels).param = 0x60;
    m.patterns[1].cell(7, 0, kChannels).effect = 0xE;
    m.patterns[1].cell(7, 0, kChannels).param = 0x61;
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    // The intro's rules: the tracker's start a pattern after a loop at the loop's row.
    TxmPlayer* p = open(bytes, 44100, TXM_RULES_INTRO, 1); // the song twice
    txmSetEventMask(p, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    std::vector<TxmEvent> events;
    const std::vector<int16_t> audio = renderRest(p, &events, 999);
    txmClose(p);
    std::vector<int32_t> expectedRows;
    for (int32_t row = 0; row < kRows; ++row) {
        expectedRows.push_back(row);
    }
    for (int32_t row = 0; row < kRows; ++row) {
        expectedRows.push_back(row);
        if (row == 7) {
            expectedRows.insert(expectedRows.end(), {4, 5, 6, 7});
        }
    }
    expectedRows.insert(expectedRows.end(), expectedRows.begin(), expectedRows.end());
    const std::vector<TxmEvent> rows = ofType(events, TXM_EVENT_ROW);
    ASSERT_EQ(rows.size(), expectedRows.size());
    const uint64_t rowFrames = uint64_t(kSpeed) * (110250 / kBpm);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].row, expectedRows[i]) << i;
        EXPECT_EQ(rows[i].frame, i * rowFrames) << i;
        EXPECT_EQ(rows[i].order, (i % (expectedRows.size() / 2)) < size_t(kRows) ? 0 : 1) << i;
    }
    EXPECT_EQ(audio.size() / 2, rows.size() * rowFrames) << "the song ends where its last row does";
    const std::vector<TxmEvent> orders = ofType(events, TXM_EVENT_ORDER);
    ASSERT_EQ(orders.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(orders[i].order, int32_t(i % 2));
        EXPECT_EQ(orders[i].frame, rows[i % 2 ? kRows : 0].frame + (i / 2) * (rows.size() / 2) * rowFrames);
    }

    // Seeks: 3000 frames, then order 1; 2000 more, then 1.0 s (within order 0's rows).
    p = open(bytes);
    txmSetEventMask(p, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    events.clear();
    renderRest(p, &events, 500, 3000);
    const size_t beforeSeek = events.size();
    EXPECT_EQ(txmSeekOrder(p, 1), 1);
    renderRest(p, &events, 500, 2000);
    ASSERT_GE(events.size(), beforeSeek + 2);
    EXPECT_EQ(events[beforeSeek - 1].order, 0);
    EXPECT_LT(events[beforeSeek - 1].frame, 3000u);
    EXPECT_EQ(events[beforeSeek].type, TXM_EVENT_ORDER);
    EXPECT_EQ(events[beforeSeek].frame, 3000u);
    EXPECT_EQ(events[beforeSeek].order, 1);
    EXPECT_EQ(events[beforeSeek + 1].type, TXM_EVENT_ROW);
    EXPECT_EQ(events[beforeSeek + 1].row, 0);
    EXPECT_EQ(events[beforeSeek + 1].frame, 3000u);
    const size_t beforeSecondSeek = events.size();
    const double reached = txmSeekSeconds(p, 1.0);
    renderRest(p, &events, 500, 100);
    ASSERT_GE(events.size(), beforeSecondSeek + 2);
    EXPECT_EQ(events[beforeSecondSeek].type, TXM_EVENT_ORDER);
    EXPECT_EQ(events[beforeSecondSeek].frame, 5000u);
    const int32_t rowsIn = int32_t(std::llround(reached * 44100) / int64_t(rowFrames)); // order 1, row 2
    EXPECT_EQ(events[beforeSecondSeek + 1].order, rowsIn / kRows);
    EXPECT_EQ(events[beforeSecondSeek + 1].row, rowsIn % kRows);
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_GE(events[i].frame, events[i - 1].frame) << i;
    }
    txmClose(p);
}

// A reader that falls behind loses the oldest events, and they are counted: the events it
// still gets are the newest TXM_EVENT_QUEUE of what a reader in step gets.
TEST(PlayAlong, OverflowDropsTheOldestAndCountsThem) {
    xmw::Module m = burstSong(3);
    m.defaultSpeed = 1;
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    const uint32_t all = TXM_EVENT_ROW | TXM_EVENT_NOTE | TXM_EVENT_ORDER;
    TxmPlayer* inStep = open(bytes, 44100, TXM_RULES_TRACKER, 150);
    txmSetEventMask(inStep, all);
    std::vector<TxmEvent> every;
    renderRest(inStep, &every);
    EXPECT_EQ(txmGetEventsDropped(inStep), 0u);
    txmClose(inStep);
    ASSERT_GT(every.size(), size_t(TXM_EVENT_QUEUE) + 100);

    TxmPlayer* behind = open(bytes, 44100, TXM_RULES_TRACKER, 150);
    txmSetEventMask(behind, all);
    renderRest(behind);
    EXPECT_EQ(txmGetEventsDropped(behind), every.size() - TXM_EVENT_QUEUE);
    std::vector<TxmEvent> kept(TXM_EVENT_QUEUE + 10);
    ASSERT_EQ(txmReadEvents(behind, kept.data(), kept.size()), size_t(TXM_EVENT_QUEUE));
    EXPECT_EQ(txmReadEvents(behind, kept.data(), kept.size()), 0u);
    EXPECT_EQ(txmGetEventsDropped(behind), every.size() - TXM_EVENT_QUEUE);
    const size_t first = every.size() - TXM_EVENT_QUEUE;
    for (size_t i = 0; i < TXM_EVENT_QUEUE; ++i) {
        ASSERT_EQ(kept[i].frame, every[first + i].frame) << i;
        ASSERT_EQ(kept[i].type, every[first + i].type) << i;
        ASSERT_EQ(kept[i].channel, every[first + i].channel) << i;
    }
    txmClose(behind);
}

// A sound effect is heard over the song, also with every channel muted and through a seek; once
// it has ended the song's bytes are those of the song alone. There are TXM_SOUND_VOICES voices
// for sounds; a released sound fades out and frees its voice.
TEST(PlayAlong, SoundEffectsPlayBesideTheSong) {
    xmw::Module m = burstSong(3);
    addLoopingInstrument(m, 4000);
    const std::vector<uint8_t> bytes = xmw::writeModule(m);
    for (const int32_t rules : {TXM_RULES_TRACKER, TXM_RULES_INTRO}) {
        TxmPlayer* alone = open(bytes, 48000, rules);
        const std::vector<int16_t> song = renderRest(alone);
        txmClose(alone);

        // A short sound of instrument 1 (300 frames of sample) at frame 5000.
        TxmPlayer* p = open(bytes, 48000, rules);
        std::vector<int16_t> mixed = renderRest(p, nullptr, 1000, 5000);
        EXPECT_EQ(txmPlaySound(p, 1, kC4, 64, 40), 0 + 0) << "the first id";
        const std::vector<int16_t> rest = renderRest(p);
        mixed.insert(mixed.end(), rest.begin(), rest.end());
        txmClose(p);
        ASSERT_EQ(mixed.size(), song.size());
        size_t firstDifference = song.size();
        size_t lastDifference = 0;
        for (size_t i = 0; i < song.size(); ++i) {
            if (song[i] != mixed[i]) {
                firstDifference = std::min(firstDifference, i / 2);
                lastDifference = i / 2;
            }
        }
        EXPECT_GE(firstDifference, 5000u);
        EXPECT_LT(firstDifference, 5000u + 1024 + 1000) << "it starts at a tick of the next block";
        EXPECT_LT(lastDifference, firstDifference + 3000) << "and is over once its sample is";

        // A looping sound of instrument 3 goes on with the song muted and through a seek, until
        // it is released and has faded out.
        p = open(bytes, 48000, rules, -1);
        for (int32_t channel = 0; channel < kChannels; ++channel) {
            txmSetChannelMute(p, channel, 1);
        }
        const int32_t id = txmPlaySound(p, 3, kC5, 48, -1);
        ASSERT_GE(id, 0);
        std::vector<int32_t> more;
        for (int32_t k = 1; k < TXM_SOUND_VOICES; ++k) {
            more.push_back(txmPlaySound(p, 3, kC4, 0, 128));
            EXPECT_GE(more.back(), 0);
        }
        EXPECT_EQ(txmPlaySound(p, 3, kC4, 0, 128), -1) << "every voice busy";
        EXPECT_EQ(txmPlaySound(p, 9, kC4, 64, 128), -1) << "no such instrument";
        EXPECT_EQ(txmPlaySound(p, 1, 97, 64, 128), -1) << "not a note";
        std::vector<int16_t> heard = renderRest(p, nullptr, 1000, 20000);
        EXPECT_TRUE(sounds(heard, 19999));
        txmSeekOrder(p, 2);
        heard = renderRest(p, nullptr, 1000, 20000);
        EXPECT_TRUE(sounds(heard, 100)) << "a seek leaves the sound alone";
        EXPECT_TRUE(sounds(heard, 19999));
        txmStopSound(p, id);
        for (const int32_t other : more) {
            txmStopSound(p, other);
        }
        heard = renderRest(p, nullptr, 1000, 48000);
        EXPECT_TRUE(sounds(heard, 2000)) << "it fades out";
        EXPECT_FALSE(sounds(heard, 47999)) << "and ends";
        for (int32_t k = 0; k < TXM_SOUND_VOICES; ++k) {
            EXPECT_GE(txmPlaySound(p, 3, kC4, 0, 128), 0) << "the voices are free again";
        }
        txmClose(p);
    }
}

// A queued order entry begins exactly where the next pattern would have; txmQueueOrderNow
// begins it at the next row.
TEST(PlayAlong, QueuedOrdersLandAtTheBoundary) {
    const std::vector<uint8_t> bytes = xmw::writeModule(burstSong(3));
    TxmPlayer* plain = open(bytes);
    txmSetEventMask(plain, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    std::vector<TxmEvent> plainEvents;
    const std::vector<int16_t> plainAudio = renderRest(plain, &plainEvents);
    txmClose(plain);
    const std::vector<TxmEvent> plainOrders = ofType(plainEvents, TXM_EVENT_ORDER);
    ASSERT_EQ(plainOrders.size(), 3u);

    TxmPlayer* p = open(bytes);
    txmSetEventMask(p, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    std::vector<TxmEvent> events;
    std::vector<int16_t> audio = renderRest(p, &events, 500, 2000);
    EXPECT_EQ(txmQueueOrder(p, 7), 0) << "no such order entry";
    EXPECT_EQ(txmQueueOrder(p, 2), 1);
    const std::vector<int16_t> rest = renderRest(p, &events);
    audio.insert(audio.end(), rest.begin(), rest.end());
    txmClose(p);
    // The song then goes on from order 2 (to 0 and 1) until it comes round again.
    const std::vector<TxmEvent> orders = ofType(events, TXM_EVENT_ORDER);
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[1].order, 2);
    EXPECT_EQ(orders[1].frame, plainOrders[1].frame) << "at the end of order 0";
    EXPECT_EQ(orders[2].order, 0);
    EXPECT_EQ(orders[3].order, 1);
    const size_t from = size_t(orders[1].frame);
    const size_t plainFrom = size_t(plainOrders[2].frame);
    const size_t patternValues = 2 * kRows * kSpeed * (110250 / kBpm);
    ASSERT_GE(audio.size(), 2 * from + patternValues);
    EXPECT_TRUE(std::equal(audio.begin() + ptrdiff_t(2 * from),
                           audio.begin() + ptrdiff_t(2 * from + patternValues),
                           plainAudio.begin() + ptrdiff_t(2 * plainFrom)))
        << "order 2 sounds as it does in the song";

    p = open(bytes);
    txmSetEventMask(p, TXM_EVENT_ROW | TXM_EVENT_ORDER);
    events.clear();
    renderRest(p, &events, 500, 2000);
    txmQueueOrderNow(p, 1);
    renderRest(p, &events, 500, 4000);
    txmClose(p);
    // The request is seen from the next block rendered (frame 2048 on): the first row after it.
    const std::vector<TxmEvent> rows = ofType(events, TXM_EVENT_ROW);
    const auto jump = std::find_if(rows.begin(), rows.end(), [](const TxmEvent& e) { return e.order == 1; });
    ASSERT_NE(jump, rows.end());
    EXPECT_EQ(jump->row, 0);
    EXPECT_GE(jump->frame, 2048u);
    EXPECT_LT(jump->frame, 2048u + kSpeed * (110250 / kBpm));
    EXPECT_EQ(jump->frame % (kSpeed * (110250 / kBpm)), 0u) << "at a row's first frame";
}

// The tempo factor shortens every tick: at 2 the song lasts half as long, within one tick; the
// pitch factor raises the song's voices; a channel's volume 0 leaves the bytes of the channel
// muted, 32 halves its level.
TEST(PlayAlong, TempoPitchAndChannelVolumes) {
    const std::vector<uint8_t> bytes = xmw::writeModule(burstSong(3));
    TxmPlayer* p = open(bytes);
    const std::vector<int16_t> normal = renderRest(p);
    txmClose(p);
    p = open(bytes);
    txmSetTempoFactor(p, 2.0);
    const std::vector<int16_t> fast = renderRest(p);
    txmClose(p);
    EXPECT_NEAR(double(fast.size() / 2), double(normal.size() / 2) / 2, 110250.0 / kBpm);

    p = open(bytes);
    int16_t buffer[2 * 1024];
    txmRender(p, buffer, 1024);
    TxmChannelState before{};
    txmGetChannelState(p, 0, &before);
    txmSetPitchFactor(p, 2.0);
    txmRender(p, buffer, 1024);
    TxmChannelState after{};
    txmGetChannelState(p, 0, &after);
    txmClose(p);
    EXPECT_NEAR(after.frequencyHz / before.frequencyHz, 2.0, 1e-6);

    p = open(bytes);
    txmSetChannelMute(p, 1, 1);
    const std::vector<int16_t> muted = renderRest(p);
    txmClose(p);
    p = open(bytes);
    txmSetChannelVolume(p, 1, 0);
    EXPECT_EQ(renderRest(p), muted);
    txmClose(p);
    int32_t peaks[2] = {};
    for (const int32_t volume : {64, 32}) {
        p = open(bytes);
        txmSoloChannel(p, 1);
        txmSetChannelVolume(p, 1, volume);
        for (const int16_t v : renderRest(p)) {
            peaks[volume == 32] = std::max(peaks[volume == 32], std::abs(int32_t(v)));
        }
        txmClose(p);
    }
    EXPECT_NEAR(double(peaks[1]) / double(peaks[0]), 0.5, 0.02);
}

// On the device (SDL's dummy driver), at 48000 Hz: another thread reads the heard events while
// this one plays sounds, queues orders and changes tempo, pitch and volumes. No event is handed
// out before its frame has been heard, and they come in order.
TEST(PlayAlong, TheDeviceHandsOutOnlyHeardEvents) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<uint8_t> bytes(builtInModule, builtInModule + builtInModuleSize);
    TxmPlayer* p = open(bytes, 48000, TXM_RULES_TRACKER, -1);
    txmSetEventMask(p, TXM_EVENT_ROW | TXM_EVENT_NOTE | TXM_EVENT_ORDER);
    char error[256] = "";
    TxmDevice* device = txmDeviceOpen(p, error, sizeof(error));
    ASSERT_NE(device, nullptr) << error;
    std::atomic<bool> stop{false};
    size_t count = 0;
    size_t ahead = 0;
    size_t backwards = 0;
    std::thread reader([&] {
        TxmEvent events[64];
        uint64_t last = 0;
        while (!stop.load()) {
            const size_t n = txmDeviceReadEvents(device, events, 64);
            TxmPosition heard{};
            txmDeviceGetPosition(device, &heard);
            const uint64_t heardFrames = uint64_t(std::llround(heard.seconds * 48000));
            for (size_t i = 0; i < n; ++i) {
                ahead += events[i].frame >= heardFrames;
                backwards += events[i].frame < last;
                last = events[i].frame;
            }
            count += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int32_t step = 0; step < 8; ++step) {
        const int32_t id = txmPlaySound(p, 1 + step % 2, kC5, 64, 128);
        EXPECT_GE(id, 0);
        txmSetChannelVolume(p, step % 4, 32 + step);
        txmSetTempoFactor(p, 1.0 + 0.1 * step);
        txmSetPitchFactor(p, 1.0 - 0.05 * step);
        txmQueueOrder(p, step % 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        txmStopSound(p, id);
    }
    stop.store(true);
    reader.join();
    txmDeviceClose(device);
    EXPECT_GT(count, 10u);
    EXPECT_EQ(ahead, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(txmDeviceReadEvents(nullptr, nullptr, 0), 0u);
    txmClose(p);
}
