// SPDX-License-Identifier: MIT
// The commands that keep what the camera sees: snapshot (a BMP still as the
// viewer's, or an exact 16-bit PNG or TIFF still or stack), record (an AVI
// of JPEG frames, or a lossless Matroska of the exact samples), csv (the luma
// as numbers) and raw (the exact luma, or the exact YCbCr 4:2:2 planes, as a
// stream of 16-bit samples). The pictures, the recording and the files are
// the viewer's own code in formats/; the file's extension chooses its format.
#include <stdio_ext.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "ZOL_API.h"
#include "formats/capture_picture.h"
#include "formats/csv_writer.h"
#include "formats/camera_frame.h"
#include "formats/exact_picture.h"
#include "formats/exact_planes.h"
#include "formats/file_format.h"
#include "formats/frame_metadata.h"
#include "formats/lossless_recording.h"
#include "formats/recording.h"
#include "formats/recording_file.h"
#include "formats/still_picture.h"
#include "formats/tiff_writer.h"
#include "frame_source.h"
#include "params/parameter_json.h"
#include "progress_line.h"
#include "zolctl_command.h"

namespace zolctl {
namespace {

// What a capture command was given: its FILE, the flags it knows, and the
// one counted option it needs (--seconds, --frames).
struct CaptureArgs {
    std::string file;
    bool grey = false;
    bool colour = false;
    bool boundary = false;
    long count = 0;
    std::optional<zolformats::LosslessCodec> codec;  // record .mkv: --codec (else the default)
};

// Parses FILE, the flags in `flags` ("--grey", "--colour", "--boundary") and, when
// countOption is given, that option with a positive whole number up to
// maxCount (needed unless countNeeded is false; out->count stays 0 then).
// Answers the problem, or an empty text.
std::string parseCaptureArgs(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                             const std::string& countOption, long maxCount, CaptureArgs* out,
                             bool countNeeded = true) {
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
        } else if (a.size() > 1 && a[0] == '-') {  // "-" alone is a FILE: standard output
            if (!knows(a)) return "unknown option '" + a + "'";
            if (a == "--grey") out->grey = true;
            if (a == "--colour") out->colour = true;
            if (a == "--boundary") out->boundary = true;
        } else if (out->file.empty()) {
            out->file = a;
        } else {
            return "one FILE only ('" + a + "' is a second)";
        }
    }
    if (out->file.empty()) return "no FILE given";
    if (!countOption.empty() && countNeeded && !haveCount) return countOption + " N is needed";
    return {};
}

// The longest recording and export zolctl makes in one call.
constexpr long kMaxSeconds = 24 * 3600;
constexpr long kMaxCsvFrames = 100000;
constexpr long kMaxStackFrames = 100000;
constexpr long kMaxRawFrames = 1000000000;

using zolformats::Extension;
using zolformats::FileFormat;
using zolformats::formatOf;
using zolformats::kRecordingExtensions;
using zolformats::kStillExtensions;

std::string unknownExtension(const std::string& file, std::span<const Extension> known) {
    std::string list;
    for (const Extension& e : known) list += (list.empty() ? "" : ", ") + std::string(e.text);
    return "'" + file + "': the extension chooses the format; known are " + list;
}

// What the exact files say about the program that wrote them.
std::string softwareText() {
    unsigned version = 0;
    ZOL_GetVersion(&version);
    return "zolctl (ZOL_API " + std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF) + ")";
}

zolformats::FrameMetadata metadataOf(const FrameSource& frames, const std::string& software,
                                     const std::string& parameters) {
    zolformats::FrameMetadata meta;
    meta.software = software;
    meta.time = frames.arrival();
    meta.frameIndex = frames.index();
    meta.parametersJson = parameters;
    return meta;
}

// How often a waiting command looks at the stop request and its deadline.
constexpr int kPollMs = 200;

// Frames that may have left the camera before it switched its data format.
constexpr int kFramesToSettle = 2;

