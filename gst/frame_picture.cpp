// SPDX-License-Identifier: MIT
#include "frame_picture.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/camera_frame.h"
#include "formats/capture_planes.h"
#include "formats/exact_crop.h"

namespace zolgst {
namespace {

using zolformats::frameWord;

// A 12-bit sample in the upper bits of a little-endian 16-bit word.
inline void putSample(uint8_t* at, uint16_t word) {
    const auto v = uint16_t(zolformats::sampleOf(word) << 4);
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

// One row: `count` Y words, one every two words from `y`, into `row` as
// 16-bit samples with the sample's 12 bits in the upper bits and the low four
// cleared. Eight at a time with SSE2 (each Y word and the Cb/Cr word after it
// as one 32-bit lane), then the rest one by one; a 240 fps stream spends most
// of the element's own time here.
void greyRow(uint8_t* row, const uint8_t* y, int count) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi16(int16_t(0xFFF0));
    for (; x + 8 <= count; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 4 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 4 * x + 16));
        // The Y word of each lane, sign-extended so that the saturating pack
        // keeps its bits as they are.
        const __m128i ya = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
        const __m128i yb = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * x), _mm_and_si128(_mm_packs_epi32(ya, yb), keep));
    }
#endif
    for (; x < count; ++x) {
        row[2 * x] = uint8_t(y[4 * x] & 0xF0);
        row[2 * x + 1] = y[4 * x + 1];
    }
}

// The exact crop's rows and columns: the CSV's pixels.
void fillGrey16(GstVideoFrame* out, const uint8_t* frame, bool boundary) {
    auto* base = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0);
    const zolformats::ExactCrop crop = zolformats::exactCrop(boundary);
    for (int k = 0; k < crop.side; ++k)
        greyRow(base + size_t(k) * size_t(stride),
                frame + 2 * size_t(zolformats::lumaWordIndex(crop.first, crop.first + k)), crop.side);
}

// Y0 Cb Y1 Cr per pixel pair: whole pairs, so with the boundary hidden the
// caps' 200 columns are source columns 0..199 (pairs 0..99) of rows 1..200.
void fillColour16(GstVideoFrame* out, const uint8_t* frame, int cut, int side) {
    auto* base = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0);
    for (int k = 0; k < side; ++k) {
        const int r = cut + k;
        uint8_t* row = base + size_t(k) * size_t(stride);
        for (int x = 0; x < side; x += 2) {
            uint8_t* pair = row + 4 * x;
            putSample(pair, frameWord(frame, zolformats::lumaWordIndex(x, r)));
            putSample(pair + 2, frameWord(frame, zolformats::cbWordIndex(x, r)));
            putSample(pair + 4, frameWord(frame, zolformats::lumaWordIndex(x + 1, r)));
            putSample(pair + 6, frameWord(frame, zolformats::crWordIndex(x, r)));
        }
    }
}

// A plane of `side` x `side` bytes, packed, into a video frame plane.
void copyPlane(GstVideoFrame* out, int plane, const uint8_t* from, int side) {
    auto* to = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(out, plane);
    for (int k = 0; k < side; ++k) std::memcpy(to + size_t(k) * size_t(stride), from + size_t(k) * size_t(side), size_t(side));
}

}  // namespace

bool lumaOnly(GstVideoFormat format) {
    return format == GST_VIDEO_FORMAT_GRAY16_LE || format == GST_VIDEO_FORMAT_GRAY8;
}

void fillPicture(GstVideoFrame* out, const uint8_t* frame, bool boundary, std::vector<uint8_t>* scratch) {
    const int cut = zolformats::boundaryCut(boundary);
    const int side = zolformats::capturePictureSide(boundary);
    switch (GST_VIDEO_FRAME_FORMAT(out)) {
    case GST_VIDEO_FORMAT_GRAY16_LE: fillGrey16(out, frame, boundary); return;
    case GST_VIDEO_FORMAT_Y212_LE: fillColour16(out, frame, cut, side); return;
    case GST_VIDEO_FORMAT_GRAY8:
    case GST_VIDEO_FORMAT_I420: {
        scratch->resize(zolformats::capturePlanesBytes(boundary));
        const bool colour = GST_VIDEO_FRAME_FORMAT(out) == GST_VIDEO_FORMAT_I420;
        if (colour)
            zolformats::buildColourPlanes(scratch->data(), frame, boundary);
        else
            zolformats::buildGreyPlanes(scratch->data(), frame, boundary);
        const zolformats::YccPicture planes = zolformats::capturePlanesIn(scratch->data(), boundary);
        copyPlane(out, 0, planes.luma, planes.side);
        if (colour) {
            copyPlane(out, 1, planes.cb, planes.side / 2);
            copyPlane(out, 2, planes.cr, planes.side / 2);
        }
        return;
    }
    default: return;
    }
}

}  // namespace zolgst
