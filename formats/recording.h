// SPDX-License-Identifier: MIT
// One video recording: an AVI 2.0 file of JPEG frames (quality 80) made from
// capture pictures. The file first carries a provisional rate; at the end the
// achieved rate (the frames over the time from the start to the last frame,
// less the gaps while the camera was away, in hundredths of a frame per
// second) is written and the file closed. The
// viewer's capture thread and `zolctl record` record through it.
//
// The order: open, then per picture takePicture and storePicture (or
// addPicture for both), then finish. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "formats/avi_writer.h"
#include "formats/bgr_picture.h"
#include "formats/capture_planes.h"
#include "formats/jpeg_encoder.h"

namespace zolformats {

class Recording {
public:
    // The rate a file carries until the recording ends and its real rate is known.
    static constexpr uint32_t kProvisionalRate = 120;
    static constexpr uint32_t kProvisionalScale = 1;
    // The final rate is frames per second with two decimals.
    static constexpr uint32_t kRateScale = 100;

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

    // Counts one frame at the current time and encodes the picture; a picture
    // without pixels, or one that cannot be encoded, is counted but not stored.
    void takePicture(const BgrPicture& picture);
    void takePicture(const YccPicture& picture);
    // Appends the picture takePicture encoded, if any: the writer's answer
    // (0 written; -1 no file; -2 segment limit; 1 write failed), or -1 when
    // there was nothing to append.
    int storePicture();
    template <class Picture>
    int addPicture(const Picture& picture) {
        takePicture(picture);
        return storePicture();
    }

    // The camera was away since the last picture taken (unplugged, then back):
    // the time until the next picture, but for one frame's time, is not
    // streaming time and is left out of the achieved rate, so that the file
    // plays at the camera's rate. The gap's length is answered by gapMs().
    void markGap() { gapPending = true; }
    // A wait of at least `ms` between two pictures is taken for such a gap
    // as well (for a recorder that cannot see the camera go); 0: none is.
    void setGapWait(uint32_t ms) { gapWaitMs = ms; }
    // The gaps met so far, and the length of the last one (the wait between
    // its two pictures), in milliseconds.
    uint32_t gaps() const { return gapCount; }
    uint32_t lastGapMs() const { return lastGap; }

    // Writes the achieved rate (when at least one frame came after the start)
    // and closes the file; aviClose's answer.
    int finish();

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
    AviWriter writer;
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
