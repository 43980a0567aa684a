// SPDX-License-Identifier: MIT
// The camera frame as the tools check it and find its samples; the layout
// itself is the protocol's.
#pragma once

#include <cstdint>

#include "protocol/camera_protocol.h"

namespace zolformats {

using zolprotocol::frameWord;
using zolprotocol::kFrameBytes;
using zolprotocol::kFrameSide;  // pixels per row and rows per frame
using zolprotocol::kFrameWords;
using zolprotocol::kTimingEnd;
using zolprotocol::kTimingFF00;
using zolprotocol::kTimingStart;
using zolprotocol::kWordsPerRow;

// What the check of a received frame found. Only a Valid frame is shown,
// kept or exported.
enum class FrameCheck {
    Valid = 0,        // the length is kFrameBytes and the four timing words are in place
    WrongLength = 1,  // no frame, or its length is not kFrameBytes
    BadTiming = 2,    // a timing word at either end is not in place
};

inline FrameCheck checkFrame(const uint8_t* frame, uint32_t length) {
    if (length != kFrameBytes || frame == nullptr) return FrameCheck::WrongLength;
    if (frameWord(frame, 0) != kTimingFF00 || frameWord(frame, 1) != kTimingStart ||
        frameWord(frame, kFrameWords - 2) != kTimingFF00 || frameWord(frame, kFrameWords - 1) != kTimingEnd)
        return FrameCheck::BadTiming;
    return FrameCheck::Valid;
}

// Every odd word is a Y: the Y of pixel (column x, row r).
inline uint32_t lumaWordIndex(int x, int r) { return uint32_t(r) * kWordsPerRow + 2 * uint32_t(x) + 1; }

// The Cb and Cr words of the pixel pair that holds column x of row r.
inline uint32_t cbWordIndex(int x, int r) { return uint32_t(r) * kWordsPerRow + 2 * uint32_t(x & ~1); }
inline uint32_t crWordIndex(int x, int r) { return cbWordIndex(x, r) + 2; }

// The 12-bit sample a word carries (0..4095).
inline int sampleOf(uint16_t word) { return word >> zolprotocol::kSampleShift; }

using zolprotocol::kLumaOnlyDataFormat;

// The boundary pixels (rows and columns 0 and 201) are cut unless shown.
constexpr int boundaryCut(bool showBoundary) { return showBoundary ? 0 : 1; }

}  // namespace zolformats
