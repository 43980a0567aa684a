// The capture picture's hand-over from the display thread to the video
// recorder: the buffer the display thread fills (formats/capture_picture.h
// builds the picture) while the recorder does not hold it.
#pragma once

#include <cstddef>

#include "formats/capture_picture.h"
#include "imaging/frame_consumers.h"

namespace zolviewer {

constexpr size_t kCaptureBufferBytes = 123624;  // 204 x 202 x 3, enough for W = 202
static_assert(kCaptureBufferBytes >= zolformats::capturePictureBytes(true));

// Unless the recorder holds the picture (captureBusy, or captureLock taken),
// fills captureBuffer with the capture picture of the frame, grey or colour as
// shown, and advances captureSeq. Display thread; never waits for the lock.
void refreshCapturePicture(const LiveFrame& frame);

}  // namespace zolviewer
