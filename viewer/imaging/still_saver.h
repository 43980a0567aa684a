// SPDX-License-Identifier: MIT
// The still picture: the next valid frame saved to stillFileName, as the
// chosen format asks: an uncompressed 24-bit BMP file of the capture picture
// (W x W, grey while the Calibration page is live), or the exact 12-bit
// samples of the same pixels as a 16-bit PNG or TIFF with the frame's time
// and the camera's parameter set.
#pragma once

#include <string>

#include "formats/file_format.h"
#include "imaging/frame_consumers.h"

namespace zolviewer {

// User-interface thread: where the next still goes and in which format
// (Bmp, Png or Tiff; anything else writes the BMP).
void setStillFile(const std::string& path, zolformats::FileFormat format);

// Display thread. A file that could not be written goes to the log with the
// reason; nothing else is reported.
void saveStill(const LiveFrame& frame);

}  // namespace zolviewer
