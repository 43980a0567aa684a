// The commands that keep what the camera sees, as the viewer does: snapshot
// (a BMP still), record (an AVI of JPEG frames) and csv (the luma as numbers).
// The pictures, the recording and the files are the viewer's own code in
// formats/.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZOL_API.h"
#include "formats/bmp_writer.h"
#include "formats/capture_picture.h"
#include "formats/capture_planes.h"
#include "formats/csv_writer.h"
#include "formats/recording.h"
#include "frame_source.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

// What a capture command was given: its FILE, the flags it knows, and the
// one counted option it needs (--seconds, --frames).
struct CaptureArgs {
    std::string file;
    bool grey = false;
    bool boundary = false;
    long count = 0;
};

// Parses FILE, the flags in `flags` ("--grey", "--boundary") and, when
// countOption is given, that option with a positive whole number up to
// maxCount. Answers the problem, or an empty text.
std::string parseCaptureArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                             const std::string& countOption, long maxCount, CaptureArgs* out) {
    bool haveCount = false;
    auto knows = [&](const std::string& flag) {
        for (const std::string& f : flags)
            if (f == flag) return true;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        bool isCount = false;
        if (!countOption.empty() && a == countOption) {
            if (i + 1 == args.size()) return countOption + " needs a number";
            value = args[++i];
            isCount = true;
        } else if (!countOption.empty() && a.rfind(countOption + "=", 0) == 0) {
            value = a.substr(countOption.size() + 1);
            isCount = true;
        }
        if (isCount) {
            char* end = nullptr;
            const long n = value.empty() || value.find_first_not_of("0123456789") != std::string::npos
                               ? 0
                               : std::strtol(value.c_str(), &end, 10);
            if (n < 1 || n > maxCount)
                return countOption + " \"" + value + "\" is not a whole number from 1 to " + std::to_string(maxCount);
            out->count = n;
            haveCount = true;
        } else if (a.size() > 1 && a[0] == '-') {
            if (!knows(a)) return "unknown option '" + a + "'";
            if (a == "--grey") out->grey = true;
            if (a == "--boundary") out->boundary = true;
        } else if (out->file.empty()) {
            out->file = a;
        } else {
            return "one FILE only ('" + a + "' is a second)";
        }
    }
    if (out->file.empty()) return "no FILE given";
    if (!countOption.empty() && !haveCount) return countOption + " N is needed";
    return {};
}

// The longest recording and export zolctl makes in one call.
constexpr long kMaxSeconds = 24 * 3600;
constexpr long kMaxCsvFrames = 100000;

// How often a waiting command looks at the stop request and its deadline.
constexpr int kPollMs = 200;

// Frames that may have left the camera before it switched its data format.
constexpr int kFramesToSettle = 2;

}  // namespace

int snapshotCommand(const Invocation& call) {
    CaptureArgs args;
    const std::string problem = parseCaptureArgs(call.args, {"--grey", "--boundary"}, "", 0, &args);
    if (!problem.empty()) return call.usage(problem);
    if (!openCamera()) return kCameraError;
    FrameSource frames;
    if (!frames.nextValid(kConnectWaitMs)) {
        complain(stopRequested() ? "stopped before a frame came" : "no valid frame came");
        return kCameraError;
    }
    ignoreBrokenPipes();
    const int side = zolformats::capturePictureSide(args.boundary);
    // Zero-filled, so that the padding at the end of each row is 0.
    std::vector<uint8_t> picture(zolformats::capturePictureBytes(args.boundary), 0);
    (args.grey ? zolformats::buildGreyPicture : zolformats::buildColourPicture)(picture.data(), frames.frame(),
                                                                                args.boundary);
    if (!zolformats::saveBmp(args.file, zolformats::BgrPicture{picture.data(), side, side})) {
        complain(args.file + ": could not be written");
        return kCameraError;
    }
    std::printf("%s: %d x %d, %s\n", args.file.c_str(), side, side, args.grey ? "grey" : "colour");
    return kSuccess;
}

