// SPDX-License-Identifier: MIT
// The lossless recording read back by ffmpeg: every 12-bit luma sample of
// frames with random samples, the arrival times as the frames' stamps (a gap
// stays a gap), the parameter set in the tags.
#include <filesystem>

#include "formats/capture_picture.h"
#include "formats/lossless_recording.h"
#include "formats_test_support.h"
#include "test_frames.h"

using namespace formatstest;
using namespace zolformats;

namespace {

using LosslessRecordingTest = ScratchDir;

TEST_F(LosslessRecordingTest, FramesAndStampsComeBackExactly) {
    for (const bool boundary : {false, true}) {
        SCOPED_TRACE(boundary);
        const std::string file = path(boundary ? "b.mkv" : "a.mkv");
        FrameMetadata meta;
        meta.software = "test";
        meta.parametersJson = "[{\"name\": \"Black Level\", \"value\": 40}]";
        LosslessRecording recording;
        ASSERT_TRUE(recording.open(file, boundary, meta)) << recording.error();
        const auto start = std::chrono::system_clock::now();
        // The third frame comes late (a frame in between was not read).
        const int arrivalMs[] = {0, 16, 50, 66};
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < 4; ++i) {
            frames.push_back(randomFrame(200u + unsigned(i)));
            ASSERT_TRUE(recording.addFrame(frames.back().data(), start + std::chrono::milliseconds(arrivalMs[i])))
                << recording.error();
        }
        ASSERT_TRUE(recording.finish()) << recording.error();
        EXPECT_EQ(recording.frames(), 4);

        const CommandResult pts =
            run("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 '" + file + "'");
        EXPECT_EQ(pts.output, "0\n16\n50\n66\n");
        const CommandResult tag =
            run("ffprobe -v error -show_entries format_tags=ZOL_PARAMETERS -of default=nw=1:nk=1 '" + file + "'");
        EXPECT_EQ(tag.output, "{\"parameters\": [{\"name\": \"Black Level\", \"value\": 40}]}\n");

        const std::string raw = path("frames.raw");
        const CommandResult decode = run("ffmpeg -nostdin -y -v error -xerror -i '" + file +
                                         "' -fps_mode passthrough -f rawvideo -pix_fmt gray12le '" + raw + "'");
        ASSERT_EQ(decode.status, 0) << decode.output;
        const auto bytes = readFile(raw);
        const int side = capturePictureSide(boundary);
        const int cut = boundaryCut(boundary);
        ASSERT_EQ(bytes.size(), 4 * size_t(side) * size_t(side) * 2);
        int mismatches = 0;
        for (size_t f = 0; f < 4; ++f)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const size_t at = ((f * size_t(side) + size_t(y)) * size_t(side) + size_t(x)) * 2;
                    const int expected = frameWord(frames[f].data(), lumaWordIndex(x, y + cut)) >> 4;
                    if (le16(bytes, at) != expected && ++mismatches <= 5)
                        ADD_FAILURE() << "frame " << f << " pixel (" << x << ", " << y << "): " << le16(bytes, at)
                                      << " instead of " << expected;
                }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(LosslessRecordingTest, AnUnwritablePathIsTold) {
    LosslessRecording recording;
    EXPECT_FALSE(recording.open(path("no/such/folder/z.mkv"), false, FrameMetadata{}));
    EXPECT_NE(recording.error(), "");
    EXPECT_FALSE(recording.addFrame(uniformFrame(0x8000).data(), std::chrono::system_clock::now()));
    EXPECT_FALSE(std::filesystem::exists(path("no")));
}

}  // namespace
