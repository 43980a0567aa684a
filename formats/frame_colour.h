// SPDX-License-Identifier: MIT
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

// The camera's YCbCr to RGB conversion: 12-bit samples, chroma offset 2048,
// coefficients scaled by 65536 (R = Y + 1.40222 Cr, G = Y - 0.71450 Cr -
// 0.34560 Cb, B = Y + 1.77100 Cb). The six sums of a group of four words
// (Cb, Y left, Cr, Y right), still scaled by 65536: r, g, b of the left
// pixel, then of the right one.
constexpr int32_t kRedFromCr = 91894;
constexpr int32_t kGreenFromCr = -46825;
constexpr int32_t kGreenFromCb = -22649;
constexpr int32_t kBlueFromCb = 116064;
constexpr int kColourScaleBits = 16;

inline void colourGroupSums(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, int32_t sums[6]) {
    using zolprotocol::kChromaZero;
    using zolprotocol::kSampleShift;
    const int32_t cb = static_cast<int32_t>(w0 >> kSampleShift) - kChromaZero;
    const int32_t cr = static_cast<int32_t>(w2 >> kSampleShift) - kChromaZero;
    const int32_t y0 = static_cast<int32_t>(w1 >> kSampleShift) * 65536;
    const int32_t y1 = static_cast<int32_t>(w3 >> kSampleShift) * 65536;
    const int32_t rc = kRedFromCr * cr;
    const int32_t gc = kGreenFromCr * cr + kGreenFromCb * cb;
    const int32_t bc = kBlueFromCb * cb;
    sums[0] = y0 + rc;
    sums[1] = y0 + gc;
    sums[2] = y0 + bc;
    sums[3] = y1 + rc;
    sums[4] = y1 + gc;
    sums[5] = y1 + bc;
}

// The 8-bit conversion: the sums shifted right by 20 and clamped to 0..255.
inline void convertColourGroup(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, Bgr* left, Bgr* right) {
    int32_t s[6];
    colourGroupSums(w0, w1, w2, w3, s);
    constexpr int shift = kColourScaleBits + 4;
    left->r = clampByte(s[0] >> shift);
    left->g = clampByte(s[1] >> shift);
    left->b = clampByte(s[2] >> shift);
    right->r = clampByte(s[3] >> shift);
    right->g = clampByte(s[4] >> shift);
    right->b = clampByte(s[5] >> shift);
}

// The same conversion at the camera's full 12 bits: the sums shifted right by
// 16 and clamped to 0..4095, red, green, blue of the left pixel then of the
// right one. Its value shifted right by 4 is the 8-bit conversion's.
inline uint16_t clampSample(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 4095 ? 4095 : v)); }
inline void convertColourGroup12(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, uint16_t rgb[6]) {
    int32_t s[6];
    colourGroupSums(w0, w1, w2, w3, s);
    for (int i = 0; i < 6; ++i) rgb[i] = clampSample(s[i] >> kColourScaleBits);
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
