// SPDX-License-Identifier: MIT
// The recording of a program: the camera's frames into one video file,
// whatever the file's kind. Both video writers implement it: the AVI of JPEG
// pictures (formats/recording.h) and the lossless Matroska file of the exact
// samples (formats/lossless_recording.h). `zolctl record` and the viewer's
// capture thread each drive one through the same order: open with the
// picture's size and kind, addFrame per frame with its arrival, finish.
// One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zolformats {

// What the pictures of a recording show: W x W pixels (W = 202 with the
// boundary, 200 without), in colour or grey.
struct RecordingKind {
    bool showBoundary = false;
    bool colour = true;
};

// One valid camera frame (kFrameBytes) as a recorder takes it.
struct RecordedFrame {
    const uint8_t* bytes = nullptr;
    bool grey = false;  // shown grey: the AVI's picture is grey (the lossless file keeps its samples as opened)
    std::chrono::system_clock::time_point arrival{};
};

// How an open ended.
enum class RecordingOpen {
    Opened,
    NotCreated,  // the file could not be created; the recording counts frames and stores none
    NoRoom,      // the disk lacks the room to start: no file is made
};

struct RecordingOpened {
    RecordingOpen outcome = RecordingOpen::Opened;
    int error = 0;       // the system's error number, when one was told (0: none)
    std::string reason;  // why not opened, as the writer tells it (empty: it did not say)
    bool opened() const { return outcome == RecordingOpen::Opened; }
};

// What became of one frame.
enum class FrameStored {
    Stored,
    Skipped,      // counted, not stored: no file, or a picture that could not be encoded
    FileFull,     // refused: the file reached its size limit (every later frame is refused too)
    NoRoom,       // not written: the disk keeps only the room to complete the file
    WriteFailed,  // the write failed (full disk, I/O error); the file completes with the frames before
};

// Why a recording stopped.
enum class RecordingEnd {
    Done,        // stopped as asked, or its time was up
    FileFull,    // the file reached its size limit
    NoRoom,      // the disk kept only the room to complete the file
    WriteError,  // a write failed (error, reason)
    CameraGone,  // the camera went away and did not come back
};

// The end of a recording, as finish() tells it.
struct RecordingResult {
    RecordingEnd end = RecordingEnd::Done;
    bool completed = true;     // the file's end was written and the file closed
    int error = 0;             // the system's error number of a failed write, 0 when none was told
    std::string reason;        // why a write failed or the file could not be completed; empty when none did
    uint32_t framesTaken = 0;  // the frames that came
    uint32_t framesKept = 0;   // the frames the file holds
    double seconds = 0;        // how long they play
    uint32_t rate = 0;         // frames per second in hundredths (kRateScale); 0 when not known
    int width = 0;             // the stored picture's size
    int height = 0;
    std::string storage;  // how a lossless file stores the samples ("colour (ffvhuff, yuv422p12le)"); empty for an AVI
    bool failed() const { return !completed || end == RecordingEnd::WriteError || end == RecordingEnd::NoRoom; }
};

// A rate in hundredths of a frame per second.
constexpr uint32_t kRateScale = 100;

class RecordingFile {
public:
    virtual ~RecordingFile() = default;

    // Creates the file for pictures of that size and kind.
    virtual RecordingOpened open(const std::string& path, const RecordingKind& kind) = 0;
    // Takes one frame; after FileFull, NoRoom or WriteFailed the recording
    // should end (FileFull may go on: the frames are counted, not stored).
    virtual FrameStored addFrame(const RecordedFrame& frame) = 0;
    // Completes and closes the file; what it holds and why it ended. A
    // recording that stopped on a frame's answer ends for that reason.
    virtual RecordingResult finish() = 0;

    // The camera was away since the last frame (unplugged, then back).
    virtual void markGap() {}
    // A wait of at least `ms` between two frames counts as such a gap as
    // well; 0: none does.
    virtual void setGapWait(uint32_t ms) = 0;
    // The gaps met so far, and the last one's length in milliseconds.
    virtual uint32_t gaps() const = 0;
    virtual uint32_t lastGapMs() const = 0;
};

}  // namespace zolformats
