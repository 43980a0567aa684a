// SPDX-License-Identifier: MIT
// Numeric export: the 12-bit luma of a camera frame as one comma-separated
// text file per frame, W lines of W values with CRLF line ends (W = 202 with
// the boundary pixels, else 200: rows and columns 1..200, a symmetric crop).
#pragma once

#include <cstdint>
#include <string>

#include "common/write_result.h"

namespace zolformats {

// The name of file `index` of an export: the base name without a trailing
// ".csv" (any case), then "_%03d", then ".csv". A base name without ".csv"
// keeps all its characters.
std::string csvFileName(const std::string& baseName, int index);

// Writes one frame (a valid camera frame) as CSV. A file that could not be
// written completely leaves an existing file as it was; the result's message
// names the file and the reason.
zolcommon::WriteResult writeCsvFile(const std::string& path, const uint8_t* frame, bool showBoundary);

// One export: files _001, _002, ... of one base name.
class CsvFileSeries {
public:
    explicit CsvFileSeries(std::string baseName = {}) : csvBaseName(std::move(baseName)) {}
    void setBaseName(std::string baseName) { csvBaseName = std::move(baseName); }
    // Writes the next file of the export; the first frame of an export starts
    // at _001 again. A file not written ends the export.
    zolcommon::WriteResult writeCsvFrame(bool firstFrame, const uint8_t* frame, bool showBoundary);
    int nextIndex() const { return csvFileIndex; }
    const std::string& baseName() const { return csvBaseName; }

private:
    std::string csvBaseName;
    int csvFileIndex = 1;
};

}  // namespace zolformats
