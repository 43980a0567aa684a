// SPDX-License-Identifier: MIT
// Stills, the JPEG step and the CSV export, read back by real readers
// (ImageMagick, TurboJPEG's decoder) or parsed value by value.
#include <turbojpeg.h>

#include <cstring>
#include <sstream>

#include "formats/bmp_writer.h"
#include "formats/camera_frame.h"
#include "formats/csv_writer.h"
#include "formats/jpeg_encoder.h"
#include "formats_test_support.h"

using namespace formatstest;
using namespace zolformats;

namespace {

// A picture whose top half is red and bottom half blue, with a green left
// column: any flip or channel swap shows.
std::vector<uint8_t> markedPicture(int side) {
    // Rows are stepped by the stride, not by 3 * side: BMP rows are padded to a multiple of four
    // bytes, so 202 pixels take 606 bytes and 2 of padding, while 200 pixels take 600 and none.
    const int stride = bgrRowStride(side);
    std::vector<uint8_t> px(bgrPictureBytes(side, side), 0xAA);  // padding not zero on purpose
    for (int memRow = 0; memRow < side; ++memRow) {
        const bool top = memRow >= side / 2;  // bottom-up: the last rows are the top
        for (int x = 0; x < side; ++x) {
            uint8_t* p = px.data() + size_t(memRow) * stride + 3 * x;
            // The bytes are in blue, green, red order. Green is added to the half's own colour, so
            // column 0 comes out yellow in the top half and cyan in the bottom half.
            p[0] = top ? 0 : 255;
            p[1] = x == 0 ? 255 : 0;
            p[2] = top ? 255 : 0;
        }
    }
    return px;
}

// RGB of a top-down pixel of the marked picture.
void expectedRgb(int side, int x, int y, uint8_t rgb[3]) {
    // Here y counts from the top, the reverse of memRow in markedPicture: with side 200, y = 99 is
    // memory row 100, the last red row.
    const bool top = y < side / 2;
    rgb[0] = top ? 255 : 0;
    rgb[1] = x == 0 ? 255 : 0;
    rgb[2] = top ? 0 : 255;
}

using StillTest = ScratchDir;

TEST_F(StillTest, BmpOpensInImageMagickWithSizeAndColours) {
    // The two sides cover rows with padding (202) and rows without (200).
    for (int side : {202, 200}) {
        SCOPED_TRACE(side);
        const auto px = markedPicture(side);
        const std::string file = path("still.bmp");
        ASSERT_TRUE(saveBmp(file, BgrPicture{px.data(), side, side}));

        const CommandResult id = run("identify -format '%m %w %h %[compression]' '" + file + "'");
        ASSERT_EQ(id.status, 0) << id.output;
        EXPECT_EQ(id.output, "BMP3 " + std::to_string(side) + " " + std::to_string(side) + " None");

        const std::string raw = path("still.rgb");
        // The rgb: output has no header and, at depth 8, one byte per channel, so the file must be
        // exactly side * side * 3 bytes, top row first.
        const CommandResult conv = run("convert '" + file + "' -depth 8 'rgb:" + raw + "'");
        ASSERT_EQ(conv.status, 0) << conv.output;
        const auto rgb = readFile(raw);
        ASSERT_EQ(rgb.size(), size_t(side) * side * 3);
        // Wrong pixels are counted and checked once, so a flipped picture gives one failure
        // instead of tens of thousands.
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t e[3];
                expectedRgb(side, x, y, e);
                wrong += std::memcmp(&rgb[(size_t(y) * side + x) * 3], e, 3) != 0;
            }
        EXPECT_EQ(wrong, 0);

        const auto b = readFile(file);
        // 54 is the 14-byte file header plus the 40-byte info header; the padded rows follow
        // directly.
        EXPECT_EQ(b.size(), 54 + bgrPictureBytes(side, side));
        EXPECT_EQ(le16(b, 28), 24);  // bits per pixel
        EXPECT_EQ(le32(b, 30), 0u);  // uncompressed
    }
}

TEST_F(StillTest, BmpToAFolderThatDoesNotExistFails) {
    const auto px = markedPicture(200);
    EXPECT_FALSE(saveBmp(path("no/such/still.bmp"), BgrPicture{px.data(), 200, 200}));
}