// The camera in its luma-only data format for the time of a command, its own
// format given back at the end however the command ends.
class LumaOnlyFormat {
public:
    // Reads the camera's format, then switches; false (said) when either
    // failed. After a failed switch, restore() is still due.
    bool start() {
        if (ZOL_Get_DataFormat(&previous) != 0) {
            previous = -1;
            complain("the data format could not be read");
            return false;
        }
        if (ZOL_Set_DataFormat(zolformats::kLumaOnlyDataFormat) != 0) {
            complain("the data format could not be set");
            return false;
        }
        return true;
    }
    // False (said) when the camera's own format could not be given back.
    bool restore() {
        if (previous < 0 || ZOL_Set_DataFormat(previous) == 0) return true;
        complain("the data format " + std::to_string(previous) + " could not be restored");
        return false;
    }

private:
    int previous = -1;
};

}  // namespace

int snapshotCommand(const Invocation& call) {
    CaptureArgs args;
    const std::string problem =
        parseCaptureArgs(call.args, {"--grey", "--boundary"}, "--frames", kMaxStackFrames, &args, false);
    if (!problem.empty()) return call.usage(problem);
    const FileFormat format = formatOf(args.file, kStillExtensions);
    if (format == FileFormat::Unknown) return call.usage(unknownExtension(args.file, kStillExtensions));
    if (args.count > 1 && format != FileFormat::Tiff) return call.usage("--frames N above 1 needs a .tif or .tiff FILE");
    const long count = std::max(args.count, 1L);
    if (!openCamera()) return kCameraError;

    // The exact files carry the parameter set as it was when the frames came.
    const std::string software = format == FileFormat::Bmp ? "" : softwareText();
    const std::string parameters = format == FileFormat::Bmp ? "" : zolparams::parameterSetJson(true);
    ignoreBrokenPipes();
    const int side = zolformats::capturePictureSide(args.boundary);
    FrameSource frames;
    zolformats::TiffStack stack;
    zolformats::ExactPicture exact;
    long kept = 0;
    while (kept < count) {
        if (!frames.nextValid(kConnectWaitMs)) {
            if (kept == 0) {
                complain(stopRequested() ? "stopped before a frame came" : "no valid frame came");
                return kCameraError;
            }
            complain(std::string(stopRequested() ? "stopped" : "no valid frame came") + " after " +
                     std::to_string(kept) + " of " + std::to_string(count) + " frames");
            break;
        }
        zolcommon::WriteResult written = zolcommon::WriteResult::written();
        if (format != FileFormat::Tiff) {
            written = zolformats::saveStillPicture(args.file, format, {frames.frame(), args.grey, args.boundary},
                                                   [&] { return metadataOf(frames, software, parameters); });
        } else {
            // A TIFF keeps every frame as a page of one file.
            zolformats::buildExactPicture(&exact, frames.frame(), args.boundary, !args.grey);
            if (kept == 0) written = stack.open(args.file);
            if (written) written = stack.addPage(exact, metadataOf(frames, software, parameters));
        }
        if (!written) {
            // An existing file stays as it was; the message names it and the reason.
            complain(written.reason());
            return kCameraError;
        }
        ++kept;
    }
    if (format == FileFormat::Tiff) {
        if (const zolcommon::WriteResult closed = stack.close(); !closed) {
            complain(closed.reason());
            return kCameraError;
        }
    }
    if (format == FileFormat::Bmp)
        std::printf("%s: %d x %d, %s\n", args.file.c_str(), side, side, args.grey ? "grey" : "colour");
    else
        std::printf("%s: %d x %d, %s, 16 bits per sample (12-bit samples << 4)%s\n", args.file.c_str(), side, side,
                    args.grey ? "grey" : "colour",
                    format == FileFormat::Tiff ? (", " + std::to_string(kept) + (kept == 1 ? " page" : " pages")).c_str()
                                               : "");
    return kept == count ? kSuccess : kCameraError;
}

namespace {

// Watches the camera between frames while recording: away when it is not
// connected while no frame comes, gone once it has been away for the
// connect wait, back with the next frame.
class CameraWatch {
public:
    using Clock = std::chrono::steady_clock;

    // No frame came in time.
    void missed() {
        if (cameraConnected()) {
            away = false;
        } else if (!away) {
            away = true;
            gapOpen = true;
            awaySince = Clock::now();
        } else if (Clock::now() - awaySince >= std::chrono::milliseconds(kConnectWaitMs)) {
            goneNow = true;
        }
    }
    // A frame came: the milliseconds since the frame before when the camera
    // was away and back in between.
    std::optional<long long> cameBack() {
        const auto now = Clock::now();
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastFrameAt).count();
        const bool wasAway = std::exchange(gapOpen, false);
        away = false;
        lastFrameAt = now;
        return wasAway ? std::optional<long long>(since) : std::nullopt;
    }
    bool gone() const { return goneNow; }
    // Gone at the end of the time asked, the camera took the rest of it.
    void lookAtTheEnd() {
        if (!cameraConnected()) goneNow = true;
    }

private:
    bool away = false;
    bool gapOpen = false;  // away and back within the wait: the next frame tells the gap
    bool goneNow = false;
    Clock::time_point awaySince{};
    Clock::time_point lastFrameAt = Clock::now();
};

