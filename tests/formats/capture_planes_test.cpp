// SPDX-License-Identifier: MIT
// The capture planes a recording encodes: the same crop as the capture
// picture, and a JPEG file of them that decodes to the capture picture's
// colours (or grey values) within JPEG's error.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "formats/capture_picture.h"
#include "formats/capture_planes.h"
#include "formats/frame_colour.h"
#include "formats/jpeg_encoder.h"
#include "test_frames.h"

using namespace zolformats;
using formatstest::randomFrame;
using formatstest::setTimingWords;
using formatstest::setWord;

namespace {

// A valid frame of smooth colour (as a camera sees a scene), with luma, Cb
// and Cr each given as a 12-bit sample of the pixel position; with
// `saturated` the chroma goes to its ends, where RGB clamps.
std::vector<uint8_t> colourFrame(bool saturated) {
    std::vector<uint8_t> f(kFrameBytes);
    for (int r = 0; r < kFrameSide; ++r)
        for (int p = 0; p < kFrameSide / 2; ++p) {
            const uint32_t w = uint32_t(r) * kWordsPerRow + 4 * uint32_t(p);
            const int cb = saturated ? (p < 50 ? 0 : 4095) : 1200 + 8 * p;
            const int cr = saturated ? (r < 100 ? 4095 : 0) : 2800 - 6 * r;
            setWord(f, w, uint16_t(cb << 4));
            setWord(f, w + 1, uint16_t((600 + 12 * r + 8 * p) << 4));
            setWord(f, w + 2, uint16_t(cr << 4));
            setWord(f, w + 3, uint16_t((604 + 12 * r + 8 * p) << 4));
        }
    setTimingWords(f);
    return f;
}

// A JPEG file decoded into top-down RGB.
std::vector<uint8_t> decode(const uint8_t* jpeg, size_t length, int side) {
    tjhandle d = tjInitDecompress();
    std::vector<uint8_t> rgb(size_t(side) * size_t(side) * 3);
    int w = 0, h = 0, sub = 0, space = 0;
    const bool ok = tjDecompressHeader3(d, jpeg, length, &w, &h, &sub, &space) == 0 && w == side && h == side &&
                    sub == TJSAMP_420 && tjDecompress2(d, jpeg, length, rgb.data(), side, 0, side, TJPF_RGB, 0) == 0;
    tjDestroy(d);
    if (!ok) rgb.clear();
    return rgb;
}

// Pixel (x, y) of a capture picture, counted from the top: red, green, blue.
const uint8_t* bgrAt(const std::vector<uint8_t>& picture, int side, int x, int y) {
    return picture.data() + size_t(side - 1 - y) * size_t(capturePictureStride(side == kFrameSide)) + 3 * size_t(x);
}

}  // namespace

TEST(CapturePlanes, LumaIsTheGreyCapturePictureTopDown) {
    const auto frame = randomFrame(7);
    for (bool boundary : {true, false}) {
        SCOPED_TRACE(boundary);
        const int side = capturePictureSide(boundary);
        std::vector<uint8_t> planes(capturePlanesBytes(boundary));
        buildColourPlanes(planes.data(), frame.data(), boundary);
        std::vector<uint8_t> grey(capturePictureBytes(boundary));
        buildGreyPicture(grey.data(), frame.data(), boundary);
        const YccPicture p = capturePlanesIn(planes.data(), boundary);
        ASSERT_EQ(p.side, side);
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                wrong += p.luma[size_t(y) * size_t(side) + size_t(x)] != bgrAt(grey, side, x, y)[0];
        EXPECT_EQ(wrong, 0);
        // The grey planes carry the same luma and neutral chroma.
        std::vector<uint8_t> greyPlanes(capturePlanesBytes(boundary));
        buildGreyPlanes(greyPlanes.data(), frame.data(), boundary);
        EXPECT_TRUE(std::equal(planes.begin(), planes.begin() + side * side, greyPlanes.begin()));
        EXPECT_TRUE(
            std::all_of(greyPlanes.begin() + side * side, greyPlanes.end(), [](uint8_t v) { return v == 128; }));
    }
}

TEST(CapturePlanes, ChromaIsTheMeanOfEachPairOfRows) {
    // Row pairs start at the first row of the crop: rows 0/1 with the
    // boundary shown, rows 1/2 without. Cb of pair p in row r is r * 16 + p
    // (8-bit), Cr 255 minus that.
    std::vector<uint8_t> frame = randomFrame(3);
    for (int r = 0; r < kFrameSide; ++r)
        for (int p = 0; p < kFrameSide / 2; ++p) {
            const uint32_t w = uint32_t(r) * kWordsPerRow + 4 * uint32_t(p);
            setWord(frame, w, uint16_t(((r * 16 + p) & 0xFF) << 8));
            setWord(frame, w + 2, uint16_t((255 - ((r * 16 + p) & 0xFF)) << 8));
        }
    for (bool boundary : {true, false}) {
        SCOPED_TRACE(boundary);
        const int cut = boundaryCut(boundary), half = captureChromaSide(boundary);
        std::vector<uint8_t> planes(capturePlanesBytes(boundary));
        buildColourPlanes(planes.data(), frame.data(), boundary);
        const YccPicture p = capturePlanesIn(planes.data(), boundary);
        for (auto [k, q] : {std::pair{0, 0}, {0, half - 1}, {half - 1, 0}, {half / 2, 37}}) {
            const int upper = ((cut + 2 * k) * 16 + q) & 0xFF, lower = ((cut + 2 * k + 1) * 16 + q) & 0xFF;
            const int cb = (upper + lower + 1) / 2;
            EXPECT_EQ(p.cb[size_t(k) * size_t(half) + size_t(q)], cb) << k << "," << q;
            EXPECT_EQ(p.cr[size_t(k) * size_t(half) + size_t(q)], 255 - (upper + lower) / 2) << k << "," << q;
        }
    }
}

