// Every build plays the same bytes: the wide and the plain mixing loops agree exactly, on voices
// set up at random and on whole songs, and the intro's songs render exactly the bytes recorded
// here (FNV-1a over the 16-bit output of one pass), whichever loops the CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "assets/built_in_module.h"
#include "player/mixer.h"
#include "player/offline.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/xm_records.h"
#include "support/mix_targets.h"
#include "support/short_loop_modules.h"
#include "support/showcase_modules.h"

using namespace txm;

namespace {

// Holds one render of a song: renderSong folds each block into the hash and the frame count, and
// keeps the samples in pcm only when asked. The recorded songs are judged by hash and frames
// alone, while path against path is judged on pcm, which can tell where two renders part. A frame
// count of -1 means the song did not start.
struct Rendered {
    uint64_t hash = 14695981039346656037ull; // FNV-1a, 64 bits
    int64_t frames = 0;
    std::vector<int16_t> pcm;
};

// Continues the hash already in r, so the result depends on the bytes and their order, not on how
// the output was cut into blocks. Each byte is xored in before the multiplication, as FNV-1a
// requires; swapping the two gives another hash.
void addBytes(Rendered& r, const int16_t* values, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    for (size_t i = 0; i < count * sizeof(int16_t); ++i) {
        r.hash = (r.hash ^ bytes[i]) * 1099511628211ull;
    }
}

// One pass of the song through the offline renderer, on the given loops.
Rendered renderSong(const std::vector<uint8_t>& module, PlayerRules rules, int32_t path, bool keepPcm) {
    // The choice of loops is not part of the player, so it outlasts this call; that is why -1 is
    // passed again before returning.
    setMixTarget(path);
    Rendered r;
    if (offlineStart(player, module.data(), module.size(), kSourceMemory, rules) == 0) {
        r.frames = -1;
    }
    int16_t block[kBlockFrames * 2];
    // A block of fewer than kBlockFrames frames ends the song: 419382 frames come as 409 blocks of
    // 1024 and one of 566. The limit of 600 seconds stops a song that never gives a short block,
    // and a failed start skips the loop through its -1.
    for (int32_t n = kBlockFrames; r.frames >= 0 && n == kBlockFrames && r.frames < 600 * kSampleRate;) {
        n = offlineRenderBlock(player, block);
        // Only the n frames delivered count, two values each; what lies behind them in a short
        // last block must not reach the hash.
        addBytes(r, block, size_t(n) * 2);
        if (keepPcm) {
            r.pcm.insert(r.pcm.end(), block, block + n * 2);
        }
        r.frames += n;
    }
    stopPlayer(player);
    setMixTarget(-1);
    return r;
}

// The module is built anew by a function for each render. The recorded hash and length hold for
// kIntroRules only; under the tracker rules the paths are just compared with each other.
struct SongCase {
    const char* name;
    std::vector<uint8_t> (*module)();
    uint64_t introHash; // the plain loops' bytes under the intro's rules
    int64_t introFrames;
};

const SongCase kSongs[] = {
    {"built-in module", [] { return std::vector<uint8_t>(builtInModule, builtInModule + builtInModuleSize); },
     0xc99f8c147e11e339ull, 4318272},
    {"linear showcase", [] { return xmw::writeModule(showcase::linearShowcase()); }, 0xfa37e5ba4c0bb57bull,
     419382},
    {"Amiga showcase", [] { return xmw::writeModule(showcase::amigaShowcase()); }, 0x0c8e100550f08a6cull,
     279385},
};

// Every set of loops this CPU runs, and the plain one (the last) alone.
const std::vector<int32_t> kPaths = runnableMixTargets();
const int32_t kPlain = mixTargetCount() - 1;

// Relies on the plain loops being the last entry of kPaths. On a CPU that runs nothing else the
// result is empty, and the tests that loop over it compare nothing.
std::vector<int32_t> vectorPaths() {
    std::vector<int32_t> paths = kPaths;
    paths.pop_back();
    return paths;
}

const char* pathName(int32_t path) {
    return mixTargetName(path);
}

// Index of the first differing value, -1 when equal.
int64_t firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return int64_t(i);
        }
    }
    // When one render is a prefix of the other, the difference is where the shorter one ends:
    // sizes 4 and 6 with four equal values give 4.
    return a.size() == b.size() ? -1 : int64_t(std::min(a.size(), b.size()));
}

