// SPDX-License-Identifier: MIT
#include "pages/fpn_table.h"

#include <algorithm>
#include <cstdio>

#include "imaging/frame_layout.h"

namespace zolviewer {

// Turns one calibration frame into the camera's packed table of 4-bit corrections, and reads or
// prints that table. computeFpnOffsets gives every pixel's distance from the mean, and
// packFpnTable reduces each distance with fpnCorrection and stores it as a nibble.
// fpnTableCorrection undoes the packing with the same word and shift arithmetic, so the two must
// change together.
FpnOffsets computeFpnOffsets(const uint8_t* frame) {
    constexpr size_t kPixels = size_t(kFrameSide) * kFrameSide;
    FpnOffsets out;
    out.offsets.resize(kPixels);
    // The luma word is the second of each pixel's two words.
    auto luma = [frame](size_t pixel) { return uint32_t(frameWord(frame, uint32_t(2 * pixel + 1)) >> 4); };
    // 32 bits are enough: 40804 pixels of at most 4095 add up to 167092380.
    uint32_t sum = 0;
    for (size_t i = 0; i < kPixels; ++i) sum += luma(i);
    out.mean = sum / uint32_t(kPixels);
    for (size_t i = 0; i < kPixels; ++i) out.offsets[i] = int16_t(int32_t(luma(i)) - int32_t(out.mean));
    return out;
}

// The shift rounds towards minus infinity, so an offset of 31 gives 0 but -1 gives -1.
int fpnCorrection(int offset) { return std::clamp(offset, -256, 255) >> 5; }

void packFpnTable(FpnTable& table, const FpnOffsets& offsets) {
    // The nibbles are ORed in below, so old contents would mix with the new ones.
    table.fill(0);
    for (int y = 0; y < kFrameSide; ++y) {
        for (int x = 0; x < kFpnColumns; ++x) {
            // The mask keeps the two's complement nibble: -3 is stored as 13, and
            // fpnTableCorrection returns 13 - 16 = -3.
            const unsigned c = unsigned(fpnCorrection(offsets.offsets[size_t(y) * kFrameSide + x])) & 0xF;
            const size_t word = size_t(y) * kFpnWordsPerRow + size_t(x / 4);
            const unsigned shift = 4u * unsigned(x % 4);
            uint16_t w = uint16_t((table[2 * word] << 8) | table[2 * word + 1]);
            w = uint16_t(w | (c << shift));
            table[2 * word] = uint8_t(w >> 8);
            table[2 * word + 1] = uint8_t(w & 0xFF);
        }
    }
}

int fpnTableCorrection(const FpnTable& table, int x, int y) {
    const size_t word = size_t(y) * kFpnWordsPerRow + size_t(x / 4);
    const unsigned w = unsigned((table[2 * word] << 8) | table[2 * word + 1]);
    const int nibble = int((w >> (4 * (x % 4))) & 0xF);
    return nibble >= 8 ? nibble - 16 : nibble;
}

std::string fpnTableText(const FpnTable& table, int shownMean) {
    std::string text;
    text.reserve(342784);
    char item[32];
    std::snprintf(item, sizeof item, "Avarage %d\r\n", shownMean);
    text += item;
    text += "--------------------\r\n";
    constexpr size_t kWords = kFpnTableBytes / 2;
    for (size_t i = 0; i < kWords; ++i) {
        std::snprintf(item, sizeof item, "%3d,%3d", int(int8_t(table[2 * i + 1])), int(int8_t(table[2 * i])));
        text += item;
        // A line holds two table rows of 52 words, which makes 204 lines.
        text += (i + 1) % 104 == 0 ? "\r\n" : ",";
    }
    return text;
}

}  // namespace zolviewer
