// SPDX-License-Identifier: MIT
#include "imaging/csv_saver.h"

#include <mutex>
#include <string>

#include "core/viewer_state.h"
#include "formats/csv_writer.h"

namespace zolviewer {

int writeCsvFrame(bool firstFrame, const uint8_t* frame) {
    // Only the display thread writes, so one export object serves them all.
    static zolformats::CsvExport csvExport;
    if (viewer.calibrationView.load() == 0) return -1;
    {
        std::lock_guard<std::mutex> lock(viewer.fileNameLock);
        csvExport.setBaseName(viewer.csvBaseName);
    }
    return csvExport.writeCsvFrame(firstFrame, frame, viewer.showBoundaryPixels.load() != 0);
}

}  // namespace zolviewer