TEST(MixPaths, IntroSongsRenderTheRecordedBytesOnEveryPath) {
    for (const SongCase& c : kSongs) {
        for (int32_t path : kPaths) {
            const Rendered r = renderSong(c.module(), kIntroRules, path, false);
            const char* loops = pathName(path);
            // Printed on success too, in the form of the entries in kSongs, so after an intended
            // change of the output the new values can be copied from here.
            std::printf("%s %s: 0x%016llxull, %lld\n", c.name, loops, (unsigned long long)r.hash,
                        (long long)r.frames);
            EXPECT_EQ(r.frames, c.introFrames) << c.name << ", " << loops << " loops";
            EXPECT_EQ(r.hash, c.introHash) << c.name << ", " << loops << " loops";
        }
    }
}

TEST(MixPaths, WideAndPlainAgreeOnSongsUnderBothRules) {
    for (const SongCase& c : kSongs) {
        for (PlayerRules rules : {kIntroRules, kTrackerRules}) {
            // The plain render is the reference, made once for each song and set of rules.
            const Rendered plain = renderSong(c.module(), rules, kPlain, true);
            for (int32_t path : vectorPaths()) {
                const Rendered wide = renderSong(c.module(), rules, path, true);
                EXPECT_EQ(firstDifference(plain.pcm, wide.pcm), -1)
                    << c.name << ", " << pathName(path)
                    << (rules == kIntroRules ? ", intro rules" : ", tracker rules");
            }
        }
    }
}

// Under the tracker rules short forward and ping-pong loops are mixed from unrolled copies: the
// bytes are those of mixing the sample itself.
TEST(MixPaths, LoopCopiesChangeNoByte) {
    const std::vector<uint8_t> songs[] = {xmw::writeModule(shortloops::forwardModule()),
                                          xmw::writeModule(shortloops::pingPongModule()),
                                          xmw::writeModule(showcase::linearShowcase())};
    for (const std::vector<uint8_t>& song : songs) {
        std::vector<int16_t> pcm[2];
        for (int32_t withCopies = 0; withCopies < 2; ++withCopies) {
            ASSERT_NE(offlineStart(player, song.data(), song.size(), kSourceMemory, kTrackerRules), 0);
            // Compares addresses, so song must stay a reference into songs; the third song, the
            // showcase, is left out of the count.
            if (&song != &songs[2]) {
                EXPECT_EQ(player.loopCopyCount, 4) << "one copy per instrument";
            }
            if (!withCopies) {
                // The copies exist once offlineStart returns, so the count has to be cleared after
                // the start and before the first block. Pass 0 therefore mixes the samples
                // themselves and pass 1 the copies.
                player.loopCopyCount = 0;
            }
            int16_t block[kBlockFrames * 2];
            for (int32_t n = kBlockFrames; n == kBlockFrames;) {
                n = offlineRenderBlock(player, block);
                pcm[withCopies].insert(pcm[withCopies].end(), block, block + 2 * n);
            }
            stopPlayer(player);
        }
        // Keeps two empty or very short renders from passing as equal. The size counts values, two
        // per frame, so this asks for more than half a second.
        EXPECT_GT(pcm[0].size(), size_t(kSampleRate));
        EXPECT_EQ(firstDifference(pcm[0], pcm[1]), -1);
    }
}

// Random voices: lengths, loops of every kind, steps from very slow to fast, both directions,
// gains and ramps at random, targets changing between blocks so that ramps are cut by loop ends
// and block boundaries; half of the ramps gentle.
struct RandomVoices {
    // Owns the memory that samples points into. The blocks stay where they are when the vector
    // grows or the struct is moved, but the struct must outlive every voice that uses them.
    std::vector<std::unique_ptr<uint8_t[]>> storage;
    std::vector<const Sample*> samples;
};

