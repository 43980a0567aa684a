// Rendering a camera frame into the 808 x 808 display bitmap: 24-bit,
// blue-green-red, bottom-up (memory row 807 is the top screen line).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolviewer {

constexpr int kBitmapSide = 808;
constexpr int kBitmapStride = kBitmapSide * 3;                  // 2424, already a multiple of 4
constexpr size_t kBitmapBytes = size_t(kBitmapStride) * kBitmapSide;  // 1958592

// Memory row of screen line s.
inline uint8_t* screenLine(uint8_t* bits, int s) { return bits + size_t(kBitmapSide - 1 - s) * kBitmapStride; }
inline const uint8_t* screenLine(const uint8_t* bits, int s) {
    return bits + size_t(kBitmapSide - 1 - s) * kBitmapStride;
}

// Zoom factor of a zoom list index: 1 = 200 %, 2 = 400 %, anything else 100 %.
inline int zoomFactor(int zoomIndex) { return zoomIndex == 1 ? 2 : (zoomIndex == 2 ? 4 : 1); }

// Fill the whole bitmap from a valid frame at zoom z (1, 2 or 4): the picture
// stands in the top-left corner as z x z blocks, everything else is black.
void renderColour(const uint8_t* frame, int z, uint8_t* bits);
void renderGrey(const uint8_t* frame, int z, uint8_t* bits);

// Black out the outermost ring of source pixels at zoom z.
void blankBoundary(int z, uint8_t* bits);

// The 202 pixels of source row `row` as 0x00RRGGBB, in colour or grey;
// px must hold kRowPixelSlots entries.
constexpr int kRowPixelSlots = 216;
void convertRow(const uint8_t* frame, int row, bool colour, uint32_t* px);

// One line of 24-bit blue-green-red pixels as 32-bit 0xFFRRGGBB pixels.
void bgrToRgb32(const uint8_t* in, uint32_t* out, int pixels);

// The vector code paths are used where the processor has them; tests and
// benchmarks limit them to check the narrower paths.
enum class RenderPath { Plain = 0, Avx2 = 1 };
void limitRenderPath(RenderPath widest);

}  // namespace zolviewer
