// SPDX-License-Identifier: MIT
// A lossless recording: Matroska of FFV1 frames, the camera's 12-bit samples
// kept exactly (200 x 200 or 202 x 202 with the boundary): the luma alone
// (gray12le), or in colour the YCbCr 4:2:2 planes as the camera sends them
// (yuv422p12le, chroma offset 2048, formats/exact_planes.h). Each
// frame carries its own time stamp, its arrival time from the first frame's
// in milliseconds (a frame that was not read shows as a gap); the file's
// tags carry the parameter set ("ZOL_PARAMETERS", JSON), the software and the
// start time. `zolctl record FILE.mkv` records through it.
//
// The order: open, addFrame per frame, finish (also on destruction, so that a
// recording ended early is a complete file). One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "formats/exact_picture.h"
#include "formats/frame_metadata.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace zolformats {

// What a lossless recording keeps of each frame.
enum class LosslessSamples { Luma, YCbCr422 };

class LosslessRecording {
public:
    LosslessRecording() = default;
    ~LosslessRecording();
    LosslessRecording(const LosslessRecording&) = delete;
    LosslessRecording& operator=(const LosslessRecording&) = delete;

    // Creates the file; `meta` gives the software, the start time and the
    // parameter set (its frame index is not used); `samples` what is kept of
    // each frame. False, with error(), when the file or the encoder cannot be
    // made.
    bool open(const std::string& path, bool showBoundary, const FrameMetadata& meta,
              LosslessSamples samples = LosslessSamples::Luma);
    // Encodes and writes a valid frame that arrived at `arrival`; false when
    // it could not be written (the recording should end).
    bool addFrame(const uint8_t* frame, std::chrono::system_clock::time_point arrival);
    // Writes what the encoder holds and the file's end; false when that failed.
    bool finish();

    long frames() const { return frameCount; }
    LosslessSamples samples() const { return kept; }
    // Milliseconds from the first frame's arrival to the last's.
    int64_t spanMs() const { return lastPts < 0 ? 0 : lastPts; }
    const std::string& error() const { return lastError; }

private:
    bool fail(const std::string& what, int code);
    bool drain(bool flushing);
    void release();

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    bool boundary = false;
    LosslessSamples kept = LosslessSamples::Luma;
    bool headerWritten = false;
    std::chrono::system_clock::time_point first{};
    int64_t lastPts = -1;
    long frameCount = 0;
    std::string lastError;
    int lockFd = -1;  // holds the recording's lock (formats/recording_lock.h) until its close
};

}  // namespace zolformats