// The first eight samples have at most 100 frames, so that loop ends and sample ends come often;
// mixGentleRamps counts on this order to pass them over.
RandomVoices makeRandomSamples(std::mt19937& random) {
    RandomVoices v;
    for (int i = 0; i < 24; ++i) {
        const uint32_t length = 1 + random() % (i < 8 ? 100 : 20000);
        // Leaves room for the value at data[length], which interpolation of the last frame reads,
        // and two more; the trailing parentheses zero the block.
        v.storage.emplace_back(new uint8_t[sizeof(Sample) + (length + 3) * sizeof(int16_t)]());
        auto* s = reinterpret_cast<Sample*>(v.storage.back().get());
        s->length = length;
        s->loopType = uint8_t(random() % 4);
        s->loopStart = s->loopType ? uint32_t(random() % length) : 0;
        // Keeps the loop at least one frame long and inside the sample: with length 100 and start
        // 40 the remainder is at most 59, so the loop is at most 60 long and ends at 100.
        s->loopLength = s->loopType ? 1 + uint32_t(random() % (length - s->loopStart)) : length;
        s->is16Bit = 1;
        for (uint32_t k = 0; k < length; ++k) {
            s->data[k] = int16_t(random());
        }
        s->data[length] = s->loopType ? s->data[s->loopStart] : 0;
        v.samples.push_back(s);
    }
    return v;
}

// The random samples, and an empty player under the rules mixing on the given loops.
RandomVoices startRandomVoices(std::mt19937& random, int32_t path, PlayerRules rules) {
    setMixTarget(path);
    RandomVoices v = makeRandomSamples(random);
    // Leaves every voice without a sample, which makes renderRandomVoices give each one a sample
    // in its first block.
    player = {};
    player.rules = rules;
    return v;
}

// The same seed must give the same voices on each path. Some draws depend on what the mixer left
// in a voice, such as whether it has ended, so one difference in that state can change everything
// drawn after it.
std::vector<int16_t> renderRandomVoices(uint32_t seed, int32_t path, PlayerRules rules) {
    std::mt19937 random(seed);
    const RandomVoices v = startRandomVoices(random, path, rules);
    // An exclusive bound for the remainders below: gains run from 0 to 128, or to 128 times the
    // fine scale.
    const uint32_t gains = rules == kIntroRules ? 129 : 128 * kFineVolumeScale + 1;
    const uint32_t unit = rules == kIntroRules ? 255 : 255 * kFineVolumeScale; // gain 1.0
    player.outputDivisor = 16;
    // 48 blocks of 1024 frames are 49152, far below 2^30, so no tick falls due in a player that
    // has no song.
    player.song.framesPerTick = 1 << 30;
    player.song.framesToTick = 1 << 30;
    std::vector<int16_t> out;
    for (int32_t block = 0; block < 48; ++block) {
        for (uint32_t i = 0; i < kVoiceCount; ++i) {
            Voice& voice = player.voices[i];
            voice.index = i;
            // Block 0 sets up all voices; later about one in four changes, and the others carry
            // position, gains and unfinished ramps across the block boundary.
            if (random() % 4 != 0 && block > 0) {
                continue;
            }
            if (voice.sample == nullptr || random() % 3 == 0) {
                voice.sample = v.samples[random() % v.samples.size()];
                // May lie beyond the loop's end, a case the mixer has to play as well.
                voice.position = uint32_t(random() % voice.sample->length);
                voice.positionFraction = uint32_t(random());
                voice.backwards = 0;
                voice.currentLeft = int32_t(random() % gains);
                voice.currentRight = int32_t(random() % gains);
                // Without this the voice would go on with the old ramp instead of starting one
                // from its new gains.
                voice.rampFrames = 0;
            }
            const uint32_t speed = random() % 4;
            voice.step = speed == 0   ? uint64_t(random() % 4096)
                         : speed == 1 ? uint64_t(random()) % (uint64_t(1) << 32)
                                      : uint64_t(random()) % (uint64_t(6) << 32);
            voice.targetLeft = int32_t(random() % gains);
            voice.targetRight = int32_t(random() % gains);
            if (random() % 2 == 0) {
                // Gentle ramps, often from a power of two of the gain unit or from the smallest
                // gains: gains that stay within a binade, or just leave it, or end at its bottom.
                if (random() % 2 == 0) {
                    // Under the intro rules the shifts give 127 down to 0, the other branch 0 to
                    // 15.
                    auto start = [&] {
                        return int32_t(random() % 2 ? unit >> (1 + random() % 8) : random() % 16);
                    };
                    voice.currentLeft = start();
                    voice.currentRight = start();
                    voice.rampFrames = 0;
                }
                // Moves the gain by -128 to 128, or not at all in a third of the draws, and clamps
                // it: 20 with a change of -30 taken twice is -40, which becomes 0.
                auto near = [&](int32_t gain) {
                    const int32_t change = int32_t(random() % 129) - 64;
                    return std::clamp(gain + change * int32_t(random() % 3), 0, int32_t(gains) - 1);
                };
                voice.targetLeft = near(voice.currentLeft);
                voice.targetRight = near(voice.currentRight);
            }
        }
        renderBlock(player);
        // renderBlock has already moved nextBlock on, so the block just written is the one before
        // it; with 16 blocks, nextBlock 0 means block 15. It is copied now because the ring is
        // overwritten after 16 blocks.
        const int32_t b = (player.nextBlock + kBlockCount - 1) % kBlockCount;
        out.insert(out.end(), player.outputRing + b * kBlockFrames * 2,
                   player.outputRing + (b + 1) * kBlockFrames * 2);
    }
    // Drops the voices' pointers before v frees the samples at the return.
    player = {};
    setMixTarget(-1);
    return out;
}

