// SPDX-License-Identifier: MIT
// The field engineer's view of the control pipe: with ZOL_TRACE=FILE, one line
// per control transfer is appended to FILE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "device_context.h"

namespace zol {
namespace {
std::mutex traceLock;
FILE* traceFile = nullptr;
// The default camera and each camera handle use the one trace: it is opened
// by the first of them and closed when the last is done.
int traceUsers = 0;

// Opens `path` for appending without ever waiting: a FIFO with no reader, a
// missing folder or a file that may not be written gives one line on standard
// error, and the library goes on without a trace.
FILE* openTraceFile(const char* path) {
    auto refuse = [path](const char* why) {
        std::fprintf(stderr, "ZOL_API: cannot open trace file %s (%s); no trace is written\n", path, why);
        return nullptr;
    };
    // Without O_NONBLOCK opening a FIFO would wait for a reader.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return refuse(errno == ENXIO ? "a FIFO with no reader" : std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        return refuse("not a file");
    }
    // A reader is there (or it is a file): lines are written whole from now on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, "a");
    if (!f) {
        ::close(fd);
        return refuse(std::strerror(errno));
    }
    return f;
}
}  // namespace

void openTrace() {
    std::lock_guard<std::mutex> lock(traceLock);
    if (traceUsers++ > 0 || traceFile) return;
    const char* path = std::getenv("ZOL_TRACE");
    if (!path || !*path) return;
    traceFile = openTraceFile(path);
}

void closeTrace() {
    std::lock_guard<std::mutex> lock(traceLock);
    if (traceUsers > 0 && --traceUsers > 0) return;
    if (traceFile) std::fclose(traceFile);
    traceFile = nullptr;
}

void traceControl(const transport::SetupPacket& s, bool ok, const uint8_t* data, uint32_t count) {
    std::lock_guard<std::mutex> lock(traceLock);
    if (!traceFile) return;
    std::string hex;
    if (data && count > 0) {
        static const char digits[] = "0123456789ABCDEF";
        hex.reserve(count * 2);
        for (uint32_t i = 0; i < count; ++i) {
            hex.push_back(digits[data[i] >> 4]);
            hex.push_back(digits[data[i] & 0xF]);
        }
    }
    // No data is written as "-" (a literal, not assigned to `hex`: GCC 12 with
    // the sanitizers gives a false -Wrestrict on that assignment).
    std::fprintf(traceFile, "CTRL %02X %02X %04X %04X %04X %s %s\n", s.bmRequestType, s.bRequest, s.wValue, s.wIndex,
                 s.wLength, ok ? "OK" : "FAIL", hex.empty() ? "-" : hex.c_str());
    std::fflush(traceFile);
}

}  // namespace zol
