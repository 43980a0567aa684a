// SPDX-License-Identifier: MIT
#include "formats/jpeg_encoder.h"

#include <turbojpeg.h>

namespace zolformats {
namespace {
// Chroma at half resolution both ways, what motion-JPEG players expect.
constexpr int kSubsampling = TJSAMP_420;
}  // namespace

// A failed tjInitCompress leaves the handle null, which both encodeJpeg overloads answer with 0
// bytes.
JpegEncoder::JpegEncoder() : handle(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
    if (buffer != nullptr) tjFree(buffer);
    if (handle != nullptr) tjDestroy(static_cast<tjhandle>(handle));
}

bool JpegEncoder::reserve(int width, int height) {
    // The worst-case size for these dimensions, which is what lets the compress calls forbid
    // reallocation.
    const unsigned long needed = tjBufSize(width, height, kSubsampling);
    if (needed == static_cast<unsigned long>(-1)) return false;
    // The buffer only grows, so pictures of one size reuse it; after a failed allocation the
    // capacity is 0 and the next call tries again.
    if (needed > capacity) {
        if (buffer != nullptr) tjFree(buffer);
        buffer = tjAlloc(int(needed));
        capacity = buffer != nullptr ? needed : 0;
    }
    return buffer != nullptr;
}

size_t JpegEncoder::encodeJpeg(const BgrPicture& picture) {
    if (handle == nullptr || picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) return 0;
    if (!reserve(picture.width, picture.height)) return 0;
    unsigned long length = capacity;
    // BOTTOMUP takes the first row in memory as the picture's lowest. NOREALLOC makes the library
    // keep `buffer`, so `capacity` stays true of it.
    const int rc = tjCompress2(static_cast<tjhandle>(handle), picture.pixels, picture.width,
                               bgrRowStride(picture.width), picture.height, TJPF_BGR, &buffer, &length, kSubsampling,
                               kJpegQuality, TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC);
    return rc == 0 ? size_t(length) : 0;
}

size_t JpegEncoder::encodeJpeg(const YccPicture& picture) {
    // An odd side is refused because the chroma planes are taken as exactly half as wide and high:
    // side 200 needs 100 x 100 samples in each.
    if (handle == nullptr || picture.luma == nullptr || picture.cb == nullptr || picture.cr == nullptr ||
        picture.side <= 0 || picture.side % 2 != 0)
        return 0;
    if (!reserve(picture.side, picture.side)) return 0;
    const unsigned char* planes[3] = {picture.luma, picture.cb, picture.cr};
    const int strides[3] = {picture.side, picture.side / 2, picture.side / 2};
    unsigned long length = capacity;
    // The planes are already YCbCr in 4:2:0, so no colour conversion or subsampling takes place.
    const int rc = tjCompressFromYUVPlanes(static_cast<tjhandle>(handle), planes, picture.side, strides, picture.side,
                                           kSubsampling, &buffer, &length, kJpegQuality, TJFLAG_NOREALLOC);
    return rc == 0 ? size_t(length) : 0;
}

}  // namespace zolformats
