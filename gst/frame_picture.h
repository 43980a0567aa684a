// SPDX-License-Identifier: MIT
// The pictures the element sends, made from a valid camera frame with the
// frame decoding of formats/, W x W (W = 202 with the boundary, 200 without).
//   GRAY16_LE  the 12-bit luma sample in the upper 12 bits (sample x 16), on
//              the exact crop (formats/exact_crop.h): the CSV's pixels
//   Y212_LE    the frame's 12-bit Y, Cb, Cr samples, 4:2:2, upper 12 bits,
//              whole pixel pairs: with the boundary hidden source rows
//              1..200 and columns 0..199 (pairs 0..99)
//   GRAY8      the viewer's grey value (the high byte of the luma word), and
//   I420       the capture planes (8-bit luma, chroma averaged over two rows),
//              with the capture picture's rows and columns
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

namespace zolgst {

// The formats in the element's order of preference.
inline constexpr GstVideoFormat kPictureFormats[] = {GST_VIDEO_FORMAT_Y212_LE, GST_VIDEO_FORMAT_GRAY16_LE,
                                                     GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_GRAY8};

// The luma-only formats, for which the camera sends luma only.
bool lumaOnly(GstVideoFormat format);

// Fills the mapped video frame `out` (of one of kPictureFormats) from the
// camera frame; `scratch` is working memory kept between frames.
void fillPicture(GstVideoFrame* out, const uint8_t* frame, bool boundary, std::vector<uint8_t>* scratch);

}  // namespace zolgst
