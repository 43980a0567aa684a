// SPDX-License-Identifier: MIT
// One video recording: an AVI 2.0 file of JPEG frames (quality 80) made from
// capture pictures. The file first carries a provisional rate; at the end the
// achieved rate (the frames over the time from the start to the last frame,
// less the gaps while the camera was away, in hundredths of a frame per
// second) is written and the file closed. The
// viewer's capture thread and `zolctl record` record through it
// (formats/recording_file.h): each frame's capture planes
// (formats/capture_planes.h), colour or grey as the frame was shown, are
// encoded and appended; its frames are timed by the recording's clock when
// they are taken.
//
// The order: open, then per picture takePicture and storePicture (or
// addPicture for both, or addFrame from a camera frame), then finish. One
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/avi_writer.h"
#include "formats/bgr_picture.h"
#include "formats/capture_planes.h"
#include "formats/jpeg_encoder.h"
#include "formats/recording_file.h"

namespace zolformats {

class Recording : public RecordingFile {
public:
    // The rate a file carries until the recording ends and its real rate is known.
    static constexpr uint32_t kProvisionalRate = 120;
    static constexpr uint32_t kProvisionalScale = 1;
    // The final rate is frames per second with two decimals.
    static constexpr uint32_t kRateScale = zolformats::kRateScale;

    // Milliseconds of a steady clock; tests give their own.
    using Clock = std::function<uint32_t()>;
    explicit Recording(Clock givenClock = {});

    // Creates the file for pictures of side x side pixels (one RIFF segment
    // group, like the viewer's files) and starts the clock. onOpen, when
    // given, is called with the writer once the file exists and before its
    // size and rate are set (test seam: a smaller segment limit, a failing
    // disk). False when the file cannot be created: then nothing is written,
    // but pictures are still counted.
    bool open(const std::string& path, int side, const std::function<void(AviWriter&)>& onOpen = {});
    // The same for pictures of the kind's size (the writer hook given is the
    // onOpen); NotCreated tells the system's error number, and "another
    // program is recording into it" when another recorder holds the file.
    RecordingOpened open(const std::string& path, const RecordingKind& kind) override;
    void setWriterHook(std::function<void(AviWriter&)> hook) { writerHook = std::move(hook); }
    // Builds the frame's capture planes, colour or grey as it was shown,
    // and adds them (addPicture).
    FrameStored addFrame(const RecordedFrame& frame) override;

    // Counts one frame at the current time and encodes the picture; a picture
    // without pixels, or one that cannot be encoded, is counted but not stored.
    void takePicture(const BgrPicture& picture);
    void takePicture(const YccPicture& picture);
    // Appends the picture takePicture encoded, if any: Stored; Skipped
    // without a file or when there was nothing to append; FileFull at the
    // segment limit; WriteFailed.
    FrameStored storePicture();
    template <class Picture>
    FrameStored addPicture(const Picture& picture) {
        takePicture(picture);
        return storePicture();
    }

    // The camera was away since the last picture taken (unplugged, then back):
    // the time until the next picture, but for one frame's time, is not
    // streaming time and is left out of the achieved rate, so that the file
    // plays at the camera's rate. The gap's length is answered by gapMs().
    void markGap() override { gapPending = true; }
    // A wait of at least `ms` between two pictures is taken for such a gap
    // as well (for a recorder that cannot see the camera go); 0: none is.
    void setGapWait(uint32_t ms) override { gapWaitMs = ms; }
    // The gaps met so far, and the length of the last one (the wait between
    // its two pictures), in milliseconds.
    uint32_t gaps() const override { return gapCount; }
    uint32_t lastGapMs() const override { return lastGap; }

    // Writes the achieved rate (when at least one frame came after the start)
    // and closes the file. Not completed when the close failed (also when no
    // file was created); a write that failed, at a frame or at the close,
    // ends it as WriteError with the system's reason.
    RecordingResult finish() override;

    // The frames taken (those that came, stored or not).
    uint32_t frames() const { return frameCount; }
    // After finish: the frames the file holds, and how long they play at the
    // rate written into it, in seconds.
    uint32_t framesKept() const { return writer.totalFrames(); }
    double secondsKept() const;
    // The system's error number of the first write that failed, 0 when
    // every write succeeded (also when no file could be created).
    int writeError() const { return writer.writeError(); }
    // The rate finish writes, rate / kRateScale frames per second; 0 while
    // no frame came after the start.
    uint32_t achievedRate() const;

private:
    void countFrame();

    Clock clock;
    std::function<void(AviWriter&)> writerHook;
    AviWriter writer;
    std::vector<uint8_t> planes;  // addFrame's capture planes
    bool boundary = false;
    int pictureSide = 0;
    bool fileFull = false;     // a picture met the segment limit
    bool writeFailed = false;  // a picture's write failed
    JpegEncoder encoder;
    size_t encodedLength = 0;
    uint32_t frameCount = 0;
    uint32_t startMs = 0;
    uint32_t lastMs = 0;
    bool gapPending = false;
    uint32_t gapWaitMs = 0;
    uint32_t excludedMs = 0;
    uint32_t gapCount = 0;
    uint32_t lastGap = 0;
};

}  // namespace zolformats
