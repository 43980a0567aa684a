// SPDX-License-Identifier: MIT
// Room on the disk for a lossless recording to end properly. The Matroska
// muxer keeps the frames of a cluster (up to 5 MiB or 5 s of them) in memory
// and writes the index of every frame at the end, so a disk that fills up
// under it leaves a file cut inside a cluster and without its end. A
// recorder that stops while this room is left closes a complete file, and
// one that lacks the room for a few seconds does not start.
#pragma once

#include <cstdint>
#include <string>

namespace zolformats {

// The bytes a lossless recording of `frames` frames so far may still need to
// write to end: the cluster in memory, the next frame and the file's end.
uint64_t losslessBytesToEnd(long frames);

// Whether the file system holding `path` still has that room for this
// process; true when it cannot be told (the writes will tell).
bool losslessRoomLeft(const std::string& path, long frames);

// Before a lossless recording starts: room for a few seconds of frames at
// the camera's rate on top of the room to end the file.
constexpr int kLosslessStartSeconds = 3;
constexpr int kCameraFramesPerSecond = 60;
uint64_t losslessBytesToStart();

// The bytes this process may still write in the folder that holds (or is
// to hold) `path`; UINT64_MAX when that cannot be told.
uint64_t freeBytesFor(const std::string& path);

// Why a lossless recording to `path` cannot start for want of room, naming
// the room needed and the room there is; empty when there is room (or the
// room cannot be told: the writes will tell).
std::string losslessStartProblem(const std::string& path);

}  // namespace zolformats
