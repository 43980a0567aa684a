// SPDX-License-Identifier: MIT
// A recording of capture pictures: the provisional rate while it runs, the
// achieved rate at the end, pictures counted but not stored, a file that
// cannot be created; the files read back by ffprobe and ffmpeg.
#include "formats/recording.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/jpeg_encoder.h"

#include "formats_test_support.h"
#include "test_frames.h"

using namespace formatstest;
using zolformats::BgrPicture;
using zolformats::FrameStored;
using zolformats::Recording;
using zolformats::RecordingEnd;
using zolformats::RecordingResult;

namespace {

// A clock that answers the queued times, one per call, then stays on the last.
struct ScriptedClock {
    std::vector<uint32_t> times;
    size_t next = 0;
    uint32_t operator()() { return times.at(next < times.size() - 1 ? next++ : next); }
};

struct HeaderRate {
    uint32_t rate, scale;
};
HeaderRate headerRate(const std::string& file) {
    const auto b = readFile(file);
    return {le32(b, 132), le32(b, 128)};
}

using RecordingTest = ScratchDir;

}  // namespace

TEST_F(RecordingTest, ProvisionalRateThenTheAchievedRate) {
    struct Case {
        const char* what;
        std::vector<uint32_t> times;  // the start, then one per picture
        uint32_t rate, scale;         // in the closed file
        const char* probedRate;
        size_t gapBefore = 0;  // the picture after a gap the recorder marks (0: none)
        uint32_t gapWait = 0;  // the wait the recording takes for a gap by itself (0: none)
        uint32_t gaps = 0;     // the gaps it meets
    };
    const Case cases[] = {
        // 5 frames in 50 ms: 100 frames per second.
        {"even", {1000, 1010, 1020, 1030, 1040, 1050}, 10000, 100, "100/1"},
        // 3 frames in 70 ms: 42.857... written as 4285 hundredths.
        {"rounded down", {0, 20, 50, 70}, 4285, 100, "857/20"},
        // The clock wraps (32-bit milliseconds): still 2 frames in 40 ms.
        {"clock wraps", {0xFFFFFFEC, 0xFFFFFFF6, 20}, 5000, 100, "50/1"},
        // No time passed: the provisional rate stays.
        {"no time", {7, 7, 7}, 120, 1, "120/1"},
        // The camera away for 2 s after 2 frames at 100 per second: the gap
        // but one frame's time is left out, the file plays at 100.
        {"a gap marked", {0, 10, 20, 2020, 2030, 2040}, 10000, 100, "100/1", 3, 0, 1},
        {"a wait taken for a gap", {0, 10, 20, 2020, 2030, 2040}, 10000, 100, "100/1", 0, 500, 1},
        {"a wait shorter than a gap", {0, 10, 20, 420, 430, 440}, 1136, 100, "284/25", 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("rec.avi");
        Recording rec(ScriptedClock{c.times});
        ASSERT_TRUE(rec.open(file, 200));
        rec.setGapWait(c.gapWait);
        EXPECT_EQ(headerRate(file).rate, Recording::kProvisionalRate);
        EXPECT_EQ(headerRate(file).scale, Recording::kProvisionalScale);
        const size_t pictures = c.times.size() - 1;
        for (size_t i = 0; i < pictures; ++i) {
            const auto px = makePicture(200, int(i));
            if (c.gapBefore != 0 && i + 1 == c.gapBefore) rec.markGap();
            EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 200, 200}), FrameStored::Stored);
        }
        EXPECT_EQ(rec.frames(), pictures);
        EXPECT_EQ(rec.gaps(), c.gaps);
        const RecordingResult result = rec.finish();
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.end, RecordingEnd::Done);
        EXPECT_EQ(result.framesKept, pictures);
        EXPECT_EQ(result.rate, c.scale == 100 ? c.rate : 0u);
        EXPECT_EQ(headerRate(file).rate, c.rate);
        EXPECT_EQ(headerRate(file).scale, c.scale);
        const Probe p = ffprobe(file);
        EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
        EXPECT_EQ(p["width"], "200");
        EXPECT_EQ(p["frames"], std::to_string(pictures));
        EXPECT_EQ(p["r_frame_rate"], c.probedRate);
        EXPECT_EQ(ffmpegDecodedFrames(file), int(pictures));
    }
}

