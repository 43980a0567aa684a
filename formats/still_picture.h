// SPDX-License-Identifier: MIT
// The still of one camera frame, as the viewer and zolctl save it, in the
// chosen format: an uncompressed 24-bit BMP of the 8-bit capture picture
// (W x W, grey or colour), or the exact 12-bit samples of the same pixels as
// a 16-bit PNG or a one-page TIFF carrying the frame's metadata.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/write_result.h"
#include "formats/file_format.h"
#include "formats/frame_metadata.h"

namespace zolformats {

// A frame as the still shows it.
struct StillFrame {
    const uint8_t* bytes;  // kFrameBytes bytes
    bool grey;             // grey pictures (the calibration view) instead of colour
    bool showBoundary;     // the boundary pixels are kept
};

// Writes the still of `frame` to `path` as `format` (Png or Tiff: the exact
// picture, anything else: the BMP). `metadata` is asked only for the exact
// formats. A file that could not be written leaves an existing file at
// `path` as it was; the result's message names the file and the reason: the
// system's (strerror), or libpng's or libtiff's.
zolcommon::WriteResult saveStillPicture(const std::string& path, FileFormat format, const StillFrame& frame,
                                        const std::function<FrameMetadata()>& metadata);

}  // namespace zolformats
