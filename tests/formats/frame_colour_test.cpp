// SPDX-License-Identifier: MIT
// The pixels of a camera frame: the colour and grey formulas, one row on
// each code path, and the capture picture built of those rows (crop,
// orientation, padding).
#include <gtest/gtest.h>

#include <vector>

#include "formats/capture_picture.h"
#include "formats/frame_colour.h"
#include "test_frames.h"

using namespace zolformats;
using formatstest::rampFrame;
using formatstest::randomFrame;
using formatstest::Rgb;
using formatstest::setWord;
using formatstest::uniformFrame;

namespace {

// Pixel (x, row) of a frame by the formulas, one pixel at a time.
Rgb expectedPixel(const std::vector<uint8_t>& frame, int x, int row, bool colour) {
    if (!colour) {
        const int v = greyOf(frameWord(frame.data(), lumaWordIndex(x, row)));
        return {v, v, v};
    }
    const uint32_t g = uint32_t(row) * kWordsPerRow + 4 * uint32_t(x / 2);
    Bgr a{}, b{};
    convertColourGroup(frameWord(frame.data(), g), frameWord(frame.data(), g + 1), frameWord(frame.data(), g + 2),
                       frameWord(frame.data(), g + 3), &a, &b);
    const Bgr& p = (x & 1) ? b : a;
    return {p.r, p.g, p.b};
}

}  // namespace

TEST(ColourConversion, FixedPointExamples) {
    struct Case {
        uint16_t w0, w1, w2;
        Rgb left;
    };
    const Case cases[] = {
        {0x8000, 0xFFF0, 0x8000, {255, 255, 255}},  // zero chroma, full luma
        {0x8000, 0x0000, 0x8000, {0, 0, 0}},
        {0x8000, 0x0000, 0xFFF0, {179, 0, 0}},      // green clamped from a negative value
        {0x8000, 0x8000, 0x8000, {128, 128, 128}},  // 12-bit luma / 16
        {0xFFF0, 0x0000, 0x8000, {0, 0, 226}},      // Cb 2047 -> blue 116064 * 2047 >> 20
        {0x0000, 0xFFF0, 0x0000, {76, 255, 29}},    // negative chroma: red and blue lowered, green raised
        // Green unclamped, by hand: Cb +512 alone takes 22649 * 512 >> 20 = 11 from it
        // (128 - 11.06 -> 116), Cr +512 alone 46825 * 512 >> 20 = 22.9 (-> 105).
        {0xA000, 0x8000, 0x8000, {128, 116, 184}},
        {0x8000, 0x8000, 0xA000, {172, 105, 128}},
    };
    for (const Case& c : cases) {
        Bgr left{}, right{};
        convertColourGroup(c.w0, c.w1, c.w2, 0x0000, &left, &right);
        EXPECT_EQ((Rgb{left.r, left.g, left.b}), c.left) << std::hex << c.w0 << " " << c.w1 << " " << c.w2;
    }
}

TEST(ColourConversion, RightPixelUsesItsOwnLuma) {
    Bgr left{}, right{};
    convertColourGroup(0x8000, 0x0000, 0x8000, 0xFFF0, &left, &right);
    EXPECT_EQ((Rgb{left.r, left.g, left.b}), (Rgb{0, 0, 0}));
    EXPECT_EQ((Rgb{right.r, right.g, right.b}), (Rgb{255, 255, 255}));
}

TEST(GreyConversion, HighByteOfTheLumaWord) {
    EXPECT_EQ(greyOf(0xFFF0), 0xFF);
    EXPECT_EQ(greyOf(0x7FF0), 0x7F);
    EXPECT_EQ(greyOf(0x00F0), 0x00);
}

TEST(ConvertRow, EveryPathMatchesThePixelFormula) {
    const std::vector<uint8_t> frame = randomFrame(11);
    for (RenderPath path : {RenderPath::Avx2, RenderPath::Plain}) {
        limitRenderPath(path);
        for (bool colour : {true, false}) {
            int wrong = 0;
            for (int row = 0; row < kFrameSide; ++row) {
                uint32_t px[kRowPixelSlots];
                convertRow(frame.data(), row, colour, px);
                for (int x = 0; x < kFrameSide; ++x) {
                    const Rgb got{int(px[x] >> 16 & 0xFF), int(px[x] >> 8 & 0xFF), int(px[x] & 0xFF)};
                    if (!(got == expectedPixel(frame, x, row, colour)) || (px[x] >> 24) != 0xFF) ++wrong;
                }
            }
            EXPECT_EQ(wrong, 0) << "path " << int(path) << " colour " << colour;
        }
    }
    limitRenderPath(RenderPath::Avx2);
}

TEST(CapturePicture, CropAndOrientation) {
    const std::vector<uint8_t> frame = rampFrame();
    struct Case {
        bool boundary;
        int side, stride, firstColumn, firstRow;
    };
    for (const Case& c : {Case{true, 202, 608, 0, 0}, Case{false, 200, 600, 0, 1}}) {
        std::vector<uint8_t> picture(capturePictureBytes(c.boundary), 0xEE);
        buildGreyPicture(picture.data(), frame.data(), c.boundary);
        auto grey = [&](int x, int y) {  // y counted from the top of the picture
            return picture[size_t(c.side - 1 - y) * c.stride + size_t(x) * 3];
        };
        // The top row is the camera's first used row; column x comes from
        // source column firstColumn + x (pixel (0, 0) carries a timing word).
        EXPECT_EQ(grey(1, 0), (c.firstColumn + 2 + c.firstRow) & 0xFF);
        EXPECT_EQ(grey(c.side - 1, 0), (c.firstColumn + c.side + c.firstRow) & 0xFF);
        EXPECT_EQ(grey(5, c.side - 1), (c.firstColumn + 6 + c.firstRow + c.side - 1) & 0xFF);
        // Row padding (W = 202 only) stays untouched.
        if (c.stride > 3 * c.side) {
            EXPECT_EQ(picture[size_t(c.stride) - 1], 0xEE);
        }
    }
}

TEST(CapturePicture, ColourBuilderConvertsLikeTheDisplay) {
    std::vector<uint8_t> frame = uniformFrame(0x0000);
    // Group 1 of row 1 (pixels 2 and 3): red from Cr.
    setWord(frame, 404 + 4 + 2, 0xFFF0);
    std::vector<uint8_t> picture(capturePictureBytes(true));
    buildColourPicture(picture.data(), frame.data(), true);
    const uint8_t* px = picture.data() + size_t(202 - 1 - 1) * 608 + 2 * 3;
    EXPECT_EQ(px[2], 179);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[0], 0);
}

// Every pixel of the picture, colour and grey, with and without the
// boundary: picture pixel (x, y from the top) is source pixel (x, y + cut).
TEST(CapturePicture, EveryPixelIsItsSourcePixel) {
    const std::vector<uint8_t> frame = randomFrame(5);
    for (bool boundary : {true, false})
        for (bool colour : {true, false}) {
            const int side = capturePictureSide(boundary), stride = capturePictureStride(boundary);
            std::vector<uint8_t> picture(capturePictureBytes(boundary));
            (colour ? buildColourPicture : buildGreyPicture)(picture.data(), frame.data(), boundary);
            int wrong = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const uint8_t* p = picture.data() + size_t(side - 1 - y) * stride + size_t(x) * 3;
                    if (!(Rgb{p[2], p[1], p[0]} == expectedPixel(frame, x, y + (boundary ? 0 : 1), colour))) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "boundary " << boundary << " colour " << colour;
        }
}
