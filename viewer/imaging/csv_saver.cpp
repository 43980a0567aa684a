// SPDX-License-Identifier: MIT
#include "imaging/csv_saver.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "core/viewer_log.h"
#include "core/viewer_state.h"
#include "formats/csv_writer.h"

namespace zolviewer {

int writeCsvFrame(bool firstFrame, const LiveFrame& frame) {
    // Only the display thread writes, so one export object serves them all.
    static zolformats::CsvExport csvExport;
    if (!frame.grey) return -1;
    {
        std::lock_guard<std::mutex> lock(viewer.fileNameLock);
        csvExport.setBaseName(viewer.csvBaseName);
    }
    errno = 0;
    if (csvExport.writeCsvFrame(firstFrame, frame.bytes, frame.showBoundary) == 0) return 0;
    // The export counted the file it tried.
    logWriteError(zolformats::csvFileName(csvExport.baseName(), csvExport.nextIndex() - 1), systemReason(errno));
    return -1;
}

}  // namespace zolviewer
