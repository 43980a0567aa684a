// SPDX-License-Identifier: MIT
// Still pictures: an uncompressed 24-bit BMP file of a bottom-up picture.
#pragma once

#include <string>

#include "common/write_result.h"
#include "formats/bgr_picture.h"

namespace zolformats {

// Writes path whole. A file that could not be written completely leaves an
// existing file as it was; the result's message names the file and the reason.
zolcommon::WriteResult saveBmp(const std::string& path, const BgrPicture& picture);

}  // namespace zolformats
