// SPDX-License-Identifier: MIT
#include "formats/avi_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/avi_layout.h"
#include "formats/avi_writer.h"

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

bool syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The frames found and written again, segment by segment.
class FrameWalk {
public:
    FrameWalk(const Input& in, AviWriter& out) : input(in), writer(out) {}

    // Walks the chunks from `from` up to `end`; false once it met anything
    // but a whole frame or a standard index (then stoppedAt tells where), or
    // the writer took no more frames.
    bool walk(uint64_t from, uint64_t end) {
        uint64_t at = from;
        while (at < end) {
            stoppedAt = at;
            uint32_t size = 0;
            if (end - at < kChunkHeaderBytes || !input.u32(at + 4, &size)) return false;
            const uint64_t room = end - at - kChunkHeaderBytes;
            if (input.is(at, "00db")) {
                if (size == 0 || size % 4 != 0 || size > kMaxRepairFrameBytes || size > room) return false;
                payload.resize(size);
                if (!input.read(at + kChunkHeaderBytes, payload.data(), size) || !wholeJpeg(payload)) return false;
                const int rc = writer.aviWriteFrame(size, payload.data());
                if (rc == 1) writeFailed = true;
                if (rc != 0) return false;
            } else if (!input.is(at, "ix00") || size > room) {
                return false;
            }
            at += kChunkHeaderBytes + size;
        }
        stoppedAt = end;
        return true;
    }

    uint64_t stoppedAt = 0;
    bool writeFailed = false;

private:
    const Input& input;
    AviWriter& writer;
    std::vector<uint8_t> payload;
};

// Walks every segment the file holds; the position after the last whole
// frame's segment data, or where the walk stopped.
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
        if (!walk.walk(moviType + 4, end)) return walk.stoppedAt;
        const uint64_t riffStart = riffSizeAt + 4;
        if (!ended || riff == 0 || riff > in.size - riffStart) return in.size;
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

    // The writer starts the new file beside the old one; its headers must be
    // the old file's but for the fields it fills in later.
    std::string temporary = path + ".repair-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return refuse("no file can be made beside it: " + std::string(std::strerror(errno)));
    ::fchmod(fd, in.mode);
    ::close(fd);
    AviRepairResult result;
    {
        AviWriter writer;
        bool ok = writer.aviOpen(temporary, int(segments)) == 0 && writer.aviSetFrameSize(int(width), int(height)) == 0 &&
                  writer.aviSetFrameRate(rate, scale) == 0;
        const Input fresh(temporary);
        std::vector<uint8_t> reference(header.size());
        ok = ok && fresh.size == header.size() && fresh.read(0, reference.data(), reference.size());
        if (!ok) {
            writer.aviClose();
            ::unlink(temporary.c_str());
            return refuse("the repaired file could not be written");
        }
        for (size_t at = 0; at < header.size(); ++at)
            if (header[at] != reference[at] && !patchedField(at, segments)) {
                writer.aviClose();
                ::unlink(temporary.c_str());
                return refuse(kNotOurs);
            }
        // The writer replaces the total frames' placeholder as it closes the file.
        const uint64_t total = dmlhFrames(segments);
        result.finalRate = std::memcmp(&header[total], &reference[total], 4) != 0;

        FrameWalk walk(in, writer);
        const uint64_t end = walkSegments(in, segments, walk);
        const bool closed = writer.aviClose() == 0;
        if (walk.writeFailed || !closed) {
            ::unlink(temporary.c_str());
            return refuse("the repaired file could not be written");
        }
        result.framesKept = writer.totalFrames();
        result.bytesDropped = in.size - end;
    }
    result.rate = rate;
    result.scale = scale;
    if (sameContents(path, temporary)) {
        ::unlink(temporary.c_str());
        result.outcome = Outcome::AlreadyComplete;
        result.bytesDropped = 0;
        return result;
    }
    if (result.framesKept == 0) {
        ::unlink(temporary.c_str());
        return refuse("it holds no whole frame");
    }
    if (!syncFile(temporary) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        return refuse("the repaired file could not be put in its place: " + why);
    }
    syncFolderOf(path);
    result.outcome = Outcome::Repaired;
    return result;
}

}  // namespace zolformats
