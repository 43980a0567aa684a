// The camera frame as the viewer checks and converts it; its layout is
// formats/camera_frame.h.
#pragma once

#include <cstdint>

#include "formats/camera_frame.h"

namespace zolviewer {

using zolformats::frameWord;
using zolformats::kFrameBytes;
using zolformats::kFrameSide;
using zolformats::kFrameWords;
using zolformats::kTimingEnd;
using zolformats::kTimingFF00;
using zolformats::kTimingStart;
using zolformats::kWordsPerRow;

// 1 when the length is not 163216; otherwise 0 when the four timing words
// are in place, else 2.
int checkFrame(const uint8_t* frame, uint32_t length);

struct Bgr {
    uint8_t b, g, r;
};

// Fixed-point YCbCr to RGB of one group of four words: 12-bit samples, chroma
// offset 2048, coefficients scaled by 65536, results shifted right by 20 and
// clamped to 0..255.
inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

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

}  // namespace zolviewer
