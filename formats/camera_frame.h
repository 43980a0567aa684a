// SPDX-License-Identifier: MIT
// The camera frame: 202 rows of 404 little-endian 16-bit words, two pixels per
// group of four words (Cb, Y left, Cr, Y right), 12-bit samples in the upper
// bits, chroma offset 2048, timing words at both ends.
#pragma once

#include <cstdint>

namespace zolformats {

constexpr int kFrameSide = 202;  // pixels per row and rows per frame
constexpr int kWordsPerRow = 404;
constexpr uint32_t kFrameBytes = 163216;           // 202 x 404 x 2
constexpr uint32_t kFrameWords = kFrameBytes / 2;  // 81608

// The four timing words: start code at words 0 and 1, end code at the last two.
constexpr uint16_t kTimingFF00 = 0xFF00;
constexpr uint16_t kTimingStart = 0x0080;
constexpr uint16_t kTimingEnd = 0x009D;

// Word i of a frame (frames are little-endian whatever the host is).
inline uint16_t frameWord(const uint8_t* frame, uint32_t i) {
    return static_cast<uint16_t>(frame[2 * i] | (frame[2 * i + 1] << 8));
}

// 1 when there is no frame or its length is not kFrameBytes; otherwise 0
// when the four timing words are in place, else 2. Only a frame checked 0 is
// shown, kept or exported.
inline int checkFrame(const uint8_t* frame, uint32_t length) {
    if (length != kFrameBytes || frame == nullptr) return 1;
    if (frameWord(frame, 0) != kTimingFF00 || frameWord(frame, 1) != kTimingStart ||
        frameWord(frame, kFrameWords - 2) != kTimingFF00 || frameWord(frame, kFrameWords - 1) != kTimingEnd)
        return 2;
    return 0;
}

// Every odd word is a Y: the Y of pixel (column x, row r).
inline uint32_t lumaWordIndex(int x, int r) { return uint32_t(r) * kWordsPerRow + 2 * uint32_t(x) + 1; }

// The Cb and Cr words of the pixel pair that holds column x of row r.
inline uint32_t cbWordIndex(int x, int r) { return uint32_t(r) * kWordsPerRow + 2 * uint32_t(x & ~1); }
inline uint32_t crWordIndex(int x, int r) { return cbWordIndex(x, r) + 2; }

// The 12-bit sample a word carries (0..4095).
inline int sampleOf(uint16_t word) { return word >> 4; }

// The camera's luma-only data format: its frames carry the luma, and no
// colour in the chroma words. Any other format (0 is the usual) sends colour.
constexpr int kLumaOnlyDataFormat = 1;

// The boundary pixels (rows and columns 0 and 201) are cut unless shown.
constexpr int boundaryCut(bool showBoundary) { return showBoundary ? 0 : 1; }

}  // namespace zolformats
