// SPDX-License-Identifier: MIT
// Room on the disk for a lossless recording to end properly. The Matroska
// muxer keeps the frames of a cluster (up to 5 MiB or 5 s of them) in memory
// and writes the index of every frame at the end, so a disk that fills up
// under it leaves a file cut inside a cluster and without its end. A
// recorder that stops while this room is left closes a complete file.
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

}  // namespace zolformats
