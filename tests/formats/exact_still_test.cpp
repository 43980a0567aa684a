// SPDX-License-Identifier: MIT
// The exact stills (16-bit PNG and TIFF) read back by libpng and libtiff
// themselves: every 12-bit sample comes back exactly, colour agrees with the
// 8-bit picture and with the camera's conversion in real numbers, and the
// metadata is there and parses as JSON (checked by Python's json module).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "formats/capture_picture.h"
#include "formats/exact_picture.h"
#include "formats/png_writer.h"
#include "formats/tiff_writer.h"
#include "exact_readers.h"
#include "formats_test_support.h"
#include "test_frames.h"

using namespace formatstest;
using namespace zolformats;

namespace {

// The 12-bit samples a still must hold: grey is the luma of source rows and
// columns cut.. (1..200, or 0..201 with the boundary, as the CSV export),
// top-down.
uint16_t lumaSample(const std::vector<uint8_t>& frame, int x, int y, bool boundary) {
    const int cut = boundaryCut(boundary);
    return uint16_t(zolformats::frameWord(frame.data(), lumaWordIndex(x + cut, y + cut)) >> 4);
}

// The camera's conversion in real numbers, clamped to 0..4095. The fixed-point
// one rounds down, and its coefficients are within 0.00003 of these.
void realColour(const std::vector<uint8_t>& frame, int x, int y, bool boundary, double rgb[3]) {
    const int cut = boundaryCut(boundary);
    const uint32_t group = uint32_t(y + cut) * kWordsPerRow + 4 * uint32_t((x + cut) / 2);
    const double cb = (zolformats::frameWord(frame.data(), group) >> 4) - 2048.0;
    const double cr = (zolformats::frameWord(frame.data(), group + 2) >> 4) - 2048.0;
    const double luma = lumaSample(frame, x, y, boundary);
    rgb[0] = std::clamp(luma + 1.40222 * cr, 0.0, 4095.0);
    rgb[1] = std::clamp(luma - 0.71450 * cr - 0.34560 * cb, 0.0, 4095.0);
    rgb[2] = std::clamp(luma + 1.77100 * cb, 0.0, 4095.0);
}

// Checks every sample of a read-back still against the frame.
void expectSamplesOf(const ReadBack& still, const std::vector<uint8_t>& frame, bool colour, bool boundary) {
    const int side = capturePictureSide(boundary);
    ASSERT_EQ(still.side, side);
    ASSERT_EQ(still.channels, colour ? 3 : 1);
    ASSERT_EQ(still.bitDepth, 16);
    ASSERT_EQ(still.stored.size(), size_t(side) * size_t(side) * size_t(still.channels));
    // The 8-bit picture of the same frame (bottom-up BGR). It starts at source
    // column 0: the still's column x is its column x + cut, where it has one.
    std::vector<uint8_t> picture(capturePictureBytes(boundary), 0);
    (colour ? buildColourPicture : buildGreyPicture)(picture.data(), frame.data(), boundary);
    const int cut = boundaryCut(boundary);
    int mismatches = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool inPicture = x + cut < side;
            const uint8_t* bgr = picture.data() + size_t(side - 1 - y) * size_t(capturePictureStride(boundary)) +
                                 3 * size_t(inPicture ? x + cut : 0);
            double real[3];
            realColour(frame, x, y, boundary, real);
            for (int c = 0; c < still.channels; ++c) {
                const uint16_t stored = still.stored[(size_t(y) * size_t(side) + size_t(x)) * size_t(still.channels) +
                                                     size_t(c)];
                const int sample = stored >> 4;
                const bool exact = (stored & 0xF) == 0 &&
                                   (colour ? sample > real[c] - 1.1 && sample < real[c] + 0.1
                                          : sample == lumaSample(frame, x, y, boundary)) &&
                                   (!inPicture || (sample >> 4) == bgr[colour ? 2 - c : 0]);
                if (!exact && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": stored " << stored
                                  << ", real " << real[c] << ", 8-bit " << int(bgr[colour ? 2 - c : 0]);
            }
        }
    EXPECT_EQ(mismatches, 0);
}

// Python's json module on a text: answers what `expression` (of the parsed
// value `d`) prints, or the parser's complaint.
std::string pythonJson(const std::string& dir, const std::string& text, const std::string& expression) {
    const std::string file = dir + "/meta.json", program = dir + "/meta.py";
    std::ofstream(file, std::ios::binary) << text;
    std::ofstream(program) << "import json\nd = json.load(open('" << file << "'))\nprint(" << expression << ")\n";
    const CommandResult r = run("python3 '" + program + "'");
    return r.status == 0 ? r.output.substr(0, r.output.find_last_not_of('\n') + 1) : "error: " + r.output;
}

const char kParameters[] = "[\n  {\"name\": \"Black Level\", \"value\": 40, \"text\": \"40 \\\"dark\\\"\"}\n]";

// Frame `index`, arriving `ms` after 2026-06-15T23:50:30.123Z.
FrameMetadata metadata(long long index, int ms = 0) {
    FrameMetadata meta;
    meta.software = "zolctl test";
    meta.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1781567430123LL + ms));
    meta.frameIndex = index;
    meta.parametersJson = kParameters;
    return meta;
}

