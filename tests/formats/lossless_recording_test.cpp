// SPDX-License-Identifier: MIT
// The lossless recording, with each of its codecs, read back by ffmpeg: every 12-bit sample of frames
// with random samples (the luma alone, or the YCbCr 4:2:2 planes), the arrival times as the frames' stamps (a gap
// stays a gap), the parameter set in the tags.
#include <filesystem>

#include "formats/lossless_recording.h"
#include "formats_test_support.h"
#include "test_frames.h"

using namespace formatstest;
using namespace zolformats;

namespace {

using LosslessRecordingTest = ScratchDir;

// The samples a plane of a decoded picture should hold: the frame's own words
// (Y of each pixel; Cb and Cr once per pixel pair), >> 4.
struct PlaneCase {
    const char* name;
    int width;                                 // samples per row: the picture's width / width
    uint32_t (*word)(int x, int row);          // the frame word of the plane's sample (x, row)
};
const PlaneCase kLuma{"Y", 1, [](int x, int row) { return lumaWordIndex(x, row); }};
const PlaneCase kCb{"Cb", 2, [](int x, int row) { return cbWordIndex(2 * x, row); }};
const PlaneCase kCr{"Cr", 2, [](int x, int row) { return crWordIndex(2 * x, row); }};

TEST_F(LosslessRecordingTest, FramesAndStampsComeBackExactly) {
    // The luma holds the CSV export's rows and columns (1..200, or 0..201 with
    // the boundary); the 4:2:2 planes keep whole pixel pairs: whole rows.
    struct Case {
        bool boundary;
        LosslessSamples samples;
        LosslessCodec codec;
        const char* codecName;    // as ffprobe names it
        const char* pixelFormat;  // as ffprobe names it
        int shift;                // the stored sample is the camera's << shift
        int firstRow, firstColumn, width, height;
    };
    const Case cases[] = {
        {false, LosslessSamples::Luma, LosslessCodec::Ffv1, "ffv1", "gray12le", 0, 1, 1, 200, 200},
        {true, LosslessSamples::Luma, LosslessCodec::Ffv1, "ffv1", "gray12le", 0, 0, 0, 202, 202},
        {false, LosslessSamples::YCbCr422, LosslessCodec::Ffv1, "ffv1", "yuv422p12le", 0, 1, 0, 202, 200},
        {true, LosslessSamples::YCbCr422, LosslessCodec::Ffv1, "ffv1", "yuv422p12le", 0, 0, 0, 202, 202},
        // FFVHuff has no 12-bit grey: the luma in the upper bits of gray16le.
        {true, LosslessSamples::Luma, LosslessCodec::Ffvhuff, "ffvhuff", "gray16le", 4, 0, 0, 202, 202},
        {false, LosslessSamples::Luma, LosslessCodec::Ffvhuff, "ffvhuff", "gray16le", 4, 1, 1, 200, 200},
        {false, LosslessSamples::YCbCr422, LosslessCodec::Ffvhuff, "ffvhuff", "yuv422p12le", 0, 1, 0, 202, 200},
        {false, LosslessSamples::Luma, LosslessCodec::Raw, "rawvideo", "gray12le", 0, 1, 1, 200, 200},
        {true, LosslessSamples::YCbCr422, LosslessCodec::Raw, "rawvideo", "yuv422p12le", 0, 0, 0, 202, 202},
        {false, LosslessSamples::YCbCr422, LosslessCodec::Raw, "rawvideo", "yuv422p12le", 0, 1, 0, 202, 200},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.codecName) + "_" + c.pixelFormat + (c.boundary ? "_boundary" : "");
        SCOPED_TRACE(label);
        const std::string file = path(label + ".mkv");
        FrameMetadata meta;
        meta.software = "test";
        meta.parametersJson = "[{\"name\": \"Black Level\", \"value\": 40}]";
        LosslessRecording recording;
        recording.setCodec(c.codec);
        ASSERT_TRUE(recording.open(file, c.boundary, meta, c.samples)) << recording.error();
        EXPECT_EQ(recording.samples(), c.samples);
        const auto start = std::chrono::system_clock::now();
        // The third frame comes late (a frame in between was not read).
        const int arrivalMs[] = {0, 16, 50, 66};
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < 4; ++i) {
            frames.push_back(randomFrame(200u + unsigned(i)));
            ASSERT_TRUE(recording.addFrame(frames.back().data(), start + std::chrono::milliseconds(arrivalMs[i])))
                << recording.error();
        }
        const zolformats::RecordingResult result = recording.finish();
        ASSERT_TRUE(result.completed) << recording.error();
        EXPECT_EQ(result.end, zolformats::RecordingEnd::Done);
        EXPECT_EQ(recording.frames(), 4);
        EXPECT_EQ(result.framesKept, 4u);
        EXPECT_EQ(result.rate, 3u * 1000 * 100 / 66) << "three frame times in 66 ms";
        EXPECT_EQ(result.storage, std::string(c.samples == LosslessSamples::YCbCr422 ? "colour (" : "grey (") +
                                      c.codecName + ", " + c.pixelFormat + ")");

