// SPDX-License-Identifier: MIT
// The layout of a frame on the bulk pipe: 202 rows of 404 little-endian
// 16-bit words, two pixels per group of four words (Cb, Y left, Cr, Y right),
// 12-bit samples in the upper bits, timing codes in the first and last two words.
#pragma once

#include <cstdint>

namespace camsim {

constexpr int kSide = 202;  // pixels per row and rows per frame
constexpr int kPixels = kSide * kSide;
constexpr int kWordsPerRow = 2 * kSide;                           // 404
constexpr uint32_t kFrameWords = uint32_t(kWordsPerRow) * kSide;  // 81608
constexpr uint32_t kFrameBytes = kFrameWords * 2;                 // 163216
constexpr uint32_t kShortFrameBytes = kFrameBytes / 2;            // a frame cut short

constexpr uint16_t kStartCode[2] = {0xFF00, 0x0080};
constexpr uint16_t kEndCode[2] = {0xFF00, 0x009D};
constexpr uint16_t kChromaZero = 2048;  // chroma offset

// The frame sequence number is stamped into the Y words of pixels 2..9 of the
// top boundary row, one nibble each (least significant first), in the top 4
// bits of the word.
constexpr int kSequenceFirstPixel = 2;

inline uint16_t frameWord(const uint8_t* frame, uint32_t word) {
    return uint16_t(frame[2 * word] | (frame[2 * word + 1] << 8));
}
inline void setFrameWord(uint8_t* frame, uint32_t word, uint16_t value) {
    frame[2 * word] = uint8_t(value & 0xFF);
    frame[2 * word + 1] = uint8_t(value >> 8);
}

}  // namespace camsim
