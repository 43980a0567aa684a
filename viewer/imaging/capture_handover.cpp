// SPDX-License-Identifier: MIT
#include "imaging/capture_handover.h"

#include <mutex>

#include "core/viewer_state.h"

namespace zolviewer {

void refreshCapturePicture(const LiveFrame& frame) {
    uint8_t* picture = viewer.captureBuffer.load();
    if (!picture || viewer.captureBusy.load()) return;
    // While the recorder holds the lock this frame is skipped for the capture, and a later frame
    // tries again.
    std::unique_lock<std::mutex> claim(viewer.captureLock, std::try_to_lock);
    if (!claim.owns_lock()) return;
    if (frame.grey)
        zolformats::buildGreyPlanes(picture, frame.bytes, frame.showBoundary);
    else
        zolformats::buildColourPlanes(picture, frame.bytes, frame.showBoundary);
    // Advanced last and with the lock still held, so a new number means finished planes.
    viewer.captureSeq.fetch_add(1);
}

}  // namespace zolviewer
