// SPDX-License-Identifier: MIT
// What each lossless codec costs per frame of the simulated camera's moving
// scene (a new picture every frame), grey (the luma-only data format) and
// colour (the YCbCr 4:2:2 planes), laid out as the recording lays them out
// (formats/exact_planes.h), beside a memcpy of the same samples in the same
// run:
//   BM_Encode: the encoder alone, for FFV1's levels, slices, context models
//     and coders, FFVHuff's predictors and tables, and rawvideo (a copy);
//     bytes_per_frame is the encoded size.
//   BM_Record: one frame appended to a lossless recording with each of its
//     codecs (layout, encoder and Matroska write to /tmp); file_bytes_per_frame
//     is the file's size over its frames.
//   BM_ExactPlanes_MemcpyPeer: the floor, a memcpy of the planes' bytes.
// The recorder keeps every frame at 120 fps only while a frame costs well
// under its 8.3 ms on a shared machine; the target is 0.5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera.h"
#include "formats/camera_frame.h"
#include "formats/capture_picture.h"
#include "formats/exact_picture.h"
#include "formats/exact_planes.h"
#include "formats/lossless_recording.h"
#include "frame_layout.h"
#include "image_pipeline.h"

using namespace zolformats;

namespace {

constexpr int kSceneFrames = 16;

// Consecutive frames of the simulated camera's moving scene, with the
// registers and tables of a camera at power-up: colour (the camera's 4:2:2
// data format) or grey (its luma-only data format).
std::vector<std::vector<uint8_t>> cameraFrames(bool colour) {
    std::vector<uint16_t> page0(0x10000);
    {
        camsim::Options options;
        options.fps = 1;  // its own frame thread idles meanwhile
        camsim::Camera cam(options);
        for (uint32_t a = 0; a < page0.size(); ++a) page0[a] = cam.reg(0, uint16_t(a));
    }
    camsim::ImagePipeline pipeline;
    pipeline.takeTables(page0.data(), {1, 1, 1});
    std::vector<std::vector<uint8_t>> frames(kSceneFrames, std::vector<uint8_t>(camsim::kFrameBytes));
    for (uint32_t i = 0; i < frames.size(); ++i)
        pipeline.render(page0.data(), uint8_t(colour ? 0 : kLumaOnlyDataFormat), camsim::Scene::Moving, i + 1, i + 1,
                        frames[i].data());
    return frames;
}

const std::vector<std::vector<uint8_t>>& sceneFrames(bool colour) {
    static const auto grey = cameraFrames(false);
    static const auto inColour = cameraFrames(true);
    return colour ? inColour : grey;
}

size_t planeBytes(bool colour) {
    const size_t width = size_t(exactPlaneWidth(false, colour, ExactPlane::Luma));
    return width * size_t(exactPlaneRows(false)) * 2 * (colour ? 2 : 1);  // 4:2:2: the chroma planes are half the luma each
}

struct Variant {
    const char* label;
    AVCodecID codec;
    AVPixelFormat grey;  // the colour is yuv422p12le for every codec
    const char* options;  // key=value:key=value
    int greyShift = -1;   // the luma's shift in the grey format; -1: the recorder's
};
const Variant kVariants[] = {
    {"ffv1 level3 range_tab (the previous recorder)", AV_CODEC_ID_FFV1, AV_PIX_FMT_GRAY12LE,
     "level=3:slicecrc=1:coder=range_tab"},
    {"ffv1 level3 range_def", AV_CODEC_ID_FFV1, AV_PIX_FMT_GRAY12LE, "level=3:slicecrc=1:coder=range_def"},
    {"ffv1 level1 range_def", AV_CODEC_ID_FFV1, AV_PIX_FMT_GRAY12LE, "level=1:coder=range_def"},
    {"ffv1 level3 range_tab context1", AV_CODEC_ID_FFV1, AV_PIX_FMT_GRAY12LE,
     "level=3:slicecrc=1:coder=range_tab:context=1"},
    {"ffv1 level3 range_tab slices16", AV_CODEC_ID_FFV1, AV_PIX_FMT_GRAY12LE,
     "level=3:slicecrc=1:coder=range_tab:slices=16"},
    {"ffvhuff left", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_GRAY16LE, "pred=left"},
    {"ffvhuff plane", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_GRAY16LE, "pred=plane"},
    {"ffvhuff median", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_GRAY16LE, "pred=median"},
    {"ffvhuff median context1", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_GRAY16LE, "pred=median:context=1"},
    // FFVHuff has no 12-bit grey: the luma as gray16le without the shift
    // (players show it 16 times too dark), or with neutral chroma planes.
    {"ffvhuff median, grey unshifted", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_GRAY16LE, "pred=median", 0},
    {"ffvhuff median, grey as yuv420p12le", AV_CODEC_ID_FFVHUFF, AV_PIX_FMT_YUV420P12LE, "pred=median", 0},
    {"rawvideo", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_GRAY12LE, ""},
};

// The encoder alone, opened once as the recorder opens it, fed the frames'
// planes one after another. range(0): the variant, range(1): 1 for colour.
void BM_Encode(benchmark::State& state) {
    const Variant& v = kVariants[state.range(0)];
    const bool colour = state.range(1) != 0;
    const auto& frames = sceneFrames(colour);
    const AVPixelFormat format = colour ? AV_PIX_FMT_YUV422P12LE : v.grey;
    const int shift = !colour && v.greyShift >= 0 ? v.greyShift : format == AV_PIX_FMT_GRAY16LE ? kExactSampleShift : 0;
    const int width = exactPlaneWidth(false, colour, ExactPlane::Luma);
    const int side = exactPlaneRows(false);
    state.SetLabel(v.label);
    const AVCodec* encoder = avcodec_find_encoder(v.codec);
    AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!codec || !picture || !packet) {
        state.SkipWithError("no encoder");
        return;
    }
    codec->width = width;
    codec->height = side;
    codec->pix_fmt = format;
    codec->time_base = AVRational{1, 1000};
    codec->thread_count = 1;
    codec->gop_size = 1;
    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, v.options, "=", ":", 0);
    const int opened = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    picture->format = format;
    picture->width = width;
    picture->height = side;
    if (opened < 0 || av_frame_get_buffer(picture, 0) < 0) {
        state.SkipWithError("the encoder refused the format");
    } else {
        const ExactPlane planes[] = {ExactPlane::Luma, ExactPlane::Cb, ExactPlane::Cr};
        if (format == AV_PIX_FMT_YUV420P12LE) {  // the grey luma with neutral chroma
            for (int p = 1; p < 3; ++p)
                for (int row = 0; row < side / 2; ++row)
                    std::fill_n(reinterpret_cast<uint16_t*>(picture->data[p] + row * picture->linesize[p]), width / 2,
                                uint16_t(2048));
        }
        int64_t pts = 0;
        size_t i = 0;
        uint64_t bytes = 0;
        for (auto _ : state) {
            av_frame_make_writable(picture);
            const uint8_t* frame = frames[i++ % frames.size()].data();
            for (int p = 0; p < (colour ? 3 : 1); ++p)
                writeExactPlane(frame, false, colour, planes[p], shift, picture->data[p], size_t(picture->linesize[p]));
            picture->pts = pts++;
            if (avcodec_send_frame(codec, picture) < 0) state.SkipWithError("frame refused");
            while (avcodec_receive_packet(codec, packet) == 0) {
                bytes += uint64_t(packet->size);
                av_packet_unref(packet);
            }
        }
        state.counters["bytes_per_frame"] = double(bytes) / double(std::max<int64_t>(int64_t(state.iterations()), 1));
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planeBytes(colour)));
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
}

