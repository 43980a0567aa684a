// SPDX-License-Identifier: MIT
// Rendering a camera frame into the 808 x 808 display picture: 32-bit pixels
// 0xFFRRGGBB (the layout of Qt's RGB32 images, so that the picture is shown
// without conversion), top-down. A frame is converted once at 100 % and
// zoomed wherever the screen picture is wanted (a window, a test's buffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/frame_colour.h"

namespace zolviewer {

// The pixels of one source row come from formats/frame_colour.h; the display
// converts a frame at 100 % and widens it by the zoom factor where shown.
using zolformats::convertRow;
using zolformats::kFrameSide;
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

// The picture at 100 %: 202 rows of kRowPixelSlots pixels 0xFFRRGGBB, of
// which the first 202 are the row's pixels. The display converts each frame
// into it and zooms it into the screen picture only where and when it is shown.
constexpr size_t kPicturePixels = size_t(kFrameSide) * kRowPixelSlots;
inline uint32_t* pictureRow(uint32_t* picture, int r) { return picture + size_t(r) * kRowPixelSlots; }
inline const uint32_t* pictureRow(const uint32_t* picture, int r) { return picture + size_t(r) * kRowPixelSlots; }

// Converts a valid frame, in colour or grey.
void convertPicture(const uint8_t* frame, bool colour, uint32_t* picture);
// Black out the outermost ring of source pixels.
void blankPictureBoundary(uint32_t* picture);

// A part of the screen picture: columns left..right-1, lines top..bottom-1.
struct ScreenRect {
    int left, top, right, bottom;
};
inline constexpr ScreenRect kWholeScreen{0, 0, kBitmapSide, kBitmapSide};

// Draws `part` of the screen picture of `picture` at zoom z (1, 2 or 4): the
// picture in the top-left corner as z x z blocks, black everywhere else.
// `bits` is screen pixel (0, 0), `stride` the pixels from one screen line to
// the next; only the pixels of `part` (clipped to the screen) are written.
void zoomPicture(const uint32_t* picture, int z, uint32_t* bits, ptrdiff_t stride, const ScreenRect& part);

// The whole 808 x 808 screen picture of a valid frame at zoom z.
void renderColour(const uint8_t* frame, int z, uint32_t* bits);
void renderGrey(const uint8_t* frame, int z, uint32_t* bits);

}  // namespace zolviewer
