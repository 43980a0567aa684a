// SPDX-License-Identifier: MIT
// The AVI writer: the byte layout a reader relies on, and every file read back
// by ffprobe and ffmpeg, including files cut short by a full disk or by the
// segment limit.
#include "formats/avi_writer.h"

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "formats/jpeg_encoder.h"
#include "formats_test_support.h"

using namespace formatstest;
using zolformats::AviFrameWrite;
using zolformats::AviWriter;
using zolformats::BgrPicture;
using zolformats::JpegEncoder;

namespace {

// The tests record small generated JPEGs through an AviWriter and, after the close, compare header
// fields at absolute offsets and let ffprobe and ffmpeg count the frames. The offsets hold for a
// writer opened for one segment, whose header takes 1324 bytes; each further segment adds a
// 16-byte super index entry and shifts what follows it. Counts, sizes and indexes are complete
// only after aviClose, so files are probed after it. The limit and failure tests keep writing
// after the first refusal, then compare the frames kept with the counts in the file.
constexpr AviFrameWrite kWritten = AviFrameWrite::Written;
constexpr AviFrameWrite kSegmentLimit = AviFrameWrite::SegmentLimit;
constexpr AviFrameWrite kWriteFailed = AviFrameWrite::WriteFailed;

// A real JPEG of side x side, optionally padded with zeros after its end to
// reach a given payload length (decoders stop at the end marker).
std::vector<uint8_t> jpegOf(int side, int seed = 0, size_t padTo = 0) {
    JpegEncoder encoder;
    const std::vector<uint8_t> px = makePicture(side, seed);
    const size_t n = encoder.encodeJpeg(BgrPicture{px.data(), side, side});
    // Copied out because the bytes are reached through an encoder that ends with this function.
    std::vector<uint8_t> jpeg(encoder.data(), encoder.data() + n);
    // Padding only lengthens: a JPEG already longer than padTo keeps its size, so a caller that
    // needs an exact length has to check the natural size itself.
    if (padTo > jpeg.size()) jpeg.resize(padTo, 0);
    return jpeg;
}

// The header's largest-chunk figures: the suggested buffer sizes of the main
// and the stream header, and the bytes per second at the rate.
void expectLargestChunk(const std::vector<uint8_t>& b, uint32_t largest, uint32_t rate) {
    EXPECT_EQ(le32(b, 60), largest) << "main header";
    EXPECT_EQ(le32(b, 144), largest) << "stream header";
    // Fits a scale of 1 only, where rate is whole frames per second: a largest chunk of 1004 bytes
    // at 30 gives 30120.
    EXPECT_EQ(le32(b, 36), largest * rate);
}

// record() serves the tests that need an ordinary finished file; those that meet a limit or a
// failure drive their own AviWriter.
class AviWriterTest : public ScratchDir {
protected:
    // Opens, sets size and rate, writes the payloads, closes.
    std::string record(const std::vector<std::vector<uint8_t>>& frames, int side, uint32_t rate, uint32_t scale) {
        const std::string file = path("rec.avi");
        AviWriter w;
        // EXPECT instead of ASSERT throughout, since a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(w.aviOpen(file, 1));
        EXPECT_TRUE(w.aviSetFrameSize(side, side));
        // A provisional rate. The caller's rate is set only after the frames, so the header has to
        // follow the last call: 1004-byte chunks recorded for 30/1 must show 30120 bytes per
        // second, not 120480.
        EXPECT_TRUE(w.aviSetFrameRate(120, 1));
        for (const auto& f : frames) EXPECT_EQ(w.aviWriteFrame(uint32_t(f.size()), f.data()), kWritten);
        EXPECT_TRUE(w.aviSetFrameRate(rate, scale));
        EXPECT_TRUE(w.aviClose());
        return file;
    }
};

TEST_F(AviWriterTest, EmptyRecordingHasPatchedHeadersAndNoIndexes) {
    const std::string file = record({}, 200, 120, 1);
    const auto b = readFile(file);
    // 12 bytes of RIFF header, 272 of header list, 1028 of JUNK and 12 of movi list header. The
    // check is fatal because the fixed offsets below index straight into the vector.
    ASSERT_EQ(b.size(), 1324u);
    EXPECT_EQ(fourcc(b, 0), "RIFF");
    EXPECT_EQ(le32(b, 4), 0u);  // the segment never ended
    EXPECT_EQ(fourcc(b, 8), "AVI ");
    EXPECT_EQ(fourcc(b, 12), "LIST");
    // Counted from the list type at 20, so the header list ends at 284, exactly where JUNK has to
    // start.
    EXPECT_EQ(le32(b, 16), 264u);
    EXPECT_EQ(fourcc(b, 20), "hdrl");
    EXPECT_EQ(fourcc(b, 24), "avih");
    EXPECT_EQ(le32(b, 28), 56u);
    // 1000000 / 120 = 8333.3, cut to whole microseconds.
    EXPECT_EQ(le32(b, 32), 8333u);
    EXPECT_EQ(le32(b, 36), 0u);
    // The padding granularity, which matches the filling of chunks to a multiple of four bytes.
    EXPECT_EQ(le32(b, 40), 4u);
    EXPECT_EQ(le32(b, 44), 0x810u);
    EXPECT_EQ(le32(b, 48), 0u);
    EXPECT_EQ(le32(b, 52), 0u);
    EXPECT_EQ(le32(b, 56), 1u);
    EXPECT_EQ(le32(b, 60), 0u);
    EXPECT_EQ(le32(b, 64), 200u);
    EXPECT_EQ(le32(b, 68), 200u);
    EXPECT_EQ(fourcc(b, 88), "LIST");
    EXPECT_EQ(le32(b, 92), 164u);
    EXPECT_EQ(fourcc(b, 96), "strl");
    EXPECT_EQ(fourcc(b, 100), "strh");
    EXPECT_EQ(le32(b, 104), 56u);
    EXPECT_EQ(fourcc(b, 108), "vids");
    EXPECT_EQ(fourcc(b, 112), "MJPG");
    EXPECT_EQ(le32(b, 128), 1u);
    EXPECT_EQ(le32(b, 132), 120u);
    EXPECT_EQ(le32(b, 140), 0u);
    // The frame rectangle as four 16-bit values: left, top, right, bottom.
    EXPECT_EQ(le16(b, 156), 0);
    EXPECT_EQ(le16(b, 158), 0);
    EXPECT_EQ(le16(b, 160), 200);
    EXPECT_EQ(le16(b, 162), 200);
    EXPECT_EQ(fourcc(b, 164), "strf");
    EXPECT_EQ(le32(b, 168), 40u);
    EXPECT_EQ(le32(b, 172), 40u);
    EXPECT_EQ(le32(b, 176), 200u);
    EXPECT_EQ(le32(b, 180), 200u);
    EXPECT_EQ(le16(b, 184), 1);
    EXPECT_EQ(le16(b, 186), 24);
    EXPECT_EQ(fourcc(b, 188), "MJPG");
    // 200 x 200 pixels of 3 bytes; a row of 600 bytes is already a multiple of four and needs no
    // padding.
    EXPECT_EQ(le32(b, 192), 120000u);
    EXPECT_EQ(fourcc(b, 212), "indx");
    // 24 bytes of index header plus room for one 16-byte entry. The room is there from the start,
    // while the count of used entries at 224 is still 0.
    EXPECT_EQ(le32(b, 216), 40u);
    // The entry length in 32-bit words: 8 bytes of offset, 4 of size and 4 of duration.
    EXPECT_EQ(le16(b, 220), 4);
    EXPECT_EQ(b[222], 0);
    EXPECT_EQ(b[223], 0);
    EXPECT_EQ(le32(b, 224), 0u);
    EXPECT_EQ(fourcc(b, 228), "00db");
    for (size_t at = 232; at < 260; ++at) EXPECT_EQ(b[at], 0) << "reserved or super index entry byte " << at;
    EXPECT_EQ(fourcc(b, 260), "LIST");
    EXPECT_EQ(le32(b, 264), 16u);
    EXPECT_EQ(fourcc(b, 268), "odml");
    EXPECT_EQ(fourcc(b, 272), "dmlh");
    EXPECT_EQ(le32(b, 276), 4u);
    EXPECT_EQ(le32(b, 280), 0u);  // "CUNT" replaced
    EXPECT_EQ(fourcc(b, 284), "JUNK");
    EXPECT_EQ(le32(b, 288), 1020u);
    // Reads up to the first zero byte, so the text must be terminated inside the chunk; it is 19
    // characters long, and the next loop starts at its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[292])), "Made by JOX AVI 2.0");
    for (size_t at = 292 + 19; at < 1312; ++at) ASSERT_EQ(b[at], 0) << at;
    EXPECT_EQ(fourcc(b, 1312), "LIST");
    // Without a frame the close ends no segment: this size stays 0, and neither ix00 nor idx1
    // follows the movi tag.
    EXPECT_EQ(le32(b, 1316), 0u);
    EXPECT_EQ(fourcc(b, 1320), "movi");

    const Probe p = ffprobe(file);
    EXPECT_EQ(p["format_name"], "avi") << p.output;
    EXPECT_EQ(p["codec_name"], "mjpeg");
    EXPECT_EQ(p["width"], "200");
    EXPECT_EQ(p["height"], "200");
}

TEST_F(AviWriterTest, UnclosedFileKeepsItsPlaceholders) {
    const std::string file = path("open.avi");
    AviWriter w;
    ASSERT_TRUE(w.aviOpen(file, 1));
    // Read while the writer is still open, so the whole header must have reached the file by the
    // time aviOpen returns.
    const auto b = readFile(file);  // as a crash would leave it
    EXPECT_EQ(le32(b, 4), 0u);
    EXPECT_EQ(fourcc(b, 280), "CUNT");
    EXPECT_EQ(le32(b, 1316), 0u);
}

TEST_F(AviWriterTest, ChunksAreFilledToFourBytesAndIndexedInBothIndexes) {
    // Three lengths that all round up to 1004, with 3, 2 and 0 bytes of fill.
    const std::vector<std::vector<uint8_t>> frames = {jpegOf(16, 0, 1001), jpegOf(16, 1, 1002), jpegOf(16, 2, 1004)};
    // Guards the padding: a JPEG longer than 1001 bytes would not be shortened, and the fixed
    // sizes below would no longer apply.
    ASSERT_LE(jpegOf(16, 0).size(), 1001u);
    const std::string file = record(frames, 16, 30, 1);
    const auto b = readFile(file);

    const size_t fill[3] = {3, 2, 0};
    size_t at = 1324;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fourcc(b, at), "00db");
        // The stored chunk size includes the fill, so a reader takes the 0xFF bytes as part of the
        // payload, after the JPEG's end.
        EXPECT_EQ(le32(b, at + 4), 1004u);
        EXPECT_EQ(0, std::memcmp(&b[at + 8], frames[i].data(), frames[i].size()));
        for (size_t k = 0; k < fill[i]; ++k) EXPECT_EQ(b[at + 8 + frames[i].size() + k], 0xFF) << "fill of frame " << i;
        at += 8 + 1004;
    }
    // The segment's standard index.
    const size_t ix = at;
    EXPECT_EQ(ix, 1324u + 3 * 1012);
    EXPECT_EQ(fourcc(b, ix), "ix00");
    // The size leaves out the chunk's own 8-byte header: 24 + 8 * 3 = 48, and the index takes 56
    // bytes in the file.
    EXPECT_EQ(le32(b, ix + 4), 8u * 3 + 24);
    EXPECT_EQ(le16(b, ix + 8), 2);
    EXPECT_EQ(b[ix + 10], 0);
    EXPECT_EQ(b[ix + 11], 1);
    EXPECT_EQ(le32(b, ix + 12), 3u);
    EXPECT_EQ(fourcc(b, ix + 16), "00db");
    // The base that the entry offsets count from, here the first chunk of the segment.
    EXPECT_EQ(le64(b, ix + 20), 1324u);
    EXPECT_EQ(le32(b, ix + 28), 0u);
    // These point at the payload, 8 bytes past each chunk header: 8, then 8 + 1012, then 8 + 2 *
    // 1012.
    const uint32_t ixOffsets[3] = {8, 1020, 2032};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(le32(b, ix + 32 + 8 * i), ixOffsets[i]);
        EXPECT_EQ(le32(b, ix + 36 + 8 * i), 1004u);
    }
    // The legacy index right after the movi list.
    const size_t idx1 = ix + 56;
    // The list is counted from its movi tag at 1320 and takes in ix00 but not idx1: 4416 - 1320 =
    // 3096.
    EXPECT_EQ(le32(b, 1316), idx1 - 1320);
    EXPECT_EQ(fourcc(b, idx1), "idx1");
    EXPECT_EQ(le32(b, idx1 + 4), 48u);
    // Unlike ix00, idx1 counts from the movi tag and points at the chunk header, so the first
    // chunk, at 1324, has offset 4.
    const uint32_t idx1Offsets[3] = {4, 1016, 2028};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fourcc(b, idx1 + 8 + 16 * i), "00db");
        EXPECT_EQ(le32(b, idx1 + 12 + 16 * i), 0x10u);
        EXPECT_EQ(le32(b, idx1 + 16 + 16 * i), idx1Offsets[i]);
        EXPECT_EQ(le32(b, idx1 + 20 + 16 * i), 1004u);
    }
    EXPECT_EQ(b.size(), idx1 + 56);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    // Super index entry 0 and the counts.
    EXPECT_EQ(le32(b, 224), 1u);
    EXPECT_EQ(le64(b, 244), ix);
    // Here the 8-byte chunk header does count, so the value is 8 more than the size stored in ix00
    // itself.
    EXPECT_EQ(le32(b, 252), 8u * 3 + 32);
    EXPECT_EQ(le32(b, 256), 3u);
    EXPECT_EQ(le32(b, 48), 3u);
    EXPECT_EQ(le32(b, 140), 3u);
    EXPECT_EQ(le32(b, 280), 3u);
    EXPECT_EQ(le32(b, 60), 1004u);
    EXPECT_EQ(le32(b, 144), 1004u);
    EXPECT_EQ(le32(b, 36), 1004u * 30);

    const Probe p = ffprobe(file);
    EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
    EXPECT_EQ(p["frames"], "3");
    EXPECT_EQ(p["r_frame_rate"], "30/1");
}

