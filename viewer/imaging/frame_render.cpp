#include "imaging/frame_render.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "imaging/frame_layout.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOL_RENDER_X86 1
#endif

namespace zolviewer {
namespace {

// One source row as 202 pixels, each 0xFFRRGGBB (blue in the low byte), with
// room for whole vector loads.
constexpr int kPixelSlots = kRowPixelSlots;  // 202 pixels and the slack of the last vector store
using PixelLine = uint32_t[kPixelSlots];

inline uint32_t packPixel(uint32_t b, uint32_t g, uint32_t r) { return kOpaqueBlack | b | g << 8 | r << 16; }

inline void colourGroup(const uint8_t* frame, uint32_t w, uint32_t* out) {
    Bgr a, b;
    convertColourGroup(frameWord(frame, w), frameWord(frame, w + 1), frameWord(frame, w + 2), frameWord(frame, w + 3),
                       &a, &b);
    out[0] = packPixel(a.b, a.g, a.r);
    out[1] = packPixel(b.b, b.g, b.r);
}

inline uint32_t greyPixel(uint16_t yWord) { return kOpaqueBlack | uint32_t(greyOf(yWord)) * 0x010101u; }

void colourPixels(const uint8_t* frame, int row, uint32_t* px) {
    const uint32_t base = uint32_t(row) * kWordsPerRow;
    for (int p = 0; p < kFrameSide / 2; ++p) colourGroup(frame, base + 4 * p, px + 2 * p);
}

void greyPixels(const uint8_t* frame, int row, uint32_t* px) {
    const uint32_t base = uint32_t(row) * kWordsPerRow;
    for (int x = 0; x < kFrameSide; ++x) px[x] = greyPixel(frameWord(frame, base + 2 * x + 1));
}

// Widens source pixels [from, kFrameSide) into a screen line, each Z times.
template <int Z>
void widenFrom(const uint32_t* px, int from, uint32_t* line) {
    for (int x = from; x < kFrameSide; ++x)
        for (int k = 0; k < Z; ++k) line[x * Z + k] = px[x];
}

#if ZOL_RENDER_X86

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
    const __m256i offset = _mm256_set1_epi16(2048);
    const __m256i high16 = _mm256_set1_epi32(int(0xFFFF0000u));
    const __m256i kRed = _mm256_set1_epi32(26358 << 16);
    const __m256i kGreen = _mm256_set1_epi32(int((uint32_t(18711) << 16) | uint16_t(-22649)));
    const __m256i kBlue = _mm256_set1_epi32(uint16_t(-15008));
    // After the packs each 128-bit half holds b0-3 g0-3 r0-3 0 0 0 0 as bytes.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, X, 1, 5, 9, X, 2, 6, 10, X, 3, 7, 11, X,  //
                                                0, 4, 8, X, 1, 5, 9, X, 2, 6, 10, X, 3, 7, 11, X);
    const __m256i alpha = _mm256_set1_epi32(int(kOpaqueBlack));
    int p = 0;
    for (; p + 4 <= kFrameSide / 2; p += 4) {
        const __m256i v = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + p * 8)), 4);
        const __m256i pair = _mm256_sub_epi16(_mm256_shuffle_epi8(v, pairOf), offset);
        const __m256i y = _mm256_and_si256(v, high16);          // luma << 16
        const __m256i crHigh = _mm256_and_si256(pair, high16);  // Cr << 16
        __m256i r = _mm256_add_epi32(_mm256_add_epi32(y, crHigh), _mm256_madd_epi16(pair, kRed));
        __m256i g = _mm256_add_epi32(_mm256_sub_epi32(y, crHigh), _mm256_madd_epi16(pair, kGreen));
        __m256i b = _mm256_add_epi32(_mm256_add_epi32(y, _mm256_slli_epi32(pair, 17)), _mm256_madd_epi16(pair, kBlue));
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

bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif  // ZOL_RENDER_X86

std::atomic<int> pathLimit{int(RenderPath::Avx2)};

bool useVector() {
#if ZOL_RENDER_X86
    static const bool hasAvx2 = cpuHasAvx2();
    return hasAvx2 && pathLimit.load(std::memory_order_relaxed) >= int(RenderPath::Avx2);
#else
    return false;
#endif
}

using PixelsFn = void (*)(const uint8_t*, int, uint32_t*);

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
void renderAt(const uint8_t* frame, uint32_t* bits, PixelsFn pixels, bool vector) {
    constexpr int kPictureSide = kFrameSide * Z;
    // Whole-line pictures (200 and 400 %) bypass the caches when the lines
    // are aligned for it (the display bitmap's are).
    const bool stream = Z > 1 && reinterpret_cast<uintptr_t>(bits) % 32 == 0;
    PixelLine px;
    for (int r = 0; r < kFrameSide; ++r) {
        pixels(frame, r, px);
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
    const bool vector = useVector();
    PixelsFn pixels = colour ? colourPixels : greyPixels;
#if ZOL_RENDER_X86
    if (vector) pixels = colour ? colourPixelsAvx2 : greyPixelsAvx2;
#endif
    switch (z) {
    case 2: renderAt<2>(frame, bits, pixels, vector); break;
    case 4: renderAt<4>(frame, bits, pixels, vector); break;
    default: renderAt<1>(frame, bits, pixels, vector); break;
    }
}

}  // namespace

void renderColour(const uint8_t* frame, int z, uint32_t* bits) { render(frame, z, bits, true); }

void convertRow(const uint8_t* frame, int row, bool colour, uint32_t* px) {
    PixelsFn pixels = colour ? colourPixels : greyPixels;
#if ZOL_RENDER_X86
    if (useVector()) pixels = colour ? colourPixelsAvx2 : greyPixelsAvx2;
#endif
    pixels(frame, row, px);
}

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

void limitRenderPath(RenderPath widest) { pathLimit = int(widest); }

}  // namespace zolviewer
