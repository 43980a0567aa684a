// SPDX-License-Identifier: MIT
// zolctl repair FILE.avi: a recording cut short, made whole again by the
// repair in formats/ (no camera needed).
#include <cstdio>
#include <string>

#include "formats/avi_repair.h"
#include "zolctl_command.h"

namespace zolctl {

int repairCommand(const Invocation& call) {
    if (call.args.size() != 1) return call.usage("repair takes one FILE");
    const std::string& path = call.args[0];
    // A lone "-" is taken as a path; a file whose name starts with a dash can be given as ./-name.
    if (path.size() > 1 && path[0] == '-') return call.usage("unknown option '" + path + "'");
    ignoreBrokenPipes();
    using Outcome = zolformats::AviRepairResult::Outcome;
    const zolformats::AviRepairResult r = zolformats::repairAvi(path);
    // This must return before the rate is worked out, which divides by r.scale; the other two
    // outcomes need a scale that is not zero.
    if (r.outcome == Outcome::Refused) {
        complain(path + ": " + r.problem + (r.unreadable ? "" : "; the file is left as it is"));
        return kCameraError;
    }
    // Whole hundredths, cut off rather than rounded, and widened to 64 bits before the
    // multiplication. A rate of 30000 over a scale of 1001 gives 2997, shown as 29.97; 1005
    // hundredths need the added zero to read 10.05 instead of 10.5.
    const uint64_t hundredths = uint64_t(r.rate) * 100 / r.scale;
    const std::string rate = std::to_string(hundredths / 100) + "." + (hundredths % 100 < 10 ? "0" : "") +
                             std::to_string(hundredths % 100) + " frames per second";
    if (r.outcome == Outcome::AlreadyComplete) {
        std::printf("%s: complete, left as it is (%u frames, %s)\n", path.c_str(), r.framesKept, rate.c_str());
        return kSuccess;
    }
    // The report is one output line put together in pieces: each remark appears only when it
    // applies, and the newline comes with the rate at the end.
    std::printf("%s: repaired, %u frames", path.c_str(), r.framesKept);
    if (r.bytesDropped > 0) std::printf(" (%llu bytes after the last whole frame dropped)", (unsigned long long)r.bytesDropped);
    if (r.damagedStretches > 0)
        std::printf(" (%u damaged %s of %llu bytes skipped)", r.damagedStretches,
                    r.damagedStretches == 1 ? "stretch" : "stretches", (unsigned long long)r.bytesSkipped);
    if (r.damagedHeaders > 0)
        std::printf(" (%u %s with a damaged header kept)", r.damagedHeaders, r.damagedHeaders == 1 ? "frame" : "frames");
    if (!r.damage.empty()) std::printf(" (the first damage: %s)", r.damage.c_str());
    std::printf("; %s, %s\n", rate.c_str(),
                r.finalRate ? "the rate the recording wrote as it ended"
                            : "the provisional rate written as the recording began (its frames carry no times)");
    return kSuccess;
}

}  // namespace zolctl
