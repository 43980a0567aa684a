// SPDX-License-Identifier: MIT
// The capture picture of a video recording, as the JPEG step takes it: the
// frame's own luma and chroma, 8-bit, top-down, cropped like the capture
// picture (W x W luma samples), with each chroma plane at half resolution
// both ways ((W/2) x (W/2), the 4:2:0 sampling of the recorded JPEG files).
//
// A JPEG file stores YCbCr. The camera's YCbCr is the full-range one that
// the capture picture's colours are computed from (formats/frame_colour.h),
// so these planes encode to the picture of the colour builder (and, with
// neutral chroma, of the grey builder) without a round trip through RGB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/capture_picture.h"

namespace zolformats {

struct YccPicture {
    const uint8_t* luma = nullptr;  // side x side
    const uint8_t* cb = nullptr;    // (side / 2) x (side / 2)
    const uint8_t* cr = nullptr;
    int side = 0;  // even
};

constexpr int captureChromaSide(bool showBoundary) { return capturePictureSide(showBoundary) / 2; }
constexpr size_t capturePlanesBytes(bool showBoundary) {
    return size_t(capturePictureSide(showBoundary)) * size_t(capturePictureSide(showBoundary)) +
           2 * size_t(captureChromaSide(showBoundary)) * size_t(captureChromaSide(showBoundary));
}

// The three planes laid out one after the other in `buffer` (capturePlanesBytes).
YccPicture capturePlanesIn(const uint8_t* buffer, bool showBoundary);

// Fill `dest` (capturePlanesBytes) with the planes of a valid frame: the same
// rows and columns as the capture picture. Luma is the high byte of each Y
// word (the grey builder's value); each chroma sample is the mean of the two
// rows' samples of a pixel pair. The grey planes carry neutral chroma.
void buildColourPlanes(uint8_t* dest, const uint8_t* frame, bool showBoundary);
void buildGreyPlanes(uint8_t* dest, const uint8_t* frame, bool showBoundary);

}  // namespace zolformats