        const CommandResult stream =
            run("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" + file + "'");
        EXPECT_EQ(stream.output, std::string(c.codecName) + "," + std::to_string(c.width) + "," +
                                     std::to_string(c.height) + "," + c.pixelFormat + "\n");
        const CommandResult pts =
            run("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" + file + "'");
        EXPECT_EQ(pts.output, "0\n16\n50\n66\n");
        const CommandResult tag =
            run("ffprobe -v error -show_entries format_tags=ZOL_PARAMETERS -of default=nw=1:nk=1 '" + file + "'");
        EXPECT_EQ(tag.output, "{\"parameters\": [{\"name\": \"Black Level\", \"value\": 40}]}\n");

        const std::string raw = path("frames.raw");
        const CommandResult decode = run("ffmpeg -nostdin -y -v error -xerror -i '" + file +
                                         "' -fps_mode passthrough -f rawvideo -pix_fmt " + c.pixelFormat + " '" +
                                         raw + "'");
        ASSERT_EQ(decode.status, 0) << decode.output;
        const auto bytes = readFile(raw);
        std::vector<PlaneCase> planes{kLuma};
        if (c.samples == LosslessSamples::YCbCr422) planes = {kLuma, kCb, kCr};
        size_t at = 0;
        int mismatches = 0;
        for (size_t f = 0; f < 4; ++f)
            for (const PlaneCase& plane : planes)
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width / plane.width; ++x, at += 2) {
                        const int expected =
                            (frameWord(frames[f].data(), plane.word(c.firstColumn / plane.width + x, c.firstRow + y)) >> 4)
                            << c.shift;
                        if (at + 1 < bytes.size() && le16(bytes, at) != expected && ++mismatches <= 5)
                            ADD_FAILURE() << "frame " << f << " " << plane.name << " (" << x << ", " << y
                                          << "): " << le16(bytes, at) << " instead of " << expected;
                    }
        EXPECT_EQ(bytes.size(), at) << "the decoded pictures are not four of " << c.width << " x " << c.height;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(LosslessRecordingTest, AnUnwritablePathIsTold) {
    LosslessRecording recording;
    EXPECT_FALSE(recording.open(path("no/such/folder/z.mkv"), false, FrameMetadata{}));
    EXPECT_NE(recording.error(), "");
    EXPECT_FALSE(recording.addFrame(uniformFrame(0x8000).data(), std::chrono::system_clock::now()));
    EXPECT_FALSE(std::filesystem::exists(path("no")));

    // The same through the recording's interface: not created, with the
    // reason, and the frames that come are skipped.
    const zolformats::RecordingOpened opened =
        recording.open(path("no/such/folder/z.mkv"), zolformats::RecordingKind{});
    EXPECT_EQ(opened.outcome, zolformats::RecordingOpen::NotCreated);
    EXPECT_EQ(opened.reason, recording.error());
    const auto frame = uniformFrame(0x8000);
    EXPECT_EQ(recording.addFrame(zolformats::RecordedFrame{frame.data(), false, std::chrono::system_clock::now()}),
              zolformats::FrameStored::Skipped);
    EXPECT_FALSE(std::filesystem::exists(path("no")));
}

}  // namespace
