// SPDX-License-Identifier: MIT
// Reads a recorded file for the playback: a local AVI file (the recorder's
// MJPG video) or a BMP still, decoded picture by picture into 32-bit pixels.
// Nothing else is opened: no other container, no playlist, no protocol but the
// local file. One decoder belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zolviewer {

// One decoded picture, top row first, each pixel 0xffRRGGBB.
struct MediaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    double seconds = 0;  // presentation time from the start of the file
};

enum class MediaResult { Picture, End, Error };

class MediaDecoder {
public:
    // Decoded pictures are refused beyond this many pixels.
    static constexpr int64_t kMaxPixels = 4096 * 4096;

    MediaDecoder() = default;
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    // Opens the file; false when it is not a readable AVI or BMP file with a
    // video stream (errorText() says why).
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return format_ != nullptr; }

    int width() const { return width_; }
    int height() const { return height_; }
    // Pictures per second as the file declares them (0 when it declares none).
    double frameRate() const { return frameRate_; }
    // Length of the file in seconds (0 when unknown).
    double durationSeconds() const { return duration_; }

    // The next picture in file order; End after the last one; Error when the
    // file cannot be read or decoded further (errorCode(), errorText()).
    MediaResult nextPicture(MediaPicture& picture);

    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }

private:
    bool fail(int code, const std::string& what);
    MediaResult convert(MediaPicture& picture);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* rgb_ = nullptr;  // the scaler's output
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    double frameRate_ = 0;
    double duration_ = 0;
    double timeBase_ = 0;
    int64_t decoded_ = 0;
    int errorCode_ = 0;
    std::string errorText_;
};

}  // namespace zolviewer
