// SPDX-License-Identifier: MIT
#include "imaging/frame_render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOL_RENDER_X86 1
#endif

namespace zolviewer {
namespace {

#if ZOL_RENDER_X86

// Widens the source pixels into one screen line, each Z times, eight source
// pixels a step; the pixels from 200 on are left to the caller.
template <int Z>
__attribute__((target("avx2"))) void widenLineAvx2(const uint32_t* px, uint32_t* line) {
    constexpr int kSteps = kFrameSide / 8;  // 25 steps, 2 pixels left
    static_assert(Z == 2 || Z == 4);
    for (int k = 0; k < kSteps; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 8 * k));
        __m256i* o = reinterpret_cast<__m256i*>(line + 8 * Z * k);
        if constexpr (Z == 2) {
            _mm256_storeu_si256(o, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
            _mm256_storeu_si256(o + 1, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)));
        } else {
            _mm256_storeu_si256(o, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1)));
            _mm256_storeu_si256(o + 1, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3)));
            _mm256_storeu_si256(o + 2, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5)));
            _mm256_storeu_si256(o + 3, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)));
        }
    }
}

#endif  // ZOL_RENDER_X86

// The first kFrameSide * z pixels of a screen line of picture row `px`: the
// row's pixels each z times (z 2 or 4).
void widenLine(const uint32_t* px, int z, uint32_t* line, bool vector) {
    int from = 0;  // the first pixel left to the plain loop
#if ZOL_RENDER_X86
    if (vector) {
        if (z == 2)
            widenLineAvx2<2>(px, line);
        else
            widenLineAvx2<4>(px, line);
        from = kFrameSide / 8 * 8;
    }
#endif
    (void)vector;
    for (int x = from; x < kFrameSide; ++x)
        for (int k = 0; k < z; ++k) line[x * z + k] = px[x];
}

// A screen line of black, to copy from.
const uint32_t* blackLine() {
    static const std::array<uint32_t, kBitmapSide> line = [] {
        std::array<uint32_t, kBitmapSide> l{};
        l.fill(kOpaqueBlack);
        return l;
    }();
    return line.data();
}

}  // namespace

void convertPicture(const uint8_t* frame, bool colour, uint32_t* picture) {
    for (int r = 0; r < kFrameSide; ++r) convertRow(frame, r, colour, pictureRow(picture, r));
}

void blankPictureBoundary(uint32_t* picture) {
    std::fill_n(pictureRow(picture, 0), kFrameSide, kOpaqueBlack);
    std::fill_n(pictureRow(picture, kFrameSide - 1), kFrameSide, kOpaqueBlack);
    for (int r = 1; r < kFrameSide - 1; ++r)
        pictureRow(picture, r)[0] = pictureRow(picture, r)[kFrameSide - 1] = kOpaqueBlack;
}

void zoomPicture(const uint32_t* picture, int z, uint32_t* bits, ptrdiff_t stride, const ScreenRect& part) {
    if (z != 2 && z != 4) z = 1;
    const int x0 = std::max(part.left, 0), x1 = std::min(part.right, kBitmapSide);
    const int y0 = std::max(part.top, 0), y1 = std::min(part.bottom, kBitmapSide);
    if (x0 >= x1 || y0 >= y1) return;
    // Columns x0..pictureEnd-1 show the picture, blackFrom..x1-1 lie right of it.
    const int pictureEnd = std::min(x1, kFrameSide * z);
    const int blackFrom = std::max(x0, kFrameSide * z);
    const bool vector = zolformats::avx2PathInUse();
    alignas(32) uint32_t line[kBitmapSide + 8];
    int widened = -1;  // the picture row `line` holds
    for (int s = y0; s < y1; ++s) {
        uint32_t* out = bits + s * stride;
        // The window's lines are out of the cache by the next picture, and the
        // processor's own prefetching starts anew on each: the line after next
        // is fetched while this one is written. Stores that bypass the cache
        // instead were slower, in the live viewer as in the render benchmark:
        // enough of the lines are still in the shared cache that fetching
        // them costs less than writing every one to memory.
        if (s + 2 < y1) {
            const char* ahead = reinterpret_cast<const char*>(bits + (s + 2) * stride + x0);
            for (size_t b = 0; b < sizeof(uint32_t) * size_t(x1 - x0); b += 64) __builtin_prefetch(ahead + b, 1, 3);
        }
        const int row = s / z;
        const bool pictured = row < kFrameSide;  // below the picture the whole line is black
        if (pictured && x0 < pictureEnd) {
            const uint32_t* shown = pictureRow(picture, row);
            if (z != 1) {
                if (row != widened) {
                    widenLine(shown, z, line, vector);
                    widened = row;
                }
                shown = line;
            }
            std::memcpy(out + x0, shown + x0, sizeof(uint32_t) * size_t(pictureEnd - x0));
        }
        const int black = pictured ? blackFrom : x0;
        if (black < x1) std::memcpy(out + black, blackLine() + black, sizeof(uint32_t) * size_t(x1 - black));
    }
}

void renderColour(const uint8_t* frame, int z, uint32_t* bits) {
    std::vector<uint32_t> picture(kPicturePixels);
    convertPicture(frame, true, picture.data());
    zoomPicture(picture.data(), z, bits, kBitmapSide, kWholeScreen);
}

void renderGrey(const uint8_t* frame, int z, uint32_t* bits) {
    std::vector<uint32_t> picture(kPicturePixels);
    convertPicture(frame, false, picture.data());
    zoomPicture(picture.data(), z, bits, kBitmapSide, kWholeScreen);
}

}  // namespace zolviewer
