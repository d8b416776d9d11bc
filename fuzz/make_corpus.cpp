// Writes the fuzzer's seed corpus: small modules made with the test writer, each exercising a
// different part of the format, and the showcase songs of the rendering tests. The built-in
// module (build/assets/built_in_module.xm) is kept there as built-in.xm as well.
// Usage: fuzz-make-corpus DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "support/mod_modules.h"
#include "support/showcase_modules.h"
#include "support/xm_writer.h"

namespace {

xmw::Module basic() {
    xmw::Module m;
    m.name = "seed";
    m.channelCount = 2;
    m.orders = {0, 1, 0};
    for (int p = 0; p < 2; ++p) {
        xmw::Pattern& pattern = m.patterns.emplace_back();
        pattern.rowCount = 16;
        pattern.cell(0, 0, 2) = {49, 1, 0x40, 0, 0};
        pattern.cell(4, 1, 2) = {61, 2, 0, 0x0A, 0x0F};
        pattern.cell(8, 0, 2) = {97, 0, 0, 0, 0};
        pattern.cell(12, 1, 2) = {1, 1, 0x10, 0x0E, 0x61};
    }
    xmw::Instrument& a = m.instruments.emplace_back();
    a.fadeout = 0x200;
    a.volumeEnvelope = {{{0, 64}, {8, 32}, {16, 48}, {32, 0}}, std::nullopt, 1, 1, 2, 7};
    a.panningEnvelope = {{{0, 32}, {10, 0}, {20, 64}}, std::nullopt, 0, 0, 2, 5};
    a.autoVibratoType = 1;
    a.autoVibratoSweep = 4;
    a.autoVibratoDepth = 8;
    a.autoVibratoRate = 16;
    xmw::Sample s = xmw::sample8({0, 30, 60, 90, 60, 30, 0, -30, -60, -90, -60, -30});
    s.loopType = 1;
    s.loopStart = 2;
    s.loopLength = 8;
    a.samples.push_back(s);
    xmw::Instrument& b = m.instruments.emplace_back();
    xmw::Sample t = xmw::sample16({0, 8000, 16000, 8000, 0, -8000, -16000, -8000});
    t.loopType = 2;
    t.loopStart = 1;
    t.loopLength = 6;
    b.samples.push_back(t);
    b.samples.push_back(xmw::sample8({5, -5, 5, -5}));
    b.keymap.fill(0);
    for (int n = 48; n < 96; ++n) {
        b.keymap[n] = 1;
    }
    return m;
}

// The effects whose playback the two rule sets tell apart, close together on four channels:
// note delays with and without notes beside row delays, key-offs as notes and as Kxx, Rxy and
// E90, offsets past the sample's end, an instrument number naming no instrument, notes pushed
// out of range by a relative note, arpeggio, tone portamento from both columns with glissando,
// E5x, 1xx/2xx at their extremes, tremor, tremolo waveforms, Lxx, the volume column's slides
// and pattern loops whose start rows carry into the next pattern, beside a break past its end.
xmw::Module ruleEffects(uint16_t flags) {
    xmw::Module m;
    m.name = "rules seed";
    m.channelCount = 4;
    m.flags = flags;
    m.defaultSpeed = 4;
    m.orders = {0, 1, 0};
    struct Placed {
        uint8_t pattern, row, channel;
        xmw::Cell cell;
    };
    const Placed kCells[] = {
        {0, 0, 0, {49, 1, 0x40, 0x0E, 0xD2}}, {0, 1, 0, {0, 0, 0, 0x0E, 0xD3}},
        {0, 2, 0, {49, 1, 0, 0x14, 0x02}},    {0, 3, 0, {97, 1, 0x30, 0, 0}},
        {0, 4, 0, {61, 3, 0, 0, 0}},          {0, 5, 0, {49, 1, 0, 0x09, 0xFF}},
        {0, 6, 0, {49, 1, 0x50, 0x1B, 0x92}}, {0, 7, 0, {0, 0, 0, 0x0E, 0x90}},
        {0, 8, 0, {61, 0, 0, 0x0E, 0xD1}},    {0, 9, 0, {49, 2, 0, 0x14, 0x00}},
        {0, 10, 0, {97, 0, 0, 0x0E, 0xD1}},   {0, 11, 0, {0, 0, 0, 0x0E, 0x61}},
        {0, 0, 1, {49, 2, 0, 0x00, 0x47}},    {0, 1, 1, {61, 0, 0xF5, 0x03, 0x02}},
        {0, 2, 1, {0, 0, 0, 0x0E, 0x31}},     {0, 3, 1, {73, 0, 0, 0x03, 0x08}},
        {0, 4, 1, {37, 1, 0, 0x0E, 0x5F}},    {0, 5, 1, {0, 0, 0, 0x01, 0xFF}},
        {0, 6, 1, {0, 0, 0, 0x02, 0xFF}},     {0, 7, 1, {49, 1, 0, 0x1D, 0x12}},
        {0, 8, 1, {0, 0, 0, 0x0E, 0xE2}},     {0, 9, 1, {0, 0, 0xD0, 0x15, 0x30}},
        {0, 10, 1, {0, 0, 0xE4, 0x07, 0x48}}, {0, 11, 1, {0, 0, 0x6F, 0x0E, 0x60}},
        {0, 0, 2, {96, 1, 0, 0x0E, 0x73}},    {0, 1, 2, {1, 1, 0, 0x04, 0x8F}},
        {0, 2, 2, {0, 0, 0xBF, 0x04, 0x00}},  {0, 3, 2, {0, 0, 0, 0x0E, 0xA1}},
        {0, 4, 2, {0, 0, 0, 0x0E, 0xB2}},     {0, 5, 2, {0, 0, 0, 0x0E, 0x41}},
        {0, 6, 2, {0, 0, 0x7F, 0x07, 0xFF}},  {0, 2, 3, {0, 0, 0, 0x0E, 0x60}},
        {0, 5, 3, {0, 0, 0, 0x0E, 0x62}},     {0, 6, 3, {0, 0, 0, 0x0D, 0x40}},
        {1, 1, 3, {0, 0, 0, 0x0E, 0x63}},     {1, 3, 0, {49, 1, 0xF0, 0x05, 0x0F}},
        {1, 4, 1, {0, 0, 0, 0x0E, 0xE1}},     {1, 4, 0, {61, 1, 0, 0x0E, 0xD5}},
    };
    for (int p = 0; p < 2; ++p) {
        m.patterns.emplace_back().rowCount = uint16_t(p == 0 ? 12 : 6);
    }
    for (const Placed& placed : kCells) {
        m.patterns[placed.pattern].cell(placed.row, placed.channel, m.channelCount) = placed.cell;
    }
    for (int i = 0; i < 2; ++i) {
        xmw::Instrument& ins = m.instruments.emplace_back();
        ins.fadeout = uint16_t(i == 0 ? 0x400 : 0x80);
        if (i == 0) {
            ins.volumeEnvelope = {{{0, 64}, {4, 48}, {12, 32}, {30, 0}}, std::nullopt, 1, 0, 2, 3};
            ins.panningEnvelope = {{{0, 32}, {2, 0}, {4, 64}}, std::nullopt, 1, 0, 0, 3};
        }
        xmw::Sample s = xmw::sample8({0, 40, 80, 40, 0, -40, -80, -40});
        s.loopType = uint8_t(i + 1);
        s.loopLength = 8;
        s.relativeNote = int8_t(i == 0 ? 30 : -12);
        s.finetune = int8_t(i == 0 ? -100 : 90);
        ins.samples.push_back(s);
    }
    return m;
}

// The fuzz target plays inputs of even size under the tracker rules.
std::vector<uint8_t> evenSized(std::vector<uint8_t> bytes) {
    if (bytes.size() % 2 != 0) {
        bytes.push_back(0);
    }
    return bytes;
}

bool save(const std::string& directory, const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = directory + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "fuzz-make-corpus: %s: cannot write\n", path.c_str());
        return false;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: fuzz-make-corpus DIRECTORY\n");
        return argc == 2 ? 0 : 2;
    }
    std::string dir = argv[1];
    bool ok = save(dir, "basic.xm", xmw::writeModule(basic()));

    xmw::Module packed = basic();
    xmw::Sample p;
    p.deltaTable = {0, 1, -1, 2, -2, 4, -4, 8, -8, 16, -16, 32, -32, 64, -64, 127};
    p.deltaIndices = {1, 3, 5, 7, 9, 11, 13, 2, 4, 6, 8, 10, 12, 14, 15};
    p.loopType = 1;
    p.loopLength = 15;
    packed.instruments[0].samples.push_back(p);
    ok = ok && save(dir, "delta-table.xm", xmw::writeModule(packed));

    xmw::Module plain = basic();
    plain.patterns[0].packing = xmw::PatternPacking::unpacked;
    plain.patterns[1].packing = xmw::PatternPacking::flagged;
    plain.flags = 0; // Amiga table
    ok = ok && save(dir, "unpacked-cells.xm", xmw::writeModule(plain));

    xmw::Module missing = basic();
    missing.orders = {0, 5, 3};
    missing.patternCount = 1;
    missing.patterns.resize(1);
    ok = ok && save(dir, "missing-patterns.xm", xmw::writeModule(missing));

    xmw::Module empty;
    empty.songLength = 0;
    ok = ok && save(dir, "empty.xm", xmw::writeModule(empty));

    std::vector<uint8_t> cut = xmw::writeModule(basic());
    cut.resize(cut.size() - 20);
    ok = ok && save(dir, "truncated.xm", cut);

    // The rendering tests' songs: every effect family, envelopes, auto-vibrato, both loop kinds
    // and both frequency tables, so that mutations start from inputs that reach every path.
    ok = ok && save(dir, "linear-showcase.xm", xmw::writeModule(showcase::linearShowcase()));
    ok = ok && save(dir, "amiga-showcase.xm", xmw::writeModule(showcase::amigaShowcase()));
    ok = ok && save(dir, "rules-linear.xm", evenSized(xmw::writeModule(ruleEffects(1))));
    ok = ok && save(dir, "rules-amiga.xm", evenSized(xmw::writeModule(ruleEffects(0))));

    // MODs: the common 4-channel kind, more channels (one pattern stored in two halves), the
    // 15-sample kind without letters, and one cut inside its samples.
    ok = ok && save(dir, "mod-4.mod", modw::writeModule(modtest::demoMod(4, 2)));
    modw::Module eight = modtest::demoMod(8, 2);
    eight.signature = "FLT8";
    ok = ok && save(dir, "mod-flt8.mod", modw::writeModule(eight));
    ok = ok && save(dir, "mod-32.mod", modw::writeModule(modtest::demoMod(32, 1)));
    ok = ok && save(dir, "mod-15-samples.mod", modw::writeModule(modtest::demoMod(4, 2, true)));
    std::vector<uint8_t> cutMod = modw::writeModule(modtest::demoMod(6, 1));
    cutMod.resize(cutMod.size() - 2500);
    ok = ok && save(dir, "mod-truncated.mod", cutMod);
    return ok ? 0 : 1;
}
