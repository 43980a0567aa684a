// SPDX-License-Identifier: MIT
// The camera's own samples of a frame as planes, untouched by any colour
// conversion: the luma (W x W, W = 200 or 202 with the boundary, the same
// pixels as the capture picture) and, for colour, the Cb and Cr the camera
// sends once per pixel pair (W / 2 x W each, chroma offset 2048 kept). These
// are the 4:2:2 planes of the lossless recording (yuv422p12le, the sample
// itself) and of the raw stream's colour mode (yuv422p16le, sample << 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/capture_picture.h"

namespace zolformats {

enum class ExactPlane { Luma, Cb, Cr };

// Samples per row of a plane; every plane has capturePictureSide rows.
constexpr int exactPlaneWidth(bool showBoundary, ExactPlane plane) {
    return plane == ExactPlane::Luma ? capturePictureSide(showBoundary) : capturePictureSide(showBoundary) / 2;
}

// Writes one plane of a valid frame into `out`, row after row `stride` bytes
// apart, each sample as a little-endian 16-bit word shifted left by `shift`
// (0: the 12-bit sample itself; 4: in the upper bits, as the 16-bit files).
void writeExactPlane(const uint8_t* frame, bool showBoundary, ExactPlane plane, int shift, uint8_t* out,
                     size_t stride);

// The planes one after another, packed (Y, then Cb and Cr when `colour`),
// samples in the upper bits: gray16le or yuv422p16le. `out` is resized.
void storedPlaneBytes(const uint8_t* frame, bool showBoundary, bool colour, std::vector<uint8_t>* out);

}  // namespace zolformats
