// SPDX-License-Identifier: MIT
// The camera's own samples of a frame as planes, untouched by any colour
// conversion. Grey: the luma on the exact crop (formats/exact_crop.h, the
// CSV's pixels). Colour: the Y plane and the Cb and Cr the camera sends once
// per pixel pair (chroma offset 2048 kept), 4:2:2; the pairs are kept whole,
// so the planes hold whole source rows (kFrameSide luma, kFrameSide / 2
// chroma samples) on the crop's rows. These are the planes of the lossless
// recording (gray12le, yuv422p12le: the sample itself) and of the raw stream
// (gray16le, yuv422p16le: sample << 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/exact_crop.h"

namespace zolformats {

enum class ExactPlane { Luma, Cb, Cr };

// Rows of every plane.
constexpr int exactPlaneRows(bool showBoundary) { return exactCrop(showBoundary).side; }
// Samples per row of a plane, grey (luma only) or colour (4:2:2).
constexpr int exactPlaneWidth(bool showBoundary, bool colour, ExactPlane plane) {
    return !colour ? exactCrop(showBoundary).side : plane == ExactPlane::Luma ? kFrameSide : kFrameSide / 2;
}

// Writes one plane of a valid frame into `out`, row after row `stride` bytes
// apart, each sample as a little-endian 16-bit word shifted left by `shift`
// (0: the 12-bit sample itself; 4: in the upper bits, as the 16-bit files).
void writeExactPlane(const uint8_t* frame, bool showBoundary, bool colour, ExactPlane plane, int shift, uint8_t* out,
                     size_t stride);

// The planes one after another, packed (Y, then Cb and Cr when `colour`),
// samples in the upper bits: gray16le or yuv422p16le. `out` is resized.
void storedPlaneBytes(const uint8_t* frame, bool showBoundary, bool colour, std::vector<uint8_t>* out);

}  // namespace zolformats
