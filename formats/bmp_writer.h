// SPDX-License-Identifier: MIT
// Still pictures: an uncompressed 24-bit BMP file of a bottom-up picture.
#pragma once

#include <string>

#include "formats/bgr_picture.h"

namespace zolformats {

// Writes path (truncating an existing file); false when it could not be
// written completely.
bool saveBmp(const std::string& path, const BgrPicture& picture);

}  // namespace zolformats
