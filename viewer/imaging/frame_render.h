// Rendering a camera frame into the 808 x 808 display picture: 32-bit pixels
// 0xFFRRGGBB (the layout of Qt's RGB32 images, so that the picture is shown
// without conversion), top-down, rows of 808 pixels without padding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolviewer {

constexpr int kBitmapSide = 808;
constexpr size_t kBitmapPixels = size_t(kBitmapSide) * kBitmapSide;
constexpr size_t kBitmapBytes = kBitmapPixels * 4;  // 2611456
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// First pixel of screen line s.
inline uint32_t* screenLine(uint32_t* bits, int s) { return bits + size_t(s) * kBitmapSide; }
inline const uint32_t* screenLine(const uint32_t* bits, int s) { return bits + size_t(s) * kBitmapSide; }

// Zoom factor of a zoom list index: 1 = 200 %, 2 = 400 %, anything else 100 %.
inline int zoomFactor(int zoomIndex) { return zoomIndex == 1 ? 2 : (zoomIndex == 2 ? 4 : 1); }

// Fill the whole bitmap from a valid frame at zoom z (1, 2 or 4): the picture
// stands in the top-left corner as z x z blocks, everything else is black.
void renderColour(const uint8_t* frame, int z, uint32_t* bits);
void renderGrey(const uint8_t* frame, int z, uint32_t* bits);

// Black out the outermost ring of source pixels at zoom z.
void blankBoundary(int z, uint32_t* bits);

// The 202 pixels of source row `row` as 0xFFRRGGBB, in colour or grey;
// px must hold kRowPixelSlots entries.
constexpr int kRowPixelSlots = 216;
void convertRow(const uint8_t* frame, int row, bool colour, uint32_t* px);

// The vector code paths are used where the processor has them; tests and
// benchmarks limit them to check the narrower paths.
enum class RenderPath { Plain = 0, Avx2 = 1 };
void limitRenderPath(RenderPath widest);

}  // namespace zolviewer