// One frame appended to a lossless recording. range(0): the codec,
// range(1): 1 for colour. A fresh file every 1024 frames keeps the disk use
// small (not timed).
void BM_Record(benchmark::State& state) {
    const auto codec = LosslessCodec(state.range(0));
    const bool colour = state.range(1) != 0;
    const auto& frames = sceneFrames(colour);
    state.SetLabel(losslessCodecName(codec).stored);
    const std::string file = "/tmp/zol_lossless_bench_" + std::to_string(getpid()) + ".mkv";
    FrameMetadata meta;
    meta.software = "lossless_codec_bench";
    LosslessRecording recording;
    recording.setCodec(codec);
    auto open = [&] {
        if (!recording.open(file, false, meta, colour ? LosslessSamples::YCbCr422 : LosslessSamples::Luma))
            state.SkipWithError(("not created: " + recording.error()).c_str());
    };
    open();
    auto when = std::chrono::system_clock::now();
    size_t i = 0;
    uintmax_t fileBytes = 0;
    long fileFrames = 0;
    for (auto _ : state) {
        when += std::chrono::milliseconds(8);
        if (!recording.addFrame(frames[i++ % frames.size()].data(), when)) state.SkipWithError("frame not written");
        if (recording.frames() == 1024) {
            state.PauseTiming();
            recording.finish();
            fileBytes += std::filesystem::file_size(file);
            fileFrames += recording.frames();
            open();
            state.ResumeTiming();
        }
    }
    const long last = recording.frames();
    recording.finish();
    if (last > 0) {
        fileBytes += std::filesystem::file_size(file);
        fileFrames += last;
    }
    std::remove(file.c_str());
    state.counters["file_bytes_per_frame"] = double(fileBytes) / double(std::max<long>(fileFrames, 1));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(planeBytes(colour)));
}

// The floor: the planes' bytes copied. range(0): 1 for colour.
void BM_ExactPlanes_MemcpyPeer(benchmark::State& state) {
    const size_t bytes = planeBytes(state.range(0) != 0);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void encodeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"variant", "colour"});
    for (int colour = 0; colour < 2; ++colour)
        for (int v = 0; v < int(std::size(kVariants)); ++v) b->Args({v, colour});
}

void recordArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"codec", "colour"});
    for (int colour = 0; colour < 2; ++colour)
        for (const LosslessCodecName& n : kLosslessCodecNames) b->Args({int(n.codec), colour});
}

BENCHMARK(BM_ExactPlanes_MemcpyPeer)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->Apply(encodeArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Record)->Apply(recordArgs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
