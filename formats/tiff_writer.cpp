// SPDX-License-Identifier: MIT
#include "formats/tiff_writer.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_replacement.h"

namespace zolformats {

TiffStack::TiffStack() = default;

TiffStack::~TiffStack() {
    if (tiff != nullptr) TIFFClose(tiff);
    // `file`, not committed, removes what was written.
}

int TiffStack::onError(TIFF*, void* self, const char* module, const char* format, va_list args) {
    // libtiff reports a failed open, write or seek of the file at once, so
    // the error number is still that call's.
    const int system = errno;
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    auto* stack = static_cast<TiffStack*>(self);
    stack->lastError = std::string(module ? module : "") + (module ? ": " : "") + text;
    ++stack->errorCount;
    if (stack->systemError == 0) stack->systemError = system;
    return 1;  // handled: libtiff prints nothing
}

int TiffStack::onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

zolcommon::WriteResult TiffStack::open(const std::string& target) {
    close();
    pageCount = 0;
    errorCount = 0;
    systemError = 0;
    lastError.clear();
    fileFailure.clear();
    incomplete = false;
    path = target;
    // libtiff writes the temporary file by name; close() puts it in place.
    file = std::make_unique<zolcommon::FileReplacement>(target);
    if (!file->open(&fileFailure)) {
        file.reset();
        return failed();
    }
    errno = 0;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffStack::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffStack::onWarning, this);
    tiff = TIFFOpenExt(file->temporaryPath().c_str(), "w", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        file.reset();
        return failed();
    }
    return zolcommon::WriteResult::written();
}

zolcommon::WriteResult TiffStack::addPage(const ExactPicture& picture, const FrameMetadata& meta) {
    if (tiff == nullptr) return failed();
    errno = 0;  // what a failing call of this page leaves is the reason
    if (picture.side <= 0 || (picture.channels != 1 && picture.channels != 3)) {
        lastError = "no picture";
        incomplete = true;
        return failed();
    }
    const uint32_t side = uint32_t(picture.side);
    const uint16_t channels = uint16_t(picture.channels);
    const std::string description = frameJson(meta, true);
    const std::string dateTime = tiffDateTime(meta.time);
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(16)) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side) &&
              TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, pageCount == 0 ? 0u : uint32_t(FILETYPE_PAGE)) &&
              TIFFSetField(tiff, TIFFTAG_SOFTWARE, meta.software.c_str()) &&
              TIFFSetField(tiff, TIFFTAG_DATETIME, dateTime.c_str()) &&
              TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    // Host-order 16-bit samples; libtiff records the byte order in the header.
    std::vector<uint16_t> row(size_t(side) * channels);
    for (uint32_t y = 0; ok && y < side; ++y) {
        const uint16_t* in = picture.row(int(y));
        for (size_t i = 0; i < row.size(); ++i) row[i] = storedSample(in[i]);
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    if (ok) ++pageCount;
    incomplete = incomplete || !ok;
    return ok ? zolcommon::WriteResult::written() : failed();
}

zolcommon::WriteResult TiffStack::close() {
    if (tiff == nullptr) return zolcommon::WriteResult::written();
    // TIFFClose tells of a failed flush only through the error handler.
    errno = 0;
    TIFFClose(tiff);
    tiff = nullptr;
    // A page that failed leaves the file incomplete: it does not replace the old one.
    const bool complete = !incomplete && errorCount == 0;
    const bool placed = complete && file->commit(&fileFailure);
    file.reset();
    return placed ? zolcommon::WriteResult::written() : failed();
}

std::string TiffStack::reason() const {
    if (!fileFailure.empty()) return fileFailure;
    if (systemError != 0) return "cannot write " + path + ": " + std::strerror(systemError);
    return "cannot write " + path + ": " + (lastError.empty() ? "not written completely" : lastError);
}

zolcommon::WriteResult saveTiff16(const std::string& path, const ExactPicture& picture, const FrameMetadata& meta) {
    TiffStack stack;
    zolcommon::WriteResult result = stack.open(path);
    if (result) result = stack.addPage(picture, meta);
    if (result) result = stack.close();
    return result;
}

}  // namespace zolformats
