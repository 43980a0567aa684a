// SPDX-License-Identifier: MIT
#include "formats/still_picture.h"

#include <vector>

#include "formats/bmp_writer.h"
#include "formats/capture_picture.h"
#include "formats/exact_picture.h"
#include "formats/png_writer.h"
#include "formats/tiff_writer.h"

namespace zolformats {
namespace {

// Picks the grey or colour builder by `frame.grey`; both fill the same buffer, sized by
// `showBoundary` alone.
zolcommon::WriteResult saveBmpStill(const std::string& path, const StillFrame& frame) {
    const int side = capturePictureSide(frame.showBoundary);
    // Zero-filled, so that the padding at the end of each row is 0.
    std::vector<uint8_t> picture(capturePictureBytes(frame.showBoundary), 0);
    (frame.grey ? buildGreyPicture : buildColourPicture)(picture.data(), frame.bytes, frame.showBoundary);
    // BgrPicture takes a bare pointer into `picture`, so the vector has to outlive this call.
    return saveBmp(path, BgrPicture{picture.data(), side, side});
}

}  // namespace

// An empty `metadata` function is allowed and gives a default FrameMetadata; otherwise it is
// called once, after the samples are built.
zolcommon::WriteResult saveStillPicture(const std::string& path, FileFormat format, const StillFrame& frame,
                                        const std::function<FrameMetadata()>& metadata) {
    // The last line treats whatever is not Png as TIFF, so it relies on this return to keep other
    // formats away.
    if (format != FileFormat::Png && format != FileFormat::Tiff) return saveBmpStill(path, frame);
    ExactPicture exact;
    buildExactPicture(&exact, frame.bytes, frame.showBoundary, !frame.grey);
    const FrameMetadata meta = metadata ? metadata() : FrameMetadata{};
    return format == FileFormat::Png ? savePng16(path, exact, meta) : saveTiff16(path, exact, meta);
}

}  // namespace zolformats
