// The built-in logo picture, its palette and the window icon, as the build embeds them, and the
// draw-logo tool that paints them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "assets/logo_icon.h"
#include "assets/logo_picture.h"

namespace {

// Each palette entry is three bytes, packed here as 0x00RRGGBB: index 2 reads bytes 6, 7 and 8,
// and the bytes 10, 20, 30 (hex) give 0x102030. The index is not range-checked.
uint32_t paletteColour(int32_t index) {
    const uint8_t* entry = &logoPalette[index * 3];
    return uint32_t(entry[0]) << 16 | uint32_t(entry[1]) << 8 | entry[2];
}

// The picture holds one palette index per byte, row after row, so pixel (1, 1) sits at kLogoWidth
// + 1. The result is the colour, not the index, because two entries with equal colours are the
// same to a colour key.
uint32_t pictureColour(int32_t x, int32_t y) {
    return paletteColour(logoPicture[y * kLogoWidth + x]);
}

// The logo effect keys out the colour of pixel (1, 1) and draws columns 1..319 only.
constexpr int32_t kFirstDrawnColumn = 1;

TEST(LogoPicture, BackgroundIsPaletteEntryZeroAndNearBlack) {
    // The tests below count index 0 as transparent, which holds only while the key pixel uses that
    // entry.
    EXPECT_EQ(logoPicture[1 * kLogoWidth + 1], 0) << "pixel (1, 1) must be the background";
    for (int32_t component = 0; component < 3; component++) {
        EXPECT_LE(logoPalette[component], 16) << "component " << component << " of the background entry";
    }
}

TEST(LogoPicture, EveryRowShowsAtLeastOnePixelSoTheSwayNeverShowsAGap) {
    const uint32_t key = pictureColour(1, 1);
    for (int32_t y = 0; y < kLogoHeight; y++) {
        int32_t visible = 0;
        for (int32_t x = kFirstDrawnColumn; x < kLogoWidth; x++) {
            // A pixel counts as visible by its colour, so an index other than 0 that shares the
            // key colour still counts as hidden.
            visible += pictureColour(x, y) != key;
        }
        EXPECT_GE(visible, 8) << "row " << y << ": expected at least 8 visible pixels, got " << visible;
    }
}

TEST(LogoPicture, NoDrawnPixelHasTheKeyColourByAccident) {
    // Only index 0 may carry the key colour; any other entry with the same value would punch holes
    // into the letters.
    const uint32_t key = paletteColour(0);
    // The set reduces the picture to its distinct indices, so each entry is compared once and an
    // entry no pixel uses may equal the key.
    std::set<int32_t> used;
    for (int32_t i = 0; i < kLogoWidth * kLogoHeight; i++) {
        used.insert(logoPicture[i]);
    }
    for (int32_t index : used) {
        if (index != 0) {
            EXPECT_NE(paletteColour(index), key) << "entry " << index << " equals the key colour";
        }
    }
}

TEST(LogoPicture, UsesMostOfThePaletteForSmoothGradients) {
    std::set<int32_t> used;
    int64_t opaque = 0;
    for (int32_t i = 0; i < kLogoWidth * kLogoHeight; i++) {
        used.insert(logoPicture[i]);
        opaque += logoPicture[i] != 0;
    }
    EXPECT_GE(used.size(), 200u) << "expected at least 200 palette entries in use, got " << used.size();
    // Large letters: a good part of the banner is drawn, and a good part is left transparent.
    const double share = double(opaque) / (kLogoWidth * kLogoHeight);
    // At 320 by 480, the size the PNG test expects, the picture has 153600 pixels, so the drawn
    // ones must number between 53760 and 130560.
    EXPECT_GT(share, 0.35) << "drawn share of the picture";
    EXPECT_LT(share, 0.85) << "drawn share of the picture";
}

TEST(LogoIcon, IsTheLogoOnATransparentSquare) {
    int32_t opaque = 0, transparent = 0;
    std::set<uint32_t> colours;
    for (int32_t i = 0; i < kLogoIconSize * kLogoIconSize; i++) {
        // Alpha is the top byte of the word. Partly transparent edge pixels add to neither count,
        // so the two need not sum to the icon's area.
        const uint32_t alpha = logoIconPixels[i] >> 24;
        opaque += alpha == 0xff;
        transparent += alpha == 0;
        if (alpha == 0xff) {
            colours.insert(logoIconPixels[i] & 0xffffff);
        }
    }
    // For a 64 pixel icon this asks for more than 1024 opaque pixels, and the next check for more
    // than 256 transparent ones, slightly more than a one-pixel border (252).
    EXPECT_GT(opaque, kLogoIconSize * kLogoIconSize / 4) << "fully opaque icon pixels";
    EXPECT_GT(transparent, kLogoIconSize * 4) << "fully transparent icon pixels";
    EXPECT_GT(colours.size(), 64u) << "distinct colours among the opaque icon pixels";
    // Top left, top right, bottom left and bottom right: 0, 63, 4032 and 4095 for a 64 pixel icon.
    static const int32_t kCorners[] = {0, kLogoIconSize - 1, kLogoIconSize * (kLogoIconSize - 1),
                                       kLogoIconSize * kLogoIconSize - 1};
    for (int32_t corner : kCorners) {
        EXPECT_EQ(logoIconPixels[corner] >> 24, 0u) << "icon pixel " << corner << " should be transparent";
    }
}

// ---------------------------------------------------------------------------------------------
// The draw-logo tool

struct RunResult {
    int exitCode;
    std::string errors; // what the tool wrote to stderr
};

// The process id keeps test processes running at the same time from sharing files. Within one
// process only the name tells files apart, and runTool takes "stderr.txt" for itself.
std::string temporaryPath(const char* name) {
    return std::string(::testing::TempDir()) + "logo_asset_test_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened gives an empty string rather than an error, so callers check the
// size or content.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The arguments are pasted into a shell command, which splits them at spaces: "--png x" reaches
// the tool as two arguments. Standard output is dropped and stderr goes through a temporary file.
RunResult runTool(const std::string& arguments) {
    const std::string errorPath = temporaryPath("stderr.txt");
    const std::string command =
        std::string(TORVAN_BUILD_DIR) + "/draw-logo " + arguments + " >/dev/null 2>" + errorPath;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked; -1 stands
    // for a command that did not exit normally. The error text is read here, before the file is
    // removed.
    RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(errorPath)};
    std::remove(errorPath.c_str());
    return result;
}

// The casts to uint8_t stop a signed char of 0x80 or more from spreading its sign into the higher
// bytes. Bytes 00 00 01 40 (hex) give 320. The caller must make sure that at + 3 is inside the
// string.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

TEST(DrawLogoTool, WritesPngFilesOfThePictureAndTheIcon) {
    // option, expected width, height, PNG colour type (3 = palette, 6 = red green blue alpha)
    struct Case {
        const char* option;
        uint32_t width, height;
        int colourType;
    };
    static const Case kCases[] = {{"--png", 320, 480, 3}, {"--icon-png", 64, 64, 6}};
    for (const Case& c : kCases) {
        const std::string path = temporaryPath("out.png");
        const RunResult result = runTool(std::string(c.option) + " " + path);
        ASSERT_EQ(result.exitCode, 0) << c.option << ": " << result.errors;
        const std::string png = readFile(path);
        std::remove(path.c_str());
        // The signature takes 8 bytes and the whole IHDR chunk 25 (length, type, 13 data bytes,
        // checksum). Stopping here on a shorter file keeps the fixed offsets below in range.
        ASSERT_GT(png.size(), 33u) << c.option;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << c.option;
        EXPECT_EQ(png.substr(12, 4), "IHDR") << c.option;
        // The IHDR data starts at byte 16: width, height at 20, bit depth at 24, colour type at
        // 25.
        EXPECT_EQ(bigEndian32(png, 16), c.width) << c.option << ": width";
        EXPECT_EQ(bigEndian32(png, 20), c.height) << c.option << ": height";
        EXPECT_EQ(png[24], 8) << c.option << ": bit depth";
        EXPECT_EQ(png[25], c.colourType) << c.option << ": colour type";
    }
}

TEST(DrawLogoTool, PaintsTheSameBytesOnEveryRun) {
    const std::string first = temporaryPath("first.cpp"), second = temporaryPath("second.cpp");
    ASSERT_EQ(runTool("--cpp " + first).exitCode, 0);
    ASSERT_EQ(runTool("--cpp " + second).exitCode, 0);
    const std::string a = readFile(first), b = readFile(second);
    std::remove(first.c_str());
    std::remove(second.c_str());
    // Two empty reads would compare equal, so the size is checked too; every pixel needs at least
    // one character of source.
    EXPECT_GT(a.size(), size_t(kLogoWidth * kLogoHeight)) << "generated source";
    // A plain bool keeps a failure from printing both long sources.
    EXPECT_TRUE(a == b) << "two runs gave different sources";
    EXPECT_NE(a.find("const uint8_t logoPicture[kLogoWidth * kLogoHeight]"), std::string::npos);
}

TEST(DrawLogoTool, RejectsBadArgumentsAndReportsUnwritableFiles) {
    // arguments, expected exit code, text expected on stderr
    struct Case {
        const char* arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 2 stands for a bad command line and 1 for a file that cannot be written. The
    // message may appear anywhere in the stderr text.
    static const Case kCases[] = {
        {"", 2, "usage:"},
        {"--frobnicate x", 2, "usage:"},
        {"--png", 2, "draw-logo: option --png needs a value"},
        {"--png /nonexistent-dir/logo.png", 1,
         "draw-logo: /nonexistent-dir/logo.png: No such file or directory"},
        {"--cpp /nonexistent-dir/logo.cpp", 1,
         "draw-logo: /nonexistent-dir/logo.cpp: No such file or directory"},
    };
    for (const Case& c : kCases) {
        const RunResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << "'" << c.arguments << "': " << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos)
            << "'" << c.arguments << "': expected \"" << c.message << "\" on stderr, got \"" << result.errors
            << "\"";
    }
    EXPECT_EQ(runTool("--help").exitCode, 0);
}

} // namespace
