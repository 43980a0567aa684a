// SPDX-License-Identifier: MIT
#include "formats/recording.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zolformats {
namespace {

// The count wraps after about 49.7 days. Its users only subtract two readings as uint32_t, which
// stays right across one wrap: from 0xFFFFFFF0 to 0x10 gives 32.
uint32_t steadyMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

Recording::Recording(Clock givenClock) : clock(givenClock ? std::move(givenClock) : Clock(steadyMs)) {}

// The counters and the clock are reset even when the file could not be created, because pictures
// are still counted then. The clock is read last, so the time spent creating the file isn't part
// of the streamed time.
bool Recording::open(const std::string& path, int side, const std::function<void(AviWriter&)>& onOpen) {
    writer.aviOpen(path, 1);
    if (onOpen && writer.isOpen()) onOpen(writer);
    writer.aviSetFrameSize(side, side);
    writer.aviSetFrameRate(kProvisionalRate, kProvisionalScale);
    pictureSide = side;
    boundary = side == capturePictureSide(true);
    fileFull = writeFailed = false;
    frameCount = 0;
    encodedLength = 0;
    gapPending = false;
    excludedMs = gapCount = lastGap = 0;
    startMs = lastMs = clock();
    return writer.isOpen();
}

void Recording::countFrame() {
    const uint32_t now = clock();
    const uint32_t wait = now - lastMs;
    // The wait before the first frame is never a gap, and the test also keeps the division below
    // from dividing by zero.
    if (frameCount > 0 && (gapPending || (gapWaitMs != 0 && wait >= gapWaitMs))) {
        // The wait beyond one frame's time at the rate so far.
        const uint32_t frameTime = (lastMs - startMs - excludedMs) / frameCount;
        // The test keeps the unsigned difference from wrapping when a marked gap was shorter than
        // a frame's time.
        if (wait > frameTime) excludedMs += wait - frameTime;
        ++gapCount;
        lastGap = wait;
    }
    gapPending = false;
    lastMs = now;
    ++frameCount;
}

void Recording::takePicture(const BgrPicture& picture) {
    countFrame();
    encodedLength = picture.pixels ? encoder.encodeJpeg(picture) : 0;
}

void Recording::takePicture(const YccPicture& picture) {
    countFrame();
    encodedLength = picture.luma ? encoder.encodeJpeg(picture) : 0;
}

RecordingOpened Recording::open(const std::string& path, const RecordingKind& kind) {
    // Cleared so that a failure without a system error gives an empty reason and not a stale one.
    errno = 0;
    if (open(path, capturePictureSide(kind.showBoundary), writerHook)) return {};
    const int error = errno;
    return {RecordingOpen::NotCreated, error,
            error == EAGAIN ? "another program is recording into it"
            : error != 0    ? std::strerror(error)
                            : ""};
}

FrameStored Recording::addFrame(const RecordedFrame& frame) {
    // Resized only when the boundary setting changes the size, so frames of one recording reuse
    // the buffer.
    if (planes.size() != capturePlanesBytes(boundary)) planes.assign(capturePlanesBytes(boundary), 0);
    if (frame.grey)
        buildGreyPlanes(planes.data(), frame.bytes, boundary);
    else
        buildColourPlanes(planes.data(), frame.bytes, boundary);
    return addPicture(capturePlanesIn(planes.data(), boundary));
}

FrameStored Recording::storePicture() {
    const size_t length = encodedLength;
    // Cleared before the write, so a second call without a new picture returns Skipped and doesn't
    // append the same JPEG twice.
    encodedLength = 0;
    if (length == 0) return FrameStored::Skipped;
    switch (writer.aviWriteFrame(uint32_t(length), encoder.data())) {
    case AviFrameWrite::Written: return FrameStored::Stored;
    case AviFrameWrite::NoFile: break;
    case AviFrameWrite::SegmentLimit: fileFull = true; return FrameStored::FileFull;
    case AviFrameWrite::WriteFailed: writeFailed = true; return FrameStored::WriteFailed;
    }
    return FrameStored::Skipped;
}

// Example: 250 frames over 2000 ms give 125 per second, returned as 12500. Frames that were taken
// but not stored count too.
uint32_t Recording::achievedRate() const {
    const uint32_t streamed = lastMs - startMs - excludedMs;
    if (frameCount == 0 || streamed == 0) return 0;
    return uint32_t(double(frameCount) / double(streamed) * 1000.0 * kRateScale);
}

// Uses the kept frames, so skipped ones shorten the playing time: 250 kept at rate 12500 play for
// 2 seconds. Without an achieved rate, the provisional one applies.
double Recording::secondsKept() const {
    const uint32_t rate = achievedRate();
    if (rate == 0) return double(framesKept()) * kProvisionalScale / kProvisionalRate;
    return double(framesKept()) * kRateScale / double(rate);
}

RecordingResult Recording::finish() {
    RecordingResult result;
    // The rate has to be set before aviClose; at 0 the provisional rate stays.
    if (const uint32_t rate = achievedRate()) writer.aviSetFrameRate(rate, kRateScale);
    result.completed = writer.aviClose();
    result.framesTaken = frames();
    result.framesKept = framesKept();
    result.seconds = secondsKept();
    result.rate = achievedRate();
    result.width = result.height = pictureSide;
    // Read after the close so that an error there counts as well. A write error takes precedence
    // over a full file.
    if ((result.error = writeError()) != 0 || writeFailed) {
        result.end = RecordingEnd::WriteError;
        if (result.error != 0) result.reason = std::strerror(result.error);
    } else if (fileFull) {
        result.end = RecordingEnd::FileFull;
    }
    return result;
}

}  // namespace zolformats
