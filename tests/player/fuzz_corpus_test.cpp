// Every file of the fuzzer's corpus (the seeds and the inputs that once crashed something)
// loads or fails cleanly, and one that loads plays for a while. In the sanitizer build this
// replays the fuzzer's findings on every test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "player/loader.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/process_player.h"
#include "player/xm.h"

using namespace txm;

namespace {

TEST(FuzzCorpus, EveryFileLoadsOrFailsAndPlays) {
    std::filesystem::path dir = std::filesystem::path(TORVAN_SOURCE_DIR) / "fuzz" / "corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        player = {};
        ASSERT_NE(createSongHeap(player), 0);
        ModuleFileHeader header;
        if (readModule(player, bytes.data(), bytes.size(), kSourceMemory, header)) {
            setSongStart(player);
            for (int32_t b = 0; b < 64; ++b) {
                renderBlock(player);
            }
        } else {
            EXPECT_EQ(player.song.patterns, nullptr) << entry.path();
        }
        destroySongHeap(player);
        ++files;
    }
    EXPECT_GE(files, 6);
}

} // namespace
