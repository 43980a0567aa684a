// The pixels of a camera frame: the fixed-point YCbCr to RGB conversion of
// one group of four words, the grey value of one luma word, and one source
// row converted at once (scalar, or AVX2 where the processor has it). The
// viewer's display and the capture picture are both made of these rows.
#pragma once

#include <cstdint>

#include "formats/camera_frame.h"

namespace zolformats {

struct Bgr {
    uint8_t b, g, r;
};

inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One group of four words (Cb, Y left, Cr, Y right): 12-bit samples, chroma
// offset 2048, coefficients scaled by 65536, results shifted right by 20 and
// clamped to 0..255.
inline void convertColourGroup(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, Bgr* left, Bgr* right) {
    const int32_t cb = static_cast<int32_t>(w0 >> 4) - 2048;
    const int32_t cr = static_cast<int32_t>(w2 >> 4) - 2048;
    const int32_t y0 = static_cast<int32_t>(w1 >> 4) * 65536;
    const int32_t y1 = static_cast<int32_t>(w3 >> 4) * 65536;
    const int32_t rc = 91894 * cr;
    const int32_t gc = -46825 * cr - 22649 * cb;
    const int32_t bc = 116064 * cb;
    left->r = clampByte((y0 + rc) >> 20);
    left->g = clampByte((y0 + gc) >> 20);
    left->b = clampByte((y0 + bc) >> 20);
    right->r = clampByte((y1 + rc) >> 20);
    right->g = clampByte((y1 + gc) >> 20);
    right->b = clampByte((y1 + bc) >> 20);
}

// Grey value of a pixel: the high byte of its Y word.
inline uint8_t greyOf(uint16_t yWord) { return static_cast<uint8_t>(yWord >> 8); }

// A converted pixel: 0xFFRRGGBB (blue in the low byte, opaque).
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// The kFrameSide pixels of source row `row`, in colour or grey; px must hold
// kRowPixelSlots entries (the pixels and the slack of the last vector store).
constexpr int kRowPixelSlots = 216;
void convertRow(const uint8_t* frame, int row, bool colour, uint32_t* px);

// The vector code paths are used where the processor has them; tests and
// benchmarks limit them to check the narrower paths. The viewer's display
// follows the same limit.
enum class RenderPath { Plain = 0, Avx2 = 1 };
void limitRenderPath(RenderPath widest);
// True when the AVX2 path is in use (the processor has it and it is not limited).
bool avx2PathInUse();

}  // namespace zolformats
