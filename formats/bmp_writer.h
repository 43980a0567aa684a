// SPDX-License-Identifier: MIT
// Still pictures: an uncompressed 24-bit BMP file of a bottom-up picture.
#pragma once

#include <string>

#include "formats/bgr_picture.h"

namespace zolformats {

// Writes path whole; false when it could not be written completely, which
// leaves an existing file as it was, with the file and the reason in *why.
bool saveBmp(const std::string& path, const BgrPicture& picture, std::string* why = nullptr);

}  // namespace zolformats
