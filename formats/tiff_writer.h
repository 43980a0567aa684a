// SPDX-License-Identifier: MIT
// Exact stills as TIFF: 16 bits per sample, grey (min-is-black) or RGB,
// uncompressed, the 12-bit sample in the high bits (sample << 4) as in the
// PNG stills. One page per frame, so a file holds one still or a stack of
// consecutive frames. Each page carries Software, DateTime (UTC) and an
// ImageDescription with the frame as JSON, the parameter set included
// (formats/frame_metadata.h).
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "common/write_result.h"
#include "formats/exact_picture.h"
#include "formats/frame_metadata.h"

typedef struct tiff TIFF;

namespace zolcommon {
class FileReplacement;
}

namespace zolformats {

class TiffStack {
public:
    TiffStack();
    // An open stack not closed is abandoned: an existing file stays as it was.
    ~TiffStack();
    TiffStack(const TiffStack&) = delete;
    TiffStack& operator=(const TiffStack&) = delete;

    // A failed call's message names the file and the reason: the system's
    // (strerror) when a call of the file system failed, else libtiff's.

    // Starts the file that replaces path once closed.
    zolcommon::WriteResult open(const std::string& path);
    // Appends one page.
    zolcommon::WriteResult addPage(const ExactPicture& picture, const FrameMetadata& meta);
    // Ends the file and puts it in place of path. A file that could not be
    // completed leaves an existing file at path as it was.
    zolcommon::WriteResult close();

    int pages() const { return pageCount; }

private:
    // Why the file could not be written, naming it.
    std::string reason() const;
    zolcommon::WriteResult failed() const { return zolcommon::WriteResult::failed(reason()); }

    static int onError(TIFF* tiff, void* self, const char* module, const char* format, va_list args);
    static int onWarning(TIFF* tiff, void* self, const char* module, const char* format, va_list args);

    TIFF* tiff = nullptr;
    std::unique_ptr<zolcommon::FileReplacement> file;
    std::string path;
    std::string fileFailure;  // the replacement's own message, empty none
    bool incomplete = false;  // a page could not be written
    int pageCount = 0;
    int errorCount = 0;
    int systemError = 0;    // the error number seen with the first report, 0 none
    std::string lastError;  // the last problem libtiff or the file system reported
};

// One page: the still of one frame, with the message of the call that failed.
zolcommon::WriteResult saveTiff16(const std::string& path, const ExactPicture& picture, const FrameMetadata& meta);

}  // namespace zolformats
