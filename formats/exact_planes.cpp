// SPDX-License-Identifier: MIT
#include "formats/exact_planes.h"

#include "formats/exact_picture.h"

namespace zolformats {

// Pulls one component out of the frame's interleaved words and writes it as rows of little-endian
// 16-bit samples; storedPlaneBytes sizes one buffer and calls this for each plane in turn. Both
// take widths and row counts from the same helpers, so the buffer size and the writes agree. The
// caller of writeExactPlane owns `out`, which needs room for width * 2 bytes in each row.
void writeExactPlane(const uint8_t* frame, bool showBoundary, bool colour, ExactPlane plane, int shift, uint8_t* out,
                     size_t stride) {
    const ExactCrop crop = exactCrop(showBoundary);
    const int width = exactPlaneWidth(showBoundary, colour, plane);
    // Grey starts at the crop's first column, colour at the first pair's.
    const int column = colour ? 0 : crop.first;
    // A plane's samples are every second word (luma) or every fourth (Cb, Cr)
    // of the source row.
    const uint32_t step = plane == ExactPlane::Luma ? 2 : 4;
    for (int k = 0; k < exactPlaneRows(showBoundary); ++k) {
        const int r = crop.first + k;
        const uint32_t first = plane == ExactPlane::Luma ? lumaWordIndex(column, r)
                               : plane == ExactPlane::Cb ? cbWordIndex(column, r)
                                                         : crWordIndex(column, r);
        const uint8_t* in = frame + 2 * size_t(first);
        uint8_t* row = out + size_t(k) * stride;
        for (int x = 0; x < width; ++x, in += 2 * step) {
            // Sample 0xABC with shift 4 becomes 0xABC0 and is stored as bytes C0 AB, whatever the
            // host's byte order.
            const auto v = uint16_t(uint16_t(sampleOf(uint16_t(in[0] | in[1] << 8))) << shift);
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
        }
    }
}

void storedPlaneBytes(const uint8_t* frame, bool showBoundary, bool colour, std::vector<uint8_t>* out) {
    const size_t rows = size_t(exactPlaneRows(showBoundary));
    const size_t lumaStride = size_t(exactPlaneWidth(showBoundary, colour, ExactPlane::Luma)) * 2;
    // For grey the width helper ignores the plane, so this value counts only when `colour` is set.
    const size_t chromaStride = size_t(exactPlaneWidth(showBoundary, colour, ExactPlane::Cb)) * 2;
    // Grey on a 200-pixel crop takes 200 * 400 = 80000 bytes.
    out->resize(rows * lumaStride + (colour ? 2 * rows * chromaStride : 0));
    constexpr int shift = kExactSampleShift;
    uint8_t* at = out->data();
    writeExactPlane(frame, showBoundary, colour, ExactPlane::Luma, shift, at, lumaStride);
    if (!colour) return;
    at += rows * lumaStride;
    writeExactPlane(frame, showBoundary, colour, ExactPlane::Cb, shift, at, chromaStride);
    writeExactPlane(frame, showBoundary, colour, ExactPlane::Cr, shift, at + rows * chromaStride, chromaStride);
}

}  // namespace zolformats
