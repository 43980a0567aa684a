// Rendering a camera frame into the 808 x 808 display picture: 32-bit pixels
// 0xFFRRGGBB (the layout of Qt's RGB32 images, so that the picture is shown
// without conversion), top-down, rows of 808 pixels without padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/frame_colour.h"

namespace zolviewer {

// The pixels of one source row come from formats/frame_colour.h; the display
// widens them by the zoom factor.
using zolformats::convertRow;
using zolformats::kOpaqueBlack;
using zolformats::kRowPixelSlots;
using zolformats::limitRenderPath;
using zolformats::RenderPath;

constexpr int kBitmapSide = 808;
constexpr size_t kBitmapPixels = size_t(kBitmapSide) * kBitmapSide;
constexpr size_t kBitmapBytes = kBitmapPixels * 4;  // 2611456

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

}  // namespace zolviewer
