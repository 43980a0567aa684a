// SPDX-License-Identifier: MIT
// The capture picture's hand-over from the display thread to the video
// recorder: the buffer the display thread fills while the recorder does not
// hold it. A recording encodes the picture's YCbCr planes
// (formats/capture_planes.h), so that is what the buffer holds.
#pragma once

#include <cstddef>

#include "formats/capture_planes.h"
#include "imaging/frame_consumers.h"

namespace zolviewer {

constexpr size_t kCaptureBufferBytes = zolformats::capturePlanesBytes(true);  // the larger W = 202
static_assert(kCaptureBufferBytes >= zolformats::capturePlanesBytes(false));

// Unless the recorder holds the picture (captureBusy, or captureLock taken),
// fills captureBuffer with the capture planes of the frame, grey or colour as
// shown, and advances captureSeq. Display thread; never waits for the lock.
void refreshCapturePicture(const LiveFrame& frame);

}  // namespace zolviewer