int recordCommand(const Invocation& call) {
    CaptureArgs args;
    const std::string problem = parseCaptureArgs(call.args, {"--boundary"}, "--seconds", kMaxSeconds, &args);
    if (!problem.empty()) return call.usage(problem);
    if (!openCamera()) return kCameraError;

    ignoreBrokenPipes();
    const int side = zolformats::capturePictureSide(args.boundary);
    zolformats::Recording recording;
    if (!recording.open(args.file, side)) {
        complain(args.file + ": could not be created");
        return kCameraError;
    }
    FrameSource frames;
    std::vector<uint8_t> planes(zolformats::capturePlanesBytes(args.boundary), 0);
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(args.count);
    // When the camera was first seen gone; it has the connect wait to come back.
    bool away = false;
    Clock::time_point awaySince{};
    bool cameraGone = false;
    int stored = 0;
    while (!stopRequested() && Clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (!frames.nextValid(int(std::min<long long>(left, kPollMs)))) {
            if (cameraConnected()) {
                away = false;
            } else if (!away) {
                away = true;
                awaySince = Clock::now();
            } else if (Clock::now() - awaySince >= std::chrono::milliseconds(kConnectWaitMs)) {
                cameraGone = true;
                break;
            }
            continue;
        }
        away = false;
        zolformats::buildColourPlanes(planes.data(), frames.frame(), args.boundary);
        stored = recording.addPicture(zolformats::capturePlanesIn(planes.data(), args.boundary));
        if (stored == -2 || stored == 1) break;  // the file is full, or the disk
    }
    // Gone at the end of the time asked, the camera took the rest of it.
    if (!cameraGone && !stopRequested() && stored != -2 && stored != 1 && !cameraConnected()) cameraGone = true;
    if (recording.finish() != 0) {
        complain(args.file + ": could not be completed");
        return kCameraError;
    }
    const uint32_t rate = recording.achievedRate();
    const uint32_t kept = recording.framesKept();
    std::printf("%s: %u frames, %u.%02u frames per second, %d x %d\n", args.file.c_str(), kept,
                rate / zolformats::Recording::kRateScale, rate % zolformats::Recording::kRateScale, side, side);
    std::fflush(stdout);
    if (stored == -2 || stored == 1) {
        complain(args.file + (stored == -2 ? ": the file is full; the recording ended early"
                                           : ": a frame could not be written; the recording ended early"));
        return kCameraError;
    }
    if (cameraGone) {
        // The length of the file as it plays: its frames at the rate it carries.
        const uint32_t tenths = rate == 0 ? 0 : uint32_t(uint64_t(kept) * 10 * zolformats::Recording::kRateScale / rate);
        complain("the camera went away; the recording ended after " + std::to_string(tenths / 10) + "." +
                 std::to_string(tenths % 10) + " s (" + std::to_string(kept) + " frames)");
        return kCameraError;
    }
    if (recording.frames() == 0) {
        complain(stopRequested() ? "stopped before a frame came" : "no valid frame came");
        return kCameraError;
    }
    return kSuccess;
}

int csvCommand(const Invocation& call) {
    CaptureArgs args;
    const std::string problem = parseCaptureArgs(call.args, {"--boundary"}, "--frames", kMaxCsvFrames, &args);
    if (!problem.empty()) return call.usage(problem);
    if (!openCamera()) return kCameraError;

    // The export is of the luma-only format (data format 1); the camera's
    // own format is given back however the export ends.
    int previous = 0;
    if (ZOL_Get_DataFormat(&previous) != 0) {
        complain("the data format could not be read");
        return kCameraError;
    }
    int result = kSuccess;
    if (ZOL_Set_DataFormat(1) != 0) {
        complain("the data format could not be set");
        result = kCameraError;
    }
    FrameSource frames;
    frames.readNew();
    const int settledFrom = frames.index() + kFramesToSettle;
    ignoreBrokenPipes();
    zolformats::CsvExport csvExport(args.file);
    long written = 0;
    while (result == kSuccess && written < args.count && !stopRequested()) {
        if (!frames.nextValid(kConnectWaitMs)) {
            if (!stopRequested()) {
                complain("no valid frame came");
                result = kCameraError;
            }
            break;
        }
        if (frames.index() - settledFrom < 0) continue;
        const std::string name = zolformats::csvFileName(args.file, csvExport.nextIndex());
        if (csvExport.writeCsvFrame(written == 0, frames.frame(), args.boundary) != 0) {
            complain(name + ": could not be written");
            result = kCameraError;
            break;
        }
        ++written;
        std::printf("%s\n", name.c_str());
        if (std::fflush(stdout) != 0) {
            // Without SIGPIPE, a reader that went away is seen here.
            complain("standard output could not be written; the export ended after " + name);
            result = kCameraError;
            break;
        }
    }
    if (stopRequested() && written < args.count)
        complain("stopped after " + std::to_string(written) + " of " + std::to_string(args.count) + " files");
    if (ZOL_Set_DataFormat(previous) != 0) {
        complain("the data format " + std::to_string(previous) + " could not be restored");
        result = kCameraError;
    }
    return result;
}

}  // namespace zolctl
