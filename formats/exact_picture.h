// SPDX-License-Identifier: MIT
// The exact picture of a camera frame: the camera's 12-bit samples kept
// whole, for the 16-bit stills. The pixels of the exact crop
// (formats/exact_crop.h: W x W, W = 200 or 202 with the boundary, the CSV's
// pixels), top-down: grey is the luma itself, colour is the frame's YCbCr,
// each pixel with its pair's chroma, converted with the capture picture's
// coefficients without dropping the four low bits (formats/frame_colour.h).
// Shifted right by 4, a sample is the 8-bit conversion's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/exact_crop.h"

namespace zolformats {

// How the 16-bit files store a 12-bit sample: in the high bits (sample << 4),
// so that readers show the right brightness; sample = stored >> 4.
constexpr int kExactSampleBits = 12;
constexpr int kExactSampleShift = 16 - kExactSampleBits;
inline uint16_t storedSample(uint16_t sample) { return static_cast<uint16_t>(sample << kExactSampleShift); }

struct ExactPicture {
    std::vector<uint16_t> samples;  // 0..4095, rows top-down, channels interleaved (R, G, B)
    int side = 0;
    int channels = 0;  // 1 grey, 3 colour

    const uint16_t* row(int y) const { return samples.data() + size_t(y) * size_t(side) * size_t(channels); }
};

// Fill `out` from a valid frame (resized as needed; reusable frame after frame).
void buildExactPicture(ExactPicture* out, const uint8_t* frame, bool showBoundary, bool colour);

}  // namespace zolformats
