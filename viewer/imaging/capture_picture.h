// The capture picture: W x W pixels (W = 202 with the boundary shown, 200
// without), 24-bit blue-green-red, bottom-up, rows padded to 4 bytes. The video
// recorder and the still picture are made from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/frame_consumers.h"

namespace zolviewer {

constexpr size_t kCaptureBufferBytes = 123624;  // 204 x 202 x 3, enough for W = 202

inline int capturePictureSide(bool showBoundary) { return showBoundary ? 202 : 200; }
inline int capturePictureStride(bool showBoundary) { return showBoundary ? 608 : 600; }

// Fill dest with the capture picture of a valid frame. With the boundary
// hidden the picture shows source rows 1..200 and source columns 0..199.
// The padding bytes at the end of each row are left untouched.
void buildColourPicture(uint8_t* dest, const uint8_t* frame, bool showBoundary);
void buildGreyPicture(uint8_t* dest, const uint8_t* frame, bool showBoundary);

// The hand-over to the video recorder: unless the recorder holds the picture
// (captureBusy, or captureLock taken), fills captureBuffer with the capture
// picture of the frame, grey or colour as shown, and advances captureSeq.
// Display thread; never waits for the lock.
void refreshCapturePicture(const LiveFrame& frame);

}  // namespace zolviewer
