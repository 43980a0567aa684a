#include "imaging/frame_render.h"

#include <algorithm>
#include <cstring>

#include "imaging/frame_layout.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOL_RENDER_X86 1
#endif

namespace zolviewer {
namespace {

// One source row as 202 pixels (see formats/frame_colour.h), with room for
// whole vector loads.
using PixelLine = uint32_t[kRowPixelSlots];

// Widens source pixels [from, kFrameSide) into a screen line, each Z times.
template <int Z>
void widenFrom(const uint32_t* px, int from, uint32_t* line) {
    for (int x = from; x < kFrameSide; ++x)
        for (int k = 0; k < Z; ++k) line[x * Z + k] = px[x];
}

#if ZOL_RENDER_X86

// Stores 32 bytes; with Stream the store goes around the caches to memory
// (the picture is shown from another thread, and is larger than a core's
// cache), which needs 32-byte alignment.
template <bool Stream>
__attribute__((target("avx2"))) inline void store(__m256i* at, __m256i v) {
    if constexpr (Stream)
        _mm256_stream_si256(at, v);
    else
        _mm256_storeu_si256(at, v);
}

// Widens the pixels into Z identical screen lines from `rows` downwards, eight
// source pixels a step.
template <int Z, bool Stream>
__attribute__((target("avx2"))) void widenSimd(const uint32_t* px, uint32_t* rows) {
    constexpr int kSteps = kFrameSide / 8;  // 25 steps, 2 pixels left
    if constexpr (Z == 1) {
        std::memcpy(rows, px, sizeof(uint32_t) * kFrameSide);
    } else if constexpr (Z == 2) {
        const __m256i first = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
        const __m256i second = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
        for (int k = 0; k < kSteps; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 8 * k));
            const __m256i a = _mm256_permutevar8x32_epi32(v, first), b = _mm256_permutevar8x32_epi32(v, second);
            for (int line = 0; line < 2; ++line) {
                __m256i* o = reinterpret_cast<__m256i*>(rows + size_t(line) * kBitmapSide + 16 * k);
                store<Stream>(o, a);
                store<Stream>(o + 1, b);
            }
        }
        for (int line = 0; line < 2; ++line) widenFrom<2>(px, kSteps * 8, rows + size_t(line) * kBitmapSide);
    } else {
        const __m256i quad[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                                 _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
        for (int k = 0; k < kSteps; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 8 * k));
            __m256i w[4];
            for (int q = 0; q < 4; ++q) w[q] = _mm256_permutevar8x32_epi32(v, quad[q]);
            for (int line = 0; line < 4; ++line) {
                __m256i* o = reinterpret_cast<__m256i*>(rows + size_t(line) * kBitmapSide + 32 * k);
                for (int q = 0; q < 4; ++q) store<Stream>(o + q, w[q]);
            }
        }
        for (int line = 0; line < 4; ++line) widenFrom<4>(px, kSteps * 8, rows + size_t(line) * kBitmapSide);
    }
}

#endif  // ZOL_RENDER_X86

// Fills the Z screen lines of one source row, from `rows` downwards.
template <int Z>
void widenRows(const uint32_t* px, uint32_t* rows, bool vector, bool stream) {
#if ZOL_RENDER_X86
    if (vector) return stream ? widenSimd<Z, true>(px, rows) : widenSimd<Z, false>(px, rows);
#endif
    widenFrom<Z>(px, 0, rows);
    for (int k = 1; k < Z; ++k) std::memcpy(rows + size_t(k) * kBitmapSide, rows, sizeof(uint32_t) * kFrameSide * Z);
}

template <int Z>
void renderAt(const uint8_t* frame, uint32_t* bits, bool colour, bool vector) {
    constexpr int kPictureSide = kFrameSide * Z;
    // Whole-line pictures (200 and 400 %) bypass the caches when the lines
    // are aligned for it (the display bitmap's are).
    const bool stream = Z > 1 && reinterpret_cast<uintptr_t>(bits) % 32 == 0;
    PixelLine px;
    for (int r = 0; r < kFrameSide; ++r) {
        convertRow(frame, r, colour, px);
        uint32_t* rows = screenLine(bits, r * Z);
        widenRows<Z>(px, rows, vector, stream);
        if constexpr (kPictureSide < kBitmapSide)
            for (int k = 0; k < Z; ++k)
                std::fill_n(rows + size_t(k) * kBitmapSide + kPictureSide, kBitmapSide - kPictureSide, kOpaqueBlack);
    }
    if constexpr (kPictureSide < kBitmapSide)
        std::fill_n(screenLine(bits, kPictureSide), size_t(kBitmapSide - kPictureSide) * kBitmapSide, kOpaqueBlack);
#if ZOL_RENDER_X86
    if (vector && stream) _mm_sfence();  // the streamed stores are seen before the picture is handed on
#endif
}

void render(const uint8_t* frame, int z, uint32_t* bits, bool colour) {
    const bool vector = zolformats::avx2PathInUse();
    switch (z) {
    case 2: renderAt<2>(frame, bits, colour, vector); break;
    case 4: renderAt<4>(frame, bits, colour, vector); break;
    default: renderAt<1>(frame, bits, colour, vector); break;
    }
}

}  // namespace

void renderColour(const uint8_t* frame, int z, uint32_t* bits) { render(frame, z, bits, true); }

void renderGrey(const uint8_t* frame, int z, uint32_t* bits) { render(frame, z, bits, false); }

void blankBoundary(int z, uint32_t* bits) {
    if (z != 2 && z != 4) z = 1;
    const int side = kFrameSide * z;
    for (int k = 0; k < z; ++k) {
        std::fill_n(screenLine(bits, k), kBitmapSide, kOpaqueBlack);
        std::fill_n(screenLine(bits, side - z + k), kBitmapSide, kOpaqueBlack);
    }
    for (int s = z; s < side - z; ++s) {
        uint32_t* line = screenLine(bits, s);
        std::fill_n(line, z, kOpaqueBlack);
        std::fill_n(line + side - z, z, kOpaqueBlack);
    }
}

}  // namespace zolviewer
