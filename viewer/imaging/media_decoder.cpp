// SPDX-License-Identifier: MIT
#include "imaging/media_decoder.h"

#include <cstring>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace zolviewer {
namespace {

// The only ways in: the local file, read by the AVI demuxer or the BMP one.
constexpr const char* kProtocols = "file";
// The list is given both to the demuxer and to the decoder context in open(), because each keeps
// its own whitelist.
constexpr const char* kDecoders = "mjpeg,bmp";  // the pictures of the recordings and stills
constexpr const char* kAviFormat = "avi";
constexpr const char* kBmpFormat = "bmp_pipe";

// The demuxer for the file's first bytes: "RIFF" size "AVI " or "BM";
// null for anything else.
const char* formatOf(const std::string& path) {
    // Zero-filled, so the bytes a short file leaves unread compare as 0.
    char head[12] = {};
    std::ifstream in(path, std::ios::binary);
    // A read of fewer than 12 bytes fails, yet a file of 2 to 11 bytes goes on to the BMP test;
    // only one too short for "BM" ends here.
    if (!in.read(head, sizeof head) && in.gcount() < 2) return nullptr;
    // Bytes 4 to 7 hold the RIFF size, which differs per file and is not compared.
    if (in.gcount() == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
        return kAviFormat;
    if (head[0] == 'B' && head[1] == 'M') return kBmpFormat;
    return nullptr;
}

// A rational with a zero denominator counts as unknown and gives 0 instead of a division by zero.
double seconds(AVRational r) { return r.den != 0 ? av_q2d(r) : 0.0; }

std::string errorString(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

MediaDecoder::~MediaDecoder() { close(); }

// Returns false so that open() can end with `return fail(...)`. The library's text is added for
// negative codes only.
bool MediaDecoder::fail(int code, const std::string& what) {
    errorCode_ = code;
    errorText_ = what + (code < 0 ? ": " + errorString(code) : std::string());
    return false;
}

// Each failing exit leaves format_ null, so isOpen() stays false after a failed open. close() does
// not touch the error fields, so fail() may follow it.
bool MediaDecoder::open(const std::string& path) {
    close();
    errorCode_ = 0;
    errorText_.clear();
    // The viewer reports its own errors; the library's log stays quiet.
    av_log_set_level(AV_LOG_QUIET);

    const char* formatName = formatOf(path);
    if (!formatName) return fail(AVERROR_INVALIDDATA, "not an AVI or BMP file");
    const AVInputFormat* input = av_find_input_format(formatName);
    if (!input) return fail(AVERROR_DEMUXER_NOT_FOUND, std::string("no demuxer ") + formatName);

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    av_dict_set(&options, "format_whitelist", "avi,bmp_pipe", 0);
    // Only the decoders of our own files: a crafted file that declares any
    // other codec reaches none of FFmpeg's other decoders, not even while
    // its streams are probed.
    av_dict_set(&options, "codec_whitelist", kDecoders, 0);
    // "file:" keeps a colon in the name from being read as another protocol.
    const std::string url = "file:" + path;
    int r = avformat_open_input(&format_, url.c_str(), input, &options);
    av_dict_free(&options);
    if (r < 0) {
        // On failure avformat_open_input has already freed the context, so there is nothing to
        // close.
        format_ = nullptr;
        return fail(r, "cannot open " + path);
    }
    if ((r = avformat_find_stream_info(format_, nullptr)) < 0) {
        close();
        return fail(r, "cannot read the streams");
    }
    const AVCodec* decoder = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_ >= 0 && decoder && decoder->id != AV_CODEC_ID_MJPEG && decoder->id != AV_CODEC_ID_BMP) {
        close();
        return fail(AVERROR_DECODER_NOT_FOUND, std::string("not an MJPEG or BMP picture: ") + decoder->name);
    }
    if (stream_ < 0 || !decoder) {
        // The code is copied before close(), which resets stream_ to -1.
        const int code = stream_ < 0 ? stream_ : AVERROR_DECODER_NOT_FOUND;
        close();
        return fail(code, "no video stream to decode");
    }
    // Owned by format_, so it must not be used after close().
    const AVStream* s = format_->streams[stream_];
    codec_ = avcodec_alloc_context3(decoder);
    if (!codec_) {
        close();
        return fail(AVERROR(ENOMEM), "no decoder");
    }
    if ((r = avcodec_parameters_to_context(codec_, s->codecpar)) < 0) {
        close();
        return fail(r, "decoder parameters");
    }
    // Set before the decoder opens, so that it refuses a larger picture itself, before a frame is
    // allocated for it.
    codec_->max_pixels = kMaxPixels;
    codec_->thread_count = 1;
    AVDictionary* decoderOptions = nullptr;
    // The demuxer's options do not carry over to this separately allocated context.
    av_dict_set(&decoderOptions, "codec_whitelist", kDecoders, 0);
    r = avcodec_open2(codec_, decoder, &decoderOptions);
    av_dict_free(&decoderOptions);
    if (r < 0) {
        close();
        return fail(r, "cannot open the decoder");
    }
    width_ = s->codecpar->width;
    height_ = s->codecpar->height;
    // Widened before multiplying: 65536 x 65536 would overflow an int. The limit itself passes, so
    // 8192 x 2048 = 16777216 pixels is accepted.
    if (width_ <= 0 || height_ <= 0 || int64_t(width_) * height_ > kMaxPixels) {
        // Built before close() sets both sizes to 0.
        const std::string size = std::to_string(width_) + " x " + std::to_string(height_);
        close();
        return fail(AVERROR_INVALIDDATA, "unusable picture size " + size);
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    rgb_ = av_frame_alloc();
    if (!packet_ || !frame_ || !rgb_) {
        close();
        return fail(AVERROR(ENOMEM), "no memory");
    }
    timeBase_ = seconds(s->time_base);
    // The average rate is preferred; the stream's base rate stands in when the average is not
    // known.
    const AVRational rate =
        s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
    frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    // A stream's duration counts its own ticks: 250 at a time base of 1/25 is 10 s. The
    // container's, used as the fallback, counts microseconds.
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        duration_ = double(s->duration) * timeBase_;
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        duration_ = double(format_->duration) / AV_TIME_BASE;
    return true;
}

// Works on a decoder that is half opened or already closed, since the free functions accept null.
// They also null the pointers they are given, except sws_freeContext, so scaler_ is reset by hand.
void MediaDecoder::close() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    av_frame_free(&rgb_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    stream_ = -1;
    width_ = height_ = 0;
    frameRate_ = duration_ = timeBase_ = 0;
    decoded_ = 0;
}

// Asks the decoder for a finished picture first and reads another packet only when it wants more
// input, so one call may read several packets. After End, further calls return End again until the
// file is reopened.
MediaResult MediaDecoder::nextPicture(MediaPicture& picture) {
    if (!isOpen()) {
        fail(AVERROR(EINVAL), "no file open");
        return MediaResult::Error;
    }
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) return convert(picture);
        if (r == AVERROR_EOF) return MediaResult::End;
        if (r != AVERROR(EAGAIN)) {
            fail(r, "decoding failed");
            return MediaResult::Error;
        }
        r = av_read_frame(format_, packet_);
        if (r == AVERROR_EOF) {
            // The decoder hands out what it still holds, then reports the end.
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (r < 0) {
            fail(r, "reading the file failed");
            return MediaResult::Error;
        }
        // Packets of other streams, such as sound, are dropped; the unref releases their data
        // before packet_ is reused.
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_);
            continue;
        }
        r = avcodec_send_packet(codec_, packet_);
        // The decoder holds its own reference to the data it accepted, so this one is released
        // whatever the outcome.
        av_packet_unref(packet_);
        if (r < 0 && r != AVERROR(EAGAIN)) {
            fail(r, "decoding failed");
            return MediaResult::Error;
        }
    }
}

