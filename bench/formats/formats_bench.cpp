// SPDX-License-Identifier: MIT
// Per-frame cost of what a recording and an export do with each frame: the
// capture picture and the capture planes (colour and grey), the JPEG step
// from either, the AVI append, one CSV file, one still (BMP, and the exact
// 16-bit PNG and TIFF) and one lossless frame (the recording's default codec;
// lossless_codec_bench compares the codecs), with their bytes per
// frame; each beside a memcpy of the same bytes in the same run.
// ZOL_RENDER_PATH=plain measures the capture picture without AVX2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/avi_writer.h"
#include "formats/bgr_picture.h"
#include "formats/bmp_writer.h"
#include "formats/camera_frame.h"
#include "formats/capture_picture.h"
#include "formats/capture_planes.h"
#include "formats/csv_writer.h"
#include "formats/exact_picture.h"
#include "formats/frame_colour.h"
#include "formats/jpeg_encoder.h"
#include "formats/lossless_recording.h"
#include "formats/png_writer.h"
#include "formats/tiff_writer.h"

using namespace zolformats;

namespace {

// A valid camera frame like a camera view: smooth shading, a bright disc,
// a chequer of colour and some noise.
std::vector<uint8_t> viewFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    auto set = [&](uint32_t i, int sample) {
        const uint16_t w = uint16_t(std::clamp(sample, 0, 4095) << 4);
        frame[2 * i] = uint8_t(w);
        frame[2 * i + 1] = uint8_t(w >> 8);
    };
    uint32_t noise = 12345;
    for (int row = 0; row < kFrameSide; ++row)
        for (int p = 0; p < kFrameSide / 2; ++p) {
            const uint32_t w = uint32_t(row) * kWordsPerRow + 4 * uint32_t(p);
            const int chequer = ((p / 12 + row / 25) % 2) * 300;
            set(w, 1700 + 4 * p - chequer);
            set(w + 2, 2300 - 2 * row + chequer);
            for (int k = 0; k < 2; ++k) {
                noise = noise * 1103515245u + 12345u;
                const int x = 2 * p + k;
                const int disc = ((x - 100) * (x - 100) + (row - 90) * (row - 90)) < 2500 ? 900 : 0;
                set(w + 1 + 2 * uint32_t(k), 900 + 6 * x + 5 * row + disc + int((noise >> 16) & 63));
            }
        }
    return frame;
}

// The colour capture picture of that frame.
std::vector<uint8_t> scenePicture(int side) {
    std::vector<uint8_t> px(bgrPictureBytes(side, side), 0);
    buildColourPicture(px.data(), viewFrame().data(), side == kFrameSide);
    return px;
}

// A valid camera frame with luma over the whole 12-bit range.
std::vector<uint8_t> sceneFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    for (uint32_t i = 0; i < kFrameWords; ++i) {
        const uint16_t v = uint16_t(((i * 2654435761u) >> 20) << 4);
        frame[2 * i] = uint8_t(v);
        frame[2 * i + 1] = uint8_t(v >> 8);
    }
    return frame;
}

void memcpyPeer(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The capture picture of one frame: range(0) is its side, range(1) 1 for colour.
void BM_CapturePicture(benchmark::State& state) {
    const bool showBoundary = state.range(0) == 202;
    const bool colour = state.range(1) != 0;
    const auto frame = sceneFrame();
    std::vector<uint8_t> picture(capturePictureBytes(showBoundary));
    for (auto _ : state) {
        (colour ? buildColourPicture : buildGreyPicture)(picture.data(), frame.data(), showBoundary);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture.size()));
}
void BM_CapturePicture_MemcpyPeer(benchmark::State& state) {
    memcpyPeer(state, capturePictureBytes(state.range(0) == 202));
}

// The capture planes of one frame, what a recording builds instead of the
// picture: range(0) is the side, range(1) 1 for colour.
void BM_CapturePlanes(benchmark::State& state) {
    const bool showBoundary = state.range(0) == 202;
    const bool colour = state.range(1) != 0;
    const auto frame = sceneFrame();
    std::vector<uint8_t> planes(capturePlanesBytes(showBoundary));
    for (auto _ : state) {
        (colour ? buildColourPlanes : buildGreyPlanes)(planes.data(), frame.data(), showBoundary);
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planes.size()));
}
void BM_CapturePlanes_MemcpyPeer(benchmark::State& state) {
    memcpyPeer(state, capturePlanesBytes(state.range(0) == 202));
}

