// SPDX-License-Identifier: MIT
// Camera frames made up for tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "formats/camera_frame.h"

namespace formatstest {

using zolformats::kFrameBytes;
using zolformats::kFrameWords;

// A pixel's colour as tests compare it.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline void setWord(std::vector<uint8_t>& f, uint32_t i, uint16_t w) {
    f[2 * i] = uint8_t(w & 0xFF);
    f[2 * i + 1] = uint8_t(w >> 8);
}

inline void setTimingWords(std::vector<uint8_t>& f) {
    setWord(f, 0, zolformats::kTimingFF00);
    setWord(f, 1, zolformats::kTimingStart);
    setWord(f, kFrameWords - 2, zolformats::kTimingFF00);
    setWord(f, kFrameWords - 1, zolformats::kTimingEnd);
}

// Every pixel has the Y word `y`; chroma is zero (0x8000) everywhere.
inline std::vector<uint8_t> uniformFrame(uint16_t y) {
    std::vector<uint8_t> f(kFrameBytes);
    for (uint32_t i = 0; i < kFrameWords; ++i) setWord(f, i, (i & 1) ? y : 0x8000);
    setTimingWords(f);
    return f;
}

// Pixel (x, r) has the grey value x + 1 + r (its Y word's high byte);
// chroma zero. Timing words in place.
inline std::vector<uint8_t> rampFrame() {
    std::vector<uint8_t> f(kFrameBytes);
    for (uint32_t i = 0; i < kFrameWords; i += 2) setWord(f, i, 0x8000);
    constexpr uint32_t side = zolformats::kFrameSide, wordsPerRow = zolformats::kWordsPerRow;
    for (uint32_t r = 0; r < side; ++r)
        for (uint32_t x = 0; x < side; ++x)
            setWord(f, r * wordsPerRow + 2 * x + 1, uint16_t(((x + 1 + r) & 0xFF) << 8));
    setTimingWords(f);
    return f;
}

// A frame of random samples (timing words in place), so that every clamp and
// every lane of the vector code sees varied values.
inline std::vector<uint8_t> randomFrame(unsigned seed) {
    std::vector<uint8_t> f(kFrameBytes);
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < kFrameWords; ++i) setWord(f, i, uint16_t(rng()));
    setTimingWords(f);
    return f;
}

}  // namespace formatstest
