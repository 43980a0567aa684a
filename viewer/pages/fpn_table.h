// SPDX-License-Identifier: MIT
// Fixed-pattern noise: the per-pixel offsets of one calibration frame, the
// camera's correction table made from them, and the table's text.
// Qt-free, so that it serves tools as well as the Calibration page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zolviewer {

inline constexpr int kFpnRows = 408;                                              // table rows; the sensor's are 0..201
inline constexpr int kFpnWordsPerRow = 52;                                        // four 4-bit corrections per word
inline constexpr int kFpnColumns = 200;                                           // columns 200 and 201 carry none
inline constexpr size_t kFpnTableBytes = size_t(2) * kFpnRows * kFpnWordsPerRow;  // 42432

// The camera's table: 21216 big-endian words.
using FpnTable = std::array<uint8_t, kFpnTableBytes>;

struct FpnOffsets {
    uint32_t mean = 0;             // the frame's mean 12-bit luma, rounded down
    std::vector<int16_t> offsets;  // 202 x 202, row-major: luma - mean
};

// Offsets of every pixel of a 163216-byte frame from the frame's mean
// (timing words included as pixels).
FpnOffsets computeFpnOffsets(const uint8_t* frame);

// The correction of an offset: limited to -256..255, then shifted right by 5
// (-8..7).
int fpnCorrection(int offset);

// The table of the offsets: sensor rows 0..201, columns 0..199, everything
// else 0. Word w of a row holds columns 4w..4w+3, the leftmost in bits 3..0.
void packFpnTable(FpnTable& table, const FpnOffsets& offsets);
// The correction of pixel (x, y) as the table holds it (-8..7).
int fpnTableCorrection(const FpnTable& table, int x, int y);

// The table as text: "Avarage <mean>", twenty hyphens, then each word as its
// second and first byte, signed ("%3d,%3d"), 104 words to a line.
std::string fpnTableText(const FpnTable& table, int shownMean);

}  // namespace zolviewer
