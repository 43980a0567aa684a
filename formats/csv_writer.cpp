// SPDX-License-Identifier: MIT
#include "formats/csv_writer.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_replacement.h"

#include "formats/camera_frame.h"
#include "formats/exact_crop.h"

namespace zolformats {

// Exports frames as numbered CSV files: the series supplies the index, the name is built from it,
// and the cropped luma is formatted in memory before the file is replaced in one call. The
// extension is compared in lower case, so "Run.CSV" with index 7 gives "Run_007.csv". Indexes
// above 999 take more digits.
std::string csvFileName(const std::string& baseName, int index) {
    std::string stem = baseName;
    static const char kExtension[] = ".csv";
    if (stem.size() >= 4) {
        bool matches = true;
        for (size_t i = 0; i < 4; ++i) {
            char c = stem[stem.size() - 4 + i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            matches = matches && c == kExtension[i];
        }
        if (matches) stem.resize(stem.size() - 4);
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", index);
    return stem + suffix + kExtension;
}

zolcommon::WriteResult writeCsvFile(const std::string& path, const uint8_t* frame, bool showBoundary) {
    const ExactCrop crop = exactCrop(showBoundary);
    const int side = crop.side;
    // At most four digits and a separator per value, CRLF per line.
    std::vector<char> text(size_t(side) * (size_t(side) * 5 + 2));
    char* out = text.data();
    for (int r = crop.first; r < crop.first + side; ++r) {
        for (int x = crop.first; x < crop.first + side; ++x) {
            // A sample is at most 4095, so four characters are enough and the conversion cannot
            // fail.
            out = std::to_chars(out, out + 4, sampleOf(frameWord(frame, lumaWordIndex(x, r)))).ptr;
            *out++ = ',';
        }
        // Overwrites the last comma, so 200 four-digit values take 1001 bytes of the 1002 reserved
        // per line.
        out[-1] = '\r';  // no separator after the last value
        *out++ = '\n';
    }
    const size_t length = size_t(out - text.data());
    return zolcommon::FileReplacement::replaceWhole(path, std::string_view(text.data(), length));
}

zolcommon::WriteResult CsvFileSeries::writeCsvFrame(bool firstFrame, const uint8_t* frame, bool showBoundary) {
    if (firstFrame) csvFileIndex = 1;
    const std::string path = csvFileName(csvBaseName, csvFileIndex);
    // Advances before the write, so a failed file still uses up its number.
    ++csvFileIndex;
    return writeCsvFile(path, frame, showBoundary);
}

}  // namespace zolformats
