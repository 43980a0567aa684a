// SPDX-License-Identifier: MIT
// The rules behind the Calibration page's defect and FPN tables, on frames
// made up for the purpose: which pixels the threshold finds, how the tables
// are laid out, and how they read as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../formats/test_frames.h"
#include "pages/defect_detection.h"
#include "pages/fpn_table.h"

using namespace zolviewer;
using namespace formatstest;

namespace {

using Pixels = std::vector<std::pair<int, int>>;

// Sets the 8-bit luma of pixel (x, y).
void setGrey(std::vector<uint8_t>& f, int x, int y, uint8_t v) {
    setWord(f, uint32_t(y * 404 + 2 * x + 1), uint16_t(v << 8));
}

Pixels pixelsOf(const DefectList& list) {
    Pixels p;
    for (int i = 0; i < list.count; ++i) p.emplace_back(list.pixels[size_t(i)].x, list.pixels[size_t(i)].y);
    return p;
}

Pixels pixelsOf(const DefectTable& table) {
    Pixels p;
    for (int i = 0; i < defectTableLength(table); ++i) p.emplace_back(defectEntry(table, i).x, defectEntry(table, i).y);
    return p;
}

// The first `count` pixels of row 1 from column 1, without column `skip`.
Pixels firstRowRun(int count, int skip = 0) {
    Pixels p;
    for (int x = 1; int(p.size()) < count; ++x)
        if (x != skip) p.emplace_back(x, 1);
    return p;
}

}  // namespace

// A grey frame (128) with a few dark and bright pixels, some in the outer
// ring that detection leaves out.
TEST(DefectDetection, ThresholdsAndTypes) {
    std::vector<uint8_t> f = uniformFrame(0x8000);
    setGrey(f, 5, 7, 0);
    setGrey(f, 200, 200, 0);
    setGrey(f, 100, 100, 10);
    setGrey(f, 9, 1, 255);
    setGrey(f, 60, 150, 200);
    setGrey(f, 0, 5, 0);      // outer ring
    setGrey(f, 201, 3, 255);  // outer ring
    setGrey(f, 7, 0, 0);      // outer ring
    setGrey(f, 7, 201, 255);  // outer ring

    struct Case {
        int threshold;
        int type;
        Pixels found;
    };
    const Case cases[] = {
        {0, kDarkDefects, {{5, 7}, {200, 200}}},
        {10, kDarkDefects, {{5, 7}, {100, 100}, {200, 200}}},
        {127, kDarkDefects, {{5, 7}, {100, 100}, {200, 200}}},
        {255, kBrightDefects, {{9, 1}}},
        {200, kBrightDefects, {{9, 1}, {60, 150}}},
        {129, kBrightDefects, {{9, 1}, {60, 150}}},
        // Every inner pixel qualifies: the first 128 in row-major order.
        {255, kDarkDefects, firstRowRun(128)},
        {0, kBrightDefects, firstRowRun(128)},
        {128, kDarkDefects, firstRowRun(128, 9)},  // (9,1) is bright
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold << " type " << c.type);
        const DefectList list = detectDefects(f.data(), c.threshold, c.type);
        EXPECT_EQ(pixelsOf(list), c.found);
        DefectTable table;
        table.fill(0);
        fillDefectTable(table, list);
        EXPECT_EQ(pixelsOf(table), c.found);
    }
}

// Every entry after the found ones is the empty entry, so a smaller second
// detection leaves nothing of the first.
TEST(DefectDetection, TableHoldsOnlyTheLatestDetection) {
    std::vector<uint8_t> f = uniformFrame(0x8000);
    DefectTable table;
    fillDefectTable(table, detectDefects(f.data(), 255, kDarkDefects));
    ASSERT_EQ(defectTableLength(table), 128);
    setGrey(f, 17, 33, 0);
    fillDefectTable(table, detectDefects(f.data(), 0, kDarkDefects));
    EXPECT_EQ(pixelsOf(table), (Pixels{{17, 33}}));
    for (size_t i = 4; i < table.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(table.begin() + long(i), table.begin() + long(i) + 4),
                  (std::vector<uint8_t>{0x01, 0xFF, 0x01, 0xFF}))
            << "entry " << i / 4;
    EXPECT_EQ(defectTableText(table, kDarkDefects), "Dark (1)\r\n--------------------\r\n17,33\r\n");
}

