// SPDX-License-Identifier: MIT
#include "formats/avi_writer.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/avi_layout.h"
#include "formats/bgr_picture.h"
#include "formats/recording_lock.h"

namespace zolformats {
namespace {

using namespace avilayout;

// Little-endian bytes of a chunk being put together in memory.
class Bytes {
public:
    // Byte by byte: GCC 12 with ThreadSanitizer takes a range insert into a
    // fresh vector for an overflow.
    void fourcc(const char* code) {
        for (int i = 0; i < 4; ++i) u8(uint8_t(code[i]));
    }
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
    // The text, its terminating zero and zeros up to n bytes.
    void text(const char* s, size_t n) {
        const size_t len = std::strlen(s);
        out.insert(out.end(), s, s + len);
        zeros(n - len);
    }
    size_t size() const { return out.size(); }
    const uint8_t* data() const { return out.data(); }

private:
    std::vector<uint8_t> out;
};

// Writes all of the vector at position, going on after short writes.
bool writeFullyAt(int fd, iovec* v, int count, uint64_t position) {
    while (count > 0) {
        const ssize_t n = pwritev(fd, v, count, off_t(position));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;  // nothing taken and no reason given
            return false;
        }
        position += uint64_t(n);
        size_t left = size_t(n);
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<uint8_t*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

}  // namespace

AviWriter::~AviWriter() {
    if (aviFile >= 0) aviClose();
}

bool AviWriter::aviOpen(const std::string& path, int segmentLimit) {
    if (aviFile >= 0) aviClose();
    reset();

    aviSegmentLimit = segmentLimit < 1 ? 1 : segmentLimit;
    aviFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (aviFile < 0) return false;
    // The file is held from here to its close; one that another recorder
    // still writes is left to it. Emptied only once it is held.
    if (!lockRecordingFile(aviFile) && lockedByAnother(errno)) {
        const int e = errno;
        ::close(aviFile);
        aviFile = -1;
        errno = e;
        return false;
    }
    if (::ftruncate(aviFile, 0) != 0) {
        const int e = errno;
        ::close(aviFile);
        aviFile = -1;
        errno = e;
        return false;
    }
    aviChunkSizes.assign(kMaxSegmentFrames, 0);
    if (!aviBeginSegment()) {
        // Not even the headers fit: leave no file rather than a broken one.
        ::close(aviFile);
        aviFile = -1;
        aviChunkSizes.clear();
        ::unlink(path.c_str());
        aviWriteError = 0;  // no file was made, so none failed
        return false;
    }
    return true;
}

bool AviWriter::aviBeginSegment() {
    if (aviFile < 0) return false;
    const uint64_t start = fileEnd;
    Bytes h;
    if (aviSegmentsDone == 0) {
        const uint32_t n = uint32_t(aviSegmentLimit);
        h.fourcc("RIFF");
        h.u32(0);  // patched when the segment ends
        h.fourcc("AVI ");
        h.fourcc("LIST");
        h.u32(hdrlBytes(n));
        h.fourcc("hdrl");

        h.fourcc("avih");
        h.u32(56);
        h.u32(0);  // microseconds per frame
        h.u32(0);  // maximum bytes per second
        h.u32(4);  // padding granularity
        h.u32(kAvihTrustChunkType | kAvihHasIndex);
        h.u32(0);  // total frames of the first segment
        h.u32(0);  // initial frames
        h.u32(1);  // streams
        h.u32(0);  // suggested buffer size
        h.u32(0);  // width
        h.u32(0);  // height
        h.zeros(16);

        h.fourcc("LIST");
        h.u32(16 * n + 148);
        h.fourcc("strl");
        h.fourcc("strh");
        h.u32(56);
        h.fourcc("vids");
        h.fourcc("MJPG");
        h.u32(0);    // flags
        h.u16(0);    // priority
        h.u16(0);    // language
        h.u32(0);    // initial frames
        h.u32(0);    // scale
        h.u32(0);    // rate
        h.u32(0);    // start
        h.u32(0);    // length
        h.u32(0);    // suggested buffer size
        h.u32(0);    // quality
        h.u32(0);    // sample size
        h.zeros(8);  // frame rectangle

        h.fourcc("strf");
        h.u32(40);
        h.u32(40);  // bitmap header size
        h.u32(0);   // width
        h.u32(0);   // height
        h.u16(1);   // planes
        h.u16(24);  // bits per pixel
        h.fourcc("MJPG");
        h.u32(0);  // image size
        h.zeros(16);

        h.fourcc("indx");
        h.u32(16 * n + 24);
        h.u16(4);  // longs per entry
        h.u8(0);   // subtype
        h.u8(0);   // index of indexes
        h.u32(0);  // entries in use
        h.fourcc("00db");
        h.zeros(12);
        h.zeros(size_t(kSuperIndexEntryBytes) * n);

        h.fourcc("LIST");
        h.u32(16);
        h.fourcc("odml");
        h.fourcc("dmlh");
        h.u32(4);
        aviDmlhFrames = uint32_t(h.size());
        h.fourcc("CUNT");  // total frames, patched at close

        h.fourcc("JUNK");
        h.u32(kJunkBytes);
        h.text(kJunkText, kJunkBytes);

        h.fourcc("LIST");
        h.u32(0);  // movi list size, patched when the segment ends
        const uint64_t movi = h.size();
        h.fourcc("movi");
        if (!append(h.data(), h.size())) return false;
        aviRiffStart = start + 8;
        aviHeaderStart = kHdrlType;
        aviSuperIndexEntries = kSuperIndexEntries;
        aviMoviStart = start + movi;
    } else {
        h.fourcc("RIFF");
        h.u32(0);  // patched when the segment ends
        h.fourcc("AVIX");
        h.fourcc("LIST");
        h.u32(0);  // patched when the segment ends
        h.fourcc("movi");
        if (!append(h.data(), h.size())) {
            cutTo(start);
            return false;
        }
        aviRiffStart = start + 8;
        aviMoviStart = start + 20;
    }
    segmentOpen = true;
    return true;
}

bool AviWriter::aviSetFrameSize(int width, int height) {
    if (aviFile < 0) return false;
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    const bool ok = patch32(kMainWidth, w) && patch32(kMainHeight, h) && patch16(kFrameRight, uint16_t(w)) &&
                    patch16(kFrameBottom, uint16_t(h)) && patch32(kBitmapWidth, w) && patch32(kBitmapHeight, h) &&
                    patch32(kBitmapImageSize, uint32_t(bgrPictureBytes(width, height)));
    return ok;
}

bool AviWriter::aviSetFrameRate(uint32_t rate, uint32_t scale) {
    if (aviFile < 0 || rate == 0 || scale == 0) return false;
    aviRate = rate;
    aviScale = scale;
    const uint32_t microseconds = uint32_t(double(scale) * 1000000.0 / double(rate));
    const bool ok =
        patch32(kStreamScale, scale) && patch32(kStreamRate, rate) && patch32(kMicrosecondsPerFrame, microseconds);
    return ok;
}

AviFrameWrite AviWriter::aviWriteFrame(uint32_t length, const uint8_t* bytes) {
    if (aviFile < 0) return AviFrameWrite::NoFile;
    if (limitReached) return AviFrameWrite::SegmentLimit;
    if (writeFailed || !segmentOpen) return AviFrameWrite::WriteFailed;
    if (fileEnd - aviRiffStart > segmentByteLimit || aviSegmentEntries >= kMaxSegmentFrames) {
        aviEndSegment();
        if (writeFailed) return AviFrameWrite::WriteFailed;
        if (aviSegmentsDone >= aviSegmentLimit) {
            limitReached = true;
            return AviFrameWrite::SegmentLimit;
        }
        if (!aviBeginSegment()) {
            writeFailed = true;
            return AviFrameWrite::WriteFailed;
        }
    }
    const uint32_t rounded = (length + 3) & ~uint32_t(3);
    const uint64_t chunkStart = fileEnd;
    if (!appendFrameChunk(length, bytes, rounded)) {
        // The reader cannot step over a chunk whose size field lies: cut it
        // off and take no more frames.
        cutTo(chunkStart);
        writeFailed = true;
        return AviFrameWrite::WriteFailed;
    }
    aviChunkSizes[size_t(aviSegmentEntries)] = rounded;
    ++aviSegmentEntries;
    ++aviTotalFrames;
    return AviFrameWrite::Written;
}

bool AviWriter::appendFrameChunk(uint32_t length, const uint8_t* bytes, uint32_t rounded) {
    uint8_t header[kChunkHeaderBytes] = {
        '0', '0', 'd', 'b', uint8_t(rounded), uint8_t(rounded >> 8), uint8_t(rounded >> 16), uint8_t(rounded >> 24)};
    static const uint8_t fill[3] = {0xFF, 0xFF, 0xFF};
    iovec v[3] = {
        {header, sizeof header}, {const_cast<uint8_t*>(bytes), length}, {const_cast<uint8_t*>(fill), rounded - length}};
    return appendVector(v, rounded == length ? 2 : 3);
}

bool AviWriter::appendSegmentIndexes(uint64_t* ixPosition) {
    const uint32_t n = uint32_t(aviSegmentEntries);
    Bytes ix;
    ix.fourcc("ix00");
    ix.u32(8 * n + 24);
    ix.u16(2);  // longs per entry
    ix.u8(0);   // subtype
    ix.u8(1);   // index of chunks
    ix.u32(n);
    ix.fourcc("00db");
    ix.u64(aviMoviStart + 4);  // where the segment's first chunk header starts
    ix.u32(0);
    uint32_t offset = kChunkHeaderBytes;  // of each payload from that base
    for (uint32_t i = 0; i < n; ++i) {
        ix.u32(offset);
        ix.u32(aviChunkSizes[i]);  // bit 31 clear: every frame is a key frame
        offset += aviChunkSizes[i] + kChunkHeaderBytes;
    }
    const size_t ixBytes = ix.size();
    if (aviSegmentsDone == 0) {
        ix.fourcc("idx1");
        ix.u32(16 * n);
        offset = 4;  // of each chunk header from the movi list type
        for (uint32_t i = 0; i < n; ++i) {
            ix.fourcc("00db");
            ix.u32(kIdx1KeyFrame);
            ix.u32(offset);
            ix.u32(aviChunkSizes[i]);
            offset += aviChunkSizes[i] + kChunkHeaderBytes;
        }
    }
    *ixPosition = fileEnd;
    if (!append(ix.data(), ix.size())) {
        cutTo(*ixPosition);
        return false;
    }
    return patch32(aviMoviStart - 4, uint32_t(*ixPosition + ixBytes - aviMoviStart));
}

bool AviWriter::aviEndSegment() {
    if (aviFile < 0 || !segmentOpen) return false;
    segmentOpen = false;
    uint64_t p = 0;
    bool indexed = appendSegmentIndexes(&p);
    while (!indexed && aviSegmentEntries > 0) {
        // No room for the indexes (disk full): give up the last frames until
        // they fit, so the file stays readable.
        writeFailed = true;
        --aviSegmentEntries;
        --aviTotalFrames;
        cutTo(fileEnd - aviChunkSizes[size_t(aviSegmentEntries)] - kChunkHeaderBytes);
        indexed = appendSegmentIndexes(&p);
    }
    if (!indexed) {
        writeFailed = true;
        if (aviSegmentsDone > 0) cutTo(aviRiffStart - 8);  // an empty extension segment adds nothing
        return false;
    }
    const uint32_t n = uint32_t(aviSegmentEntries);
    if (aviSegmentsDone == 0) aviFirstSegmentFrames = int(n);
    // Only chunks that stay in the file count for the largest one: the frames
    // given up above are gone.
    for (uint32_t i = 0; i < n; ++i)
        if (aviChunkSizes[i] > aviMaxChunk) aviMaxChunk = aviChunkSizes[i];
    const uint64_t entry = aviSuperIndexEntries + uint64_t(kSuperIndexEntryBytes) * uint64_t(aviSegmentsDone);
    const bool ok = patch32(aviRiffStart - 4, uint32_t(fileEnd - aviRiffStart)) && patch32(entry, uint32_t(p)) &&
                    patch32(entry + 4, uint32_t(p >> 32)) && patch32(entry + 8, 8 * n + 32) && patch32(entry + 12, n);
    ++aviSegmentsDone;
    aviSegmentEntries = 0;
    return ok;
}

bool AviWriter::aviClose() {
    if (aviFile < 0) return false;
    bool ok = true;
    if (segmentOpen && aviSegmentEntries > 0) ok = aviEndSegment();
    double bytesPerSecond = aviScale == 0 ? 0.0 : double(aviMaxChunk) * double(aviRate) / double(aviScale);
    if (bytesPerSecond > double(UINT32_MAX)) bytesPerSecond = double(UINT32_MAX);
    ok = patch32(kSuperIndexInUse, uint32_t(aviSegmentsDone)) && ok;
    ok = patch32(kMainTotalFrames, uint32_t(aviFirstSegmentFrames)) && ok;
    ok = patch32(kStreamLength, aviTotalFrames) && ok;
    ok = patch32(aviDmlhFrames, aviTotalFrames) && ok;
    ok = patch32(kMainBufferSize, aviMaxChunk) && ok;
    ok = patch32(kMaxBytesPerSecond, uint32_t(bytesPerSecond)) && ok;
    ok = patch32(kStreamBufferSize, aviMaxChunk) && ok;
    if (::close(aviFile) != 0) {
        if (aviWriteError == 0) aviWriteError = errno;
        ok = false;
    }
    aviFile = -1;
    const uint32_t frames = aviTotalFrames;
    const int error = aviWriteError;
    reset();
    // What the closed file holds and why a write failed stay readable until
    // the next aviOpen.
    aviTotalFrames = frames;
    aviWriteError = error;
    return ok;
}

void AviWriter::reset() {
    aviSegmentLimit = aviSegmentsDone = aviSegmentEntries = aviFirstSegmentFrames = 0;
    aviTotalFrames = aviMaxChunk = 0;
    std::vector<uint32_t>().swap(aviChunkSizes);
    aviRiffStart = aviMoviStart = 0;
    aviHeaderStart = aviSuperIndexEntries = aviDmlhFrames = 0;
    aviRate = aviScale = 0;
    fileEnd = 0;
    limitReached = writeFailed = segmentOpen = false;
    aviWriteError = 0;
    segmentByteLimit = kMaxSegmentBytes;
    writeBudget = UINT64_MAX;
}

bool AviWriter::append(const void* data, size_t length) {
    iovec v{const_cast<void*>(data), length};
    return appendVector(&v, 1);
}

bool AviWriter::appendVector(iovec* v, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += v[i].iov_len;
    if (writeBudget != UINT64_MAX && fileEnd + total > writeBudget) {
        // The test file system is full: it takes what fits, then fails.
        size_t room = writeBudget > fileEnd ? size_t(writeBudget - fileEnd) : 0;
        int kept = 0;
        for (; kept < count && room > 0; ++kept) {
            if (v[kept].iov_len > room) v[kept].iov_len = room;
            room -= v[kept].iov_len;
        }
        size_t written = 0;
        for (int i = 0; i < kept; ++i) written += v[i].iov_len;
        if (writeFullyAt(aviFile, v, kept, fileEnd)) fileEnd += written;
        if (aviWriteError == 0) aviWriteError = ENOSPC;
        return false;
    }
    if (!writeFullyAt(aviFile, v, count, fileEnd)) {
        if (aviWriteError == 0) aviWriteError = errno;
        return false;
    }
    fileEnd += total;
    return true;
}

void AviWriter::cutTo(uint64_t position) {
    if (::ftruncate(aviFile, off_t(position)) == 0) fileEnd = position;
}

bool AviWriter::patch32(uint64_t position, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return patchAt(position, b, 4);
}

bool AviWriter::patch16(uint64_t position, uint16_t value) {
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    return patchAt(position, b, 2);
}

bool AviWriter::patchAt(uint64_t position, const uint8_t* bytes, size_t length) {
    iovec v{const_cast<uint8_t*>(bytes), length};
    if (writeFullyAt(aviFile, &v, 1, position)) return true;
    if (aviWriteError == 0) aviWriteError = errno;
    return false;
}

}  // namespace zolformats
