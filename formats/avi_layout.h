// SPDX-License-Identifier: MIT
// Where the AVI writer's fields lie in its files: the writer patches them,
// the repair of a cut recording reads them. The first segment's headers are
// a fixed layout for a given number n of reserved super index entries;
// everything from the super index entries on moves by 16 bytes for each
// entry beyond the first.
#pragma once

#include <cstdint>

namespace zolformats::avilayout {

constexpr uint64_t kRiffSize = 4;  // of the first segment; 0 until it ends
constexpr uint32_t kHdrlType = 20;
constexpr uint64_t kHdrlSize = kHdrlType - 4;
constexpr uint64_t kMicrosecondsPerFrame = 32;
constexpr uint64_t kMaxBytesPerSecond = 36;
constexpr uint64_t kMainTotalFrames = 48;
constexpr uint64_t kMainBufferSize = 60;
constexpr uint64_t kMainWidth = 64;
constexpr uint64_t kMainHeight = 68;
constexpr uint64_t kStreamScale = 128;
constexpr uint64_t kStreamRate = 132;
constexpr uint64_t kStreamLength = 140;
constexpr uint64_t kStreamBufferSize = 144;
constexpr uint64_t kFrameRight = 160;
constexpr uint64_t kFrameBottom = 162;
constexpr uint64_t kBitmapWidth = 176;
constexpr uint64_t kBitmapHeight = 180;
constexpr uint64_t kBitmapImageSize = 192;
constexpr uint64_t kSuperIndexInUse = 224;
constexpr uint32_t kSuperIndexEntries = 244;
constexpr uint32_t kSuperIndexEntryBytes = 16;
constexpr uint32_t kJunkBytes = 1020;
constexpr char kJunkText[] = "Made by JOX AVI 2.0";

constexpr uint32_t kAvihHasIndex = 0x10;
constexpr uint32_t kAvihTrustChunkType = 0x800;
constexpr uint32_t kIdx1KeyFrame = 0x10;
constexpr uint32_t kChunkHeaderBytes = 8;

// The hdrl list's size with n super index entries.
constexpr uint32_t hdrlBytes(uint32_t n) { return 16 * n + 248; }
// After the super index: the odml list (12 bytes to dmlh's payload, the total
// frames), the JUNK chunk, then the movi list's header (its size field, then
// "movi"), after which the first frame chunk starts.
constexpr uint64_t dmlhFrames(uint32_t n) { return kSuperIndexEntries + uint64_t(kSuperIndexEntryBytes) * n + 20; }
constexpr uint64_t firstHeaderBytes(uint32_t n) { return dmlhFrames(n) + 4 + 8 + kJunkBytes + 12; }
constexpr uint64_t moviSize(uint32_t n) { return firstHeaderBytes(n) - 8; }
static_assert(firstHeaderBytes(1) == 1324 && dmlhFrames(1) == 280);

// An extension segment's headers: RIFF, its size, AVIX, LIST, its size, movi.
constexpr uint64_t kExtensionHeaderBytes = 24;

}  // namespace zolformats::avilayout
