// SPDX-License-Identifier: MIT
#include "imaging/csv_export.h"

#include "core/ui_dispatch.h"
#include "core/viewer_log.h"

namespace zolviewer {

void CsvExport::start(const std::string& baseName) {
    {
        std::lock_guard<std::mutex> lock(fileNameLock);
        csvBaseName = baseName;
    }
    int32_t idle = 0;
    if (csvExportActive.load() == 0) {
        csvFramesLeft = csvFrameCount.load();
        csvExportActive.compare_exchange_strong(idle, 1);
    }
}

bool CsvExport::abort() {
    if (!csvExportActive.load()) return false;
    csvExportActive = 0;
    csvFramesLeft = 0;
    return true;
}

void CsvExport::takeFrame(const LiveFrame& frame) {
    if (csvExportActive.load() != 1) return;
    const bool first = csvFramesLeft.load() == csvFrameCount.load();
    const bool written = writeCsvFrame(first, frame);
    const int left = csvFramesLeft.fetch_sub(1) - 1;
    // The page may have aborted the export meanwhile; then it is not ours to end.
    int32_t active = 1;
    if ((left <= 0 || !written) && csvExportActive.compare_exchange_strong(active, 0)) reportEnded();
}

bool CsvExport::writeCsvFrame(bool firstFrame, const LiveFrame& frame) {
    // Only the Calibration page's grey view exports.
    if (!frame.grey) return false;
    {
        std::lock_guard<std::mutex> lock(fileNameLock);
        files.setBaseName(csvBaseName);
    }
    const zolcommon::WriteResult csv = files.writeCsvFrame(firstFrame, frame.bytes, frame.showBoundary);
    if (csv) return true;
    // The export counted the file it tried.
    const std::string path = zolformats::csvFileName(files.baseName(), files.nextIndex() - 1);
    logWriteError(path, csv.reason().empty() ? systemReason(0) : reasonAfterPath(csv.reason(), path));
    return false;
}

void CsvExport::reportEnded() {
    postToUi([this] {
        if (endedHandler) endedHandler();
    });
}

}  // namespace zolviewer
