// Rendering a camera frame into the 808 x 808 display bitmap, colour and grey
// at 100, 200 and 400 %, beside
//  - the floor: memset of the whole 808 x 808 x 3 bitmap (what 400 % must write), and
//  - the same job done with libyuv: 12-bit 4:2:2 words packed to 8-bit UYVY
//    (grey: to an 8-bit luma plane), converted to ARGB, scaled nearest-neighbour,
//    and converted to bottom-up 24-bit RGB, the rest of the bitmap cleared.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <QGuiApplication>

#include "imaging/capture_picture.h"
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

std::vector<uint8_t>& bitmap() {
    static std::vector<uint8_t> bits(kBitmapBytes);
    return bits;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBitmapBytes));
}

void BM_MemsetFloor(benchmark::State& state) {
    uint8_t* bits = bitmap().data();
    for (auto _ : state) {
        std::memset(bits, 0, kBitmapBytes);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_RenderColour(benchmark::State& state) {
    const int z = int(state.range(0));
    for (auto _ : state) {
        renderColour(sceneFrame().data(), z, bitmap().data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_RenderGrey(benchmark::State& state) {
    const int z = int(state.range(0));
    for (auto _ : state) {
        renderGrey(sceneFrame().data(), z, bitmap().data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// Clears the bitmap outside the top-left side x side picture.
void clearOutside(uint8_t* bits, int side) {
    if (side >= kBitmapSide) return;
    for (int s = 0; s < side; ++s)
        std::memset(screenLine(bits, s) + size_t(side) * 3, 0, size_t(kBitmapSide - side) * 3);
    std::memset(bits, 0, size_t(kBitmapSide - side) * kBitmapStride);
}

// The picture's top line is memory row 807; with a negative stride libyuv
// writes the following lines below it on screen, i.e. downwards in memory.
uint8_t* pictureOrigin(uint8_t* bits) { return screenLine(bits, 0); }

void BM_LibyuvColour(benchmark::State& state) {
    const int z = int(state.range(0));
    const int side = kFrameSide * z;
    std::vector<uint8_t> uyvy(size_t(kFrameSide) * kFrameSide * 2);
    std::vector<uint8_t> argb(size_t(kFrameSide) * kFrameSide * 4);
    std::vector<uint8_t> scaled(size_t(side) * side * 4);
    for (auto _ : state) {
        const uint8_t* f = sceneFrame().data();
        for (uint32_t i = 0; i < kFrameWords; ++i) uyvy[i] = uint8_t(frameWord(f, i) >> 8);
        libyuv::UYVYToARGB(uyvy.data(), kFrameSide * 2, argb.data(), kFrameSide * 4, kFrameSide, kFrameSide);
        const uint8_t* src = argb.data();
        if (z != 1) {
            libyuv::ARGBScale(argb.data(), kFrameSide * 4, kFrameSide, kFrameSide, scaled.data(), side * 4, side, side,
                              libyuv::kFilterNone);
            src = scaled.data();
        }
        uint8_t* bits = bitmap().data();
        // Bottom-up: start at the picture's bottom line and step upwards in memory.
        libyuv::ARGBToRGB24(src, side * 4, pictureOrigin(bits), -kBitmapStride, side, side);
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
    std::vector<uint8_t> argb(size_t(side) * side * 4);
    for (auto _ : state) {
        const uint8_t* f = sceneFrame().data();
        for (uint32_t p = 0; p < uint32_t(kFrameSide) * kFrameSide; ++p) luma[p] = greyOf(frameWord(f, 2 * p + 1));
        const uint8_t* src = luma.data();
        if (z != 1) {
            libyuv::ScalePlane(luma.data(), kFrameSide, kFrameSide, kFrameSide, scaled.data(), side, side, side,
                               libyuv::kFilterNone);
            src = scaled.data();
        }
        libyuv::J400ToARGB(src, side, argb.data(), side * 4, side, side);
        uint8_t* bits = bitmap().data();
        libyuv::ARGBToRGB24(argb.data(), side * 4, pictureOrigin(bits), -kBitmapStride, side, side);
        clearOutside(bits, side);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// The other per-frame work of the display thread, for the CPU budget of a
// displayed frame: the shown image (24 to 32 bits, flipped) and the capture picture.
void BM_PresentShownImage(benchmark::State& state) {
    static DisplayBitmap bitmap;
    renderColour(sceneFrame().data(), 4, bitmap.bits());
    for (auto _ : state) bitmap.present();
}

void BM_BuildColourPicture(benchmark::State& state) {
    std::vector<uint8_t> picture(kCaptureBufferBytes);
    for (auto _ : state) {
        buildColourPicture(picture.data(), sceneFrame().data(), false);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_PresentShownImage);
BENCHMARK(BM_BuildColourPicture);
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
