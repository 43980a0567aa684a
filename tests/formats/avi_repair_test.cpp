// SPDX-License-Identifier: MIT
// The repair of cut recordings: files as a killed recorder leaves them and
// finished files cut short, at several points, each repaired into the file
// the writer makes of the frames kept (byte for byte) and read back by
// ffprobe and ffmpeg; complete files and foreign files are left alone.
#include "formats/avi_repair.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "formats/avi_layout.h"
#include "formats/avi_writer.h"
#include "formats/jpeg_encoder.h"
#include "formats/lossless_recording.h"
#include "formats_test_support.h"

using namespace formatstest;
using zolformats::AviRepairResult;
using zolformats::AviWriter;
using zolformats::repairAvi;
namespace layout = zolformats::avilayout;
using Outcome = AviRepairResult::Outcome;

namespace {

constexpr zolformats::AviFrameWrite kWritten = zolformats::AviFrameWrite::Written;

constexpr int kSide = 32;
constexpr uint32_t kProvisionalRate = 120;  // what the files carry until they are closed
constexpr uint32_t kFinalRate = 30;

std::vector<uint8_t> jpegOf(int seed) {
    zolformats::JpegEncoder encoder;
    const std::vector<uint8_t> px = makePicture(kSide, seed);
    const size_t n = encoder.encodeJpeg(zolformats::BgrPicture{px.data(), kSide, kSide});
    return std::vector<uint8_t>(encoder.data(), encoder.data() + n);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class AviRepairTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        for (int i = 0; i < 6; ++i) frames.push_back(jpegOf(i));
    }

    // A recording of the first `count` frames as the writer leaves it:
    // closed with the final rate, or as it is on disk before aviClose (the
    // recorder killed), with the provisional rate. Segments of segmentBytes
    // (0: the writer's own limit), with `segments` reserved.
    std::vector<uint8_t> recording(size_t count, bool closed, int segments = 1, uint64_t segmentBytes = 0) {
        const std::string file = path("made.avi");
        std::vector<uint8_t> bytes;
        {
            AviWriter w;
            EXPECT_TRUE(w.aviOpen(file, segments));
            if (segmentBytes) w.setSegmentByteLimitForTest(segmentBytes);
            EXPECT_TRUE(w.aviSetFrameSize(kSide, kSide));
            EXPECT_TRUE(w.aviSetFrameRate(kProvisionalRate, 1));
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(w.aviWriteFrame(uint32_t(frames[i].size()), frames[i].data()), kWritten);
            if (!closed) bytes = readFile(file);  // as a crash would leave it
            EXPECT_TRUE(w.aviSetFrameRate(kFinalRate, 1));
            EXPECT_TRUE(w.aviClose());
        }
        if (closed) bytes = readFile(file);
        std::filesystem::remove(file);
        return bytes;
    }

    // Where frame i's chunk starts in a file of one segment group.
    uint64_t chunkStart(size_t i) const {
        uint64_t at = layout::firstHeaderBytes(1);
        for (size_t k = 0; k < i; ++k) at += layout::kChunkHeaderBytes + ((frames[k].size() + 3) & ~size_t(3));
        return at;
    }

    std::vector<std::vector<uint8_t>> frames;
};

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, uint64_t size) {
    bytes.resize(size_t(size));
    return bytes;
}

TEST_F(AviRepairTest, CutFilesBecomeTheFileTheWriterMakesOfTheWholeFrames) {
    const std::vector<uint8_t> killed = recording(5, false);
    const std::vector<uint8_t> finished = recording(5, true);
    ASSERT_EQ(killed.size(), chunkStart(5));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t kept;          // frames after the repair
        uint32_t rate;        // the rate the repaired file carries
        uint64_t dropped;     // bytes after the last whole frame
    };
    const Case cases[] = {
        {"killed after a frame", killed, 5, kProvisionalRate, 0},
        {"killed in a frame's payload", cut(killed, chunkStart(4) + 100), 4, kProvisionalRate, 100},
        {"killed in a chunk header", cut(killed, chunkStart(4) + 5), 4, kProvisionalRate, 5},
        {"killed after one frame, a bit of the next", cut(killed, chunkStart(1) + 8), 1, kProvisionalRate, 8},
        {"finished, cut in a frame", cut(finished, chunkStart(3) + 40), 3, kFinalRate, 40},
        {"finished, cut before its indexes", cut(finished, chunkStart(5)), 5, kFinalRate, 0},
        {"finished, cut in its legacy index", cut(finished, finished.size() - 20), 5, kFinalRate, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("cut.avi");
        writeFile(file, c.bytes);
        const AviRepairResult r = repairAvi(file);
        ASSERT_EQ(r.outcome, Outcome::Repaired) << r.problem;
        EXPECT_EQ(r.framesKept, c.kept);
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.scale, 1u);
        EXPECT_EQ(r.finalRate, c.rate == kFinalRate);
        EXPECT_EQ(r.bytesDropped, c.dropped);

        // Byte for byte what the writer makes of those frames at that rate.
        const std::string expected = path("expected.avi");
        {
            AviWriter w;
            ASSERT_TRUE(w.aviOpen(expected, 1));
            ASSERT_TRUE(w.aviSetFrameSize(kSide, kSide));
            ASSERT_TRUE(w.aviSetFrameRate(c.rate, 1));
            for (size_t i = 0; i < c.kept; ++i)
                ASSERT_EQ(w.aviWriteFrame(uint32_t(frames[i].size()), frames[i].data()), kWritten);
            ASSERT_TRUE(w.aviClose());
        }
        EXPECT_TRUE(readFile(file) == readFile(expected));
        const Probe p = ffprobe(file);
        EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
        EXPECT_EQ(p["frames"], std::to_string(c.kept));
        EXPECT_EQ(p["r_frame_rate"], std::to_string(c.rate) + "/1");
        EXPECT_EQ(ffmpegDecodedFrames(file), int(c.kept));
        // Repaired once, it is complete.
        EXPECT_EQ(repairAvi(file).outcome, Outcome::AlreadyComplete);
        // No temporary file is left beside it.
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename() != "expected.avi";
        EXPECT_EQ(files, 1u);
        std::filesystem::remove(expected);
    }
}

