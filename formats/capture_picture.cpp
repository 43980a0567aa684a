// SPDX-License-Identifier: MIT
#include "formats/capture_picture.h"

#include <cstring>

#include "formats/frame_colour.h"

namespace zolformats {
namespace {

// Source rows cut .. 201 - cut, the k-th written to memory row W - 1 - k;
// pixels 0 .. W - 1 of each (pairs 0..99 with the boundary hidden).
void build(uint8_t* dest, const uint8_t* frame, bool showBoundary, bool colour) {
    const int cut = boundaryCut(showBoundary);
    const int side = capturePictureSide(showBoundary);
    const int stride = capturePictureStride(showBoundary);
    uint32_t px[kRowPixelSlots];
    uint8_t line[kFrameSide * 3];
    for (int k = 0; k < side; ++k) {
        convertRow(frame, cut + k, colour, px);
        for (int x = 0; x < side; ++x) {
            line[3 * x] = uint8_t(px[x]);
            line[3 * x + 1] = uint8_t(px[x] >> 8);
            line[3 * x + 2] = uint8_t(px[x] >> 16);
        }
        std::memcpy(dest + size_t(side - 1 - k) * stride, line, size_t(side) * 3);
    }
}

}  // namespace

void buildColourPicture(uint8_t* dest, const uint8_t* frame, bool showBoundary) {
    build(dest, frame, showBoundary, true);
}

void buildGreyPicture(uint8_t* dest, const uint8_t* frame, bool showBoundary) {
    build(dest, frame, showBoundary, false);
}

}  // namespace zolformats
