// intro-capture as a program: the YUV4MPEG2 stream holds exactly the frames of the PNG files
// (each converted by the stream's own matrix), behind the header for the frame rate asked for.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/read_file.h"
#include "tools/intro-capture/y4m_stream.h"

namespace {

// readPng turns down a picture of any other size, and the stream's header and frame size are
// checked against the same numbers.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kFrames = 4;

// The PNG's pixels as 0x00RRGGBB words, or nothing when it cannot be read.
std::vector<uint32_t> readPng(const std::string& path) {
    png_image image{};
    // libpng's simplified reader needs a zeroed structure with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: three bytes per pixel
    // give 921600 here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // The size is compared first, so the loop below cannot run past the end of rgb.
    if (image.width != uint32_t(kWidth) || image.height != uint32_t(kHeight) ||
        !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    }
    return pixels;
}

TEST(CaptureStream, Y4mFramesAreThePngFramesBehindTheHeader) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dirTemplate[] = "/tmp/torvan-capture.XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string command = std::string(TORVAN_BUILD_DIR) + "/intro-capture --fps 29.97 --frames " +
                                std::to_string(kFrames) + " --out " + dir + "/png --y4m " + dir +
                                "/video.y4m";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::vector<uint8_t> stream = readFileBytes(dir + "/video.y4m");
    const std::string header = "YUV4MPEG2 W640 H480 F2997:100 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
    const size_t frameBytes = y4mFrameBytes(kWidth, kHeight);
    // Each frame is the 6 bytes of "FRAME\n" and then its planes, 460800 bytes at 4:2:0. Stopping
    // on a wrong size keeps the iterators below inside the stream.
    ASSERT_EQ(stream.size(), header.size() + kFrames * (6 + frameBytes))
        << "expected the header and " << kFrames << " frames of " << frameBytes << " bytes";
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + long(header.size())), header);

    std::vector<uint8_t> expected(frameBytes);
    for (int32_t frame = 1; frame <= kFrames; ++frame) {
        char name[64];
        // File names count from 1 while stream offsets count from 0, hence the frame - 1 below:
        // frame 3 starts 2 * 460806 = 921612 bytes after the header.
        std::snprintf(name, sizeof name, "/png/frame-%06d.png", frame);
        const std::vector<uint32_t> pixels = readPng(dir + name);
        ASSERT_FALSE(pixels.empty()) << "cannot read " << name;
        convertFrameToYuv420(pixels.data(), kWidth, kHeight, expected.data());
        const size_t at = header.size() + size_t(frame - 1) * (6 + frameBytes);
        EXPECT_EQ(std::string(stream.begin() + long(at), stream.begin() + long(at) + 6), "FRAME\n")
            << "frame " << frame;
        // The match is exact, with no tolerance, since the expected bytes come from
        // convertFrameToYuv420 on lossless pixels.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.begin() + long(at) + 6))
            << "frame " << frame << " of the stream differs from " << name;
    }
    // A failed ASSERT returns before this line and leaves the directory in place.
    std::system(("rm -rf " + dir).c_str());
}

} // namespace
