// SPDX-License-Identifier: MIT
// A 24-bit blue-green-red picture stored bottom-up (the first row in memory
// is the bottom of the picture), each row padded to a multiple of 4 bytes:
// the layout of the viewer's capture picture and of an uncompressed BMP.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolformats {

// Bytes of one stored row: 3 x width rounded up to a multiple of 4.
constexpr int bgrRowStride(int width) { return (3 * width + 3) & ~3; }
constexpr size_t bgrPictureBytes(int width, int height) { return size_t(bgrRowStride(width)) * size_t(height); }

struct BgrPicture {
    const uint8_t* pixels = nullptr;  // bgrPictureBytes(width, height) bytes, bottom row first
    int width = 0;
    int height = 0;
};

}  // namespace zolformats
