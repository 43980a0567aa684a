// SPDX-License-Identifier: MIT
#include "imaging/still_capture.h"

#include "core/viewer_log.h"
#include "formats/still_picture.h"
#include "imaging/exact_metadata.h"

namespace zolviewer {

// Hands a still request from one thread to another: the path and format go under fileLock_ first,
// then pending_ is raised, so the frame that sees the flag finds them set. takeFrame() returns at
// once while nothing is requested.
void StillCapture::request(const std::string& path, zolformats::FileFormat format) {
    {
        std::lock_guard<std::mutex> lock(fileLock_);
        fileName_ = path;
        format_ = format;
    }
    bool idle = false;
    pending_.compare_exchange_strong(idle, true);
}

std::string StillCapture::fileName() const {
    std::lock_guard<std::mutex> lock(fileLock_);
    return fileName_;
}

void StillCapture::takeFrame(const LiveFrame& frame) {
    if (!pending_.load()) return;
    std::string path;
    zolformats::FileFormat format;
    {
        // Copied as a pair, so the slow file write runs without the lock and fileName() is not
        // held up by it.
        std::lock_guard<std::mutex> lock(fileLock_);
        path = fileName_;
        format = format_;
    }
    if (!path.empty()) {
        const zolcommon::WriteResult saved =
            zolformats::saveStillPicture(path, format, {frame.bytes, frame.grey, frame.showBoundary},
                                         [this, &frame] { return metadata_.of(frame.arrival, frame.index); });
        if (!saved)
            logWriteError(path, saved.reason().empty() ? systemReason(0) : reasonAfterPath(saved.reason(), path));
    }
    pending_ = false;
}

}  // namespace zolviewer
