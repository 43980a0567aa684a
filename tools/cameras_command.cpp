// SPDX-License-Identifier: MIT
// zolctl cameras: the connected cameras, one "SERIAL PATH" line each, as the
// library lists them.
#include <cstdio>
#include <vector>

#include "ZOL_API_cameras.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

constexpr int kFirstBufferSize = 4096;
constexpr int kLargestBufferSize = 1 << 20;  // thousands of cameras: never reached

}  // namespace

int camerasCommand(const Invocation& call) {
    if (!call.args.empty()) return call.usage("cameras takes no arguments");
    std::vector<char> buffer(kFirstBufferSize);
    int found = ZOL_ListCameras(buffer.data(), static_cast<int>(buffer.size()));
    while (found == ZOL_TOO_SMALL && buffer.size() < kLargestBufferSize) {
        buffer.resize(buffer.size() * 2);
        found = ZOL_ListCameras(buffer.data(), static_cast<int>(buffer.size()));
    }
    if (found < 0) {
        complain("the cameras could not be listed");  // the library said why
        return kCameraError;
    }
    if (found == 0) {
        complain("no camera found");
        hintSimulatedCamera();
        return kCameraError;
    }
    std::fputs(buffer.data(), stdout);
    return kSuccess;
}

}  // namespace zolctl
