// SPDX-License-Identifier: MIT
// Rendering a camera frame into the 808 x 808 display picture (32-bit,
// top-down), colour and grey at 100, 200 and 400 %, beside
//  - the floor: filling the whole 808 x 808 x 4 picture (what 400 % must write), and
//  - the same job done with libyuv: 12-bit 4:2:2 words packed to 8-bit UYVY
//    (grey: to an 8-bit luma plane), converted to ARGB and scaled
//    nearest-neighbour into the picture, the rest of it cleared;
// and showing a frame in a window as the viewer does (drawn at 100 %, zoomed
// into the window's image when painted) beside the former way (rendered at
// its zoom, then copied by Qt) and the floor of one copy into the window.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "imaging/display_bitmap.h"
#include "imaging/frame_layout.h"
#include "imaging/frame_render.h"

using namespace zolviewer;

namespace {

// A frame of varied colours (so that no clamp branch is always taken) with
// its timing words.
const std::vector<uint8_t>& sceneFrame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> f(kFrameBytes);
        std::mt19937 rng(7);
        for (uint32_t i = 0; i < kFrameWords; ++i) {
            const uint16_t w = uint16_t((rng() & 0xFFF) << 4);
            f[2 * i] = uint8_t(w), f[2 * i + 1] = uint8_t(w >> 8);
        }
        const uint16_t timing[4] = {0xFF00, 0x0080, 0xFF00, 0x009D};
        const uint32_t at[4] = {0, 1, kFrameWords - 2, kFrameWords - 1};
        for (int k = 0; k < 4; ++k) f[2 * at[k]] = uint8_t(timing[k]), f[2 * at[k] + 1] = uint8_t(timing[k] >> 8);
        return f;
    }();
    return frame;
}

// A screen picture, aligned as a window's backing store may be.
uint32_t* bitmapBits() {
    static uint32_t* bits = static_cast<uint32_t*>(std::aligned_alloc(64, kBitmapBytes));
    return bits;
}

void setBytes(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBitmapBytes)); }