// The JPEG step from the capture picture and from the capture planes of the
// same camera view.
void BM_JpegEncode(benchmark::State& state) {
    const int side = int(state.range(0));
    const auto px = scenePicture(side);
    JpegEncoder encoder;
    size_t length = 0;
    for (auto _ : state) {
        length = encoder.encodeJpeg(BgrPicture{px.data(), side, side});
        benchmark::DoNotOptimize(length);
    }
    state.counters["jpeg_bytes"] = double(length);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}
void BM_JpegEncodePlanes(benchmark::State& state) {
    const bool showBoundary = state.range(0) == 202;
    std::vector<uint8_t> planes(capturePlanesBytes(showBoundary));
    buildColourPlanes(planes.data(), viewFrame().data(), showBoundary);
    JpegEncoder encoder;
    size_t length = 0;
    for (auto _ : state) {
        length = encoder.encodeJpeg(capturePlanesIn(planes.data(), showBoundary));
        benchmark::DoNotOptimize(length);
    }
    state.counters["jpeg_bytes"] = double(length);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planes.size()));
}
void BM_JpegEncode_MemcpyPeer(benchmark::State& state) {
    memcpyPeer(state, bgrPictureBytes(int(state.range(0)), int(state.range(0))));
}

size_t jpegLength(int side) {
    JpegEncoder encoder;
    const auto px = scenePicture(side);
    return encoder.encodeJpeg(BgrPicture{px.data(), side, side});
}

