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

    // Starts the file that replaces path once closed; false when it cannot be.
    bool open(const std::string& path);
    // Appends one page; false when it could not be written.
    bool addPage(const ExactPicture& picture, const FrameMetadata& meta);
    // Ends the file and puts it in place of path; false when it could not be
    // completed, which leaves an existing file at path as it was.
    bool close();

    int pages() const { return pageCount; }
    // The last problem libtiff or the file system reported.
    const std::string& error() const { return lastError; }
    // Why the file could not be written, naming it: the system's reason
    // (strerror) when a call of the file system failed, else libtiff's message.
    std::string reason() const;

private:
    static int onError(TIFF* tiff, void* self, const char* module, const char* format, va_list args);
    static int onWarning(TIFF* tiff, void* self, const char* module, const char* format, va_list args);

    TIFF* tiff = nullptr;
    std::unique_ptr<zolcommon::FileReplacement> file;
    std::string path;
    std::string fileFailure;  // the replacement's own message, empty none
    bool incomplete = false;  // a page could not be written
    int pageCount = 0;
    int errorCount = 0;
    int systemError = 0;  // the error number seen with the first report, 0 none
    std::string lastError;
};

// One page: the still of one frame. The reason (TiffStack::reason) in *error.
bool saveTiff16(const std::string& path, const ExactPicture& picture, const FrameMetadata& meta,
                std::string* error = nullptr);

}  // namespace zolformats
