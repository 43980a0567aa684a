// SPDX-License-Identifier: MIT
// ZOL_ListCameras: the connected cameras, one "SERIAL PATH" line each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZOL_API_cameras.h"
#include "transport/transport.h"

namespace {

// The errors are negative so that they cannot be mistaken for a camera count, which starts at 0.
constexpr int kBadArgument = -1;
constexpr int kTooSmall = -2;
constexpr int kMalformedSelection = -3;
constexpr char kNoSerial[] = "-";

}  // namespace

extern "C" ZOL_EXPORT int ZOL_ListCameras(char* buffer, int size) {
    if (!buffer || size <= 0) return kBadArgument;
    // Emptied first, so the failures below leave the caller an empty string.
    buffer[0] = '\0';
    const char* selection = std::getenv("ZOL_DEVICE");
    std::vector<zol::transport::CameraListing> cameras;
    std::string error;
    if (!zol::transport::listCameras(selection ? selection : "", &cameras, &error)) {
        std::fprintf(stderr, "ZOL_API: %s\n", error.c_str());
        return kMalformedSelection;
    }
    std::string lines;
    // A camera without a serial gets "-", so its line still has a first field before the path.
    for (const auto& camera : cameras)
        lines += (camera.serial.empty() ? kNoSerial : camera.serial) + " " + camera.path + "\n";
    // Equality fails too, as the terminating NUL needs a byte: 20 characters need a size of 21.
    // Nothing is copied in part.
    if (lines.size() >= static_cast<size_t>(size)) return kTooSmall;
    std::memcpy(buffer, lines.c_str(), lines.size() + 1);
    return static_cast<int>(cameras.size());
}
