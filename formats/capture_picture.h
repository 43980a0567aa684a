// SPDX-License-Identifier: MIT
// The capture picture: W x W pixels (W = 202 with the boundary shown, 200
// without), 24-bit blue-green-red, bottom-up, rows padded to 4 bytes (a
// BgrPicture). Video recordings, still pictures and zolctl's snapshots are
// made from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/bgr_picture.h"
#include "formats/camera_frame.h"

namespace zolformats {

constexpr int capturePictureSide(bool showBoundary) { return kFrameSide - 2 * boundaryCut(showBoundary); }
constexpr int capturePictureStride(bool showBoundary) { return bgrRowStride(capturePictureSide(showBoundary)); }
constexpr size_t capturePictureBytes(bool showBoundary) {
    return bgrPictureBytes(capturePictureSide(showBoundary), capturePictureSide(showBoundary));
}

// Fill dest (capturePictureBytes) with the capture picture of a valid frame.
// With the boundary hidden the picture shows source rows 1..200 and source
// columns 0..199. The padding bytes at the end of each row are left untouched.
void buildColourPicture(uint8_t* dest, const uint8_t* frame, bool showBoundary);
void buildGreyPicture(uint8_t* dest, const uint8_t* frame, bool showBoundary);

}  // namespace zolformats
