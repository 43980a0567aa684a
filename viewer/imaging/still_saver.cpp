// SPDX-License-Identifier: MIT
#include "imaging/still_saver.h"

#include <mutex>
#include <string>
#include <vector>

#include "core/viewer_state.h"
#include "formats/bmp_writer.h"
#include "formats/capture_picture.h"

namespace zolviewer {

void saveStill(const uint8_t* frame) {
    const bool showBoundary = viewer.showBoundaryPixels.load() != 0;
    const int side = zolformats::capturePictureSide(showBoundary);
    std::string path;
    {
        std::lock_guard<std::mutex> lock(viewer.fileNameLock);
        path = viewer.stillFileName;
    }
    if (path.empty()) return;
    // Zero-filled, so that the padding at the end of each row is 0.
    std::vector<uint8_t> picture(zolformats::capturePictureBytes(showBoundary), 0);
    if (viewer.calibrationView.load())
        zolformats::buildGreyPicture(picture.data(), frame, showBoundary);
    else
        zolformats::buildColourPicture(picture.data(), frame, showBoundary);
    zolformats::saveBmp(path, zolformats::BgrPicture{picture.data(), side, side});
}

}  // namespace zolviewer
