// SPDX-License-Identifier: MIT
#include "formats/recording_room.h"

#include <sys/statvfs.h>

#include "formats/capture_picture.h"

namespace zolformats {
namespace {

// The muxer's cluster limit, and its file buffer.
constexpr uint64_t kClusterBytes = 5u << 20;
constexpr uint64_t kFileBuffer = 64u << 10;
// An index entry of a frame, with room to spare, and the rest of the file's end.
constexpr uint64_t kIndexBytesPerFrame = 32;
constexpr uint64_t kEndBytes = 64u << 10;

}  // namespace

uint64_t losslessBytesToEnd(long frames) {
    // A frame never takes more than its samples uncompressed (16 bits each;
    // two per pixel in colour, 4:2:2) and a little.
    const uint64_t side = uint64_t(capturePictureSide(true));
    const uint64_t frameBytes = side * side * 2 * 2 + 4096;
    return kClusterBytes + kFileBuffer + frameBytes + kEndBytes +
           kIndexBytesPerFrame * uint64_t(frames < 0 ? 0 : frames);
}

bool losslessRoomLeft(const std::string& path, long frames) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return true;
    const uint64_t free = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    return free >= losslessBytesToEnd(frames);
}

}  // namespace zolformats
