// SPDX-License-Identifier: MIT
#include "formats/frame_colour.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns one row of camera words into 32-bit pixels, through a scalar or an AVX2 routine for each
// of colour and grey. convertRow picks the routine at each call from the processor check and a
// shared limit, pathLimit. The vector routines take eight pixels a step and leave the rest of the
// row to the scalar helpers, so both paths must give identical pixels.
#define ZOL_COLOUR_X86 1
#endif

namespace zolformats {
namespace {

// Red 136, green 123 and blue 128 pack to 0xFF887B80.
inline uint32_t packPixel(uint32_t b, uint32_t g, uint32_t r) { return kOpaqueBlack | b | g << 8 | r << 16; }

// The two pixels share the group's Cb and Cr and differ only in luma. With Y 2048 and, after the
// offset, Cr 100 and Cb 0, red is (2048 * 65536 + 91894 * 100) >> 20 = 136.
inline void colourGroup(const uint8_t* frame, uint32_t w, uint32_t* out) {
    Bgr a, b;
    convertColourGroup(frameWord(frame, w), frameWord(frame, w + 1), frameWord(frame, w + 2), frameWord(frame, w + 3),
                       &a, &b);
    out[0] = packPixel(a.b, a.g, a.r);
    out[1] = packPixel(b.b, b.g, b.r);
}

// Multiplying by 0x010101 copies the byte into blue, green and red: Y word 0x8A30 gives
// 0xFF8A8A8A.
inline uint32_t greyPixel(uint16_t yWord) { return kOpaqueBlack | uint32_t(greyOf(yWord)) * 0x010101u; }

void colourPixels(const uint8_t* frame, int row, uint32_t* px) {
    const uint32_t base = uint32_t(row) * kWordsPerRow;
    for (int p = 0; p < kFrameSide / 2; ++p) colourGroup(frame, base + 4 * p, px + 2 * p);
}

void greyPixels(const uint8_t* frame, int row, uint32_t* px) {
    const uint32_t base = uint32_t(row) * kWordsPerRow;
    // Luma sits in the odd words: pixel 3 reads word 7 of the row.
    for (int x = 0; x < kFrameSide; ++x) px[x] = greyPixel(frameWord(frame, base + 2 * x + 1));
}

#if ZOL_COLOUR_X86

// Eight pixels (four groups) per step, exact to the scalar formula. Each
// pixel's 32-bit lane gets its group's chroma pair (Cb low, Cr high, offset
// removed) and its own luma; the coefficients that do not fit 16 bits are
// split into a shift and a 16-bit part, so that one multiply-add per colour
// does the work:
//   91894 Cr           = (Cr << 16) + 26358 Cr
//   -46825 Cr - 22649 Cb = -(Cr << 16) + 18711 Cr - 22649 Cb
//   116064 Cb          = (Cb << 17) - 15008 Cb
__attribute__((target("avx2"))) void colourPixelsAvx2(const uint8_t* frame, int row, uint32_t* px) {
    const uint8_t* in = frame + size_t(row) * kWordsPerRow * 2;
    const char X = char(0x80);
    // Words of a group: Cb 0, Y 1, Cr 2, Y 3 (bytes 0-1, 2-3, 4-5, 6-7).
    const __m256i pairOf = _mm256_setr_epi8(0, 1, 4, 5, 0, 1, 4, 5, 8, 9, 12, 13, 8, 9, 12, 13,  //
                                            0, 1, 4, 5, 0, 1, 4, 5, 8, 9, 12, 13, 8, 9, 12, 13);
    const __m256i offset = _mm256_set1_epi16(short(zolprotocol::kChromaZero));
    const __m256i high16 = _mm256_set1_epi32(int(0xFFFF0000u));
    constexpr int32_t redPart = kRedFromCr - 65536;        // 26358
    constexpr int32_t greenCrPart = kGreenFromCr + 65536;  // 18711
    constexpr int32_t bluePart = kBlueFromCb - 2 * 65536;  // -15008
    const __m256i kRed = _mm256_set1_epi32(redPart << 16);
    // The cast to uint16_t keeps the negative Cb coefficient's sign bits out of the Cr half.
    const __m256i kGreen = _mm256_set1_epi32(int((uint32_t(greenCrPart) << 16) | uint16_t(kGreenFromCb)));
    const __m256i kBlue = _mm256_set1_epi32(uint16_t(bluePart));
    // After the packs each 128-bit half holds b0-3 g0-3 r0-3 0 0 0 0 as bytes.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, X, 1, 5, 9, X, 2, 6, 10, X, 3, 7, 11, X,  //
                                                0, 4, 8, X, 1, 5, 9, X, 2, 6, 10, X, 3, 7, 11, X);
    const __m256i alpha = _mm256_set1_epi32(int(kOpaqueBlack));
    int p = 0;
    for (; p + 4 <= kFrameSide / 2; p += 4) {
        const __m256i v = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + p * 8)), 4);
        // Chroma becomes signed, -2048..2047, and so fits the signed 16-bit inputs of the
        // multiply-add.
        const __m256i pair = _mm256_sub_epi16(_mm256_shuffle_epi8(v, pairOf), offset);
        const __m256i y = _mm256_and_si256(v, high16);          // luma << 16
        const __m256i crHigh = _mm256_and_si256(pair, high16);  // Cr << 16
        __m256i r = _mm256_add_epi32(_mm256_add_epi32(y, crHigh), _mm256_madd_epi16(pair, kRed));
        __m256i g = _mm256_add_epi32(_mm256_sub_epi32(y, crHigh), _mm256_madd_epi16(pair, kGreen));
        // The shift by 17 pushes Cr out of the lane and leaves Cb * 131072.
        __m256i b = _mm256_add_epi32(_mm256_add_epi32(y, _mm256_slli_epi32(pair, 17)), _mm256_madd_epi16(pair, kBlue));
        // An arithmetic shift keeps negative sums negative, so that the packs below clamp them to
        // 0.
        r = _mm256_srai_epi32(r, 20);
        g = _mm256_srai_epi32(g, 20);
        b = _mm256_srai_epi32(b, 20);
        // Saturating packs clamp to 0..255.
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 2 * p),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, interleave), alpha));
    }
    const uint32_t base = uint32_t(row) * kWordsPerRow;
    // Finishes the groups left over when kFrameSide / 2 is not a multiple of four.
    for (; p < kFrameSide / 2; ++p) colourGroup(frame, base + 4 * p, px + 2 * p);
}