void BM_MemsetFloor(benchmark::State& state) {
    uint32_t* bits = bitmapBits();
    for (auto _ : state) {
        std::fill_n(bits, kBitmapPixels, kOpaqueBlack);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_RenderColour(benchmark::State& state) {
    const int z = int(state.range(0));
    for (auto _ : state) {
        renderColour(sceneFrame().data(), z, bitmapBits());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_RenderGrey(benchmark::State& state) {
    const int z = int(state.range(0));
    for (auto _ : state) {
        renderGrey(sceneFrame().data(), z, bitmapBits());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// Clears the picture outside the top-left side x side square.
void clearOutside(uint32_t* bits, int side) {
    if (side >= kBitmapSide) return;
    for (int s = 0; s < side; ++s) std::fill_n(screenLine(bits, s) + side, kBitmapSide - side, kOpaqueBlack);
    std::fill_n(screenLine(bits, side), size_t(kBitmapSide - side) * kBitmapSide, kOpaqueBlack);
}

constexpr int kBitmapStride = kBitmapSide * 4;

void BM_LibyuvColour(benchmark::State& state) {
    const int z = int(state.range(0));
    const int side = kFrameSide * z;
    std::vector<uint8_t> uyvy(size_t(kFrameSide) * kFrameSide * 2);
    std::vector<uint8_t> argb(size_t(kFrameSide) * kFrameSide * 4);
    for (auto _ : state) {
        const uint8_t* f = sceneFrame().data();
        for (uint32_t i = 0; i < kFrameWords; ++i) uyvy[i] = uint8_t(frameWord(f, i) >> 8);
        uint32_t* bits = bitmapBits();
        uint8_t* out = reinterpret_cast<uint8_t*>(bits);
        if (z == 1) {
            libyuv::UYVYToARGB(uyvy.data(), kFrameSide * 2, out, kBitmapStride, kFrameSide, kFrameSide);
        } else {
            libyuv::UYVYToARGB(uyvy.data(), kFrameSide * 2, argb.data(), kFrameSide * 4, kFrameSide, kFrameSide);
            libyuv::ARGBScale(argb.data(), kFrameSide * 4, kFrameSide, kFrameSide, out, kBitmapStride, side, side,
                              libyuv::kFilterNone);
        }
        clearOutside(bits, side);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_LibyuvGrey(benchmark::State& state) {
    const int z = int(state.range(0));
    const int side = kFrameSide * z;
    std::vector<uint8_t> luma(size_t(kFrameSide) * kFrameSide);
    std::vector<uint8_t> scaled(size_t(side) * side);
    for (auto _ : state) {
        const uint8_t* f = sceneFrame().data();
        for (uint32_t p = 0; p < uint32_t(kFrameSide) * kFrameSide; ++p) luma[p] = greyOf(frameWord(f, 2 * p + 1));
        const uint8_t* src = luma.data();
        if (z != 1) {
            libyuv::ScalePlane(luma.data(), kFrameSide, kFrameSide, kFrameSide, scaled.data(), side, side, side,
                               libyuv::kFilterNone);
            src = scaled.data();
        }
        uint32_t* bits = bitmapBits();
        libyuv::J400ToARGB(src, side, reinterpret_cast<uint8_t*>(bits), kBitmapStride, side, side);
        clearOutside(bits, side);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// Showing a frame in a window, as the viewer does: the display thread draws
// the frame at 100 %, the picture control paints it zoomed straight into the
// window's backing store (an RGB32 image of the window's size, the control
// at (17, 88) in it).
QImage& windowImage() {
    static QImage window(1000, 1000, QImage::Format_RGB32);
    return window;
}
const QPoint kControlAt(17, 88);

void BM_ShowFrame(benchmark::State& state) {
    const int z = int(state.range(0));
    static DisplayBitmap bitmap;
    const QRegion whole(0, 0, kBitmapSide, kBitmapSide);
    for (auto _ : state) {
        bitmap.drawFrame(sceneFrame().data(), z, false, false);
        bitmap.present();
        QPainter painter(&windowImage());
        painter.translate(kControlAt);
        bitmap.paint(painter, whole);
    }
    setBytes(state);
}

// The peer: the whole 808 x 808 picture rendered at its zoom first, then
// copied into the window by Qt.
void BM_ShowFrameRenderedThenCopied(benchmark::State& state) {
    const int z = int(state.range(0));
    const QImage rendered(reinterpret_cast<const uchar*>(bitmapBits()), kBitmapSide, kBitmapSide, kBitmapStride,
                          QImage::Format_RGB32);
    for (auto _ : state) {
        renderColour(sceneFrame().data(), z, bitmapBits());
        QPainter painter(&windowImage());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(kControlAt, rendered);
    }
    setBytes(state);
}

// The floor of showing a frame: one copy of the finished picture into the window.
void BM_WindowCopyFloor(benchmark::State& state) {
    QImage& window = windowImage();
    for (auto _ : state) {
        for (int s = 0; s < kBitmapSide; ++s)
            std::memcpy(reinterpret_cast<uint32_t*>(window.scanLine(kControlAt.y() + s)) + kControlAt.x(),
                        screenLine(bitmapBits(), s), kBitmapStride);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

}  // namespace

BENCHMARK(BM_WindowCopyFloor);
BENCHMARK(BM_ShowFrame)->Arg(1)->Arg(4);
BENCHMARK(BM_ShowFrameRenderedThenCopied)->Arg(1)->Arg(4);
BENCHMARK(BM_MemsetFloor);
BENCHMARK(BM_RenderColour)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_LibyuvColour)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_RenderGrey)->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_LibyuvGrey)->Arg(1)->Arg(2)->Arg(4);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);  // the display bitmap prepares its text with the application font
    // ZOL_RENDER_PATH=plain|avx2 measures a narrower code path.
    if (const char* path = getenv("ZOL_RENDER_PATH")) {
        if (std::strcmp(path, "plain") == 0) limitRenderPath(RenderPath::Plain);
        if (std::strcmp(path, "avx2") == 0) limitRenderPath(RenderPath::Avx2);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