TEST(CapturePlanes, JpegOfThePlanesShowsTheCapturePicture) {
    struct Case {
        const char* name;
        bool saturated, colour, boundary;
    };
    const Case cases[] = {
        {"colour, boundary shown", false, true, true},
        {"colour, boundary cut", false, true, false},
        {"clamped colours", true, true, false},
        {"grey", false, false, true},
    };
    // Where a single pixel may be far off: the timing words stand in the
    // first and last pixel of the frame, and the saturated frame's chroma
    // jumps at one column and one row, which 4:2:0 JPEG blurs.
    auto nearAnEdge = [](const Case& c, int x, int y) {
        const int r = y + (c.boundary ? 0 : 1);  // the source row
        const bool corner = c.boundary && ((x < 8 && r < 8) || (x > 193 && r > 193));
        return corner || (c.saturated && (std::abs(x - 100) <= 8 || std::abs(r - 100) <= 8));
    };
    JpegEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = colourFrame(c.saturated);
        const int side = capturePictureSide(c.boundary);
        std::vector<uint8_t> planes(capturePlanesBytes(c.boundary));
        (c.colour ? buildColourPlanes : buildGreyPlanes)(planes.data(), frame.data(), c.boundary);
        std::vector<uint8_t> picture(capturePictureBytes(c.boundary));
        (c.colour ? buildColourPicture : buildGreyPicture)(picture.data(), frame.data(), c.boundary);

        const size_t length = encoder.encodeJpeg(capturePlanesIn(planes.data(), c.boundary));
        ASSERT_GT(length, 0u);
        const auto rgb = decode(encoder.data(), length, side);
        ASSERT_FALSE(rgb.empty());
        long sum = 0;
        int worst = 0, notGrey = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint8_t* got = &rgb[(size_t(y) * size_t(side) + size_t(x)) * 3];
                const uint8_t* want = bgrAt(picture, side, x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    const int e = std::abs(int(got[ch]) - int(want[2 - ch]));
                    sum += e;
                    if (!nearAnEdge(c, x, y)) worst = std::max(worst, e);
                }
                notGrey += got[0] != got[1] || got[1] != got[2];
            }
        EXPECT_LT(double(sum) / (3.0 * side * side), 2.0);
        EXPECT_LE(worst, 8);
        if (!c.colour) {
            EXPECT_EQ(notGrey, 0);
        }
    }
}

TEST(CapturePlanes, PlanesOfAnOddOrEmptyPictureGiveNoJpeg) {
    JpegEncoder encoder;
    std::vector<uint8_t> planes(capturePlanesBytes(true));
    EXPECT_EQ(encoder.encodeJpeg(YccPicture{}), 0u);
    YccPicture odd = capturePlanesIn(planes.data(), true);
    odd.side = 201;
    EXPECT_EQ(encoder.encodeJpeg(odd), 0u);
}

TEST(CapturePlanes, PlainAndVectorCodeAgree) {
    std::vector<uint8_t> full(kFrameBytes, 0xFF);  // every sample 4095: chroma means that round up to 256
    setTimingWords(full);
    const std::vector<std::vector<uint8_t>> frames = {randomFrame(1), randomFrame(2), full};
    for (bool colour : {true, false})
        for (bool boundary : {true, false})
            for (size_t f = 0; f < frames.size(); ++f) {
                SCOPED_TRACE(testing::Message() << "colour " << colour << " boundary " << boundary << " frame " << f);
                std::vector<uint8_t> plain(capturePlanesBytes(boundary), 0xEE), widest(plain);
                auto build = colour ? buildColourPlanes : buildGreyPlanes;
                limitRenderPath(RenderPath::Plain);
                build(plain.data(), frames[f].data(), boundary);
                limitRenderPath(RenderPath::Avx2);
                build(widest.data(), frames[f].data(), boundary);
                EXPECT_TRUE(plain == widest);
                if (f == 2 && colour) {
                    const YccPicture p = capturePlanesIn(plain.data(), boundary);
                    EXPECT_EQ(p.cb[0], 255);
                    EXPECT_EQ(p.cr[5], 255);
                }
            }
}
