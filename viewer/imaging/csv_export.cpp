// SPDX-License-Identifier: MIT
#include "imaging/csv_export.h"

#include "core/ui_dispatch.h"
#include "core/viewer_log.h"

namespace zolviewer {

void CsvExport::start(const std::string& baseName) {
    {
        std::lock_guard<std::mutex> lock(baseNameLock_);
        baseName_ = baseName;
    }
    bool idle = false;
    if (!active_.load()) {
        framesLeft_ = frameCount_.load();
        active_.compare_exchange_strong(idle, true);
    }
}

bool CsvExport::abort() {
    if (!active_.load()) return false;
    active_ = false;
    framesLeft_ = 0;
    return true;
}

void CsvExport::takeFrame(const LiveFrame& frame) {
    if (!active_.load()) return;
    const bool first = framesLeft_.load() == frameCount_.load();
    const bool written = writeCsvFrame(first, frame);
    const int left = framesLeft_.fetch_sub(1) - 1;
    // The page may have aborted the export meanwhile; then it is not ours to end.
    bool active = true;
    if ((left <= 0 || !written) && active_.compare_exchange_strong(active, false)) reportEnded();
}

bool CsvExport::writeCsvFrame(bool firstFrame, const LiveFrame& frame) {
    // Only the Calibration page's grey view exports.
    if (!frame.grey) return false;
    {
        std::lock_guard<std::mutex> lock(baseNameLock_);
        files_.setBaseName(baseName_);
    }
    const zolcommon::WriteResult csv = files_.writeCsvFrame(firstFrame, frame.bytes, frame.showBoundary);
    if (csv) return true;
    // The export counted the file it tried.
    const std::string path = zolformats::csvFileName(files_.baseName(), files_.nextIndex() - 1);
    logWriteError(path, csv.reason().empty() ? systemReason(0) : reasonAfterPath(csv.reason(), path));
    return false;
}

void CsvExport::reportEnded() {
    postToUi([this] {
        if (endedHandler_) endedHandler_();
    });
}

}  // namespace zolviewer