// The viewer's recorder may find no picture to take: it counts in the rate,
// the file holds only the pictures that were there.
TEST_F(RecordingTest, PictureWithoutPixelsCountsButIsNotStored) {
    const std::string file = path("rec.avi");
    Recording rec(ScriptedClock{{0, 10, 20, 30}});
    ASSERT_TRUE(rec.open(file, 202));
    const auto px = makePicture(202);
    EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 202, 202}), FrameStored::Stored);
    rec.takePicture(BgrPicture{nullptr, 202, 202});
    EXPECT_EQ(rec.storePicture(), FrameStored::Skipped);
    EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 202, 202}), FrameStored::Stored);
    EXPECT_EQ(rec.frames(), 3u);
    EXPECT_EQ(rec.achievedRate(), 10000u);
    const RecordingResult result = rec.finish();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.framesTaken, 3u);
    EXPECT_EQ(result.framesKept, 2u);
    EXPECT_EQ(result.width, 202);
    const Probe p = ffprobe(file);
    EXPECT_EQ(p["frames"], "2") << p.output;
    EXPECT_EQ(p["width"], "202");
    EXPECT_EQ(p["r_frame_rate"], "100/1");
}

TEST_F(RecordingTest, FileThatCannotBeCreatedStoresNothing) {
    const std::string file = path("missing-folder/rec.avi");
    Recording rec;
    bool hookCalled = false;
    EXPECT_FALSE(rec.open(file, 200, [&](zolformats::AviWriter&) { hookCalled = true; }));
    EXPECT_FALSE(hookCalled);
    const auto px = makePicture(200);
    EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 200, 200}), FrameStored::Skipped);
    EXPECT_EQ(rec.frames(), 1u);
    EXPECT_FALSE(rec.finish().completed);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The open hook sees the writer before the first frame: with a segment that
// is full after one frame (its limit the headers' size), the later frames are
// refused and the file closes complete with the one.
TEST_F(RecordingTest, OpenHookReachesTheWriter) {
    uint64_t headerBytes = 0;
    {
        zolformats::AviWriter probe;
        ASSERT_TRUE(probe.aviOpen(path("headers.avi"), 1));
        headerBytes = std::filesystem::file_size(path("headers.avi"));
    }
    const std::string file = path("rec.avi");
    Recording rec(ScriptedClock{{0, 10, 20, 30}});
    ASSERT_TRUE(rec.open(file, 200, [&](zolformats::AviWriter& w) { w.setSegmentByteLimitForTest(headerBytes); }));
    const auto px = makePicture(200);
    EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 200, 200}), FrameStored::Stored);
    EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 200, 200}), FrameStored::FileFull);
    EXPECT_EQ(rec.addPicture(BgrPicture{px.data(), 200, 200}), FrameStored::FileFull);
    const RecordingResult result = rec.finish();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.end, RecordingEnd::FileFull);
    EXPECT_EQ(result.framesKept, 1u);
    const Probe p = ffprobe(file);
    EXPECT_EQ(p["frames"], "1") << p.output;
    EXPECT_EQ(ffmpegDecodedFrames(file), 1);
}

