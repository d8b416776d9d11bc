/*
 * Checks two built scroll texts by their shape, not their wording: length, allowed character
 * codes, places of the control letters and runs of spaces. The fixture rebuilds both texts for
 * every test, and the tests read single characters through text1At and text2At, which count
 * positions from 1.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "assets/scroll_texts.h"

namespace {

ScrollTexts scrollTexts{};

class ScrollTextShape : public ::testing::Test {
  protected:
    void SetUp() override {
        // Cleared first, so a character the builders do not write stays 0 and fails the checks.
        scrollTexts = {};
        buildScrollText1(scrollTexts);
        buildScrollText2(scrollTexts);
    }
    static char text1At(int32_t position) { return scrollTexts.scrollText1[position - 1]; }
    static char text2At(int32_t position) { return scrollTexts.scrollText2[position - 1]; }
};

// The control letters of scrollText1 and their 1-based positions.
struct ControlLetter {
    int32_t position;
    char letter;
};
// Must stay in ascending order: the test of the positions walks the text and this list together
// with one index.
const ControlLetter kControlLetters[] = {
    {25, 'a'},  {98, 'a'},  {114, 'a'}, {298, 'a'}, {326, 'a'},
    {358, 'a'}, {420, 'b'}, {490, 'b'}, {596, 'a'}, {682, 'a'},
};

TEST_F(ScrollTextShape, LengthsAreExact) {
    // strlen stops at the first 0, so this also rules out a gap inside the text.
    EXPECT_EQ(std::strlen(scrollTexts.scrollText1), 817u);
    EXPECT_EQ(std::strlen(scrollTexts.scrollText2), 1958u);
}

TEST_F(ScrollTextShape, ControlLettersStandAtTheirPositionsAndNowhereElse) {
    int32_t expectedIndex = 0;
    for (int32_t position = 1; position <= kScrollText1Length; ++position) {
        const char c = text1At(position);
        // The index is checked first, so an entry after the tenth is never read.
        const bool isControl = expectedIndex < 10 && kControlLetters[expectedIndex].position == position;
        if (isControl) {
            EXPECT_EQ(c, kControlLetters[expectedIndex].letter) << "at position " << position;
            ++expectedIndex;
        } else {
            // Lower-case letters start at 97, so a control letter anywhere else fails here.
            EXPECT_TRUE(c >= 32 && c <= 95)
                << "expected a code in 32..95 at position " << position << ", got " << int(c);
        }
    }
    EXPECT_EQ(expectedIndex, 10);
}

TEST_F(ScrollTextShape, Text1RunsOfSpaces) {
    struct Run {
        int32_t first, last;
    };
    // The opening and closing spaces, the end of the last message, and the gap after the second "b".
    static const Run kSpaceRuns[] = {{1, 24}, {793, 817}, {491, 515}};
    for (const Run& run : kSpaceRuns) {
        for (int32_t position = run.first; position <= run.last; ++position) {
            EXPECT_EQ(text1At(position), ' ') << "expected a space at position " << position;
        }
    }
    EXPECT_NE(text1At(516), ' ') << "the gap after the second b is 25 spaces, not more";
    EXPECT_NE(text1At(792), ' ') << "the last message ends in exactly two spaces";
    EXPECT_NE(text1At(421), ' ') << "the first b is followed directly by a word";
}

TEST_F(ScrollTextShape, EveryAIsFollowedByOneToFourSpacesThenAWord) {
    for (const ControlLetter& control : kControlLetters) {
        if (control.letter != 'a') {
            continue;
        }
        int32_t spaces = 0;
        // Stops at any character other than a space, the closing 0 included, so it cannot run past
        // the text.
        while (text1At(control.position + 1 + spaces) == ' ') {
            ++spaces;
        }
        EXPECT_GE(spaces, 1) << "after the a at " << control.position;
        EXPECT_LE(spaces, 4) << "after the a at " << control.position;
    }
}

TEST_F(ScrollTextShape, Text2IsUpperCaseWithItsSpaceRuns) {
    for (int32_t position = 1; position <= kScrollText2Length; ++position) {
        const char c = text2At(position);
        EXPECT_TRUE(c >= 32 && c <= 95)
            << "expected a code in 32..95 at position " << position << ", got " << int(c);
        // 71 spaces open the text and 1958 - 1895 + 1 = 64 close it.
        const bool inSpaceRun = position <= 71 || position >= 1895;
        if (inSpaceRun) {
            EXPECT_EQ(c, ' ') << "expected a space at position " << position;
        }
    }
    EXPECT_NE(text2At(72), ' ') << "the message starts right after the 71 opening spaces";
}

} // namespace