// Turns the picture that nextPicture() left in frame_ into packed 32-bit pixels, and releases
// frame_ on every way out.
MediaResult MediaDecoder::convert(MediaPicture& picture) {
    const int w = frame_->width, h = frame_->height;
    // The size is checked again because a decoded frame may differ from what the container
    // declared in open().
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels) {
        av_frame_unref(frame_);
        fail(AVERROR_INVALIDDATA, "unusable picture size");
        return MediaResult::Error;
    }
    // The context is reused while size and format stay the same, and rebuilt when they change.
    // Source and target have equal size, so only the pixel format is converted and point sampling
    // is enough.
    scaler_ = sws_getCachedContext(scaler_, w, h, AVPixelFormat(frame_->format), w, h, AV_PIX_FMT_RGB32, SWS_POINT,
                                   nullptr, nullptr, nullptr);
    if (!scaler_) {
        av_frame_unref(frame_);
        fail(AVERROR(EINVAL), "unsupported pixel format");
        return MediaResult::Error;
    }
    // The scaler writes whole aligned blocks past a row's end: it gets a
    // padded picture of its own, copied row by row.
    if (rgb_->width != w || rgb_->height != h) {
        // The unref also clears format and size, so they are set again before the new buffer is
        // requested.
        av_frame_unref(rgb_);
        rgb_->format = AV_PIX_FMT_RGB32;
        rgb_->width = w;
        rgb_->height = h;
        if (av_frame_get_buffer(rgb_, 64) < 0) {
            // Resets the size to 0, so the next picture tries the allocation again.
            av_frame_unref(rgb_);
            av_frame_unref(frame_);
            fail(AVERROR(ENOMEM), "no memory");
            return MediaResult::Error;
        }
    }
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, h, rgb_->data, rgb_->linesize);
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // linesize counts bytes and includes the padding, so a row starts at y * linesize, not at
        // y * w * 4.
        const auto* row = reinterpret_cast<const uint32_t*>(rgb_->data[0] + ptrdiff_t(y) * rgb_->linesize[0]);
        uint32_t* out = picture.pixels.data() + size_t(y) * size_t(w);
        // Forces the top byte to opaque: 0x00123456 becomes 0xff123456.
        for (int x = 0; x < w; ++x) out[x] = row[x] | 0xff000000u;
    }
    const int64_t ts = frame_->best_effort_timestamp;
    // With a time base of 1/25, timestamp 50 gives 2.0 s. Without a timestamp the count of
    // pictures before this one serves: 50 / 25 is also 2.0 s.
    picture.seconds = ts != AV_NOPTS_VALUE && timeBase_ > 0 ? double(ts) * timeBase_
                      : frameRate_ > 0                      ? double(decoded_) / frameRate_
                                                            : 0.0;
    ++decoded_;
    av_frame_unref(frame_);
    return MediaResult::Picture;
}

}  // namespace zolviewer
