// SPDX-License-Identifier: MIT
#include "formats/lossless_recording.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/capture_picture.h"
#include "formats/exact_planes.h"
#include "formats/recording_lock.h"
#include "formats/recording_room.h"

namespace zolformats {
namespace {

// Matroska counts time in milliseconds.
constexpr AVRational kMillisecond{1, 1000};
// The rate players assume between stamps; each frame has its own.
constexpr int kNominalRate = 60;

AVPixelFormat pixelFormatOf(LosslessCodec codec, LosslessSamples samples) {
    if (samples == LosslessSamples::YCbCr422) return AV_PIX_FMT_YUV422P12LE;
    return codec == LosslessCodec::Ffvhuff ? AV_PIX_FMT_GRAY16LE : AV_PIX_FMT_GRAY12LE;
}

AVCodecID codecIdOf(LosslessCodec codec) {
    switch (codec) {
    case LosslessCodec::Ffvhuff: return AV_CODEC_ID_FFVHUFF;
    case LosslessCodec::Raw: return AV_CODEC_ID_RAWVIDEO;
    case LosslessCodec::Ffv1: break;
    }
    return AV_CODEC_ID_FFV1;
}

// Each codec's settings, measured on the camera's frames (bench/formats).
void setCodecOptions(LosslessCodec codec, AVCodecContext* context, AVDictionary** options) {
    if (codec == LosslessCodec::Ffv1) {
        av_dict_set(options, "level", "3", 0);  // every slice carries a CRC
        av_dict_set(options, "slicecrc", "1", 0);
        // Samples above 8 bits take the range coder (FFV1 has no Golomb-Rice
        // coding for them); its state table fitted by the encoder makes files
        // about 7 % smaller than the default table, at no cost in time.
        av_dict_set(options, "coder", "range_tab", 0);
    } else if (codec == LosslessCodec::Ffvhuff) {
        // The median predictor makes the camera's colour frames about a
        // seventh smaller than the left one, at the same time.
        av_dict_set(options, "pred", "median", 0);
    } else {
        // Matroska keeps uncompressed video by its pixel format's tag.
        context->codec_tag = avcodec_pix_fmt_to_codec_tag(context->pix_fmt);
    }
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

const LosslessCodecName& losslessCodecName(LosslessCodec codec) {
    for (const LosslessCodecName& n : kLosslessCodecNames)
        if (n.codec == codec) return n;
    return kLosslessCodecNames[0];
}

const char* losslessPixelFormat(LosslessCodec codec, LosslessSamples samples) {
    return av_get_pix_fmt_name(pixelFormatOf(codec, samples));
}

LosslessRecording::~LosslessRecording() { close(); }

bool LosslessRecording::fail(const std::string& what, int code) {
    lastError = what + (code < 0 ? ": " + avError(code) : std::string());
    return false;
}

bool LosslessRecording::open(const std::string& path, bool showBoundary, const FrameMetadata& meta,
                             LosslessSamples samples) {
    close();
    boundary = showBoundary;
    kept = samples;
    coding = chosen.value_or(defaultLosslessCodec(samples));
    const AVPixelFormat pixelFormat = pixelFormatOf(coding, samples);
    // gray16le keeps the sample in the upper bits, as the 16-bit files.
    sampleShift = pixelFormat == AV_PIX_FMT_GRAY16LE ? kExactSampleShift : 0;
    const std::string codecName = losslessCodecName(coding).stored;
    frameCount = 0;
    lastPts = -1;
    lastError.clear();
    const bool colour = samples == LosslessSamples::YCbCr422;
    int r = avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str());
    if (r < 0 || format == nullptr) return fail("no Matroska muxer", r);
    const AVCodec* encoder = avcodec_find_encoder(codecIdOf(coding));
    if (encoder == nullptr) {
        release();
        return fail("no " + codecName + " encoder", 0);
    }
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(encoder);
    picture = av_frame_alloc();
    packet = av_packet_alloc();
    if (stream == nullptr || codec == nullptr || picture == nullptr || packet == nullptr) {
        release();
        return fail("out of memory", 0);
    }
    codec->width = exactPlaneWidth(showBoundary, colour, ExactPlane::Luma);
    codec->height = exactPlaneRows(showBoundary);
    codec->pix_fmt = pixelFormat;
    // The camera's samples use the whole 12-bit range; its colour is BT.601's.
    codec->color_range = AVCOL_RANGE_JPEG;
    if (samples == LosslessSamples::YCbCr422) codec->colorspace = AVCOL_SPC_BT470BG;
    codec->time_base = kMillisecond;
    codec->framerate = AVRational{kNominalRate, 1};
    codec->thread_count = 1;  // the recording's own thread does the work
    codec->gop_size = 1;      // every frame decodes on its own: a file cut short loses nothing before the cut
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    setCodecOptions(coding, codec, &options);
    r = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (r < 0) {
        release();
        return fail("the " + codecName + " encoder refused " + av_get_pix_fmt_name(pixelFormat), r);
    }
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = kMillisecond;
    av_dict_set(&format->metadata, "ENCODER_SOFTWARE", meta.software.c_str(), 0);
    av_dict_set(&format->metadata, "DATE_RECORDED", isoUtcTime(meta.time).c_str(), 0);
    av_dict_set(&format->metadata, "ZOL_SAMPLE_BITS", std::to_string(kExactSampleBits).c_str(), 0);
    if (!meta.parametersJson.empty())
        av_dict_set(&format->metadata, "ZOL_PARAMETERS", ("{\"parameters\": " + meta.parametersJson + "}").c_str(),
                    0);
    // Held from before the muxer empties the file to its close: a file
    // another recorder still writes is left to it.
    lockFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd >= 0 && !lockRecordingFile(lockFd) && lockedByAnother(errno)) {
        release();
        return fail("another program is recording into it", 0);
    }
    if ((r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        release();
        return fail("could not be created", r);
    }
    if ((r = avformat_init_output(format, nullptr)) >= 0 && coding == LosslessCodec::Raw) {
        // The muxer drops a raw pixel format's tag it has no AVI name for,
        // but Matroska keeps it as is (ColourSpace), and readers find the
        // format by it.
        stream->codecpar->codec_tag = codec->codec_tag;
    }
    if (r < 0 || (r = avformat_write_header(format, nullptr)) < 0) {
        release();
        return fail("the header could not be written", r);
    }
    headerWritten = true;
    picture->format = pixelFormat;
    picture->width = codec->width;
    picture->height = codec->height;
    if ((r = av_frame_get_buffer(picture, 0)) < 0) {
        release();
        return fail("out of memory", r);
    }
    return true;
}

bool LosslessRecording::drain(bool flushing) {
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || (flushing && r == AVERROR_EOF)) return true;
        if (r < 0) return fail("the encoder failed", r);
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int w = av_interleaved_write_frame(format, packet);  // takes the packet's data
        if (w < 0) return fail("a frame could not be written", w);
    }
}

