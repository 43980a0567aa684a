// SPDX-License-Identifier: MIT
#include "formats/recording_room.h"

#include <sys/statvfs.h>

#include <cstdint>

#include "formats/capture_picture.h"

namespace zolformats {
namespace {

// The muxer's cluster limit, and its file buffer.
constexpr uint64_t kClusterBytes = 5u << 20;
constexpr uint64_t kFileBuffer = 64u << 10;
// An index entry of a frame, with room to spare, and the rest of the file's end.
constexpr uint64_t kIndexBytesPerFrame = 32;
constexpr uint64_t kEndBytes = 64u << 10;

// A grey frame uncompressed: 16 bits a sample, and a little. The recordings'
// default codecs store a frame in no more than this, grey or colour.
uint64_t greyFrameBytes() {
    const uint64_t side = uint64_t(capturePictureSide(true));
    return side * side * 2 + 4096;
}

// A frame never takes more than its samples uncompressed (16 bits each; two
// per pixel in colour, 4:2:2) and a little.
uint64_t frameBytesAtMost() {
    const uint64_t side = uint64_t(capturePictureSide(true));
    return side * side * 2 * 2 + 4096;
}

}  // namespace

uint64_t losslessBytesToEnd(long frames) {
    const uint64_t frameBytes = frameBytesAtMost();
    return kClusterBytes + kFileBuffer + frameBytes + kEndBytes +
           kIndexBytesPerFrame * uint64_t(frames < 0 ? 0 : frames);
}

bool losslessRoomLeft(const std::string& path, long frames) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return true;
    const uint64_t free = uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
    return free >= losslessBytesToEnd(frames);
}

uint64_t losslessBytesToStart() {
    return losslessBytesToEnd(0) + uint64_t(kLosslessStartSeconds) * kCameraFramesPerSecond * greyFrameBytes();
}

uint64_t freeBytesFor(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
        // Not there yet: the folder it goes in.
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (::statvfs(folder.c_str(), &fs) != 0) return UINT64_MAX;
    }
    return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

std::string losslessStartProblem(const std::string& path) {
    const uint64_t free = freeBytesFor(path);
    const uint64_t needed = losslessBytesToStart();
    if (free == UINT64_MAX || free >= needed) return {};
    const auto mb = [](uint64_t bytes) {
        const uint64_t tenths = (bytes + 50000) / 100000;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
    };
    return "not enough room: a lossless recording needs " + mb(needed) + " free (" +
           std::to_string(kLosslessStartSeconds) + " s at " + std::to_string(kCameraFramesPerSecond) +
           " frames per second and the file's end), " + mb(free) + " is free";
}

}  // namespace zolformats