struct StillCase {
    const char* name;
    bool tiff;
    bool colour;
    bool boundary;
};

const StillCase kStillCases[] = {
    {"png_grey", false, false, false},         {"png_colour", false, true, false},
    {"png_grey_boundary", false, false, true}, {"png_colour_boundary", false, true, true},
    {"tiff_grey", true, false, false},         {"tiff_colour", true, true, false},
    {"tiff_colour_boundary", true, true, true},
};

class ExactStill : public ScratchDir, public ::testing::WithParamInterface<StillCase> {};

TEST_P(ExactStill, EverySampleComesBackAndTheMetadataParses) {
    const StillCase& c = GetParam();
    // Random words reach every clamp; the low four bits of each sample vary.
    const auto frame = randomFrame(c.tiff ? 11u : 7u);
    ExactPicture exact;
    buildExactPicture(&exact, frame.data(), c.boundary, c.colour);
    const std::string file = path(c.tiff ? "still.tif" : "still.png");
    const zolcommon::WriteResult saved =
        c.tiff ? saveTiff16(file, exact, metadata(5)) : savePng16(file, exact, metadata(5));
    ASSERT_TRUE(saved) << saved.reason();

    ReadBack still;
    std::string frameText;
    if (c.tiff) {
        const auto pages = readTiff(file);
        ASSERT_EQ(pages.size(), 1u);
        still = pages[0];
        EXPECT_EQ(still.text["Software"], "zolctl test");
        EXPECT_EQ(still.text["DateTime"], "2026:06:15 23:50:30");
        frameText = still.text["ImageDescription"];
        EXPECT_EQ(pythonJson(dir, frameText, "d['parameters'][0]['text']"), "40 \"dark\"");
    } else {
        still = readPng(file);
        EXPECT_EQ(still.significantBits, 12);
        EXPECT_EQ(still.text["Software"], "zolctl test");
        EXPECT_EQ(still.text["Creation Time"], "2026-06-15T23:50:30.123Z");
        frameText = still.text["zol:frame"];
        EXPECT_EQ(pythonJson(dir, still.text["zol:parameters"], "d['parameters'][0]['value']"), "40");
    }
    EXPECT_EQ(pythonJson(dir, frameText, "d['time'], d['frame_index'], d['sample_bits'], d['sample_shift']"),
              "2026-06-15T23:50:30.123Z 5 12 4");
    expectSamplesOf(still, frame, c.colour, c.boundary);

    // ImageMagick, a reader of its own, sees the size and the depth.
    const CommandResult id = run("identify -format '%w %h %z' '" + file + "'");
    EXPECT_EQ(id.output, std::to_string(capturePictureSide(c.boundary)) + " " +
                             std::to_string(capturePictureSide(c.boundary)) + " 16");
}

INSTANTIATE_TEST_SUITE_P(Formats, ExactStill, ::testing::ValuesIn(kStillCases),
                         [](const auto& param) { return std::string(param.param.name); });

using ExactStack = ScratchDir;

TEST_F(ExactStack, EachPageIsItsOwnFrame) {
    TiffStack stack;
    const std::string file = path("stack.tiff");
    ASSERT_TRUE(stack.open(file));
    std::vector<std::vector<uint8_t>> frames;
    ExactPicture exact;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(randomFrame(100u + unsigned(i)));
        buildExactPicture(&exact, frames.back().data(), false, false);
        const zolcommon::WriteResult page = stack.addPage(exact, metadata(40 + i, 16 * i));
        ASSERT_TRUE(page) << page.reason();
    }
    ASSERT_TRUE(stack.close());
    const auto pages = readTiff(file);
    ASSERT_EQ(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectSamplesOf(pages[size_t(i)], frames[size_t(i)], false, false);
        EXPECT_EQ(pythonJson(dir, pages[size_t(i)].text.at("ImageDescription"), "d['frame_index'], d['time']"),
                  std::to_string(40 + i) + " 2026-06-15T23:50:30." + std::to_string(123 + 16 * i) + "Z");
    }
    EXPECT_EQ(run("identify '" + file + "' | wc -l").output, "3\n");
}

TEST_F(ExactStack, AnUnwritablePathIsToldAndLeavesNoFile) {
    const auto frame = uniformFrame(0x8000);
    ExactPicture exact;
    buildExactPicture(&exact, frame.data(), false, true);
    const std::string missing = path("no/such/folder/x");
    const zolcommon::WriteResult png = savePng16(missing + ".png", exact, metadata(0));
    const zolcommon::WriteResult tiff = saveTiff16(missing + ".tif", exact, metadata(0));
    EXPECT_FALSE(png);
    EXPECT_FALSE(tiff);
    // The file and the system's reason, not the library's wording of it.
    EXPECT_EQ(png.reason(), "cannot create a file beside " + missing + ".png: " + std::strerror(ENOENT));
    EXPECT_EQ(tiff.reason(), "cannot create a file beside " + missing + ".tif: " + std::strerror(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(path("no")));
}

}  // namespace
