// SPDX-License-Identifier: MIT
#include "formats/exact_picture.h"

#include <cstring>

#include "formats/frame_colour.h"

namespace zolformats {
namespace {

// Source rows and columns first .. first + side - 1.
void greyRows(uint16_t* out, const uint8_t* frame, ExactCrop crop) {
    for (int k = 0; k < crop.side; ++k)
        for (int x = 0; x < crop.side; ++x)
            *out++ = uint16_t(sampleOf(frameWord(frame, lumaWordIndex(crop.first + x, crop.first + k))));
}

// Each source row converted whole, pair by pair (a pixel's colour needs its
// pair's chroma), then the crop's columns taken.
void colourRows(uint16_t* out, const uint8_t* frame, ExactCrop crop) {
    uint16_t line[kFrameSide * 3];
    for (int k = 0; k < crop.side; ++k) {
        const uint32_t base = uint32_t(crop.first + k) * kWordsPerRow;
        for (int p = 0; p < kFrameSide / 2; ++p) {
            const uint32_t w = base + 4 * uint32_t(p);
            convertColourGroup12(frameWord(frame, w), frameWord(frame, w + 1), frameWord(frame, w + 2),
                                 frameWord(frame, w + 3), line + 6 * p);
        }
        std::memcpy(out, line + 3 * crop.first, sizeof(uint16_t) * 3 * size_t(crop.side));
        out += 3 * crop.side;
    }
}

}  // namespace

void buildExactPicture(ExactPicture* out, const uint8_t* frame, bool showBoundary, bool colour) {
    const ExactCrop crop = exactCrop(showBoundary);
    out->side = crop.side;
    out->channels = colour ? 3 : 1;
    out->samples.resize(size_t(out->side) * size_t(out->side) * size_t(out->channels));
    (colour ? colourRows : greyRows)(out->samples.data(), frame, crop);
}

}  // namespace zolformats