// " (reason)"; empty for no reason.
std::string inParentheses(const std::string& reason) { return reason.empty() ? reason : " (" + reason + ")"; }

std::string openProblem(const std::string& file, const zolformats::RecordingOpened& opened) {
    if (opened.outcome == zolformats::RecordingOpen::NoRoom) return file + ": " + opened.reason;
    return file + ": could not be created" + inParentheses(opened.reason);
}

// Tells how the recording ended: its figures on standard output, and why
// it ended on standard error unless it ran as asked.
int reportRecording(const std::string& file, const zolformats::RecordingResult& r) {
    using zolformats::RecordingEnd;
    constexpr uint32_t scale = zolformats::kRateScale;
    if (!r.completed) {
        complain(file + ": could not be completed" + inParentheses(r.reason));
        return kCameraError;
    }
    // A lossless file without a frame is one no player reads: none is left.
    if (r.end == RecordingEnd::NoRoom && r.framesKept == 0 && std::remove(file.c_str()) == 0) {
        complain(file + ": " + std::string(std::strerror(ENOSPC)) + " before the first frame; no file is left");
        return kCameraError;
    }
    std::printf("%s: %u frames, %u.%02u frames per second, %d x %d%s\n", file.c_str(), r.framesKept, r.rate / scale,
                r.rate % scale, r.width, r.height, r.storage.empty() ? "" : (", " + r.storage).c_str());
    std::fflush(stdout);
    switch (r.end) {
    case RecordingEnd::FileFull: complain(file + ": the file is full; the recording ended early"); return kCameraError;
    case RecordingEnd::NoRoom:
        complain(file + ": " + std::string(std::strerror(ENOSPC)) + "; the recording ended early");
        return kCameraError;
    case RecordingEnd::WriteError:
        complain(file + ": a frame could not be written" + inParentheses(r.reason) + "; the recording ended early");
        return kCameraError;
    case RecordingEnd::CameraGone: {
        // The length of the file as it plays: its frames at the rate it carries.
        const uint32_t tenths = r.rate == 0 ? 0 : uint32_t(uint64_t(r.framesKept) * 10 * scale / r.rate);
        complain("the camera went away; the recording ended after " + std::to_string(tenths / 10) + "." +
                 std::to_string(tenths % 10) + " s (" + std::to_string(r.framesKept) + " frames)");
        return kCameraError;
    }
    case RecordingEnd::Done: break;
    }
    if (r.framesTaken == 0) {
        complain(stopRequested() ? "stopped before a frame came" : "no valid frame came");
        return kCameraError;
    }
    return kSuccess;
}

bool endsRecording(zolformats::FrameStored stored) {
    return stored == zolformats::FrameStored::FileFull || stored == zolformats::FrameStored::NoRoom ||
           stored == zolformats::FrameStored::WriteFailed;
}