__attribute__((target("avx2"))) void greyPixelsAvx2(const uint8_t* frame, int row, uint32_t* px) {
    const uint8_t* in = frame + size_t(row) * kWordsPerRow * 2;
    int x = 0;
    for (; x + 8 <= kFrameSide; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x * 4));
        const __m256i g = _mm256_srli_epi32(v, 24);  // high byte of each Y word
        const __m256i grey = _mm256_mullo_epi32(g, _mm256_set1_epi32(0x010101));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + x),
                            _mm256_or_si256(grey, _mm256_set1_epi32(int(kOpaqueBlack))));
    }
    const uint32_t base = uint32_t(row) * kWordsPerRow;
    for (; x < kFrameSide; ++x) px[x] = greyPixel(frameWord(frame, base + 2 * x + 1));
}

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif  // ZOL_COLOUR_X86

// Starts at the widest path, so that only the processor decides until limitRenderPath is called.
std::atomic<int> pathLimit{int(RenderPath::Avx2)};

}  // namespace

bool avx2PathInUse() {
#if ZOL_COLOUR_X86
    // The processor is asked once; the limit is read on each call, so that a change takes effect
    // from the next row.
    static const bool hasAvx2 = cpuHasAvx2();
    return hasAvx2 && pathLimit.load(std::memory_order_relaxed) >= int(RenderPath::Avx2);
#else
    return false;
#endif
}

void convertRow(const uint8_t* frame, int row, bool colour, uint32_t* px) {
#if ZOL_COLOUR_X86
    // The AVX2 routines are built for that target whatever the rest of the program uses, and would
    // raise an illegal instruction on a processor without it, hence the check first.
    if (avx2PathInUse()) return colour ? colourPixelsAvx2(frame, row, px) : greyPixelsAvx2(frame, row, px);
#endif
    colour ? colourPixels(frame, row, px) : greyPixels(frame, row, px);
}

void limitRenderPath(RenderPath widest) { pathLimit = int(widest); }

}  // namespace zolformats