TEST_F(AviWriterTest, FrameSizeAndRateFields) {
    struct Case {
        int side;
        uint32_t rate, scale;
        uint32_t imageSize, microseconds;
        const char* probedRate;
    };
    // At a side of 202 a row has 606 bytes and is padded to 608, so the image size is 608 * 202 =
    // 122816. At 2997/100 a frame lasts 33366.7 microseconds, cut to 33366.
    const Case cases[] = {
        {202, 120, 1, 122816, 8333, "120/1"},
        {200, 2997, 100, 120000, 33366, "2997/100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < 5; ++i) frames.push_back(jpegOf(c.side, i));
        const std::string file = record(frames, c.side, c.rate, c.scale);
        const auto b = readFile(file);
        EXPECT_EQ(le32(b, 192), c.imageSize);
        EXPECT_EQ(le32(b, 32), c.microseconds);
        EXPECT_EQ(le32(b, 128), c.scale);
        EXPECT_EQ(le32(b, 132), c.rate);
        EXPECT_EQ(le16(b, 160), c.side);
        const Probe p = ffprobe(file);
        EXPECT_EQ(p["format_name"], "avi") << p.output;
        EXPECT_EQ(p["codec_name"], "mjpeg");
        EXPECT_EQ(p["width"], std::to_string(c.side));
        EXPECT_EQ(p["height"], std::to_string(c.side));
        EXPECT_EQ(p["frames"], "5");
        EXPECT_EQ(p["r_frame_rate"], c.probedRate);
        EXPECT_EQ(ffmpegDecodedFrames(file), 5);
    }
}

TEST_F(AviWriterTest, CannotCreateFileMakesEveryOperationAnswerMinusOne) {
    AviWriter w;
    // A real one-byte payload, so that the refusal is due to the missing file and not to an empty
    // frame.
    const uint8_t byte = 0;
    // The parent folder does not exist, so the file cannot be created. The later calls must each
    // report failure on a writer that never opened.
    EXPECT_FALSE(w.aviOpen(path("missing/folder.avi"), 1));
    EXPECT_FALSE(w.aviSetFrameSize(200, 200));
    EXPECT_FALSE(w.aviSetFrameRate(120, 1));
    EXPECT_EQ(w.aviWriteFrame(1, &byte), AviFrameWrite::NoFile);
    EXPECT_FALSE(w.aviEndSegment());
    EXPECT_FALSE(w.aviClose());
}

// Segments forced small: the file carries extension segments, one ix00 each,
// and every frame is read back.
TEST_F(AviWriterTest, ExtensionSegmentsAreReadCompletely) {
    const std::string file = path("segments.avi");
    const int limit = 4;
    AviWriter w;
    ASSERT_TRUE(w.aviOpen(file, limit));
    // Set after the open, so the small limit governs the frames that follow.
    w.setSegmentByteLimitForTest(30000);
    ASSERT_TRUE(w.aviSetFrameSize(200, 200));
    ASSERT_TRUE(w.aviSetFrameRate(60, 1));
    int written = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        const auto jpeg = jpegOf(200, i);
        const AviFrameWrite rc = w.aviWriteFrame(uint32_t(jpeg.size()), jpeg.data());
        ASSERT_TRUE(rc == kWritten || rc == kSegmentLimit) << int(rc);
        if (rc == kWritten) {
            ++written;
        } else {
            ++refused;
        }
        // A refused frame must not be counted.
        if (rc == kSegmentLimit) {
            EXPECT_EQ(written, int(w.totalFrames()));
        }
    }
    ASSERT_GT(refused, 0);  // all four segments filled
    ASSERT_TRUE(w.aviClose());

    const auto b = readFile(file);
    // 248 bytes plus 16 for each super index entry: 264 with one segment, 312 with four.
    EXPECT_EQ(le32(b, 16), 16u * limit + 248);
    EXPECT_EQ(le32(b, 224), uint32_t(limit));
    uint32_t framesInEntries = 0;
    for (int k = 0; k < limit; ++k) {
        // Entries are 16 bytes apart from 244 on: offset at 0, size at 8, frame count at 12.
        const size_t entry = 244 + 16 * k;
        const uint64_t ix = le64(b, entry);
        const uint32_t n = le32(b, entry + 12);
        EXPECT_EQ(fourcc(b, ix), "ix00") << k;
        EXPECT_EQ(le32(b, entry + 8), 8 * n + 32);
        EXPECT_EQ(le32(b, ix + 12), n);
        framesInEntries += n;
        if (k > 0) {  // each extension segment: RIFF AVIX, its movi list holding the ix00
            // The base is the segment's first chunk. The 24 bytes before it are the RIFF header
            // with its AVIX type (12) and the movi list header (12).
            const uint64_t base = le64(b, ix + 20);
            EXPECT_EQ(fourcc(b, base - 24), "RIFF");
            EXPECT_EQ(fourcc(b, base - 16), "AVIX");
            EXPECT_EQ(fourcc(b, base - 12), "LIST");
            EXPECT_EQ(fourcc(b, base - 4), "movi");
            // The list must end exactly where its ix00 ends, which is 8 * n + 32 bytes after the
            // index starts.
            EXPECT_EQ(base - 4 + le32(b, base - 8), ix + 8 * n + 32);
        }
    }
    EXPECT_EQ(framesInEntries, uint32_t(written));
    EXPECT_EQ(le32(b, 280 + 16 * (limit - 1)), uint32_t(written));  // dmlh after the larger super index
    EXPECT_EQ(le32(b, 140), uint32_t(written));
    EXPECT_EQ(le32(b, 48), le32(b, 256));  // main header: first segment only

    const Probe p = ffprobe(file);
    EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
    EXPECT_EQ(p["frames"], std::to_string(written));
    EXPECT_EQ(p["r_frame_rate"], "60/1");
    EXPECT_EQ(ffmpegDecodedFrames(file), written);
}