// Records until the time is up, the camera has gone, Ctrl-C, a write fault or
// a disk too full to go on.
int recordFrames(const CaptureArgs& args, zolformats::RecordingFile& file, const zolformats::RecordingKind& kind) {
    ignoreBrokenPipes();
    if (const zolformats::RecordingOpened opened = file.open(args.file, kind); !opened.opened()) {
        complain(openProblem(args.file, opened));
        return kCameraError;
    }
    FrameSource frames;
    // After a switch to the luma-only format, the frames that may have left before it.
    if (args.grey) frames.readNew();
    const int settledFrom = frames.index() + kFramesToSettle;
    const auto until = CameraWatch::Clock::now() + std::chrono::seconds(args.count);
    CameraWatch camera;
    ProgressLine progress;
    bool endedEarly = false;
    while (!stopRequested() && !camera.gone() && CameraWatch::Clock::now() < until && !endedEarly) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - CameraWatch::Clock::now());
        if (!frames.nextValid(int(std::min<long long>(left.count(), kPollMs)))) {
            camera.missed();
            continue;
        }
        if (const std::optional<long long> gap = camera.cameBack()) {
            progress.clear();
            complain("the camera was away for " + std::to_string(*gap / 1000) + "." + std::to_string(*gap / 100 % 10) +
                     " s; the recording has a gap there");
            file.markGap();
        }
        if (args.grey && frames.index() - settledFrom < 0) continue;
        endedEarly = endsRecording(file.addFrame({frames.frame(), args.grey, frames.arrival()}));
        if (!endedEarly) progress.count();
    }
    progress.finish();
    if (!camera.gone() && !stopRequested() && !endedEarly) camera.lookAtTheEnd();
    zolformats::RecordingResult result = file.finish();
    if (camera.gone() && result.end == zolformats::RecordingEnd::Done)
        result.end = zolformats::RecordingEnd::CameraGone;
    return reportRecording(args.file, result);
}

}  // namespace

namespace {

// Takes "--codec NAME" (or "--codec=NAME") out of `args` into `codec`;
// answers the problem, or an empty text.
std::string takeCodecOption(std::vector<std::string>* args, std::optional<zolformats::LosslessCodec>* codec) {
    std::string names;
    for (const zolformats::LosslessCodecName& n : zolformats::kLosslessCodecNames)
        names += std::string(names.empty() ? "" : ", ") + n.option;
    for (size_t i = 0; i < args->size(); ++i) {
        std::string value;
        const std::string& a = (*args)[i];
        size_t taken = 1;
        if (a == "--codec") {
            if (i + 1 == args->size()) return "--codec needs one of " + names;
            value = (*args)[i + 1];
            taken = 2;
        } else if (a.rfind("--codec=", 0) == 0) {
            value = a.substr(8);
        } else {
            continue;
        }
        if (codec->has_value()) return "--codec given twice";
        const auto* found = std::find_if(std::begin(zolformats::kLosslessCodecNames),
                                         std::end(zolformats::kLosslessCodecNames),
                                         [&](const zolformats::LosslessCodecName& n) { return value == n.option; });
        if (found == std::end(zolformats::kLosslessCodecNames))
            return "--codec \"" + value + "\" is not one of " + names;
        *codec = found->codec;
        args->erase(args->begin() + long(i), args->begin() + long(i + taken));
        --i;
    }
    return {};
}

}  // namespace

int recordCommand(const Invocation& call) {
    CaptureArgs args;
    std::vector<std::string> rest = call.args;
    std::string problem = takeCodecOption(&rest, &args.codec);
    if (problem.empty()) problem = parseCaptureArgs(rest, {"--grey", "--boundary"}, "--seconds", kMaxSeconds, &args);
    if (!problem.empty()) return call.usage(problem);
    const FileFormat format = formatOf(args.file, kRecordingExtensions);
    if (format == FileFormat::Unknown) return call.usage(unknownExtension(args.file, kRecordingExtensions));
    // .avi: JPEG frames of the colour picture, as the viewer records;
    // .mkv: the exact samples (FFVHuff, FFV1 or uncompressed), each frame
    // stamped with its arrival.
    const bool lossless = format == FileFormat::Mkv;
    if (args.grey && !lossless) return call.usage("--grey needs a .mkv FILE");
    if (args.codec && !lossless) return call.usage("--codec needs a .mkv FILE");
    if (!openCamera()) return kCameraError;

    // The lossless file keeps what the camera sends: the luma alone in its
    // luma-only data format (--grey switches to it for the recording), else
    // the colour planes.
    LumaOnlyFormat lumaOnly;
    zolformats::LosslessSamples samples = zolformats::LosslessSamples::Luma;
    if (lossless && args.grey) {
        if (!lumaOnly.start()) {
            lumaOnly.restore();
            return kCameraError;
        }
    } else if (lossless) {
        int dataFormat = 0;
        if (ZOL_Get_DataFormat(&dataFormat) != 0) {
            complain("the data format could not be read");
            return kCameraError;
        }
        if (dataFormat != zolformats::kLumaOnlyDataFormat) samples = zolformats::LosslessSamples::YCbCr422;
    }
    // The AVI keeps colour capture pictures.
    const bool colour = !lossless || samples == zolformats::LosslessSamples::YCbCr422;
    const zolformats::RecordingKind kind{args.boundary, colour};
    int result = kCameraError;
    if (lossless) {
        zolformats::LosslessRecording recording;
        recording.setMetadataSource([] {
            zolformats::FrameMetadata meta;
            meta.software = softwareText();
            meta.time = std::chrono::system_clock::now();
            meta.parametersJson = zolparams::parameterSetJson(true);
            return meta;
        });
        if (args.codec) recording.setCodec(*args.codec);
        result = recordFrames(args, recording, kind);
    } else {
        zolformats::Recording recording;
        result = recordFrames(args, recording, kind);
    }
    return lumaOnly.restore() ? result : kCameraError;
}

