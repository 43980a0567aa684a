// SPDX-License-Identifier: MIT
// Helpers for driving the simulated camera directly in tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "camera.h"
#include "protocol/camera_protocol.h"

namespace camsimtest {

using zolprotocol::kChromaZero;
using zolprotocol::kFrameBytes;
using zolprotocol::kFrameWords;
using zolprotocol::kWordsPerRow;
// Drives a camsim::Camera directly and decodes the frames it returns. A bulk read goes through
// Read, whose completion callback hands the outcome to the waiting test under a mutex; grabFrame
// wraps one such read. Decoding builds up from word through sampleAt to the luma and chroma
// accessors, which rgbAt and meansOf combine. Register access goes through in and out, which build
// the control requests. Some helpers report failure as a gtest expectation and others only by
// their return value, which the caller must check.
constexpr int kSide = zolprotocol::kFrameSide;

inline uint16_t word(const std::vector<uint8_t>& f, uint32_t i) { return zolprotocol::frameWord(f.data(), i); }

// The viewer's validity test: 1 wrong length, 2 broken timing words, 0 valid.
inline int checkFrame(const std::vector<uint8_t>& f, uint32_t length) {
    using zolprotocol::kEndCode;
    using zolprotocol::kStartCode;
    // This checks only the reported count. The words below are read without a bounds check, so f
    // itself must hold kFrameBytes too.
    if (length != kFrameBytes) return 1;
    if (word(f, 0) != kStartCode[0] || word(f, 1) != kStartCode[1] || word(f, kFrameWords - 2) != kEndCode[0] ||
        word(f, kFrameWords - 1) != kEndCode[1])
        return 2;
    return 0;
}

// 12-bit samples of pixel (x, y).
inline int sampleAt(const std::vector<uint8_t>& f, int y, int wordInRow) {
    return word(f, uint32_t(y * kWordsPerRow + wordInRow)) >> zolprotocol::kSampleShift;
}
// Two neighbouring pixels share four words: Cb, luma of the even pixel, Cr, luma of the odd pixel.
// For x = 5 that is luma in word 11, Cb in word 8 and Cr in word 10; x = 4 has the same chroma and
// its luma in word 9.
inline int lumaAt(const std::vector<uint8_t>& f, int x, int y) { return sampleAt(f, y, 2 * x + 1); }
inline int cbAt(const std::vector<uint8_t>& f, int x, int y) { return sampleAt(f, y, 4 * (x / 2)); }
inline int crAt(const std::vector<uint8_t>& f, int x, int y) { return sampleAt(f, y, 4 * (x / 2) + 2); }

// The viewer's colour conversion of a pixel: {red, green, blue}.
inline std::array<int, 3> rgbAt(const std::vector<uint8_t>& f, int x, int y) {
    int cb = cbAt(f, x, y) - kChromaZero, cr = crAt(f, x, y) - kChromaZero;
    // Fixed point: the factor 65536 followed by the shift of 20 divides by 16, taking 12-bit
    // samples to 8 bits. Luma 2048 with neutral chroma gives 128 in each channel; with cr 100
    // above neutral, red becomes 136 and green 123. Strong chroma can leave 0..255, hence the
    // clamp.
    int yy = lumaAt(f, x, y) * 65536;
    auto c = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    int g = -46825 * cr - 22649 * cb;
    return {c((yy + 91894 * cr) >> 20), c((yy + g) >> 20), c((yy + 116064 * cb) >> 20)};
}

// One bulk read, waited for.
struct Read {
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    bool ok = false;
    uint32_t bytes = 0;
    std::vector<uint8_t> buffer;

    // The 0xEE fill makes bytes the camera did not write recognisable.
    explicit Read(uint32_t size = kFrameBytes) : buffer(size, 0xEE) {}

