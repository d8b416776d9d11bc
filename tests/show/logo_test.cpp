#include <gtest/gtest.h>

#include <cmath>

#include "effects/frame_buffer.h"
#include "effects/logo.h"
#include "intro/frame_loop.h"
#include "intro/intro_state.h"

namespace {

constexpr uint32_t kSentinel = 0x00ABCDEFu;

// Palette entries of the generated picture.
constexpr uint8_t kKey = 0;     // (4, 2, 4), the background
constexpr uint8_t kNearKey = 1; // (4, 2, 5): one bit away from the key
constexpr uint8_t kBar = 2;     // (200, 100, 50)
constexpr uint32_t kBarColour = 200u << 16 | 100u << 8 | 50u;
constexpr uint32_t kNearKeyColour = 4u << 16 | 2u << 8 | 5u;

constexpr int32_t kBarFirst = 100, kBarLast = 139; // columns of the bar on every row
constexpr int32_t kHoleColumn = 120;               // a key pixel inside the bar on every row
constexpr int32_t kNearKeyColumn = 130;            // a near-key pixel inside the bar
constexpr int32_t kEmptyRow = 470;                 // a row of key pixels only

uint8_t testPalette[256 * 3];
uint8_t testPicture[kLogoWidth * kLogoHeight];

// The logo's start-up steps in their order (the sprite is built twice) over a picture of the
// test's own, with the test palette.
void prepareLogo(const uint8_t* picture) {
    logo = {};
    logo.sourcePalette = testPalette;
    logo.sourcePicture = picture;
    loadLogoPalette(logo);
    buildLogoSprite(logo, 0, 0);
    buildLogoSprite(logo, 0, 0);
    findLogoSpans(logo);
}

class Logo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        for (int32_t i = 0; i < 256 * 3; ++i) {
            testPalette[i] = uint8_t(i * 7);
        }
        const uint8_t entries[3][3] = {{4, 2, 4}, {4, 2, 5}, {200, 100, 50}};
        for (int32_t e = 0; e < 3; ++e) {
            for (int32_t c = 0; c < 3; ++c) {
                testPalette[e * 3 + c] = entries[e][c];
            }
        }
        for (int32_t row = 0; row < kLogoHeight; ++row) {
            uint8_t* line = &testPicture[row * kLogoWidth];
            for (int32_t column = 0; column < kLogoWidth; ++column) {
                line[column] = kKey;
            }
            if (row == kEmptyRow) {
                continue;
            }
            for (int32_t column = kBarFirst; column <= kBarLast; ++column) {
                line[column] = kBar;
            }
            line[kHoleColumn] = kKey;
            line[kNearKeyColumn] = kNearKey;
        }
        testPicture[0] = kBar; // column 0 is never taken into the sprite
    }

    void SetUp() override {
        prepareLogo(testPicture);
        intro = {};
        for (uint32_t& pixel : frameBuffer.pixels) {
            pixel = kSentinel;
        }
    }

    static uint32_t screen(int32_t x, int32_t y) { return frameBuffer.pixels[y * kScreenWidth + x]; }

    // The screen column where the bar's first column landed on a row, or -1.
    static int32_t barStart(int32_t row) {
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            if (screen(x, row) == kBarColour) {
                return x;
            }
        }
        return -1;
    }
};

TEST_F(Logo, SpriteHoldsThePictureColumnByColumn) {
    EXPECT_EQ(logo.logoSprite[5 + kBarFirst * 481], int32_t(kBarColour));
    EXPECT_EQ(logo.logoSprite[5 + kNearKeyColumn * 481], int32_t(kNearKeyColour));
    EXPECT_EQ(logoKeyColour(logo), 4 << 16 | 2 << 8 | 4);
    for (int32_t row = 0; row <= 480; ++row) {
        EXPECT_EQ(logo.logoSprite[row], 0) << "column 0, row " << row;
        EXPECT_EQ(logo.logoSprite[row + 320 * 481], 0) << "column 320, row " << row;
    }
    for (int32_t column = 0; column <= 320; ++column) {
        EXPECT_EQ(logo.logoSprite[480 + column * 481], 0) << "row 480, column " << column;
    }
}

TEST_F(Logo, SpansCoverTheOpaquePartOfEachRow) {
    EXPECT_EQ(logo.logoRowFirst[0], kBarFirst);
    EXPECT_EQ(logo.logoRowLast[0], kBarLast);
    EXPECT_GT(logo.logoRowFirst[kEmptyRow], logo.logoRowLast[kEmptyRow]);
}