int csvCommand(const Invocation& call) {
    CaptureArgs args;
    const std::string problem = parseCaptureArgs(call.args, {"--boundary"}, "--frames", kMaxCsvFrames, &args);
    if (!problem.empty()) return call.usage(problem);
    if (!openCamera()) return kCameraError;

    // The export is of the luma-only format; the camera's own format is
    // given back however the export ends.
    LumaOnlyFormat lumaOnly;
    int result = lumaOnly.start() ? kSuccess : kCameraError;
    FrameSource frames;
    frames.readNew();
    const int settledFrom = frames.index() + kFramesToSettle;
    ignoreBrokenPipes();
    zolformats::CsvFileSeries csvExport(args.file);
    long written = 0;
    ProgressLine progress;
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
        if (const zolcommon::WriteResult csv = csvExport.writeCsvFrame(written == 0, frames.frame(), args.boundary); !csv) {
            complain(csv.reason());
            result = kCameraError;
            break;
        }
        ++written;
        progress.clear();
        std::printf("%s\n", name.c_str());
        if (std::fflush(stdout) != 0) {
            // Without SIGPIPE, a reader that went away is seen here.
            complain("standard output could not be written; the export ended after " + name);
            result = kCameraError;
            break;
        }
        progress.count();
    }
    progress.finish();
    if (stopRequested() && written < args.count)
        complain("stopped after " + std::to_string(written) + " of " + std::to_string(args.count) + " files");
    if (!lumaOnly.restore()) result = kCameraError;
    return result;
}

int rawCommand(const Invocation& call) {
    CaptureArgs args;
    const std::string problem =
        parseCaptureArgs(call.args, {"--colour", "--boundary"}, "--frames", kMaxRawFrames, &args, false);
    if (!problem.empty()) return call.usage(problem);
    if (!openCamera()) return kCameraError;

    ignoreBrokenPipes();
    const bool toStdout = args.file == "-";
    std::unique_ptr<FILE, int (*)(FILE*)> file(toStdout ? nullptr : std::fopen(args.file.c_str(), "wb"), &std::fclose);
    if (!toStdout && !file) {
        complain(args.file + ": could not be created (" + std::strerror(errno) + ")");
        return kCameraError;
    }
    FILE* out = toStdout ? stdout : file.get();
    FrameSource frames;
    std::vector<uint8_t> bytes;
    long written = 0;
    while ((args.count == 0 || written < args.count) && !stopRequested()) {
        if (!frames.nextValid(kConnectWaitMs)) {
            if (stopRequested()) break;
            complain("no valid frame came");
            return kCameraError;
        }
        // gray16le, or with --colour yuv422p16le: the camera's planes as it sends them.
        zolformats::storedPlaneBytes(frames.frame(), args.boundary, args.colour, &bytes);
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0) {
            // The reader went away (a pipe closed): it has what it wanted.
            if (errno == EPIPE) {
                if (toStdout) {
                    // Nothing is left to write, and nothing went wrong.
                    __fpurge(stdout);
                    std::clearerr(stdout);
                }
                return kSuccess;
            }
            complain(std::string(toStdout ? "standard output" : args.file) + ": could not be written (" +
                     std::strerror(errno) + ")");
            return kCameraError;
        }
        ++written;
    }
    if (file && std::fclose(file.release()) != 0) {
        complain(args.file + ": could not be completed (" + std::strerror(errno) + ")");
        return kCameraError;
    }
    if (stopRequested() && args.count != 0 && written < args.count)
        complain("stopped after " + std::to_string(written) + " of " + std::to_string(args.count) + " frames");
    return kSuccess;
}

}  // namespace zolctl