TEST(JpegEncoderTest, EncodesTheBottomUpPictureUpright) {
    JpegEncoder encoder;
    // One encoder serves both sizes, the larger first, so the second JPEG must be right even after
    // a bigger one.
    for (int side : {202, 200}) {
        SCOPED_TRACE(side);
        const auto px = markedPicture(side);
        const size_t length = encoder.encodeJpeg(BgrPicture{px.data(), side, side});
        ASSERT_GT(length, 0u);

        tjhandle d = tjInitDecompress();
        int w = 0, h = 0, sub = 0, space = 0;
        ASSERT_EQ(tjDecompressHeader3(d, encoder.data(), length, &w, &h, &sub, &space), 0);
        EXPECT_EQ(w, side);
        EXPECT_EQ(h, side);
        std::vector<uint8_t> rgb(size_t(side) * side * 3);
        // Pitch 0 means tightly packed rows and flags 0 a top-down result, so a JPEG stored upside
        // down would show blue where red is expected.
        ASSERT_EQ(tjDecompress2(d, encoder.data(), length, rgb.data(), side, 0, side, TJPF_RGB, 0), 0);
        tjDestroy(d);
        // Away from the edges, where JPEG keeps colours within a small error.
        for (auto [x, y] : {std::pair{side / 2, 10}, {side / 2, side - 10}, {side - 10, side / 4}}) {
            // For side 202 the points are (101, 10) red, (101, 192) blue and (192, 50) red. None
            // lies near column 0, whose one-pixel green line JPEG would smear.
            uint8_t e[3];
            expectedRgb(side, x, y, e);
            const uint8_t* got = &rgb[(size_t(y) * side + x) * 3];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], e[c], 12) << x << "," << y << " channel " << c;
        }
    }
}

TEST(JpegEncoderTest, EmptyPictureGivesNoJpeg) {
    JpegEncoder encoder;
    // A length of 0 stands for no JPEG, which is why the test above asserts a length above 0
    // before it decodes.
    EXPECT_EQ(encoder.encodeJpeg(BgrPicture{}), 0u);
}

// A valid camera frame whose Y words carry a known pattern (with noise in
// the low four bits, which the export drops).
std::vector<uint8_t> patternFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    auto setWord = [&](uint32_t i, uint16_t v) {
        frame[2 * i] = uint8_t(v);
        frame[2 * i + 1] = uint8_t(v >> 8);
    };
    // Every word is filled first; the luma words are then overwritten by the pattern below, so
    // this value stays only in the others.
    for (uint32_t i = 0; i < kFrameWords; ++i) setWord(i, uint16_t(0x8000 | (i & 0xF)));  // chroma
    // The sample sits in the upper 12 bits: x = 2, r = 3 gives 111 + 22 = 133, stored as 133 << 4
    // | 5 = 2133, and the export must give 133 again.
    for (int r = 0; r < kFrameSide; ++r)
        for (int x = 0; x < kFrameSide; ++x)
            setWord(lumaWordIndex(x, r), uint16_t(((r * 37 + x * 11) % 4096) << 4 | ((x + r) & 0xF)));
    // The timing words go in after the pattern because they replace samples at two corners of the
    // frame; patternSample expects 8 and 9 there.
    setWord(0, kTimingFF00);
    setWord(1, kTimingStart);
    setWord(kFrameWords - 2, kTimingFF00);
    setWord(kFrameWords - 1, kTimingEnd);
    // 0x7FF0 >> 4 is 2047, where the formula would give 48. This marks the first sample of the
    // crop without the boundary.
    setWord(lumaWordIndex(1, 1), 0x7FF0);
    return frame;
}

// Must be kept in step with patternFrame. The overwritten samples are tested before the formula,
// which would give 0 and 1456 at the two corners.
int patternSample(int x, int r) {
    if (x == 1 && r == 1) return 2047;
    if (x == 0 && r == 0) return 8;
    if (x == 201 && r == 201) return 9;
    return (r * 37 + x * 11) % 4096;
}