bool LosslessRecording::addFrame(const uint8_t* frame, std::chrono::system_clock::time_point arrival) {
    if (!headerWritten) return false;
    if (frameCount == 0) first = arrival;
    int64_t pts = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - first).count();
    if (pts <= lastPts) pts = lastPts + 1;  // stamps must grow (two frames within a millisecond)
    int r = av_frame_make_writable(picture);
    if (r < 0) return fail("out of memory", r);
    // Straight from the frame into the encoder's planes: the sample itself, little-endian.
    const ExactPlane planes[] = {ExactPlane::Luma, ExactPlane::Cb, ExactPlane::Cr};
    const bool colour = kept == LosslessSamples::YCbCr422;
    for (int i = 0; i < (colour ? 3 : 1); ++i)
        writeExactPlane(frame, boundary, colour, planes[i], sampleShift, picture->data[i], size_t(picture->linesize[i]));
    picture->pts = pts;
    if ((r = avcodec_send_frame(codec, picture)) < 0) return fail("the encoder refused a frame", r);
    if (!drain(false)) return false;
    lastPts = pts;
    ++frameCount;
    return true;
}

RecordingOpened LosslessRecording::open(const std::string& path, const RecordingKind& kind) {
    filePath = path;
    stopped = RecordingEnd::Done;
    gapCount = lastGap = 0;
    // Room for a few seconds, or no recording (and no file) at all.
    if (std::string room = losslessStartProblem(path); !room.empty()) {
        close();
        frameCount = 0;
        lastPts = -1;
        return {RecordingOpen::NoRoom, ENOSPC, std::move(room)};
    }
    if (open(path, kind.showBoundary, metadataOf ? metadataOf() : FrameMetadata{},
             kind.colour ? LosslessSamples::YCbCr422 : LosslessSamples::Luma))
        return {};
    return {RecordingOpen::NotCreated, 0, error()};
}

