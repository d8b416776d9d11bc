// Songs of random cells, parameters and envelope data, as a broken or hostile module could hold
// them: the sequencer and the mixer stay inside their records (checked under the sanitizers),
// and the voices keep their volumes and pannings within range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "player/mixer.h"
#include "player/process_player.h"
#include "song_fixture.h"

using namespace txm;

namespace {

// A linear congruential generator modulo 2^32, which the unsigned wrap of the multiplication gives
// for free. The low bits of such a generator have short cycles (with odd constants the lowest just
// alternates), so next() drops eight of them and returns 24-bit values. The state is the sole
// input, so the seed in a failure message is enough to build the same song again.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint8_t byte() { return uint8_t(next()); }
};

// The song depends on the order of the draws: an added, removed or moved draw changes everything
// after it for the same seed.
void buildRandomSong(TestSong& song, Random& random) {
    for (size_t p = 0; p < 3; ++p) {
        uint16_t rows = uint16_t(1 + random.next() % 40);
        song.pattern(p, rows);
        for (PatternCell& cell : song.patterns[p].cells) {
            // A quarter of the cells get a note from the full byte range and another quarter such
            // an instrument number. Elsewhere notes stay within 0 to 96 and instruments within 0
            // to 3, so that enough notes start for the mixer to have work.
            uint32_t kind = random.next() % 4;
            cell.note = kind == 0 ? random.byte() : uint8_t(random.next() % 97);
            cell.instrument = kind == 1 ? random.byte() : uint8_t(random.next() % 4);
            cell.volume = random.byte();
            cell.effect = uint8_t(random.next() % 40);
            cell.param = random.byte();
        }
    }
    for (size_t i = 0; i < 3; ++i) {
        // About a third of the samples are empty; the others have 1 to 3000 frames.
        uint32_t length = random.next() % 3 == 0 ? 0 : 1 + random.next() % 3000;
        uint8_t loopType = uint8_t(random.next() % 4);
        uint32_t loopStart = length ? random.next() % length : 0;
        // The loop stays inside the sample: with length 100 and loopStart 90, the loop gets 1 to
        // 10 frames. As loopStart is below length, the divisor is at least 1, and the length test
        // keeps an empty sample away from a modulo by zero.
        uint32_t loopLength = length ? 1 + random.next() % (length - loopStart) : 0;
        Sample& s = song.sample(i, 0, length, loopType, loopStart, loopLength);
        s.volume = random.byte();
        s.panning = random.byte();
        s.finetune = int8_t(random.byte());
        s.relativeNote = int8_t(random.byte());
        Instrument& ins = song.instrument(i);
        for (uint8_t& k : ins.keymap) {
            k = uint8_t(random.next() % 20);
        }
        for (int e = 0; e < kEnvelopePoints; ++e) {
            // Braced initializers evaluate from left to right, so the two draws have a fixed
            // order. The points are not sorted by position.
            ins.volumeEnvelope[e] = {uint16_t(random.next() % 300), uint16_t(random.next() % 100)};
            ins.panningEnvelope[e] = {uint16_t(random.next() % 300), uint16_t(random.next() % 100)};
        }
        ins.volumePointCount = random.byte();
        ins.panningPointCount = random.byte();
        ins.volumeSustain = random.byte();
        ins.volumeLoopStart = random.byte();
        ins.volumeLoopEnd = random.byte();
        ins.panningSustain = random.byte();
        ins.panningLoopStart = random.byte();
        ins.panningLoopEnd = random.byte();
        ins.volumeType = random.byte();
        ins.panningType = random.byte();
        ins.autoVibratoType = random.byte();
        ins.autoVibratoSweep = random.byte();
        ins.autoVibratoDepth = random.byte();
        ins.autoVibratoRate = random.byte();
        ins.fadeout = uint16_t(random.next());
    }
    // Entry 7 names a pattern that is not stored. The restart position below goes up to 7, past
    // these six entries.
    song.orders = {0, 1, 2, 7, 1, 0};
    song.restartPosition = uint16_t(random.next() % 8);
}

TEST(Robustness, RandomSongsStayWithinTheirRecords) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        Random random{seed * 2654435761u};
        // The seeds cover 1 to 8 channels, both period tables and speeds 0 to 6; seeds 7, 14 and
        // 21 give speed 0.
        TestSong song(int32_t(1 + seed % 8), seed % 2 == 0, int32_t(seed % 7), 32 + int32_t(seed * 9 % 224));
        buildRandomSong(song, random);
        song.install();
        player.outputDivisor = 16;
        for (int32_t block = 0; block < 400; ++block) {
            renderBlock(player);
            for (float v : player.mixBuffer) {
                ASSERT_FALSE(std::isnan(v)) << "seed " << seed;
            }
            for (int32_t k = 0; k < kVoiceCount; ++k) {
                const Voice& v = player.voices[k];
                ASSERT_GE(v.volume, 0) << "seed " << seed;
                ASSERT_LE(v.volume, 128) << "seed " << seed;
                ASSERT_GE(v.panning, 0) << "seed " << seed;
                ASSERT_LE(v.panning, 255) << "seed " << seed;
            }
            for (int32_t k = 0; k < player.song.channelCount; ++k) {
                const Channel& ch = player.channels[k];
                ASSERT_GE(ch.volume, 0) << "seed " << seed;
                ASSERT_LE(ch.volume, 64) << "seed " << seed;
                ASSERT_GE(player.song.globalVolume, 0);
                ASSERT_LE(player.song.globalVolume, 64);
            }
            ASSERT_GE(player.song.orderIndex, 0);
            ASSERT_LT(player.song.orderIndex, 256);
        }
    }
}

} // namespace
