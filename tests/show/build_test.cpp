/*
 * Pins FrameBuffer to 640 x 480 four-byte pixels, with no extra members.
 */
#include <gtest/gtest.h>

#include "effects/frame_buffer.h"

TEST(Build, FrameBufferIsSixHundredFortyByFourHundredEighty) {
    EXPECT_EQ(sizeof(FrameBuffer), 640u * 480u * 4u);
}