FrameStored LosslessRecording::addFrame(const RecordedFrame& frame) {
    if (!headerWritten) return FrameStored::Skipped;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(frame.arrival - lastArrival).count();
    if (frameCount > 0 && gapWaitMs != 0 && wait >= gapWaitMs) {
        ++gapCount;
        lastGap = uint32_t(wait);
    }
    lastArrival = frame.arrival;
    // A disk about to fill up ends the recording while the file can still
    // be completed; a write that failed ends it too (the file then plays up
    // to the frame that failed).
    if (!losslessRoomLeft(filePath, frameCount)) {
        stopped = RecordingEnd::NoRoom;
        return FrameStored::NoRoom;
    }
    if (!addFrame(frame.bytes, frame.arrival)) {
        stopped = RecordingEnd::WriteError;
        return FrameStored::WriteFailed;
    }
    return FrameStored::Stored;
}

RecordingResult LosslessRecording::finish() {
    RecordingResult result;
    result.completed = close();
    result.end = stopped;
    if (!result.completed || stopped == RecordingEnd::WriteError) {
        result.reason = lastError;
    } else if (stopped == RecordingEnd::NoRoom) {
        result.error = ENOSPC;
        result.reason = std::strerror(ENOSPC);
    }
    result.framesTaken = result.framesKept = uint32_t(frameCount);
    result.seconds = double(spanMs()) / 1000.0;
    // The rate: the frames over the time from the first to the last.
    result.rate = spanMs() == 0 ? 0 : uint32_t(uint64_t(frameCount - 1) * 1000 * kRateScale / uint64_t(spanMs()));
    const bool colour = kept == LosslessSamples::YCbCr422;
    // The colour planes keep whole pixel pairs: whole rows.
    result.width = exactPlaneWidth(boundary, colour, ExactPlane::Luma);
    result.height = capturePictureSide(boundary);
    result.storage = std::string(colour ? "colour (" : "grey (") + losslessCodecName(coding).stored + ", " +
                     losslessPixelFormat(coding, kept) + ")";
    return result;
}

bool LosslessRecording::close() {
    if (format == nullptr) return lastError.empty();
    bool ok = true;
    if (headerWritten) {
        const int r = avcodec_send_frame(codec, nullptr);
        ok = (r >= 0 || fail("the encoder could not be flushed", r)) && drain(true);
        const int t = av_write_trailer(format);
        if (t < 0) ok = fail("the end of the file could not be written", t);
    }
    if (format->pb != nullptr) {
        const int c = avio_closep(&format->pb);
        if (c < 0) ok = fail("the file could not be closed", c);
    }
    release();
    return ok;
}

void LosslessRecording::release() {
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
    stream = nullptr;
    avcodec_free_context(&codec);
    av_frame_free(&picture);
    av_packet_free(&packet);
    headerWritten = false;
    if (lockFd >= 0) ::close(lockFd);
    lockFd = -1;
}

}  // namespace zolformats
