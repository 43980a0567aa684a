// The field engineer's view of the control pipe: with ZOL_TRACE=FILE, one line
// per control transfer is appended to FILE.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "device_context.h"

namespace zol {
namespace {
std::mutex traceLock;
FILE* traceFile = nullptr;
}  // namespace

void openTrace() {
    std::lock_guard<std::mutex> lock(traceLock);
    if (traceFile) return;
    const char* path = std::getenv("ZOL_TRACE");
    if (!path || !*path) return;
    traceFile = std::fopen(path, "a");
    if (!traceFile) std::fprintf(stderr, "ZOL_API: cannot open trace file %s\n", path);
}

void closeTrace() {
    std::lock_guard<std::mutex> lock(traceLock);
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
