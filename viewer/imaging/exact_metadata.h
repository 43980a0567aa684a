// SPDX-License-Identifier: MIT
// What the exact files (the 16-bit stills and the lossless recordings) say
// about the program that wrote them and the camera's parameter set. The
// program installs the sources at start; the savers ask for a frame's
// metadata on their own threads.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "formats/frame_metadata.h"

namespace zolviewer {

// `software` names the program; `parameterSet` answers the camera's
// parameter set as JSON (empty: none), read when a file is written.
void setExactMetadataSource(std::string software, std::function<std::string()> parameterSet);

// The metadata of a frame that arrived at `time` with the library's index
// `frameIndex` (-1 unknown). Any thread.
zolformats::FrameMetadata exactMetadata(std::chrono::system_clock::time_point time, long long frameIndex);

}  // namespace zolviewer