TEST_F(AviWriterTest, FrameAfterSixtyFiveThousandFiveHundredThirtySixIsRefused) {
    const std::string file = path("long.avi");
    // The smallest picture in use here, so that the count of frames, not the bytes, reaches the
    // limit.
    const auto jpeg = jpegOf(16);
    AviWriter w;
    ASSERT_TRUE(w.aviOpen(file, 1));
    ASSERT_TRUE(w.aviSetFrameSize(16, 16));
    ASSERT_TRUE(w.aviSetFrameRate(120, 1));
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(w.aviWriteFrame(uint32_t(jpeg.size()), jpeg.data()), kWritten) << i;
    // With one segment allowed there is none to move on to. The second call checks that the
    // refusal lasts.
    EXPECT_EQ(w.aviWriteFrame(uint32_t(jpeg.size()), jpeg.data()), kSegmentLimit);
    EXPECT_EQ(w.aviWriteFrame(uint32_t(jpeg.size()), jpeg.data()), kSegmentLimit);
    ASSERT_TRUE(w.aviClose());

    const auto b = readFile(file);
    const uint64_t ix = le64(b, 244);
    EXPECT_EQ(le32(b, ix + 12), 65536u);
    // idx1 follows ix00 directly: 8 bytes for each frame plus 32 of headers.
    const size_t idx1 = size_t(ix) + 8 * 65536 + 32;
    EXPECT_EQ(fourcc(b, idx1), "idx1");
    EXPECT_EQ(le32(b, idx1 + 4), 16u * 65536);
    EXPECT_EQ(le32(b, 48), 65536u);
    EXPECT_EQ(le32(b, 280), 65536u);
    const Probe p = ffprobe(file, false);
    EXPECT_EQ(p["frames"], "65536") << p.output;
}