// A disk that fills up after two frames: the third is refused as a failed
// write, and what the finished recording reports is what its file holds, the
// two frames at the rate written (five frames in 50 ms: 100 per second).
TEST_F(RecordingTest, FailedWriteReportsTheFramesKept) {
    std::vector<std::vector<uint8_t>> pictures;
    uint64_t budget = 1324 + 200;  // the headers, and room for the indexes of two frames
    zolformats::JpegEncoder encoder;
    for (int i = 0; i < 5; ++i) {
        pictures.push_back(makePicture(200, i));
        if (i < 2) budget += 8 + ((encoder.encodeJpeg(BgrPicture{pictures.back().data(), 200, 200}) + 3) & ~size_t(3));
    }
    const std::string file = path("rec.avi");
    Recording rec(ScriptedClock{{0, 10, 20, 30, 40, 50}});
    ASSERT_TRUE(rec.open(file, 200, [&](zolformats::AviWriter& w) { w.failWritesBeyondForTest(budget); }));
    std::vector<FrameStored> answers;
    for (const auto& px : pictures) answers.push_back(rec.addPicture(BgrPicture{px.data(), 200, 200}));
    const FrameStored failed = FrameStored::WriteFailed;
    EXPECT_EQ(answers, std::vector<FrameStored>({FrameStored::Stored, FrameStored::Stored, failed, failed, failed}));
    EXPECT_EQ(rec.writeError(), ENOSPC);
    const RecordingResult result = rec.finish();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.end, RecordingEnd::WriteError);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.reason, std::strerror(ENOSPC));
    EXPECT_EQ(rec.framesKept(), 2u);
    EXPECT_EQ(result.framesKept, 2u);
    EXPECT_DOUBLE_EQ(rec.secondsKept(), 0.02);
    EXPECT_DOUBLE_EQ(result.seconds, 0.02);
    EXPECT_EQ(rec.writeError(), ENOSPC);
    const Probe p = ffprobe(file);
    EXPECT_EQ(p["frames"], "2") << p.output;
    EXPECT_EQ(p["r_frame_rate"], "100/1");
}

// Through the recording's interface a camera frame is recorded as its
// capture picture at the size opened, colour or grey as the frame was shown
// (read back by ffmpeg); a file another recorder holds is not created, with
// the reason.
TEST_F(RecordingTest, CameraFramesByTheirViewAndAHeldFileRefused) {
    std::vector<uint8_t> frame = uniformFrame(0x8000);
    for (uint32_t i = 0; i < zolformats::kFrameWords; i += 2) setWord(frame, i, 0xF000);  // strong Cb and Cr
    setTimingWords(frame);
    const std::string file = path("view.avi");
    Recording rec(ScriptedClock{{0, 10, 20}});
    zolformats::RecordingFile& recording = rec;
    ASSERT_TRUE(recording.open(file, zolformats::RecordingKind{true, true}).opened());
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(recording.addFrame({frame.data(), false, now}), FrameStored::Stored);

    Recording second;
    const zolformats::RecordingOpened refused = second.open(file, zolformats::RecordingKind{});
    EXPECT_EQ(refused.outcome, zolformats::RecordingOpen::NotCreated);
    EXPECT_EQ(refused.error, EAGAIN);
    EXPECT_EQ(refused.reason, "another program is recording into it");

    EXPECT_EQ(recording.addFrame({frame.data(), true, now}), FrameStored::Stored);
    const RecordingResult result = recording.finish();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.framesKept, 2u);
    EXPECT_EQ(result.width, 202);
    EXPECT_EQ(ffprobe(file)["width"], "202");

    const std::string raw = path("view.rgb");
    const CommandResult decode =
        run("ffmpeg -nostdin -y -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'");
    ASSERT_EQ(decode.status, 0) << decode.output;
    const auto rgb = readFile(raw);
    const size_t pictureBytes = 202 * 202 * 3;
    ASSERT_EQ(rgb.size(), 2 * pictureBytes);
    const size_t centre = (101 * 202 + 101) * 3;
    const auto spread = [&](size_t at) {
        return std::max({std::abs(rgb[at] - rgb[at + 1]), std::abs(rgb[at + 2] - rgb[at + 1])});
    };
    EXPECT_GT(spread(centre), 40) << "the colour frame";
    EXPECT_LE(spread(pictureBytes + centre), 3) << "the grey frame";
}