// Compares the mix itself, before conversion to 16 bits could round a small difference away.
std::vector<uint32_t> mixGentleRamps(uint32_t seed, int32_t path, PlayerRules rules) {
    std::mt19937 random(seed);
    const RandomVoices v = startRandomVoices(random, path, rules);
    const int32_t unit = rules == kIntroRules ? 255 : 255 * kFineVolumeScale; // gain 1.0
    const int32_t highest = rules == kIntroRules ? 128 : 128 * kFineVolumeScale;
    auto start = [&] { return int32_t(random() % 4 ? random() % 600 : unit >> (1 + random() % 8)); };
    auto near = [&](int32_t gain) { return std::clamp(gain + int32_t(random() % 129) - 64, 0, highest); };
    std::vector<uint32_t> out;
    for (int32_t round = 0; round < 128; ++round) {
        for (uint32_t i = 0; i < kVoiceCount; ++i) {
            Voice& voice = player.voices[i];
            voice.index = i;
            // Passes over the eight short samples.
            voice.sample = v.samples[8 + random() % (v.samples.size() - 8)];
            voice.position = uint32_t(random() % voice.sample->length);
            voice.positionFraction = uint32_t(random());
            voice.backwards = 0;
            voice.step = uint64_t(random()) % (uint64_t(3) << 32);
            voice.currentLeft = start();
            voice.currentRight = start();
            voice.targetLeft = near(voice.currentLeft);
            // In half of the draws the right gain holds still while the left one may ramp.
            voice.targetRight = random() % 2 ? voice.currentRight : near(voice.currentRight);
            voice.rampFrames = 0;
        }
        // The first span cuts the ramps after 8, 16 .. 128 frames.
        std::memset(player.mixBuffer, 0, sizeof(player.mixBuffer));
        for (int32_t done = 0; done < kBlockFrames;) {
            // Round 0 starts with 8 frames, round 15 with 128, round 16 with 8 again. Later spans
            // of 1 to 160 frames take up the ramps where the cut left them.
            const int32_t span = done == 0 ? 8 * (1 + round % 16) : 1 + int32_t(random() % 160);
            const int32_t frames = std::min(kBlockFrames - done, span);
            mixSpan(player, done, frames);
            done += frames;
        }
        for (float value : player.mixBuffer) {
            uint32_t bits;
            // Bit patterns are stricter than comparing floats, which takes 0.0 and -0.0 as equal.
            std::memcpy(&bits, &value, sizeof(bits));
            out.push_back(bits);
        }
    }
    player = {};
    setMixTarget(-1);
    return out;
}

TEST(MixPaths, WideAndPlainAgreeOnRandomVoices) {
    for (PlayerRules rules : {kIntroRules, kTrackerRules}) {
        const char* rulesName = rules == kIntroRules ? ", intro rules" : ", tracker rules";
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const std::vector<int16_t> plain = renderRandomVoices(seed, kPlain, rules);
            const std::vector<uint32_t> plainRamps = mixGentleRamps(seed, kPlain, rules);
            for (int32_t path : vectorPaths()) {
                // The index reported leads to the spot: with 2048 values per block, 5000 is block
                // 2, frame 452, left.
                EXPECT_EQ(firstDifference(plain, renderRandomVoices(seed, path, rules)), -1)
                    << "seed " << seed << ", " << pathName(path) << rulesName;
                EXPECT_TRUE(plainRamps == mixGentleRamps(seed, path, rules))
                    << "gentle ramps, seed " << seed << ", " << pathName(path) << rulesName;
            }
        }
    }
}

} // namespace
