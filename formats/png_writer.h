// SPDX-License-Identifier: MIT
// Exact stills as PNG: 16 bits per sample, grey or RGB, the 12-bit sample in
// the high bits (sample << 4) with an sBIT chunk of 12, so that readers show
// the right brightness and the 12 bits come back exactly (stored >> 4).
// Text chunks: "Software", "Creation Time" (ISO 8601, UTC), "zol:frame" (the
// frame as JSON, formats/frame_metadata.h) and, compressed,
// "zol:parameters" ({"parameters": [...]}, as `zolctl list --json` gives it).
#pragma once

#include <string>

#include "common/write_result.h"
#include "formats/exact_picture.h"
#include "formats/frame_metadata.h"

namespace zolformats {

// Writes path whole. A file that could not be written completely leaves an
// existing file as it was; the result's message names the file and the
// reason: the system's (strerror), or libpng's.
zolcommon::WriteResult savePng16(const std::string& path, const ExactPicture& picture, const FrameMetadata& meta);

}  // namespace zolformats
