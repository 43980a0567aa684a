// SPDX-License-Identifier: MIT
// The JPEG step of the recorder: a 24-bit bottom-up picture, or a picture's
// YCbCr planes, into one complete JPEG file at quality 80. The output buffer
// is kept from one picture to the next, so encoding a stream of pictures of
// one size allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/bgr_picture.h"
#include "formats/capture_planes.h"

namespace zolformats {

constexpr int kJpegQuality = 80;

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Encodes the picture; returns the length of the JPEG file at data(),
    // valid until the next call, or 0 when it could not be encoded.
    size_t encodeJpeg(const BgrPicture& picture);
    // The same for a picture given as its YCbCr planes, which go into the
    // file as they are.
    size_t encodeJpeg(const YccPicture& picture);
    const uint8_t* data() const { return buffer; }

private:
    bool reserve(int width, int height);

    void* handle = nullptr;
    uint8_t* buffer = nullptr;
    unsigned long capacity = 0;
};

}  // namespace zolformats
