// write-test-module KIND OUT.xm: writes a small module for the end-to-end tests of the tools.
//   short   one 16-row pattern at speed 6 and 125 BPM, a looping square wave on row 0:
//           the song lasts 16 x 6 ticks x 20 ms = 1.92 s, then comes back to its start
//   broken  that module with its instrument claiming 17 samples, which no loader accepts
//   linear-showcase, amiga-showcase  the showcase songs of the rendering tests
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/showcase_modules.h"
#include "support/xm_writer.h"

namespace {

std::vector<uint8_t> shortModule(bool broken) {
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
    return xmw::writeModule(module);
}

} // namespace

int main(int argc, char** argv) {
    const char* kind = argc == 3 ? argv[1] : "";
    std::vector<uint8_t> bytes;
    if (std::strcmp(kind, "short") == 0 || std::strcmp(kind, "broken") == 0) {
        bytes = shortModule(std::strcmp(kind, "broken") == 0);
    } else if (std::strcmp(kind, "linear-showcase") == 0) {
        bytes = xmw::writeModule(showcase::linearShowcase());
    } else if (std::strcmp(kind, "amiga-showcase") == 0) {
        bytes = xmw::writeModule(showcase::amigaShowcase());
    } else {
        std::fprintf(stderr, "usage: write-test-module short|broken|linear-showcase|amiga-showcase OUT.xm\n");
        return 2;
    }
    FILE* file = std::fopen(argv[2], "wb");
    if (!file) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