// Several segments (made small), the recorder killed in the last: the frames
// of every segment are kept, in a file with as many super index entries
// (segmented at the writer's own limit).
TEST_F(AviRepairTest, KilledInAnExtensionSegmentKeepsTheFramesOfEverySegment) {
    const uint64_t segmentBytes = 2 * (frames[0].size() + 8);  // about two frames a segment
    const std::string file = path("segments.avi");
    const std::vector<uint8_t> killed = recording(6, false, 4, segmentBytes);
    int extensionSegments = 0;
    for (size_t at = 0; at + 4 <= killed.size(); ++at) extensionSegments += std::memcmp(&killed[at], "AVIX", 4) == 0;
    ASSERT_GE(extensionSegments, 2);
    writeFile(file, killed);
    const AviRepairResult r = repairAvi(file);
    ASSERT_EQ(r.outcome, Outcome::Repaired) << r.problem;
    EXPECT_EQ(r.framesKept, 6u);
    const auto b = readFile(file);
    EXPECT_EQ(le32(b, layout::kHdrlSize), layout::hdrlBytes(4));
    const Probe p = ffprobe(file);
    EXPECT_EQ(p["frames"], "6") << p.output;
    EXPECT_EQ(ffmpegDecodedFrames(file), 6);
}

TEST_F(AviRepairTest, FilesThatAreNotRepairedAreLeftAsTheyAre) {
    const std::vector<uint8_t> finished = recording(3, true);
    std::vector<uint8_t> foreignJunk = recording(3, false);
    foreignJunk[layout::firstHeaderBytes(1) - 1000] ^= 0x20;  // a byte of the JUNK chunk
    std::vector<uint8_t> zeroedFrame = recording(3, false);
    std::fill(zeroedFrame.begin() + long(chunkStart(0) + 8), zeroedFrame.end(), 0);  // lost in a power cut
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'A', 'V', 'I'};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Outcome outcome;
        const char* problem;
    };
    const Case cases[] = {
        {"complete", finished, Outcome::AlreadyComplete, ""},
        {"complete, no frame", recording(0, true), Outcome::AlreadyComplete, ""},
        {"killed before a frame", recording(0, false), Outcome::Refused, "no whole frame"},
        {"killed in the first frame", cut(recording(3, false), chunkStart(0) + 30), Outcome::Refused, "no whole frame"},
        {"frame zeroed", zeroedFrame, Outcome::Refused, "no whole frame"},
        {"cut in the headers", cut(finished, 700), Outcome::Refused, "not a recording"},
        {"another program's header", foreignJunk, Outcome::Refused, "not a recording"},
        {"not an AVI", text, Outcome::Refused, "not a recording"},
        {"empty", {}, Outcome::Refused, "not a recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("file.avi");
        writeFile(file, c.bytes);
        const AviRepairResult r = repairAvi(file);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
        EXPECT_TRUE(readFile(file) == c.bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
    const AviRepairResult missing = repairAvi(path("missing.avi"));
    EXPECT_EQ(missing.outcome, Outcome::Refused);
    EXPECT_TRUE(missing.unreadable);
}

// A file a recorder still writes is its recorder's: the repair refuses it,
// another recorder cannot take it, and its bytes stay as the recorder wrote
// them; closed, it is an ordinary complete file.
TEST_F(AviRepairTest, AFileARecorderStillWritesIsLeftToIt) {
    const std::string file = path("live.avi");
    AviWriter recorder;
    ASSERT_TRUE(recorder.aviOpen(file, 1));
    ASSERT_TRUE(recorder.aviSetFrameSize(kSide, kSide));
    ASSERT_TRUE(recorder.aviSetFrameRate(kProvisionalRate, 1));
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(recorder.aviWriteFrame(uint32_t(frames[i].size()), frames[i].data()), kWritten);
    const std::vector<uint8_t> written = readFile(file);
    ASSERT_EQ(written.size(), chunkStart(3));

    const AviRepairResult r = repairAvi(file);
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_NE(r.problem.find("another program is still writing it"), std::string::npos) << r.problem;
    AviWriter second;
    errno = 0;
    EXPECT_FALSE(second.aviOpen(file, 1));
    EXPECT_EQ(errno, EAGAIN);
    zolformats::LosslessRecording lossless;
    EXPECT_FALSE(lossless.open(file, false, zolformats::FrameMetadata{}));
    EXPECT_NE(lossless.error().find("another program is recording into it"), std::string::npos) << lossless.error();
    EXPECT_TRUE(readFile(file) == written);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    ASSERT_TRUE(recorder.aviClose());
    EXPECT_EQ(repairAvi(file).outcome, Outcome::AlreadyComplete);
    EXPECT_EQ(ffprobe(file)["frames"], "3");
}

}  // namespace
