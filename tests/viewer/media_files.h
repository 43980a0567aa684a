// SPDX-License-Identifier: MIT
// Small recordings for the playback tests, written with the project's own
// AVI writer, JPEG step and BMP writer.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/avi_writer.h"
#include "formats/bgr_picture.h"
#include "formats/bmp_writer.h"
#include "formats/jpeg_encoder.h"

namespace viewertest {

struct Bgr {
    uint8_t b, g, r;
};

// A bottom-up picture of one colour, its top row `top` (when given).
inline std::vector<uint8_t> solidPicture(int width, int height, Bgr colour, const Bgr* top = nullptr) {
    const int stride = zolformats::bgrRowStride(width);
    std::vector<uint8_t> pixels(zolformats::bgrPictureBytes(width, height), 0);
    for (int y = 0; y < height; ++y) {
        const Bgr c = (top && y == height - 1) ? *top : colour;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[size_t(y) * size_t(stride) + 3 * size_t(x)];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    return pixels;
}

// frame i: `colours[i % size]`; `garbageFrame` (>= 0) is replaced by bytes no
// decoder takes. Returns false when the writer refused.
inline bool writeAvi(const std::string& path, int width, int height, int frames, uint32_t fps,
                     const std::vector<Bgr>& colours, int garbageFrame = -1) {
    zolformats::AviWriter writer;
    zolformats::JpegEncoder encoder;
    if (!writer.aviOpen(path, 1) || !writer.aviSetFrameSize(width, height) ||
        !writer.aviSetFrameRate(fps, 1))
        return false;
    for (int i = 0; i < frames; ++i) {
        const std::vector<uint8_t> pixels = solidPicture(width, height, colours[size_t(i) % colours.size()]);
        const size_t length = encoder.encodeJpeg({pixels.data(), width, height});
        if (length == 0) return false;
        std::vector<uint8_t> bytes(encoder.data(), encoder.data() + length);
        if (i == garbageFrame) {
            // A JPEG start followed by a frame header that declares no components.
            bytes.assign(length, 0x5a);
            const uint8_t broken[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x10, 0x00, 0x10, 0x00};
            std::copy(std::begin(broken), std::end(broken), bytes.begin());
        }
        if (writer.aviWriteFrame(uint32_t(bytes.size()), bytes.data()) != zolformats::AviFrameWrite::Written) return false;
    }
    return writer.aviSetFrameRate(fps, 1) && writer.aviClose();
}

inline bool writeBmp(const std::string& path, int width, int height, Bgr colour, Bgr top) {
    const std::vector<uint8_t> pixels = solidPicture(width, height, colour, &top);
    return zolformats::saveBmp(path, {pixels.data(), width, height}).ok();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// 0xffRRGGBB of a colour.
inline uint32_t argb(Bgr c) { return 0xff000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Whether two 0xffRRGGBB pixels differ by at most `tolerance` in each channel
// (JPEG leaves solid colours close, not exact).
inline bool near(uint32_t a, uint32_t b, int tolerance = 12) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

}  // namespace viewertest
