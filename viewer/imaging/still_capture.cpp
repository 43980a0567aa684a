// SPDX-License-Identifier: MIT
#include "imaging/still_capture.h"

#include "core/viewer_log.h"
#include "formats/still_picture.h"
#include "imaging/exact_metadata.h"

namespace zolviewer {

void StillCapture::request(const std::string& path, zolformats::FileFormat format) {
    {
        std::lock_guard<std::mutex> lock(fileNameLock);
        stillFileName = path;
        stillFormat = format;
    }
    int32_t idle = 0;
    stillCaptureRequest.compare_exchange_strong(idle, 1);
}

std::string StillCapture::fileName() const {
    std::lock_guard<std::mutex> lock(fileNameLock);
    return stillFileName;
}

void StillCapture::takeFrame(const LiveFrame& frame) {
    if (stillCaptureRequest.load() != 1) return;
    std::string path;
    zolformats::FileFormat format;
    {
        std::lock_guard<std::mutex> lock(fileNameLock);
        path = stillFileName;
        format = stillFormat;
    }
    if (!path.empty()) {
        const zolcommon::WriteResult saved =
            zolformats::saveStillPicture(path, format, {frame.bytes, frame.grey, frame.showBoundary},
                                         [this, &frame] { return metadata_.of(frame.arrival, frame.index); });
        if (!saved)
            logWriteError(path, saved.reason().empty() ? systemReason(0) : reasonAfterPath(saved.reason(), path));
    }
    stillCaptureRequest = 0;
}

}  // namespace zolviewer
