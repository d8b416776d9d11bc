// E0x (filter), E3x (glissando control) and EFx (funk repeat) are read and, under the intro's
// rules, change nothing: a song that carries them sounds exactly like the same song without.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/offline.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/rules.h"
#include "support/single_pattern.h"
#include "support/xm_writer.h"

using namespace txm;

namespace {

constexpr int32_t kBlocks = 40; // about a second: the notes, the slides and the loop turns

// A looping sample played with a tone portamento and a vibrato, the extended effect `extended`
// (0 for none) on the note's row and again under the slide, and `other` on the row in between.
std::vector<uint8_t> songWith(uint8_t extended, uint8_t other = 0) {
    xmw::Module m;
    xmw::Pattern& p = singlePattern(m, 2, 16);
    const uint8_t effect = extended ? 0xE : 0;
    p.cell(0, 0, 2) = {49, 1, 0, effect, extended};
    p.cell(1, 0, 2) = {0, 0, 0, other ? uint8_t(0xE) : uint8_t(0), other};
    p.cell(2, 0, 2) = {61, 0, 0, 0x3, 0x08};
    p.cell(3, 0, 2) = {0, 0, 0, effect, extended};
    p.cell(4, 0, 2) = {0, 0, 0, 0x3, 0x00};
    p.cell(6, 0, 2) = {0, 0, 0, 0x4, 0x46};
    p.cell(0, 1, 2) = {37, 1, 0, effect, extended};
    xmw::Instrument& ins = m.instruments.emplace_back();
    std::vector<int16_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) {
        wave[i] = int16_t((i * 37 % 64) * 4 - 128);
    }
    ins.samples.push_back(xmw::sample8(wave));
    ins.samples[0].loopType = 1;
    ins.samples[0].loopStart = 16;
    ins.samples[0].loopLength = 48;
    return xmw::writeModule(m);
}

std::vector<int16_t> renderIntro(const std::vector<uint8_t>& module) {
    std::vector<int16_t> out(size_t(kBlocks) * kBlockFrames * 2);
    EXPECT_NE(offlineStart(player, module.data(), module.size(), kSourceMemory, kIntroRules), 0);
    for (int32_t b = 0; b < kBlocks; ++b) {
        offlineRenderBlock(player, out.data() + size_t(b) * kBlockFrames * 2);
    }
    xmStop();
    return out;
}

TEST(IgnoredEffects, FilterGlissandoAndFunkRepeatChangeNothingUnderTheIntroRules) {
    const std::vector<int16_t> plain = renderIntro(songWith(0));
    // The comparison notices an extended effect that does act: a fine slide up.
    ASSERT_NE(renderIntro(songWith(0, 0x1F)), plain) << "expected E1F to change the sound";
    struct Case {
        const char* name;
        uint8_t param;
    };
    static const Case kCases[] = {
        {"E00 filter on", 0x00},     {"E01 filter off", 0x01},  {"E31 glissando on", 0x31},
        {"E30 glissando off", 0x30}, {"EF5 funk repeat", 0xF5}, {"EFF funk repeat fastest", 0xFF},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(renderIntro(songWith(c.param)), plain) << c.name;
    }
}

} // namespace
