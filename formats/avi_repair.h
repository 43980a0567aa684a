// SPDX-License-Identifier: MIT
// The repair of a recording that was cut before the AVI writer closed it (the
// program killed, the power lost, the file copied short) or damaged inside:
// its frame chunks are walked, past damage to the next chunk that can be
// trusted (a frame chunk of a sane size starting a picture, at a 2-byte
// boundary), and the file is written again by the AVI writer from every
// whole frame found, so that it ends up as the writer finishes a recording:
// counts, buffer sizes, the standard and legacy indexes. The new file never
// holds fewer frames than the old one gave (by the walk or by its indexes);
// a file a recorder still writes (it holds the recording's lock) is refused.
//
// The file is outside input: every size read from it is checked against the
// file and a frame limit before it is used. The repaired file is made beside
// it under a temporary name and put in its place by rename, so the file is
// at every moment either the old one or the whole new one; through a
// symbolic link the file it points to is repaired and the link kept.
#pragma once

#include <cstdint>
#include <string>

namespace zolformats {

// A frame chunk larger than this is taken for damage, not a frame.
constexpr uint32_t kMaxRepairFrameBytes = 16u << 20;

struct AviRepairResult {
    enum class Outcome {
        Repaired,         // the file was rewritten with the frames kept
        AlreadyComplete,  // the file is as the writer finishes one: left as it is
        Refused,          // not one of our recordings, no whole frame, still being recorded, it would
                          // lose frames, or it could not be done: left as it is
    };
    Outcome outcome = Outcome::Refused;
    std::string problem;  // why, when refused
    bool unreadable = false;  // refused because the file could not be opened or read
    uint32_t framesKept = 0;
    uint32_t framesFound = 0;    // the whole frames the walk found in the old file
    uint32_t framesIndexed = 0;  // the whole frames the old file's standard indexes give
    // Damage the walk went past: stretches of bytes skipped up to the next
    // chunk it could trust, and chunk headers whose frame was kept all the
    // same (a damaged id or size); what and where the first damage was.
    uint32_t damagedStretches = 0;
    uint32_t damagedHeaders = 0;
    uint64_t bytesSkipped = 0;
    std::string damage;
    uint64_t bytesDropped = 0;  // of the old file after the last whole frame (a cut frame or damage)
    uint32_t rate = 0, scale = 0;
    // True when the rate is the one the recording wrote as it ended; false
    // for the provisional rate written when it began (its frames carry no
    // times to take a rate from).
    bool finalRate = false;
};

AviRepairResult repairAvi(const std::string& path);

}  // namespace zolformats
