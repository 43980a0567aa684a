// SPDX-License-Identifier: MIT
// What an exact still says about its frame: the program that wrote it, when
// the frame arrived, its index and the camera's parameter set, as the PNG
// text chunks and the TIFF tags carry them.
#pragma once

#include <chrono>
#include <string>

namespace zolformats {

struct FrameMetadata {
    std::string software;                        // e.g. "zolctl 1.2.0"
    std::chrono::system_clock::time_point time;  // when the frame arrived
    long long frameIndex = -1;                   // the library's frame index; -1 unknown
    std::string parametersJson;                  // a JSON array of the parameter set; empty when none
};

// "2026-12-16T00:40:30.123Z": UTC, milliseconds.
std::string isoUtcTime(std::chrono::system_clock::time_point time);
// "2026:12:16 00:40:30": the TIFF DateTime form, UTC.
std::string tiffDateTime(std::chrono::system_clock::time_point time);

// The frame as one JSON object: {"software", "time", "frame_index",
// "sample_bits": 12, "sample_shift": 4} and, with withParameters and a
// parameter set, "parameters": the set's array.
std::string frameJson(const FrameMetadata& meta, bool withParameters);

}  // namespace zolformats
