// SPDX-License-Identifier: MIT
#include "imaging/still_saver.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "core/viewer_log.h"
#include "core/viewer_state.h"
#include "formats/bmp_writer.h"
#include "formats/capture_picture.h"
#include "formats/exact_picture.h"
#include "formats/png_writer.h"
#include "formats/tiff_writer.h"
#include "imaging/exact_metadata.h"

namespace zolviewer {
namespace {

// Beside stillFileName, under the same lock.
zolformats::FileFormat stillFormat = zolformats::FileFormat::Bmp;

// The 8-bit capture picture as BMP; false with the reason.
bool writeBmpStill(const std::string& path, const LiveFrame& frame, std::string* reason) {
    // The picture is square, so this one value serves as both width and height below.
    const int side = zolformats::capturePictureSide(frame.showBoundary);
    // Zero-filled, so that the padding at the end of each row is 0.
    std::vector<uint8_t> picture(zolformats::capturePictureBytes(frame.showBoundary), 0);
    if (frame.grey)
        zolformats::buildGreyPicture(picture.data(), frame.bytes, frame.showBoundary);
    else
        zolformats::buildColourPicture(picture.data(), frame.bytes, frame.showBoundary);
    // Cleared first, so that an error left by an earlier call is not logged as the reason for this
    // one.
    errno = 0;
    if (zolformats::saveBmp(path, zolformats::BgrPicture{picture.data(), side, side})) return true;
    *reason = systemReason(errno);
    return false;
}

// The exact picture of the same pixels, grey or colour as the 8-bit one.
bool writeExactStill(const std::string& path, zolformats::FileFormat format, const LiveFrame& frame,
                     std::string* reason) {
    // Takes the same bytes and boundary setting as the BMP path; the last argument asks for
    // colour, hence the negated grey flag.
    zolformats::ExactPicture exact;
    zolformats::buildExactPicture(&exact, frame.bytes, frame.showBoundary, !frame.grey);
    // Looked up by this frame's own arrival and index, so the file describes the frame it holds.
    const zolformats::FrameMetadata meta = exactMetadata(frame.arrival, frame.index);
    return format == zolformats::FileFormat::Png ? zolformats::savePng16(path, exact, meta, reason)
                                                 : zolformats::saveTiff16(path, exact, meta, reason);
}

}  // namespace

// Path and format change under one lock, so saveStill() cannot pair a new path with the old
// format.
void setStillFile(const std::string& path, zolformats::FileFormat format) {
    std::lock_guard<std::mutex> lock(viewer.fileNameLock);
    viewer.stillFileName = path;
    stillFormat = format;
}

// Copies the target under the lock, then builds and writes the picture without it, so
// setStillFile() does not wait for the disk.
void saveStill(const LiveFrame& frame) {
    std::string path;
    zolformats::FileFormat format;
    {
        std::lock_guard<std::mutex> lock(viewer.fileNameLock);
        path = viewer.stillFileName;
        format = stillFormat;
    }
    // With no file name set, the frame is passed over without a log entry.
    if (path.empty()) return;
    std::string reason;
    // Any format but PNG and TIFF falls through to BMP, so writeExactStill() may take everything
    // that is not PNG as TIFF.
    const bool exact = format == zolformats::FileFormat::Png || format == zolformats::FileFormat::Tiff;
    const bool written = exact ? writeExactStill(path, format, frame, &reason) : writeBmpStill(path, frame, &reason);
    if (!written) logWriteError(path, reason);
}

}  // namespace zolviewer
