// SPDX-License-Identifier: MIT
// Defective pixels: finding them in one calibration frame by a threshold,
// the camera's table of their coordinates, and the table's text.
// Qt-free, so that it serves tools as well as the Calibration page.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zolviewer {

inline constexpr int kDefectEntries = 128;
inline constexpr size_t kDefectTableBytes = 4 * kDefectEntries;  // 512
// x and y of an empty entry: the camera's table ends at the first entry
// whose x or y is this or more.
inline constexpr uint16_t kDefectEmpty = 511;

enum DefectType : int { kDarkDefects = 0, kBrightDefects = 1 };

// The camera's table: 128 entries of x then y, each big-endian 16 bits.
using DefectTable = std::array<uint8_t, kDefectTableBytes>;

struct DefectPixel {
    int32_t x = kDefectEmpty;
    int32_t y = kDefectEmpty;
};

struct DefectList {
    std::array<DefectPixel, kDefectEntries> pixels{};
    int count = 0;
};

// The defective pixels of a 163216-byte frame among columns and rows 1..200,
// in row-major order, at most 128: with `type` dark those whose 8-bit luma is
// at most `threshold`, with bright those at least `threshold`.
DefectList detectDefects(const uint8_t* frame, int threshold, int type);

// Every entry empty (bytes 01 FF 01 FF).
void clearDefectTable(DefectTable& table);
// The found pixels in order, every later entry empty.
void fillDefectTable(DefectTable& table, const DefectList& list);
// Entries before the first empty one (0..128).
int defectTableLength(const DefectTable& table);
DefectPixel defectEntry(const DefectTable& table, int index);

// The table as text: "Dark (n)" or "Bright (n)", a line of twenty hyphens,
// then "x,y" per entry; every line ends with CR LF.
std::string defectTableText(const DefectTable& table, int type);

}  // namespace zolviewer
