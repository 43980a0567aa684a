// SPDX-License-Identifier: MIT
#include "formats/capture_planes.h"

#include <algorithm>
#include <cstring>

#include "formats/frame_colour.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOL_PLANES_X86 1
#endif

namespace zolformats {
namespace {

constexpr uint8_t kNeutralChroma = 128;

// The mean of two 12-bit samples, given as their sum, in 8 bits, rounded
// (two samples of 4095 round up to 256, kept at 255).
inline uint8_t meanOfTwo(int sum) { return uint8_t(std::min((sum + 16) >> 5, 255)); }

// The high byte of Y word 2x + 1 of a row is byte 4x + 3.
void lumaRow(const uint8_t* row, int side, uint8_t* out) {
    for (int x = 0; x < side; ++x) out[x] = row[4 * x + 3];
}

// The chroma of the pixel pairs 0 .. half - 1 of two rows.
void chromaRow(const uint8_t* upper, const uint8_t* lower, int half, uint8_t* cb, uint8_t* cr) {
    for (int p = 0; p < half; ++p) {
        const uint32_t w = 4 * uint32_t(p);
        cb[p] = meanOfTwo(sampleOf(frameWord(upper, w)) + sampleOf(frameWord(lower, w)));
        cr[p] = meanOfTwo(sampleOf(frameWord(upper, w + 2)) + sampleOf(frameWord(lower, w + 2)));
    }
}

#if ZOL_PLANES_X86

// The high bytes of the eight Y words of 32 bytes, one per 32-bit lane.
__attribute__((target("avx2"))) inline __m256i highLumaBytes(const uint8_t* at) {
    return _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 24);
}

// The rounded mean of the two rows' 16-bit samples at `at`, in the low word
// of each 32-bit lane (Cb or Cr of each group), the rest zero.
__attribute__((target("avx2"))) inline __m256i chromaMeans(const uint8_t* upper, const uint8_t* lower, int at) {
    const __m256i u = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + at)), 4);
    const __m256i l = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + at)), 4);
    const __m256i m = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(u, l), _mm256_set1_epi16(16)), 5);
    return _mm256_and_si256(m, _mm256_set1_epi32(0xFFFF));
}

// 32 pixels a step, then the plain loop for the rest.
__attribute__((target("avx2"))) void lumaRowAvx2(const uint8_t* row, int side, uint8_t* out) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= side; x += 32) {
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(highLumaBytes(row + 4 * x), highLumaBytes(row + 4 * x + 32)),
                                _mm256_packus_epi32(highLumaBytes(row + 4 * x + 64), highLumaBytes(row + 4 * x + 96)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    lumaRow(row + 4 * x, side - x, out + x);
}

// Eight pairs a step, exact to the plain loop: the rounded mean in 16-bit
// lanes, the saturating pack keeps it at 255.
__attribute__((target("avx2"))) void chromaRowAvx2(const uint8_t* upper, const uint8_t* lower, int half, uint8_t* cb,
                                                   uint8_t* cr) {
    const char X = char(0x80);
    // Per 128-bit half: Cb Cr Cb Cr Cb Cr Cb Cr -> Cb Cb Cb Cb Cr Cr Cr Cr.
    const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, X, X, X, X, X, X, X, X,  //
                                           0, 2, 4, 6, 1, 3, 5, 7, X, X, X, X, X, X, X, X);
    int p = 0;
    for (; p + 8 <= half; p += 8) {
        // Groups 0-1 and 4-5 in the low half, 2-3 and 6-7 in the high half.
        const __m256i words =
            _mm256_packus_epi32(chromaMeans(upper, lower, 8 * p), chromaMeans(upper, lower, 8 * p + 32));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(words, _mm256_setzero_si256()), split);
        const __m128i both = _mm_unpacklo_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + p), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + p), _mm_srli_si128(both, 8));
    }
    chromaRow(upper + 8 * p, lower + 8 * p, half - p, cb + p, cr + p);
}

#endif  // ZOL_PLANES_X86

// The rows of the capture picture: source rows cut .. cut + side - 1, their
// first `side` pixels (pairs 0 .. side / 2 - 1), top-down.
void buildLuma(uint8_t* luma, const uint8_t* frame, int cut, int side) {
    for (int k = 0; k < side; ++k) {
        const uint8_t* row = frame + size_t(cut + k) * kWordsPerRow * 2;
        uint8_t* out = luma + size_t(k) * size_t(side);
#if ZOL_PLANES_X86
        if (avx2PathInUse()) {
            lumaRowAvx2(row, side, out);
            continue;
        }
#endif
        lumaRow(row, side, out);
    }
}

}  // namespace

YccPicture capturePlanesIn(const uint8_t* buffer, bool showBoundary) {
    const size_t side = size_t(capturePictureSide(showBoundary));
    const size_t chroma = size_t(captureChromaSide(showBoundary));
    return YccPicture{buffer, buffer + side * side, buffer + side * side + chroma * chroma, int(side)};
}

void buildColourPlanes(uint8_t* dest, const uint8_t* frame, bool showBoundary) {
    const int cut = boundaryCut(showBoundary);
    const int side = capturePictureSide(showBoundary);
    const int half = captureChromaSide(showBoundary);
    buildLuma(dest, frame, cut, side);
    uint8_t* cb = dest + size_t(side) * size_t(side);
    uint8_t* cr = cb + size_t(half) * size_t(half);
    const bool vector = avx2PathInUse();
    for (int k = 0; k < half; ++k) {
        const uint8_t* upper = frame + size_t(cut + 2 * k) * kWordsPerRow * 2;
        const uint8_t* lower = upper + kWordsPerRow * 2;
        uint8_t* cbRow = cb + size_t(k) * size_t(half);
        uint8_t* crRow = cr + size_t(k) * size_t(half);
#if ZOL_PLANES_X86
        if (vector) {
            chromaRowAvx2(upper, lower, half, cbRow, crRow);
            continue;
        }
#endif
        (void)vector;
        chromaRow(upper, lower, half, cbRow, crRow);
    }
}

void buildGreyPlanes(uint8_t* dest, const uint8_t* frame, bool showBoundary) {
    const int side = capturePictureSide(showBoundary);
    const int half = captureChromaSide(showBoundary);
    buildLuma(dest, frame, boundaryCut(showBoundary), side);
    std::memset(dest + size_t(side) * size_t(side), kNeutralChroma, 2 * size_t(half) * size_t(half));
}

}  // namespace zolformats
