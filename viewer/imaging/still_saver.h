// SPDX-License-Identifier: MIT
// The still picture: the next valid frame saved as an uncompressed 24-bit BMP
// file of the capture picture (W x W, grey while the Calibration page is
// live), to stillFileName.
#pragma once

#include <cstdint>

namespace zolviewer {

// Display thread. Nothing is reported, whether the file was written or not.
void saveStill(const uint8_t* frame);

}  // namespace zolviewer
