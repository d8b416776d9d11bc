// write-test-module KIND OUT.xm: writes a small module for the end-to-end tests of the tools.
//   short   one 16-row pattern at speed 6 and 125 BPM, a looping square wave on row 0:
//           the song lasts 16 x 6 ticks x 20 ms = 1.92 s, then comes back to its start
//   broken  that module with its instrument claiming 17 samples, which no loader accepts
//   two-songs  order 0 loops on itself (1.92 s); orders 1 and 2, never reached, are a second song
//   silence-then-sound  48 silent rows (5.76 s), then the short song's pattern, a note every row
//   restart the short song's pattern at order positions 0, 1 and 2 with the restart position at
//           1: once is 3 x 1.92 s, each repeat adds the 2 x 1.92 s from the restart position on
//   linear-showcase, amiga-showcase  the two showcase songs of support/showcase_modules.h
//   mod     a 4-channel MOD ("M.K.") of two patterns, support/mod_modules.h
//   mod-15  the same as a 15-sample MOD (no letters)
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "support/mod_modules.h"
#include "support/showcase_modules.h"
#include "support/xm_writer.h"

namespace {

xmw::Module shortModule(bool broken) {
    xmw::Module module;
    module.name = "e2e short song";
    module.orders = {0};
    xmw::Pattern& pattern = module.patterns.emplace_back();
    pattern.rowCount = 16;
    pattern.cell(0, 0) = {49, 1, 0, 0, 0}; // C-4, instrument 1
    pattern.cell(8, 1) = {56, 1, 0, 0, 0}; // G-4
    xmw::Instrument& instrument = module.instruments.emplace_back();
    std::vector<int16_t> square(64);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = i < square.size() / 2 ? 60 : -60;
    }
    instrument.samples.push_back(xmw::sample8(square));
    instrument.samples[0].loopType = 1;
    instrument.samples[0].loopLength = uint32_t(square.size());
    if (broken) {
        instrument.sampleCount = 17;
    }
    return module;
}

// Silence for the first order position (48 rows, 5.76 s), then the short song's pattern with a
// note on every row: a seek forward (5 s, or the next order) is heard as the sound starting.
xmw::Module silenceThenSoundModule() {
    xmw::Module module = shortModule(false);
    module.name = "e2e silence then sound";
    module.orders = {0, 1};
    for (uint32_t row = 0; row < module.patterns[0].rowCount; ++row) {
        module.patterns[0].cell(row, 0) = {49, 1, 0, 0, 0};
    }
    module.patterns.insert(module.patterns.begin(), xmw::Pattern{});
    module.patterns[0].rowCount = 48;
    return module;
}

// The short module's pattern under `name`, played in `orders`; its end goes back to order 1.
xmw::Module restartingShortModule(const char* name, std::vector<uint8_t> orders) {
    xmw::Module module = shortModule(false);
    module.name = name;
    module.orders = std::move(orders);
    module.restartPosition = 1;
    return module;
}

// Two songs in one module: order 0 jumps back to itself at its last row (1.92 s, for ever), so
// orders 1 and 2 are never reached from the start; they are the second song (2 x 1.92 s), whose
// end goes back to the restart position, 1.
xmw::Module twoSongsModule() {
    xmw::Module module = restartingShortModule("e2e two songs", {0, 1, 1});
    module.patterns.push_back(module.patterns[0]);
    module.patterns[0].cell(15, 2) = {0, 0, 0, 0x0B, 0x00};
    return module;
}

xmw::Module restartModule() {
    return restartingShortModule("e2e restart song", {0, 0, 0});
}

} // namespace

int main(int argc, char** argv) {
    const char* kind = argc == 3 ? argv[1] : "";
    xmw::Module module;
    std::vector<uint8_t> bytes;
    if (std::strcmp(kind, "short") == 0 || std::strcmp(kind, "broken") == 0) {
        module = shortModule(std::strcmp(kind, "broken") == 0);
    } else if (std::strcmp(kind, "restart") == 0) {
        module = restartModule();
    } else if (std::strcmp(kind, "two-songs") == 0) {
        module = twoSongsModule();
    } else if (std::strcmp(kind, "silence-then-sound") == 0) {
        module = silenceThenSoundModule();
    } else if (std::strcmp(kind, "linear-showcase") == 0) {
        module = showcase::linearShowcase();
    } else if (std::strcmp(kind, "amiga-showcase") == 0) {
        module = showcase::amigaShowcase();
    } else if (std::strcmp(kind, "mod") == 0 || std::strcmp(kind, "mod-15") == 0) {
        bytes = modw::writeModule(modtest::demoMod(4, 2, std::strcmp(kind, "mod-15") == 0));
    } else {
        std::fprintf(stderr, "usage: write-test-module "
                             "short|broken|restart|two-songs|silence-then-sound|linear-showcase|amiga-"
                             "showcase|mod|mod-15 OUT\n");
        return 2;
    }
    if (bytes.empty()) {
        bytes = xmw::writeModule(module);
    }
    FILE* file = std::fopen(argv[2], "wb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
