// SPDX-License-Identifier: MIT
// The gamma table file: one text file carrying the camera's three gamma
// tables, one entry of each per data line as "t0,t1,t2".
//
// Written files hold exactly 4096 data lines ended by carriage return and
// line feed, so that they move between systems unchanged. Reading accepts
// either line end and skips comment lines (first character '#', ';' or '/'),
// lines shorter than six characters with their line end counted as one, and
// lines that do not start with three comma-separated integers. A line is at
// most 255 characters; a longer one is read in pieces of 255. Each value
// keeps its low 16 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "common/write_result.h"

namespace zolformats {

inline constexpr size_t kGammaEntries = 4096;
inline constexpr size_t kGammaTableCount = 3;
inline constexpr size_t kGammaTableBytes = 2 * kGammaEntries;  // 8192
inline constexpr size_t kGammaLineLimit = 255;

// The three tables one after another, each entry big-endian as the camera
// takes it (table n at byte 8192 n).
using GammaTables = std::array<uint8_t, kGammaTableCount * kGammaTableBytes>;

inline uint16_t gammaEntry(const GammaTables& t, size_t table, size_t i) {
    const size_t at = table * kGammaTableBytes + 2 * i;
    return uint16_t((t[at] << 8) | t[at + 1]);
}
inline void setGammaEntry(GammaTables& t, size_t table, size_t i, uint16_t v) {
    const size_t at = table * kGammaTableBytes + 2 * i;
    t[at] = uint8_t(v >> 8);
    t[at + 1] = uint8_t(v & 0xFF);
}

// Reads the first 4096 data lines into `tables`. True only when 4096 data
// lines were found; otherwise `tables` is left as it was.
bool readGammaFile(std::istream& in, GammaTables& tables);
// Writes the 4096 data lines. False when the stream failed (a stream has no
// reason to give: its owner knows what it writes to).
bool writeGammaFile(std::ostream& out, const GammaTables& tables);

// The same on a file by its path. Reading: false when the file cannot be
// opened or does not hold 4096 data lines. Writing: the file is written
// whole; one that could not be leaves an existing file as it was, and the
// result's message names the file and the reason.
bool readGammaFile(const std::string& path, GammaTables& tables);
zolcommon::WriteResult writeGammaFile(const std::string& path, const GammaTables& tables);

// One data line's three values ("%d,%d,%d" at the line's start: blanks
// allowed before each number, a sign, then digits), each cut to its low 16
// bits. False when the line does not start that way.
bool parseGammaLine(const std::string& line, uint16_t values[3]);

}  // namespace zolformats
