// SPDX-License-Identifier: MIT
// A lossless recording: Matroska of FFVHuff, FFV1 or uncompressed frames, the
// camera's 12-bit samples kept exactly: the luma alone on the exact crop
// (gray12le; gray16le, sample << 4, for FFVHuff, which has no 12-bit grey;
// 200 x 200 or 202 x 202 with the boundary, the CSV's pixels), or in colour the
// YCbCr 4:2:2 planes as the camera sends them, whole rows (yuv422p12le,
// 202 x 200 or 202 x 202, chroma offset 2048, formats/exact_planes.h). Each
// frame carries its own time stamp, its arrival time from the first frame's
// in milliseconds (a frame that was not read shows as a gap); the file's
// tags carry the parameter set ("ZOL_PARAMETERS", JSON), the software and the
// start time. `zolctl record FILE.mkv` and the viewer's capture thread record
// through it (formats/recording_file.h).
//
// The order: open, addFrame per frame, finish (also on destruction, so that a
// recording ended early is a complete file). One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "formats/exact_picture.h"
#include "formats/frame_metadata.h"
#include "formats/recording_file.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace zolformats {

// What a lossless recording keeps of each frame.
enum class LosslessSamples { Luma, YCbCr422 };

// How the samples are stored. FFV1 is the smallest but its 12-bit samples
// take the range coder, too slow to keep every frame at the camera's highest
// rates; FFVHuff (Huffman; the luma alone as gray16le, sample << 4) keeps up,
// in colour at two fifths of the plain samples' size (raw: Matroska's
// uncompressed video, gray12le or yuv422p12le). bench/formats measures them.
enum class LosslessCodec { Ffv1, Ffvhuff, Raw };
// The codec of a recording none was chosen for: FFVHuff in colour; the luma
// alone uncompressed, which FFVHuff's 16-bit grey hardly makes smaller at more
// than twice the time.
constexpr LosslessCodec defaultLosslessCodec(LosslessSamples samples) {
    return samples == LosslessSamples::YCbCr422 ? LosslessCodec::Ffvhuff : LosslessCodec::Raw;
}

struct LosslessCodecName {
    LosslessCodec codec;
    const char* option;  // as `zolctl record --codec` takes it
    const char* stored;  // as ffprobe names the file's codec
};
inline constexpr LosslessCodecName kLosslessCodecNames[] = {{LosslessCodec::Ffv1, "ffv1", "ffv1"},
                                                            {LosslessCodec::Ffvhuff, "ffvhuff", "ffvhuff"},
                                                            {LosslessCodec::Raw, "raw", "rawvideo"}};
const LosslessCodecName& losslessCodecName(LosslessCodec codec);
// The pixel format the file holds ("gray12le", "gray16le", "yuv422p12le").
const char* losslessPixelFormat(LosslessCodec codec, LosslessSamples samples);

class LosslessRecording : public RecordingFile {
public:
    LosslessRecording() = default;
    ~LosslessRecording() override;
    LosslessRecording(const LosslessRecording&) = delete;
    LosslessRecording& operator=(const LosslessRecording&) = delete;

    // Creates the file; `meta` gives the software, the start time and the
    // parameter set (its frame index is not used); `samples` what is kept of
    // each frame. False, with error(), when the file or the encoder cannot be
    // made.
    bool open(const std::string& path, bool showBoundary, const FrameMetadata& meta,
              LosslessSamples samples = LosslessSamples::Luma);
    // The same with the metadata of the source given (setMetadataSource,
    // asked once the room is known; none: empty), the samples of
    // the kind (colour: YCbCr422, else Luma), after the room to start
    // (formats/recording_room.h): without it NoRoom, with the room and the
    // room there is in the reason, and no file is made.
    RecordingOpened open(const std::string& path, const RecordingKind& kind) override;
    void setMetadataSource(std::function<FrameMetadata()> source) { metadataOf = std::move(source); }
    // The codec of the files opened from now on (until set, the default for
    // their samples).
    void setCodec(LosslessCodec choice) { chosen = choice; }
    // The codec of the file opened last.
    LosslessCodec codecUsed() const { return coding; }
    // Encodes and writes a valid frame that arrived at `arrival`; false when
    // it could not be written (the recording should end).
    bool addFrame(const uint8_t* frame, std::chrono::system_clock::time_point arrival);
    // The same, while the disk keeps the room to complete the file (else
    // NoRoom, and nothing is written); Skipped without a file.
    FrameStored addFrame(const RecordedFrame& frame) override;
    // Writes what the encoder holds and the file's end: not completed when
    // that failed. Ends as NoRoom or WriteError when a frame's answer was that.
    RecordingResult finish() override;

    // The stamps keep a gap; these only tell it.
    void setGapWait(uint32_t ms) override { gapWaitMs = ms; }
    uint32_t gaps() const override { return gapCount; }
    uint32_t lastGapMs() const override { return lastGap; }

    long frames() const { return frameCount; }
    LosslessSamples samples() const { return kept; }
    // Milliseconds from the first frame's arrival to the last's.
    int64_t spanMs() const { return lastPts < 0 ? 0 : lastPts; }
    const std::string& error() const { return lastError; }

private:
    bool fail(const std::string& what, int code);
    bool close();
    bool drain(bool flushing);
    void release();

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    bool boundary = false;
    LosslessSamples kept = LosslessSamples::Luma;
    std::optional<LosslessCodec> chosen;
    LosslessCodec coding = LosslessCodec::Ffv1;
    int sampleShift = 0;  // the stored sample is the camera's << sampleShift
    bool headerWritten = false;
    std::chrono::system_clock::time_point first{};
    int64_t lastPts = -1;
    long frameCount = 0;
    std::string lastError;
    int lockFd = -1;  // holds the recording's lock (formats/recording_lock.h) until its close

    std::function<FrameMetadata()> metadataOf;
    std::string filePath;
    RecordingEnd stopped = RecordingEnd::Done;  // a frame's answer that ended the recording
    uint32_t gapWaitMs = 0;
    uint32_t gapCount = 0;
    uint32_t lastGap = 0;
    std::chrono::system_clock::time_point lastArrival{};
};

}  // namespace zolformats
