// SPDX-License-Identifier: MIT
#include "formats/bmp_writer.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "common/file_replacement.h"

namespace zolformats {
namespace {

// Assembles a whole BMP in one memory buffer, 54 header bytes and then the pixel rows, and hands
// it to the file replacement in a single call. A picture without pixels or with a side of zero or
// less is refused before anything is allocated. Header numbers are stored byte by byte, low byte
// first, so the host's byte order does not matter.
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kUncompressed = 0;  // BI_RGB

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

}  // namespace

zolcommon::WriteResult saveBmp(const std::string& path, const BgrPicture& picture) {
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0)
        return zolcommon::WriteResult::failed("no picture");
    // A width of 201 needs 603 bytes of colour and gives a stride of 604, one byte of padding.
    const int stride = bgrRowStride(picture.width);
    const uint32_t pixelBytes = uint32_t(bgrPictureBytes(picture.width, picture.height));
    const uint32_t offset = kFileHeaderBytes + kInfoHeaderBytes;
    // The zero fill is needed: header fields not set below, and the row padding, keep these zeros.
    std::vector<uint8_t> file(offset + size_t(pixelBytes), 0);
    uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, uint32_t(file.size()));
    put32(h + 10, offset);
    uint8_t* info = h + kFileHeaderBytes;
    put32(info, kInfoHeaderBytes);
    put32(info + 4, uint32_t(picture.width));
    put32(info + 8, uint32_t(picture.height));  // positive: bottom-up rows
    put16(info + 12, 1);                        // planes
    put16(info + 14, 24);                       // bits per pixel
    put32(info + 16, kUncompressed);
    put32(info + 20, pixelBytes);
    // Rows as stored, bottom row first; the row padding is written as zeros.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(h + offset + size_t(y) * size_t(stride), picture.pixels + size_t(y) * size_t(stride),
                    size_t(picture.width) * 3);

    return zolcommon::FileReplacement::replaceWhole(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

}  // namespace zolformats