// A full disk at different moments: the frame that does not fit is refused,
// so is every later one, and the file still closes into a readable AVI whose
// headers count only the chunks it kept. Frames 3 and 4 are the largest, so
// that a chunk given up for the indexes would show in the buffer size.
TEST_F(AviWriterTest, FullDiskLeavesAReadableFileOfTheFramesBefore) {
    std::vector<std::vector<uint8_t>> frames;
    size_t natural = 0;
    for (int i = 0; i < 8; ++i) {
        frames.push_back(jpegOf(200, i));
        natural = std::max(natural, frames.back().size());
    }
    frames[3].resize(natural + 300, 0);
    frames[4].resize(natural + 600, 0);
    uint64_t end = 1324;
    std::vector<uint64_t> chunkEnds;
    for (const auto& f : frames) {
        // The space a frame takes on disk: an 8-byte header and the payload rounded up to four, so
        // 1001 bytes take 1012.
        end += 8 + ((f.size() + 3) & ~size_t(3));
        chunkEnds.push_back(end);
    }
    struct Case {
        const char* what;
        uint64_t budget;
        int failsAt;     // first frame refused with 1
        int framesKept;  // frames in the closed file
    };
    // The indexes of n frames take 24 * n + 40 bytes: 8 * n + 32 for ix00 and 16 * n + 8 for idx1.
    // Four frames need 136, which fit into 2000 bytes but not into 4; five need 160, which do not
    // fit into 48.
    const Case cases[] = {
        // The fifth frame's payload is cut; the freed room takes the indexes.
        {"payload cut", chunkEnds[3] + 2000, 4, 4},
        // Half of the fifth chunk header fits; the indexes then need the room
        // of the fourth frame.
        {"header cut", chunkEnds[3] + 4, 4, 3},
        // The indexes of the five frames do not fit: the last frame goes.
        {"no room for the indexes", chunkEnds[4] + 8 + 40, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("full.avi");
        AviWriter w;
        ASSERT_TRUE(w.aviOpen(file, 1));
        // The budget is an absolute file size, so it includes the 1324 header bytes already
        // written by the open.
        w.failWritesBeyondForTest(c.budget);
        ASSERT_TRUE(w.aviSetFrameSize(200, 200));
        ASSERT_TRUE(w.aviSetFrameRate(60, 1));
        for (int i = 0; i < int(frames.size()); ++i) {
            const AviFrameWrite rc = w.aviWriteFrame(uint32_t(frames[i].size()), frames[i].data());
            EXPECT_EQ(rc, i < c.failsAt ? kWritten : kWriteFailed) << "frame " << i;
        }
        EXPECT_EQ(w.writeError(), ENOSPC);
        // The close succeeds even though a write failed, because frames are given up until the
        // indexes fit.
        const bool closed = w.aviClose();
        EXPECT_TRUE(closed);
        EXPECT_EQ(w.totalFrames(), uint32_t(c.framesKept));
        EXPECT_EQ(w.writeError(), ENOSPC) << "the reason stays after the close";
        const auto b = readFile(file);
        EXPECT_LE(b.size(), c.budget);
        EXPECT_EQ(le32(b, 280), uint32_t(c.framesKept));
        // The RIFF size must reach the exact end of the file, so no rest of a cut or dropped chunk
        // may remain behind the indexes.
        EXPECT_EQ(le32(b, 4), b.size() - 8);
        // Taken over the kept frames only. In the header cut case frames 3 and 4 are both gone, so
        // the figure must fall back to the largest of the first three.
        size_t keptLargest = 0;
        for (int i = 0; i < c.framesKept; ++i)
            keptLargest = std::max(keptLargest, (frames[size_t(i)].size() + 3) & ~size_t(3));
        const uint32_t largest = largestChunkInFile(b);
        EXPECT_EQ(largest, keptLargest);
        expectLargestChunk(b, largest, 60);
        const Probe p = ffprobe(file);
        EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
        EXPECT_EQ(p["frames"], std::to_string(c.framesKept));
        EXPECT_EQ(ffmpegDecodedFrames(file), c.framesKept);
    }
}

// A real failing write: the process may write no file beyond a size limit
// (SIGXFSZ ignored, so the write fails with EFBIG after a short write). The
// last frames give way to the indexes, and the file reads completely.
TEST_F(AviWriterTest, FileSizeLimitFailsLikeAFullDisk) {
    std::vector<std::vector<uint8_t>> frames;
    // Frame 5 is padded to 20000 bytes so that its loss shows in the largest-chunk fields.
    for (int i = 0; i < 12; ++i) frames.push_back(jpegOf(200, i, i == 5 ? 20000 : 0));
    uint64_t sixChunks = 1324;
    for (int i = 0; i < 6; ++i) sixChunks += 8 + ((frames[size_t(i)].size() + 3) & ~size_t(3));

    const std::string file = path("limited.avi");
    AviWriter w;
    ASSERT_TRUE(w.aviOpen(file, 1));
    ASSERT_TRUE(w.aviSetFrameSize(200, 200));
    ASSERT_TRUE(w.aviSetFrameRate(30, 1));
    // The 100 bytes left cannot hold the indexes of six frames, 24 * 6 + 40 = 184, so the close
    // has to give up frame 5 as well.
    formatstest::FileSizeLimit limit(rlim_t(sixChunks + 100));  // the seventh chunk is cut short
    ASSERT_TRUE(limit.active());
    std::vector<AviFrameWrite> answers;
    for (const auto& f : frames) answers.push_back(w.aviWriteFrame(uint32_t(f.size()), f.data()));
    const bool closed = w.aviClose();  // the indexes meet the limit too
    // Lifted only after the close, which has to meet the limit, and before anything else runs,
    // since it binds the whole process.
    limit.lift();

    const AviFrameWrite ok = kWritten, failed = kWriteFailed;
    EXPECT_EQ(answers,
              std::vector<AviFrameWrite>({ok, ok, ok, ok, ok, ok, failed, failed, failed, failed, failed, failed}));
    EXPECT_TRUE(closed);
    EXPECT_EQ(w.writeError(), EFBIG);
    // Frame 5, the large one, went for the indexes' room.
    EXPECT_EQ(w.totalFrames(), 5u);
    const auto b = readFile(file);
    EXPECT_LE(b.size(), sixChunks + 100);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    const uint32_t largest = largestChunkInFile(b);
    // A header still showing 20000 would mean the dropped frame was left in the figure.
    EXPECT_LT(largest, 20000u);
    expectLargestChunk(b, largest, 30);
    const Probe p = ffprobe(file);
    EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
    EXPECT_EQ(p["frames"], "5");
    EXPECT_EQ(ffmpegDecodedFrames(file), 5);
}

TEST_F(AviWriterTest, SegmentLimitRefusalLeavesAReadableFile) {
    const std::string file = path("limit.avi");
    AviWriter w;
    ASSERT_TRUE(w.aviOpen(file, 1));
    w.setSegmentByteLimitForTest(50000);
    ASSERT_TRUE(w.aviSetFrameSize(202, 202));
    ASSERT_TRUE(w.aviSetFrameRate(120, 1));
    int written = 0;
    AviFrameWrite rc = kWritten;
    // The bound of 30 only keeps the loop finite; the check after it makes sure that it ended by a
    // refusal.
    for (int i = 0; i < 30 && rc == kWritten; ++i) {
        const auto jpeg = jpegOf(202, i);
        rc = w.aviWriteFrame(uint32_t(jpeg.size()), jpeg.data());
        if (rc == kWritten) ++written;
    }
    ASSERT_EQ(rc, kSegmentLimit);
    // The picture with seed 0 was also the first one offered, so its refusal now comes from the
    // full segment and not from the picture.
    const auto jpeg = jpegOf(202);
    EXPECT_EQ(w.aviWriteFrame(uint32_t(jpeg.size()), jpeg.data()), kSegmentLimit);
    ASSERT_TRUE(w.aviClose());
    const Probe p = ffprobe(file);
    EXPECT_EQ(p["codec_name"], "mjpeg") << p.output;
    EXPECT_EQ(p["width"], "202");
    EXPECT_EQ(p["frames"], std::to_string(written));
    EXPECT_EQ(ffmpegDecodedFrames(file), written);
}

}  // namespace
