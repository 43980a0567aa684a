// SPDX-License-Identifier: MIT
#include "formats/exact_planes.h"

#include "formats/exact_picture.h"

namespace zolformats {

void writeExactPlane(const uint8_t* frame, bool showBoundary, ExactPlane plane, int shift, uint8_t* out,
                     size_t stride) {
    const int side = capturePictureSide(showBoundary);
    const int cut = boundaryCut(showBoundary);
    const int width = exactPlaneWidth(showBoundary, plane);
    // A plane's samples are every second word (luma) or every fourth (Cb, Cr)
    // of the source row, from the first one of pixel 0.
    const uint32_t step = plane == ExactPlane::Luma ? 2 : 4;
    for (int k = 0; k < side; ++k) {
        const uint32_t first = plane == ExactPlane::Luma ? lumaWordIndex(0, cut + k)
                               : plane == ExactPlane::Cb ? cbWordIndex(0, cut + k)
                                                         : crWordIndex(0, cut + k);
        const uint8_t* in = frame + 2 * size_t(first);
        uint8_t* row = out + size_t(k) * stride;
        for (int x = 0; x < width; ++x, in += 2 * step) {
            const auto v = uint16_t(uint16_t(sampleOf(uint16_t(in[0] | in[1] << 8))) << shift);
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
        }
    }
}

void storedPlaneBytes(const uint8_t* frame, bool showBoundary, bool colour, std::vector<uint8_t>* out) {
    const size_t rows = size_t(capturePictureSide(showBoundary));
    const size_t lumaBytes = rows * size_t(exactPlaneWidth(showBoundary, ExactPlane::Luma)) * 2;
    const size_t chromaBytes = rows * size_t(exactPlaneWidth(showBoundary, ExactPlane::Cb)) * 2;
    out->resize(lumaBytes + (colour ? 2 * chromaBytes : 0));
    constexpr int shift = kExactSampleShift;
    writeExactPlane(frame, showBoundary, ExactPlane::Luma, shift, out->data(), lumaBytes / rows);
    if (!colour) return;
    writeExactPlane(frame, showBoundary, ExactPlane::Cb, shift, out->data() + lumaBytes, chromaBytes / rows);
    writeExactPlane(frame, showBoundary, ExactPlane::Cr, shift, out->data() + lumaBytes + chromaBytes,
                    chromaBytes / rows);
}

}  // namespace zolformats
