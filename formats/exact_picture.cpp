// SPDX-License-Identifier: MIT
#include "formats/exact_picture.h"

#include "formats/frame_colour.h"

namespace zolformats {
namespace {

// Source rows cut .. cut + side - 1, pixels 0 .. side - 1 of each (pairs
// 0 .. side / 2 - 1), as the capture picture takes them.
void greyRows(uint16_t* out, const uint8_t* frame, int cut, int side) {
    for (int k = 0; k < side; ++k)
        for (int x = 0; x < side; ++x) *out++ = uint16_t(sampleOf(frameWord(frame, lumaWordIndex(x, cut + k))));
}

void colourRows(uint16_t* out, const uint8_t* frame, int cut, int side) {
    for (int k = 0; k < side; ++k) {
        const uint32_t base = uint32_t(cut + k) * kWordsPerRow;
        for (int p = 0; p < side / 2; ++p, out += 6) {
            const uint32_t w = base + 4 * uint32_t(p);
            convertColourGroup12(frameWord(frame, w), frameWord(frame, w + 1), frameWord(frame, w + 2),
                                 frameWord(frame, w + 3), out);
        }
    }
}

}  // namespace

void buildExactPicture(ExactPicture* out, const uint8_t* frame, bool showBoundary, bool colour) {
    out->side = capturePictureSide(showBoundary);
    out->channels = colour ? 3 : 1;
    out->samples.resize(size_t(out->side) * size_t(out->side) * size_t(out->channels));
    (colour ? colourRows : greyRows)(out->samples.data(), frame, boundaryCut(showBoundary), out->side);
}

}  // namespace zolformats