    bool submit(camsim::Camera& cam) {
        // The callback keeps this and the transfer uses the buffer's address, so the Read must
        // stay in place until completion. finished is never cleared: use a new Read for each
        // transfer.
        return cam.submitRead(buffer.data(), uint32_t(buffer.size()), [this](bool o, uint32_t n) {
            std::lock_guard<std::mutex> lk(m);
            ok = o;
            bytes = n;
            finished = true;
            // Notifying under the lock keeps the waiter from returning, and perhaps destroying cv,
            // before notify_all is done.
            cv.notify_all();
        });
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
        std::unique_lock<std::mutex> lk(m);
        // The predicate covers a read that completed before the wait began. False means the time
        // ran out, not that the read failed; that is in ok.
        return cv.wait_for(lk, limit, [&] { return finished; });
    }
};

// Reads one frame; fails the test when none comes.
inline std::vector<uint8_t> grabFrame(camsim::Camera& cam, uint32_t* length = nullptr) {
    Read r;
    EXPECT_TRUE(r.submit(cam));
    EXPECT_TRUE(r.wait());
    EXPECT_TRUE(r.ok);
    // The returned vector has kFrameBytes entries however few arrived, so only this count reveals
    // a short read.
    if (length) *length = r.bytes;
    return r.buffer;
}

// Control transfer helpers.
inline bool in(camsim::Camera& cam, uint8_t req, uint16_t value, uint16_t index, std::vector<uint8_t>* data,
               uint16_t length, uint32_t* got = nullptr) {
    // Old contents are replaced, and the size stays at length even after a short answer; got tells
    // how many bytes count.
    data->assign(length, 0xEE);
    uint32_t n = 0;
    bool ok = cam.control({zolprotocol::kRequestTypeIn, req, value, index, length}, data->data(), &n);
    if (got) *got = n;
    return ok;
}
inline bool out(camsim::Camera& cam, uint8_t req, uint16_t value, uint16_t index, std::vector<uint8_t> data) {
    uint32_t n = 0;
    return cam.control({zolprotocol::kRequestTypeOut, req, value, index, uint16_t(data.size())}, data.data(), &n);
}

inline bool writeReg(camsim::Camera& cam, uint16_t address, uint16_t v) {
    // Registers travel high byte first: 0x1234 is sent as 0x12, 0x34.
    return out(cam, zolprotocol::DEVICE_WRITE, 0, address, {uint8_t(v >> 8), uint8_t(v & 0xFF)});
}
inline int readReg(camsim::Camera& cam, uint16_t address) {
    std::vector<uint8_t> d;
    // A register value lies in 0..65535, so -1 cannot be mistaken for one.
    if (!in(cam, zolprotocol::DEVICE_READ, 0, address, &d, 2)) return -1;
    return (d[0] << 8) | d[1];
}
inline std::vector<uint8_t> status(camsim::Camera& cam) {
    std::vector<uint8_t> d;
    EXPECT_TRUE(in(cam, zolprotocol::GET_DEV_STATUS, 0, 0, &d, 16));
    return d;
}

// Waits for a condition, polling every millisecond.
template <class F>
bool waitFor(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is looked at only after the condition has failed, so a condition that
        // already holds succeeds even with a limit of zero.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline camsim::Options fastOptions(camsim::Options::Head head = camsim::Options::Head::Init) {
    camsim::Options o;
    // A nominal 2 ms per frame keeps tests that wait for frames short.
    o.fps = 500;
    o.head = head;
    return o;
}

}  // namespace camsimtest

namespace camsimtest {

// Writes a run of 16-bit registers in chunks of 32, as the library does.
inline bool writeTable(camsim::Camera& cam, uint16_t first, const std::vector<uint16_t>& values) {
    // 70 values go out as 32, 32 and 6, at first, first + 32 and first + 64. An empty table sends
    // nothing and succeeds; after a failure the chunks already sent are not undone.
    for (size_t k = 0; k < values.size(); k += 32) {
        size_t n = std::min<size_t>(32, values.size() - k);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i) {
            bytes.push_back(uint8_t(values[k + i] >> 8));
            bytes.push_back(uint8_t(values[k + i] & 0xFF));
        }
        if (!out(cam, zolprotocol::DEVICE_WRITE, 0, uint16_t(first + k), bytes)) return false;
    }
    return true;
}

// Means over the picture rows 1..200, columns 1..200.
struct Means {
    double y = 0, cb = 0, cr = 0;
};
inline Means meansOf(const std::vector<uint8_t>& f) {
    Means m;
    int n = 0;
    for (int y = 1; y <= 200; ++y)
        for (int x = 1; x <= 200; ++x) {
            m.y += lumaAt(f, x, y);
            // Chroma is averaged as a signed distance from 2048, so neutral grey gives 0, while
            // luma keeps its raw 12-bit scale.
            m.cb += cbAt(f, x, y) - 2048;
            m.cr += crAt(f, x, y) - 2048;
            ++n;
        }
    m.y /= n;
    m.cb /= n;
    m.cr /= n;
    return m;
}

// The camera on a uniform grey target.
inline camsim::Options flatOptions() { return fastOptions(); }

}  // namespace camsimtest
