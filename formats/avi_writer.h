// SPDX-License-Identifier: MIT
// The AVI 2.0 (OpenDML) writer: one video stream of JPEG frames ("MJPG").
// Headers are written with placeholders when the file is opened, one chunk is
// appended per frame, and at the end of each RIFF segment and at close the
// standard index (ix00), the legacy index (idx1, first segment only) and all
// counts, sizes and rates are written into the headers.
//
// The caller's order: aviOpen, aviSetFrameSize, aviSetFrameRate (provisional),
// any number of aviWriteFrame, aviSetFrameRate (final), aviClose.
//
// One writer handles one file at a time; it is not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct iovec;

namespace zolformats {

// What became of a frame given to aviWriteFrame.
enum class AviFrameWrite {
    Written,
    NoFile,        // no file is open
    SegmentLimit,  // refused: the segment limit is reached (and every later frame is refused)
    WriteFailed,   // the write failed (disk full, I/O error): the partial chunk is cut off and every
                   // later frame is refused so; the file still closes into an AVI of the frames before
};

class AviWriter {
public:
    // A segment ends before a frame when the segment holds this many frames
    // or its chunks already reach past this many bytes after its RIFF header.
    static constexpr int kMaxSegmentFrames = 65536;
    static constexpr uint64_t kMaxSegmentBytes = 0x7E000000;

    AviWriter() = default;
    ~AviWriter();  // closes an open file like aviClose
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates (truncates) the file and writes the first segment's headers,
    // reserving segmentLimit super index entries (at least 1). True when it
    // is open; false when the file cannot be created or its headers cannot be
    // written; then no file is left and every later operation fails. The file
    // is locked for writing (formats/recording_lock.h) until its close; one
    // another recorder holds is refused (false, errno EAGAIN) and left as it is.
    // The operations below return true when they succeeded.
    bool aviOpen(const std::string& path, int segmentLimit);
    bool aviSetFrameSize(int width, int height);
    // Fails without effect when rate or scale is 0.
    bool aviSetFrameRate(uint32_t rate, uint32_t scale);
    AviFrameWrite aviWriteFrame(uint32_t length, const uint8_t* bytes);
    bool aviEndSegment();
    bool aviClose();

    bool isOpen() const { return aviFile >= 0; }
    // The frames in the file; after aviClose, the frames the closed file
    // holds (until the next aviOpen).
    uint32_t totalFrames() const { return aviTotalFrames; }
    // The system's error number of the first write that failed (ENOSPC,
    // EIO, EFBIG...), 0 while every write succeeded; kept after aviClose
    // until the next aviOpen.
    int writeError() const { return aviWriteError; }

    // Test seams: a smaller segment byte limit, and a file system that takes
    // no byte beyond fileBytes (the write reaching past it is cut there and
    // fails like a full disk). Set after aviOpen; aviOpen resets both.
    void setSegmentByteLimitForTest(uint64_t bytes) { segmentByteLimit = bytes; }
    void failWritesBeyondForTest(uint64_t fileBytes) { writeBudget = fileBytes; }

private:
    bool aviBeginSegment();
    bool append(const void* data, size_t length);
    bool appendVector(iovec* v, int count);
    bool appendFrameChunk(uint32_t length, const uint8_t* bytes, uint32_t rounded);
    bool patch32(uint64_t position, uint32_t value);
    bool patch16(uint64_t position, uint16_t value);
    bool patchAt(uint64_t position, const uint8_t* bytes, size_t length);
    bool appendSegmentIndexes(uint64_t* ixPosition);
    void cutTo(uint64_t position);
    void reset();

    int aviFile = -1;
    int aviSegmentLimit = 0;
    int aviSegmentsDone = 0;
    int aviSegmentEntries = 0;
    uint32_t aviTotalFrames = 0;
    int aviFirstSegmentFrames = 0;
    uint32_t aviMaxChunk = 0;  // the largest chunk of the segments ended so far
    std::vector<uint32_t> aviChunkSizes;
    uint64_t aviRiffStart = 0;
    uint64_t aviMoviStart = 0;
    uint32_t aviHeaderStart = 0;
    uint32_t aviSuperIndexEntries = 0;
    uint32_t aviDmlhFrames = 0;
    uint32_t aviRate = 0;
    uint32_t aviScale = 0;

    uint64_t fileEnd = 0;       // the end of the file, where the next chunk goes
    bool limitReached = false;  // frames refused with -2
    bool writeFailed = false;   // frames refused with 1
    bool segmentOpen = false;   // a segment's movi list is open for frames
    int aviWriteError = 0;      // errno of the first failed write
    uint64_t segmentByteLimit = kMaxSegmentBytes;
    uint64_t writeBudget = UINT64_MAX;
};

}  // namespace zolformats