TEST(DefectDetection, TableText) {
    auto tableOf = [](const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
        DefectTable t;
        clearDefectTable(t);
        for (size_t i = 0; i < entries.size(); ++i) {
            t[4 * i] = uint8_t(entries[i].first >> 8);
            t[4 * i + 1] = uint8_t(entries[i].first);
            t[4 * i + 2] = uint8_t(entries[i].second >> 8);
            t[4 * i + 3] = uint8_t(entries[i].second);
        }
        return t;
    };
    struct Case {
        DefectTable table;
        int type;
        std::string text;
    };
    const std::string rule = "--------------------\r\n";
    const Case cases[] = {
        {tableOf({{10, 20}, {150, 7}}), kDarkDefects, "Dark (2)\r\n" + rule + "10,20\r\n150,7\r\n"},
        {tableOf({}), kBrightDefects, "Bright (0)\r\n" + rule},
        // The table ends at the first entry with x or y of 511 or more.
        {tableOf({{3, 4}, {511, 0}, {5, 6}}), kDarkDefects, "Dark (1)\r\n" + rule + "3,4\r\n"},
        {tableOf({{3, 4}, {0, 600}, {5, 6}}), kBrightDefects, "Bright (1)\r\n" + rule + "3,4\r\n"},
        {tableOf({{510, 510}, {0, 0}}), kDarkDefects, "Dark (2)\r\n" + rule + "510,510\r\n0,0\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(defectTableText(c.table, c.type), c.text);

    // A full table: 128 lines of entries, within the 10400 characters the text may take.
    DefectTable full;
    for (int i = 0; i < kDefectEntries; ++i) {
        full[size_t(4 * i)] = 0x01;
        full[size_t(4 * i + 1)] = 0xFE;
        full[size_t(4 * i + 2)] = 0x01;
        full[size_t(4 * i + 3)] = 0xFE;
    }
    const std::string text = defectTableText(full, kBrightDefects);
    EXPECT_EQ(text.rfind("Bright (128)\r\n", 0), 0u);
    EXPECT_LT(text.size(), 10400u);
}

TEST(FpnTable, CorrectionOfAnOffset) {
    const std::pair<int, int> cases[] = {
        {0, 0},   {31, 0},  {32, 1},  {40, 1},   {-1, -1},   {-32, -1},  {-33, -2},
        {224, 7}, {255, 7}, {256, 7}, {5000, 7}, {-256, -8}, {-257, -8}, {-4095, -8},
    };
    for (const auto& [offset, correction] : cases) EXPECT_EQ(fpnCorrection(offset), correction) << offset;
}

// A uniform frame: every used correction 0, and the mean counts the two
// pixels whose luma words carry the timing codes (8 and 9) like any other.
TEST(FpnTable, UniformFrame) {
    const std::vector<uint8_t> f = uniformFrame(0x8000);  // 12-bit luma 2048
    const FpnOffsets o = computeFpnOffsets(f.data());
    EXPECT_EQ(o.mean, (40802u * 2048u + 8u + 9u) / 40804u);
    EXPECT_EQ(o.mean, 2047u);
    EXPECT_EQ(o.offsets[0], int16_t(8 - 2047));
    EXPECT_EQ(o.offsets[1], 1);
    FpnTable t;
    t.fill(0x5A);
    packFpnTable(t, o);
    // Offsets of +1 give no correction; only the first pixel, far below the
    // mean, gets the lowest one (the last is in column 201, outside the table).
    for (int y = 0; y < 202; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(fpnTableCorrection(t, x, y), x == 0 && y == 0 ? -8 : 0) << x << "," << y;
    EXPECT_EQ(fpnTableText(t, int(o.mean)).rfind("Avarage 2047\r\n", 0), 0u);
}

// The layout of the packed table: four corrections a word, leftmost in the
// low bits; columns 200 and 201 and rows 202..407 always 0.
TEST(FpnTable, PackedLayout) {
    FpnOffsets o;
    o.offsets.assign(202 * 202, 1000);  // every pixel +7
    auto at = [&](int x, int y) -> int16_t& { return o.offsets[size_t(y * 202 + x)]; };
    at(0, 0) = 0;
    at(1, 0) = -1;
    at(2, 0) = 40;
    at(3, 0) = -300;
    at(199, 201) = -64;
    FpnTable t;
    t.fill(0xFF);
    packFpnTable(t, o);

    struct Case {
        int x, y, correction;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, -1}, {2, 0, 1}, {3, 0, -8}, {4, 0, 7}, {199, 201, -2}, {100, 100, 7}};
    for (const Case& c : cases) EXPECT_EQ(fpnTableCorrection(t, c.x, c.y), c.correction) << c.x << "," << c.y;
    // Word 0 of row 0 holds -8, 1, -1, 0 from the high nibble down.
    EXPECT_EQ(t[0], 0x81);
    EXPECT_EQ(t[1], 0xF0);
    for (int y = 0; y < 408; ++y)
        for (int w = (y < 202 ? 50 : 0); w < 52; ++w)
            ASSERT_EQ(t[size_t(2 * (y * 52 + w))] | t[size_t(2 * (y * 52 + w) + 1)], 0) << "row " << y << " word " << w;

    // The text shows each word's second byte, then its first, as signed
    // numbers: corrections -1 (odd column) and 0 (even column) print as -16.
    const std::string text = fpnTableText(t, 123);
    const std::string head = "Avarage 123\r\n--------------------\r\n";
    ASSERT_EQ(text.rfind(head, 0), 0u);
    EXPECT_EQ(text.substr(head.size(), 16), "-16,-127,119,119");
    size_t lines = 0;
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
    EXPECT_EQ(lines, 2u + 204u);
    // Each data line: 104 words of "%3d,%3d" joined by commas.
    const size_t lineStart = head.size();
    const std::string first = text.substr(lineStart, text.find("\r\n", lineStart) - lineStart);
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 2 * 104 - 1);
    EXPECT_EQ(text.substr(text.size() - 9), "  0,  0\r\n");
    EXPECT_LT(text.size(), 342784u);
}
