// SPDX-License-Identifier: MIT
// The frame on the bulk pipe as the simulated camera writes it: the layout is
// the protocol's; the sequence stamp and the frame cut short are the camera's own.
#pragma once

#include <cstdint>

#include "protocol/camera_protocol.h"

namespace camsim {

using zolprotocol::frameWord;
using zolprotocol::kChromaZero;
using zolprotocol::kEndCode;
using zolprotocol::kFrameBytes;
using zolprotocol::kFrameWords;
using zolprotocol::kStartCode;
using zolprotocol::kWordsPerRow;
using zolprotocol::setFrameWord;
constexpr int kSide = zolprotocol::kFrameSide;

constexpr uint32_t kShortFrameBytes = kFrameBytes / 2;  // a frame cut short

// The frame sequence number is stamped into the Y words of pixels 2..9 of the
// top boundary row, one nibble each (least significant first), in the top 4
// bits of the word.
constexpr int kSequenceFirstPixel = 2;

}  // namespace camsim