// Appends one JPEG frame per iteration to a recording in /tmp; a fresh file
// every 8192 frames keeps the disk use small (not timed).
void BM_AviAppend(benchmark::State& state) {
    const int side = int(state.range(0));
    JpegEncoder encoder;
    const auto px = scenePicture(side);
    const size_t length = encoder.encodeJpeg(BgrPicture{px.data(), side, side});
    const std::vector<uint8_t> jpeg(encoder.data(), encoder.data() + length);
    const std::string file = "/tmp/zol_formats_bench_" + std::to_string(getpid()) + ".avi";
    AviWriter w;
    auto open = [&] {
        w.aviOpen(file, 1);
        w.aviSetFrameSize(side, side);
        w.aviSetFrameRate(120, 1);
    };
    open();
    int inFile = 0;
    for (auto _ : state) {
        if (w.aviWriteFrame(uint32_t(length), jpeg.data()) != zolformats::AviFrameWrite::Written)
            state.SkipWithError("frame not written");
        if (++inFile == 8192) {
            state.PauseTiming();
            w.aviClose();
            open();
            inFile = 0;
            state.ResumeTiming();
        }
    }
    w.aviClose();
    std::remove(file.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
void BM_AviAppend_MemcpyPeer(benchmark::State& state) { memcpyPeer(state, jpegLength(int(state.range(0)))); }

// One CSV file of one frame (formatting, creating and writing the file).
void BM_CsvWriteFrame(benchmark::State& state) {
    const bool showBoundary = state.range(0) == 202;
    const auto frame = sceneFrame();
    // An export writes a new file per frame (_001, _002, ...): rewriting one
    // file would measure the file system's flush of a truncated file instead.
    const std::string base = "/tmp/zol_formats_bench_" + std::to_string(getpid());
    CsvFileSeries csvExport(base + ".csv");
    bool first = true;
    for (auto _ : state) {
        if (!csvExport.writeCsvFrame(first, frame.data(), showBoundary)) state.SkipWithError("csv not written");
        first = false;
    }
    for (int i = 1; i < csvExport.nextIndex(); ++i) std::remove(csvFileName(base, i).c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrameBytes));
}
void BM_CsvWriteFrame_MemcpyPeer(benchmark::State& state) { memcpyPeer(state, kFrameBytes); }

// One still of one frame, as `zolctl snapshot` makes it: the picture built
// from the frame and the file written (BMP 8-bit; PNG and TIFF 16-bit with
// their metadata). range(0): 0 BMP, 1 PNG, 2 TIFF; range(1) 1 for colour.
// file_bytes is the size of one still (one TIFF page with its tags).
void BM_StillWrite(benchmark::State& state) {
    const int format = int(state.range(0));
    const bool colour = state.range(1) != 0;
    const auto frame = viewFrame();
    const std::string file = "/tmp/zol_formats_bench_" + std::to_string(getpid()) +
                             (format == 0 ? ".bmp" : format == 1 ? ".png" : ".tif");
    std::vector<uint8_t> picture(capturePictureBytes(false), 0);
    ExactPicture exact;
    FrameMetadata meta;
    meta.software = "formats_bench";
    meta.frameIndex = 1;
    // About the size of the parameter set's JSON (42 rows).
    meta.parametersJson = "[" + std::string(42 * 240, ' ') + "]";
    for (auto _ : state) {
        bool written = false;
        if (format == 0) {
            (colour ? buildColourPicture : buildGreyPicture)(picture.data(), frame.data(), false);
            written =
                saveBmp(file, BgrPicture{picture.data(), capturePictureSide(false), capturePictureSide(false)}).ok();
        } else {
            buildExactPicture(&exact, frame.data(), false, colour);
            written = (format == 1 ? savePng16(file, exact, meta) : saveTiff16(file, exact, meta)).ok();
        }
        if (!written) state.SkipWithError("still not written");
    }
    state.counters["file_bytes"] = double(std::filesystem::file_size(file));
    std::remove(file.c_str());
}
// The floor: a memcpy of the exact picture's 16-bit samples.
void BM_StillWrite_MemcpyPeer(benchmark::State& state) {
    const size_t side = size_t(capturePictureSide(false));
    memcpyPeer(state, side * side * (state.range(1) != 0 ? 3 : 1) * 2);
}

// One frame appended to a lossless recording (its default codec in Matroska): range(0) 0
// the luma (gray12le), 1 the camera's YCbCr 4:2:2 (yuv422p12le);
// file_bytes_per_frame is the file's size over its frames. The frames differ
// in their noise, as a camera's do. Its floor is StillWrite_MemcpyPeer of the
// same samples (colour:0 for the luma; the 4:2:2 planes are two thirds of
// colour:1), its peer the JPEG step (JpegEncodePlanes) and the AVI append.
void BM_LosslessAppend(benchmark::State& state) {
    const LosslessSamples samples = state.range(0) != 0 ? LosslessSamples::YCbCr422 : LosslessSamples::Luma;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(viewFrame());
        for (uint32_t w = 1; w < kFrameWords - 2; w += 2) frames.back()[2 * w] ^= uint8_t(((w * 7 + uint32_t(i)) & 3) << 4);
    }
    const std::string file = "/tmp/zol_formats_bench_" + std::to_string(getpid()) + ".mkv";
    LosslessRecording recording;
    FrameMetadata meta;
    meta.software = "formats_bench";
    if (!recording.open(file, false, meta, samples)) state.SkipWithError("not created");
    auto when = std::chrono::system_clock::now();
    size_t i = 0;
    for (auto _ : state) {
        when += std::chrono::milliseconds(16);
        if (!recording.addFrame(frames[i++ % frames.size()].data(), when)) state.SkipWithError("frame not written");
    }
    recording.finish();
    state.counters["file_bytes_per_frame"] =
        double(std::filesystem::file_size(file)) / double(std::max<long>(recording.frames(), 1));
    std::remove(file.c_str());
}

BENCHMARK(BM_CapturePicture)->Args({200, 1})->Args({202, 1})->Args({200, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapturePicture_MemcpyPeer)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapturePlanes)->Args({200, 1})->Args({202, 1})->Args({200, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapturePlanes_MemcpyPeer)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegEncode)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegEncodePlanes)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegEncode_MemcpyPeer)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AviAppend)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AviAppend_MemcpyPeer)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvWriteFrame)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvWriteFrame_MemcpyPeer)->Arg(200)->Arg(202)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StillWrite)
    ->ArgNames({"format", "colour"})
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LosslessAppend)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StillWrite_MemcpyPeer)->ArgNames({"format", "colour"})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("ZOL_RENDER_PATH"))
        if (std::strcmp(path, "plain") == 0) limitRenderPath(RenderPath::Plain);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