// One line without a carriage return clears crlf for good. Empty text leaves it true with no rows,
// so callers must check the row count too.
std::vector<std::vector<int>> parseCsv(const std::string& text, bool* crlf) {
    std::vector<std::vector<int>> rows;
    *crlf = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still parsed; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.empty() || line.back() != '\r')
            *crlf = false;
        else
            line.pop_back();
        // An empty field between commas makes std::stoi throw, which fails the test, but a single
        // trailing comma adds no value and goes unnoticed.
        std::vector<int> values;
        std::stringstream ss(line);
        std::string v;
        while (std::getline(ss, v, ',')) values.push_back(std::stoi(v));
        rows.push_back(values);
        start = end + 1;
    }
    return rows;
}

using CsvTest = ScratchDir;

TEST_F(CsvTest, ValuesAreTheTwelveBitLumaOfTheCrop) {
    const auto frame = patternFrame();
    struct Case {
        bool showBoundary;
        int side, first;
    };
    // Without the boundary the crop is samples 1 to 200 in both directions, with it 0 to 201;
    // first turns a CSV position into a frame position.
    for (const Case& c : {Case{false, 200, 1}, Case{true, 202, 0}}) {
        SCOPED_TRACE(c.showBoundary);
        const std::string file = path("frame.csv");
        ASSERT_TRUE(writeCsvFile(file, frame.data(), c.showBoundary).ok());
        const auto bytes = readFile(file);
        bool crlf = false;
        const auto rows = parseCsv(std::string(bytes.begin(), bytes.end()), &crlf);
        EXPECT_TRUE(crlf);
        ASSERT_EQ(rows.size(), size_t(c.side));
        int wrong = 0;
        for (int k = 0; k < c.side; ++k) {
            // The length is asserted before the row is indexed, so a short line ends the test
            // instead of reading past the vector.
            ASSERT_EQ(rows[k].size(), size_t(c.side)) << "line " << k;
            for (int j = 0; j < c.side; ++j) wrong += rows[k][j] != patternSample(c.first + j, c.first + k);
        }
        EXPECT_EQ(wrong, 0);
        if (c.showBoundary) {
            EXPECT_EQ(rows.front().front(), 8);
            EXPECT_EQ(rows.back().back(), 9);
        } else {
            EXPECT_EQ(rows.front().front(), 2047);
        }
    }
}

TEST(CsvFileNameTest, OnlyATrailingCsvExtensionIsReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-05_09-07-02_041.csv", "2026-03-05_09-07-02_041_001.csv"},
        {"/data/run.CSV", "/data/run_001.csv"},
        {"a.Csv", "a_001.csv"},
        {"export", "export_001.csv"},  // no extension: every character stays
        {"abc", "abc_001.csv"},
        {"data.txt", "data.txt_001.csv"},
        {"x.csv.bak", "x.csv.bak_001.csv"},
        {".csv", "_001.csv"},
    };
    for (const auto& [base, expected] : cases) EXPECT_EQ(csvFileName(base, 1), expected) << base;
    EXPECT_EQ(csvFileName("a.csv", 42), "a_042.csv");
    // Three digits are a minimum width: 42 is padded to 042, but 1000 keeps all its digits.
    EXPECT_EQ(csvFileName("a.csv", 1000), "a_1000.csv");
}

TEST_F(CsvTest, EachExportCountsFromOne) {
    const auto frame = patternFrame();
    CsvFileSeries exporter(path("a.csv"));
    for (int run = 0; run < 2; ++run) {
        // The flag is true for the first frame of each run and restarts the numbering at 001.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(exporter.writeCsvFrame(i == 0, frame.data(), false).ok());
        for (int i = 1; i <= 5; ++i) {
            const std::string name = csvFileName(path("a.csv"), i);
            EXPECT_TRUE(std::filesystem::exists(name)) << name;
            // Removing the files lets the second run prove that it wrote 001 to 005 itself.
            std::filesystem::remove(name);
        }
        // Had the second run gone on counting, its first file would be 006.
        EXPECT_FALSE(std::filesystem::exists(csvFileName(path("a.csv"), 6)));
    }
}

TEST_F(CsvTest, UncreatableFileEndsTheExport) {
    const auto frame = patternFrame();
    CsvFileSeries exporter(path("missing/a.csv"));
    // The constructor reports nothing about the missing folder; the failure shows in the result of
    // the first write.
    EXPECT_FALSE(exporter.writeCsvFrame(true, frame.data(), false).ok());
}

}  // namespace
