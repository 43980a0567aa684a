// SPDX-License-Identifier: MIT
// What the exact files (the 16-bit stills and the lossless recordings) say
// about the program that wrote them and the camera's parameter set. The
// program sets the sources at start; the savers ask for a frame's metadata
// on their own threads.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "formats/frame_metadata.h"

namespace zolviewer {

class ExactMetadata {
public:
    // `software` names the program; `parameterSet` answers the camera's
    // parameter set as JSON (empty: none), read when a file is written.
    void setSource(std::string software, std::function<std::string()> parameterSet);

    // The metadata of a frame that arrived at `time` with the library's index
    // `frameIndex` (-1 unknown). Any thread.
    zolformats::FrameMetadata of(std::chrono::system_clock::time_point time, long long frameIndex) const;

private:
    mutable std::mutex lock_;
    std::string software_;
    std::function<std::string()> parameterSet_;
};

}  // namespace zolviewer