TEST_F(Logo, TopRowSwaysWithinNinePixelsAndTheFootStandsStill) {
    struct Case {
        double phase;
        int32_t topSway; // nearest of sin(phase / 15) x 8.98
    };
    static const Case kCases[] = {
        {0.0, 0}, {15 * 1.5707963, 9}, {15 * 4.712389, -9}, {15 * 0.5, 4}, {15 * 3.5, -3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase);
        for (uint32_t& pixel : frameBuffer.pixels) {
            pixel = kSentinel;
        }
        intro.scenePhase = c.phase;
        drawLogo(frameBuffer, logo, introFrameContext());
        EXPECT_EQ(barStart(0), kBarFirst + 10 + c.topSway);
        for (int32_t row = 0; row < kLogoHeight; ++row) {
            if (row == kEmptyRow) {
                continue;
            }
            const int32_t sway = barStart(row) - kBarFirst - 10;
            EXPECT_LE(std::abs(sway), 9) << "row " << row;
            if (row >= 425) {
                EXPECT_EQ(sway, 0) << "row " << row;
            }
        }
    }
}

TEST_F(Logo, KeyPixelsAreSkippedAndANearKeyColourIsDrawn) {
    intro.scenePhase = 0.0; // no sway
    drawLogo(frameBuffer, logo, introFrameContext());
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        if (row == kEmptyRow) {
            continue;
        }
        EXPECT_EQ(screen(kHoleColumn + 10, row), kSentinel) << "row " << row;
        EXPECT_EQ(screen(kNearKeyColumn + 10, row), kNearKeyColour) << "row " << row;
        EXPECT_EQ(screen(kBarFirst + 9, row), kSentinel) << "row " << row;
        EXPECT_EQ(screen(kBarLast + 11, row), kSentinel) << "row " << row;
    }
}

TEST_F(Logo, ARowWithoutVisiblePixelsDrawsNothing) {
    static const double kPhases[] = {0.0, 23.5, 70.7};
    for (double phase : kPhases) {
        intro.scenePhase = phase;
        drawLogo(frameBuffer, logo, introFrameContext());
        for (int32_t x = 0; x < kScreenWidth; ++x) {
            EXPECT_EQ(screen(x, kEmptyRow), kSentinel) << "column " << x << " phase " << phase;
        }
    }
}

// Draws the logo made from `picture` at several phases over a patterned screen and expects
// exactly the pixels of a plain walk over the sprite's columns.
void expectPlainColumnWalk(const uint8_t* picture) {
    prepareLogo(picture);
    const int32_t key = logo.logoSprite[1 + 481];
    static uint32_t expected[kScreenWidth * kScreenHeight];
    static const double kPhases[] = {0.0, 11.0, 23.56, 47.3, 70.7, 1234.5};
    for (double phase : kPhases) {
        SCOPED_TRACE(testing::Message() << "phase " << phase);
        for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) {
            frameBuffer.pixels[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;
            expected[i] = frameBuffer.pixels[i];
        }
        double amplitude = 9.0;
        for (int32_t row = 0; row < kLogoHeight; ++row) {
            if (amplitude > 0) {
                amplitude -= 0.02;
            }
            const int32_t sway = int32_t(std::lrint(std::sin(phase / 15) * amplitude));
            for (int32_t column = 1; column <= 319; ++column) {
                const int32_t value = logo.logoSprite[row + column * 481];
                if (value != key) {
                    expected[row * kScreenWidth + column + sway + 10] = uint32_t(value);
                }
            }
        }
        intro.scenePhase = phase;
        drawLogo(frameBuffer, logo, introFrameContext());
        int32_t mismatches = 0;
        for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) {
            mismatches += frameBuffer.pixels[i] != expected[i];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(Logo, DrawingMatchesThePlainColumnWalk) {
    // A noisy picture: runs of every length, key pixels scattered inside the spans, and each row
    // with its own margins.
    static uint8_t noisyPicture[kLogoWidth * kLogoHeight];
    uint32_t seed = 12345;
    for (int32_t row = 0; row < kLogoHeight; ++row) {
        const int32_t margin = (row * 37) % 150;
        for (int32_t column = 0; column < kLogoWidth; ++column) {
            seed = seed * 1103515245u + 12345u;
            const bool inside = column > margin && column < kLogoWidth - margin / 2;
            noisyPicture[row * kLogoWidth + column] = inside ? uint8_t((seed >> 16) % 4) : kKey;
        }
    }
    expectPlainColumnWalk(noisyPicture);
}

TEST_F(Logo, ManyColouredPicturesMatchThePlainColumnWalk) {
    // Rows coded with more colours than one palette holds: noise over the whole test palette
    // (about 60 colours in every 64 columns), and rows of 20 colours of their own each, which
    // need a palette per group and more palettes than the sprite's store has.
    static uint8_t picture[kLogoWidth * kLogoHeight];
    for (const bool noise : {true, false}) {
        SCOPED_TRACE(noise ? "noise" : "twenty colours per row");
        uint32_t seed = 777;
        for (int32_t row = 0; row < kLogoHeight; ++row) {
            for (int32_t column = 0; column < kLogoWidth; ++column) {
                seed = seed * 1103515245u + 12345u;
                const int32_t entry = noise ? int32_t(seed >> 16) % 256 : 3 + (row * 20 + column % 20) % 253;
                picture[row * kLogoWidth + column] = uint8_t(entry);
            }
        }
        expectPlainColumnWalk(picture);
    }
}

} // namespace
