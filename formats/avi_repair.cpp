// SPDX-License-Identifier: MIT
#include "formats/avi_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_replacement.h"
#include "formats/avi_layout.h"
#include "formats/avi_writer.h"
#include "formats/recording_lock.h"

namespace zolformats {
namespace {

using namespace avilayout;
using Outcome = AviRepairResult::Outcome;

// More reserved super index entries than any recording asks for: a larger
// count in a header is damage.
constexpr uint32_t kMaxSegments = 4096;

// The longest frame time a header may give.
constexpr uint64_t kMaxFrameSeconds = 3600;

constexpr char kNotOurs[] = "not a recording made by zolctl or the viewer";

// The file being repaired, read at positions; nothing is read past its end.
class Input {
public:
    explicit Input(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size = uint64_t(st.st_size);
            mode = st.st_mode & 07777;
            regular = true;
        }
    }
    ~Input() {
        if (fd >= 0) ::close(fd);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool read(uint64_t at, void* out, size_t length) const {
        if (at > size || length > size - at) return false;
        auto* p = static_cast<uint8_t*>(out);
        while (length > 0) {
            const ssize_t n = ::pread(fd, p, length, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            at += uint64_t(n);
            length -= size_t(n);
        }
        return true;
    }
    bool u32(uint64_t at, uint32_t* value) const {
        uint8_t b[4];
        if (!read(at, b, 4)) return false;
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool is(uint64_t at, const char* fourcc) const {
        char b[4];
        return read(at, b, 4) && std::memcmp(b, fourcc, 4) == 0;
    }

    int fd;
    uint64_t size = 0;
    mode_t mode = 0;
    bool regular = false;
};

uint32_t le32(const std::vector<uint8_t>& b, uint64_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The header fields that the writer fills in as a recording goes on and
// ends; all other header bytes are as the writer wrote them at the start.
bool patchedField(uint64_t at, uint32_t segments) {
    const uint64_t fields[] = {kRiffSize,         kMaxBytesPerSecond, kMainTotalFrames,     kMainBufferSize,
                               kStreamLength,     kStreamBufferSize,  kSuperIndexInUse,     dmlhFrames(segments),
                               moviSize(segments)};
    for (const uint64_t f : fields)
        if (at >= f && at < f + 4) return true;
    return at >= kSuperIndexEntries && at < kSuperIndexEntries + uint64_t(kSuperIndexEntryBytes) * segments;
}

// A whole JPEG file, then the writer's 0xFF fill up to a multiple of four.
bool wholeJpeg(const std::vector<uint8_t>& b) {
    size_t end = b.size();
    if (end < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    for (int i = 0; i < 3 && end > 4 && b[end - 1] == 0xFF; ++i) --end;
    return b[end - 2] == 0xFF && b[end - 1] == 0xD9;
}

bool sameContents(const std::string& a, const std::string& b) {
    Input x(a), y(b);
    if (!x.regular || !y.regular || x.size != y.size) return false;
    std::vector<uint8_t> bx(1 << 16), by(1 << 16);
    for (uint64_t at = 0; at < x.size;) {
        const size_t n = size_t(std::min<uint64_t>(bx.size(), x.size - at));
        if (!x.read(at, bx.data(), n) || !y.read(at, by.data(), n)) return false;
        if (std::memcmp(bx.data(), by.data(), n) != 0) return false;
        at += n;
    }
    return true;
}

void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A JPEG picture's first bytes.
bool jpegStart(const uint8_t* b) { return b[0] == 0xFF && b[1] == 0xD8; }

// The frames found and written again, segment by segment. After damage the
// walk goes on with the next chunk it can trust, so that every whole frame
// any reader could get from the file is kept.
class FrameWalk {
public:
    FrameWalk(const Input& in, AviWriter& out) : input(in), writer(out) {}

    // Walks the chunks from `from` up to `end`; the position where bytes
    // begin that hold no further chunk (end when the walk reached it).
    uint64_t walk(uint64_t from, uint64_t end) {
        uint64_t at = from;
        while (at < end) {
            if (end - at < kChunkHeaderBytes) return at;
            char id[4];
            uint32_t size = 0;
            if (!input.read(at, id, 4) || !input.u32(at + 4, &size)) return at;
            const uint64_t room = end - at - kChunkHeaderBytes;
            const bool isFrame = std::memcmp(id, "00db", 4) == 0;
            if (std::memcmp(id, "ix00", 4) == 0 && standardIndex(at, end)) {
                countIndexed(at, size);
                at += kChunkHeaderBytes + size;
                continue;
            }
            // A whole picture of a sane size is a frame, also where only
            // its chunk id was damaged.
            if (saneFrameSize(size, room) && takeFrame(at + kChunkHeaderBytes, size)) {
                if (!isFrame) noteDamage(at, kChunkHeaderBytes, 0, "a damaged chunk id (its frame kept)");
                at += kChunkHeaderBytes + size;
                continue;
            }
            if (stopped) return at;
            // Damage: the next chunk that can be trusted.
            const uint64_t next = nextChunk(at + 2, end);
            const uint64_t length = next - at - kChunkHeaderBytes;
            if (next != end && isFrame && next - at > kChunkHeaderBytes && length <= kMaxRepairFrameBytes &&
                saneFrameSize(uint32_t(length), room) &&
                takeFrame(at + kChunkHeaderBytes, uint32_t(length))) {
                // Only its size field was damaged: the picture ends where the next chunk starts.
                noteDamage(at, 4, 0, "a damaged chunk size (its frame kept)");
            } else if (stopped) {
                return at;
            } else if (next == end) {
                return at;
            } else {
                noteDamage(at, next - at, 1,
                           !isFrame                     ? "an unknown chunk"
                           : !saneFrameSize(size, room) ? "a frame chunk whose size does not fit"
                                                        : "a frame chunk without a whole picture");
            }
            at = next;
        }
        return end;
    }

    uint32_t found = 0;         // whole frames found
    uint32_t indexed = 0;       // frames the standard indexes give that are whole pictures
    uint32_t damaged = 0;       // damaged stretches skipped
    uint32_t repaired = 0;      // damaged chunk headers whose frame was kept
    uint64_t skippedBytes = 0;  // the bytes of the stretches skipped
    std::string firstDamage;    // what and where the first damage was
    bool writeFailed = false;   // the new file could not be written
    bool stopped = false;       // the writer took no more frames

private:
    static bool saneFrameSize(uint32_t size, uint64_t room) {
        return size != 0 && size % 4 == 0 && size <= kMaxRepairFrameBytes && size <= room;
    }

    // Reads the payload; when it is a whole picture, writes it as a frame.
    bool takeFrame(uint64_t at, uint32_t size) {
        uint8_t start[2];
        if (!input.read(at, start, 2) || !jpegStart(start)) return false;
        payload.resize(size);
        if (!input.read(at, payload.data(), size) || !wholeJpeg(payload)) return false;
        ++found;
        const AviFrameWrite written = writer.aviWriteFrame(size, payload.data());
        if (written == AviFrameWrite::WriteFailed) writeFailed = true;
        if (written != AviFrameWrite::Written) stopped = true;
        return written == AviFrameWrite::Written;
    }

    void noteDamage(uint64_t at, uint64_t bytes, uint32_t stretches, const char* what) {
        if (firstDamage.empty()) {
            std::string text = what;
            const size_t note = text.find(" (");
            firstDamage = text.substr(0, note) + " at byte " + std::to_string(at) +
                          (note == std::string::npos ? "" : text.substr(note));
        }
        if (stretches) {
            damaged += stretches;
            skippedBytes += bytes;
        } else {
            ++repaired;
        }
    }

    // A standard index chunk as the writer makes it: two longs an entry,
    // chunk entries, its size that of its entries, within the range.
    bool standardIndex(uint64_t at, uint64_t end) const {
        uint8_t h[16];
        uint32_t size = 0, entries = 0;
        if (end - at < kChunkHeaderBytes + 24 || !input.read(at + 8, h, 16) || !input.u32(at + 4, &size) ||
            !input.u32(at + 12, &entries))
            return false;
        return h[0] == 2 && h[1] == 0 && h[2] == 0 && h[3] == 1 && uint64_t(entries) * 8 + 24 == size &&
               size <= end - at - kChunkHeaderBytes && std::memcmp(h + 8, "00db", 4) == 0;
    }

    // Counts the entries of a standard index that point at a whole picture:
    // the frames a reader going by the index gets.
    void countIndexed(uint64_t at, uint32_t size) {
        uint32_t entries = 0, baseLow = 0, baseHigh = 0;
        if (!input.u32(at + 12, &entries) || !input.u32(at + 20, &baseLow) || !input.u32(at + 24, &baseHigh)) return;
        const uint64_t base = uint64_t(baseHigh) << 32 | baseLow;
        for (uint32_t i = 0; i < entries && 32 + uint64_t(i) * 8 + 8 <= uint64_t(size) + 8; ++i) {
            uint32_t offset = 0, length = 0;
            if (!input.u32(at + 32 + uint64_t(i) * 8, &offset) || !input.u32(at + 36 + uint64_t(i) * 8, &length)) return;
            length &= 0x7FFFFFFF;
            const uint64_t p = base + offset;
            if (length < 4 || p < base || p > input.size || length > input.size - p) continue;
            uint8_t head[2], tail[6];
            const size_t tailBytes = std::min<size_t>(6, length);
            if (!input.read(p, head, 2) || !input.read(p + length - tailBytes, tail, tailBytes)) continue;
            std::vector<uint8_t> ends(head, head + 2);
            ends.insert(ends.end(), tail, tail + tailBytes);
            if (wholeJpeg(ends)) ++indexed;
        }
    }

    // The first position from `from` (on 2-byte steps) before `end` where a
    // chunk starts that can be trusted: a frame chunk of a sane size whose
    // payload starts a picture, or a standard index; `end` when none does.
    uint64_t nextChunk(uint64_t from, uint64_t end) {
        constexpr size_t kBlock = 1 << 16;
        std::vector<uint8_t> block(kBlock + 4);
        for (uint64_t base = from; base + kChunkHeaderBytes <= end; base += kBlock) {
            const size_t n = size_t(std::min<uint64_t>(kBlock + 3, end - base));
            if (!input.read(base, block.data(), n)) return end;
            for (size_t i = 0; i + 4 <= n && i < kBlock; i += 2) {
                const bool frame = std::memcmp(&block[i], "00db", 4) == 0;
                if (!frame && std::memcmp(&block[i], "ix00", 4) != 0) continue;
                const uint64_t at = base + i;
                if (end - at < kChunkHeaderBytes) return end;
                uint32_t size = 0;
                if (!input.u32(at + 4, &size)) continue;
                if (!frame) {
                    if (standardIndex(at, end)) return at;
                    continue;
                }
                uint8_t start[2];
                if (saneFrameSize(size, end - at - kChunkHeaderBytes) && input.read(at + kChunkHeaderBytes, start, 2) &&
                    jpegStart(start))
                    return at;
            }
        }
        return end;
    }

    const Input& input;
    AviWriter& writer;
    std::vector<uint8_t> payload;
};

// Walks every segment the file holds; the position after the last whole
// frame's segment data, or where the bytes begin that hold no further chunk.
uint64_t walkSegments(const Input& in, uint32_t segments, FrameWalk& walk) {
    uint64_t riffSizeAt = kRiffSize;
    uint64_t moviSizeAt = moviSize(segments);
    for (uint32_t segment = 0;; ++segment) {
        uint32_t movi = 0, riff = 0;
        if (!in.u32(moviSizeAt, &movi) || !in.u32(riffSizeAt, &riff)) return moviSizeAt;
        const uint64_t moviType = moviSizeAt + 4;
        // A segment the writer ended has its movi list's size; an open one
        // (or one whose size lies) is walked to the end of the file.
        const bool ended = movi >= 4 && movi <= in.size - moviType;
        const uint64_t end = ended ? moviType + movi : in.size;
        const uint64_t stopped = walk.walk(moviType + 4, end);
        if (walk.stopped || !ended) return stopped;
        if (stopped < end) {
            // Damage up to the end of an ended segment; the next one is walked still.
            walk.damaged += 1;
            walk.skippedBytes += end - stopped;
            if (walk.firstDamage.empty()) walk.firstDamage = "damage at byte " + std::to_string(stopped);
        }
        const uint64_t riffStart = riffSizeAt + 4;
        if (riff == 0 || riff > in.size - riffStart) return in.size;
        const uint64_t next = riffStart + riff;
        if (next == in.size || segment + 1 >= segments) return next;
        if (!in.is(next, "RIFF") || !in.is(next + 8, "AVIX") || !in.is(next + 12, "LIST") || !in.is(next + 20, "movi"))
            return next;
        riffSizeAt = next + 4;
        moviSizeAt = next + 16;
    }
}

AviRepairResult refuse(const std::string& why) {
    AviRepairResult r;
    r.outcome = Outcome::Refused;
    r.problem = why;
    return r;
}

}  // namespace

AviRepairResult repairAvi(const std::string& path) {
    const Input in(path);
    if (in.fd < 0) {
        AviRepairResult r = refuse(std::strerror(errno));
        r.unreadable = true;
        return r;
    }
    if (!in.regular) return refuse("not a regular file");
    // A recording under way is its recorder's: its end is not damage.
    if (!lockRecordingForReading(in.fd) && lockedByAnother(errno))
        return refuse("another program is still writing it (a recording under way)");

    // The first segment's headers, their size given by the super index entries reserved.
    uint32_t hdrl = 0;
    if (!in.is(0, "RIFF") || !in.is(8, "AVI ") || !in.is(12, "LIST") || !in.is(kHdrlType, "hdrl") ||
        !in.u32(kHdrlSize, &hdrl) || hdrl < hdrlBytes(1) || (hdrl - hdrlBytes(1)) % kSuperIndexEntryBytes != 0)
        return refuse(kNotOurs);
    const uint32_t segments = 1 + (hdrl - hdrlBytes(1)) / kSuperIndexEntryBytes;
    if (segments > kMaxSegments || firstHeaderBytes(segments) > in.size) return refuse(kNotOurs);
    std::vector<uint8_t> header(size_t(firstHeaderBytes(segments)));
    if (!in.read(0, header.data(), header.size())) {
        AviRepairResult r = refuse(std::strerror(errno));
        r.unreadable = true;
        return r;
    }
    const uint32_t width = le32(header, kMainWidth), height = le32(header, kMainHeight);
    const uint32_t rate = le32(header, kStreamRate), scale = le32(header, kStreamScale);
    // A frame an hour at the slowest: the header's microseconds per frame must fit.
    if (width == 0 || width > 0xFFFF || height == 0 || height > 0xFFFF || rate == 0 || scale == 0 ||
        uint64_t(scale) > uint64_t(rate) * kMaxFrameSeconds)
        return refuse(kNotOurs);

    // The writer starts the new file beside the old one (beside the file a
    // link points to, the link kept); its headers must be the old file's but
    // for the fields it fills in later.
    zolcommon::FileReplacement replacement(path);
    std::string why;
    if (!replacement.open(&why)) return refuse("no file can be made beside it: " + why);
    const std::string temporary = replacement.temporaryPath();
    AviRepairResult result;
    {
        AviWriter writer;
        bool ok = writer.aviOpen(temporary, int(segments)) && writer.aviSetFrameSize(int(width), int(height)) &&
                  writer.aviSetFrameRate(rate, scale);
        const Input fresh(temporary);
        std::vector<uint8_t> reference(header.size());
        ok = ok && fresh.size == header.size() && fresh.read(0, reference.data(), reference.size());
        if (!ok) return refuse("the repaired file could not be written");
        for (size_t at = 0; at < header.size(); ++at)
            if (header[at] != reference[at] && !patchedField(at, segments)) return refuse(kNotOurs);
        // The writer replaces the total frames' placeholder as it closes the file.
        const uint64_t total = dmlhFrames(segments);
        result.finalRate = std::memcmp(&header[total], &reference[total], 4) != 0;

        FrameWalk walk(in, writer);
        const uint64_t end = walkSegments(in, segments, walk);
        const bool closed = writer.aviClose();
        if (walk.writeFailed || !closed) return refuse("the repaired file could not be written");
        result.framesKept = writer.totalFrames();
        result.framesFound = walk.found;
        result.framesIndexed = walk.indexed;
        result.damagedStretches = walk.damaged;
        result.damagedHeaders = walk.repaired;
        result.bytesSkipped = walk.skippedBytes;
        result.damage = walk.firstDamage;
        result.bytesDropped = in.size - end;
    }
    result.rate = rate;
    result.scale = scale;
    if (sameContents(path, temporary)) {
        result.outcome = Outcome::AlreadyComplete;
        result.bytesDropped = 0;
        return result;
    }
    if (result.framesKept == 0) return refuse("it holds no whole frame");
    // Never fewer frames than the file gave before: not those the walk found
    // (the writer took them all), nor those its own indexes give a reader.
    if (result.framesKept < result.framesFound || result.framesKept < result.framesIndexed) {
        AviRepairResult r = refuse("the repaired file would hold " + std::to_string(result.framesKept) +
                                   " frames, fewer than the " +
                                   std::to_string(std::max(result.framesFound, result.framesIndexed)) +
                                   " it holds now");
        return r;
    }
    if (!replacement.commit(&why)) return refuse("the repaired file could not be put in its place: " + why);
    syncFolderOf(replacement.targetPath());
    result.outcome = Outcome::Repaired;
    return result;
}

}  // namespace zolformats
