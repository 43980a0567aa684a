// Camera frames made up for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/frame_layout.h"

namespace viewertest {

using zolviewer::kFrameBytes;
using zolviewer::kFrameWords;

inline void setWord(std::vector<uint8_t>& f, uint32_t i, uint16_t w) {
    f[2 * i] = uint8_t(w & 0xFF);
    f[2 * i + 1] = uint8_t(w >> 8);
}

inline void setTimingWords(std::vector<uint8_t>& f) {
    setWord(f, 0, 0xFF00);
    setWord(f, 1, 0x0080);
    setWord(f, kFrameWords - 2, 0xFF00);
    setWord(f, kFrameWords - 1, 0x009D);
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
    for (uint32_t r = 0; r < 202; ++r)
        for (uint32_t x = 0; x < 202; ++x) setWord(f, r * 404 + 2 * x + 1, uint16_t(((x + 1 + r) & 0xFF) << 8));
    setTimingWords(f);
    return f;
}

}  // namespace viewertest
