// SPDX-License-Identifier: MIT
// The playback's decoder without a window: what it reads from the recorder's
// AVI files and from BMP stills, what it refuses to open, how a broken file
// ends, and mutated recordings that must never bring it down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "imaging/media_decoder.h"
#include "media_files.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

// Bgr lists blue, green, red in that order, so the red value comes last: argb(kRed) is 0xffdc1e14.
const Bgr kRed{20, 30, 220};
const Bgr kGreen{30, 200, 40};
const Bgr kBlue{210, 40, 30};

// Decodes everything; the pictures read and how it ended.
MediaResult decodeAll(MediaDecoder& d, std::vector<MediaPicture>& pictures, int limit = 1000) {
    // The limit keeps a decoder that never stops from hanging the test. Running into it returns
    // Picture, so callers read Picture as "did not end" and End or Error as a proper finish.
    for (int i = 0; i < limit; ++i) {
        MediaPicture p;
        const MediaResult r = d.nextPicture(p);
        if (r != MediaResult::Picture) return r;
        pictures.push_back(std::move(p));
    }
    return MediaResult::Picture;
}

}  // namespace

TEST(MediaDecoder, ReadsTheRecordersAviAtItsRateInOrder) {
    // Four frames over three colours wrap round, so the fourth is red again; at 8 frames a second
    // they last 4 / 8 = 0.5 s.
    ASSERT_TRUE(writeAvi("four.avi", 200, 200, 4, 8, {kRed, kGreen, kBlue}));
    MediaDecoder d;
    ASSERT_TRUE(d.open("four.avi")) << d.errorText();
    EXPECT_EQ(d.width(), 200);
    EXPECT_EQ(d.height(), 200);
    EXPECT_DOUBLE_EQ(d.frameRate(), 8.0);
    EXPECT_DOUBLE_EQ(d.durationSeconds(), 0.5);
    std::vector<MediaPicture> pictures;
    EXPECT_EQ(decodeAll(d, pictures), MediaResult::End);
    // Fatal, because the loop below indexes the four expected colours by picture number.
    ASSERT_EQ(pictures.size(), 4u);
    const Bgr expected[] = {kRed, kGreen, kBlue, kRed};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const MediaPicture& p = pictures[i];
        ASSERT_EQ(p.width, 200);
        ASSERT_EQ(p.height, 200);
        // Times count from zero: the fourth picture stands at 3 / 8 = 0.375 s.
        EXPECT_DOUBLE_EQ(p.seconds, double(i) / 8.0) << i;
        // One pixel at the centre, compared with a tolerance because the frames went through JPEG.
        EXPECT_TRUE(near(p.pixels[100 * 200 + 100], argb(expected[i])))
            << i << std::hex << " " << p.pixels[100 * 200 + 100];
    }
    // The end stays the end.
    MediaPicture more;
    EXPECT_EQ(d.nextPicture(more), MediaResult::End);
}

TEST(MediaDecoder, ReadsABmpStillTopRowFirst) {
    const Bgr top{1, 2, 250};
    // A row of 202 pixels takes 606 bytes, which BMP pads to 608, so reading the rows without the
    // padding would shift the picture.
    ASSERT_TRUE(writeBmp("still.bmp", 202, 202, kGreen, top));
    MediaDecoder d;
    ASSERT_TRUE(d.open("still.bmp")) << d.errorText();
    EXPECT_EQ(d.width(), 202);
    EXPECT_EQ(d.height(), 202);
    std::vector<MediaPicture> pictures;
    EXPECT_EQ(decodeAll(d, pictures), MediaResult::End);
    ASSERT_EQ(pictures.size(), 1u);
    // solidPicture puts `top` in its last row, as it builds bottom-up; the decoder must hand that
    // row out first. BMP loses nothing, so the colours compare exactly.
    EXPECT_EQ(pictures[0].pixels[5], argb(top));
    EXPECT_EQ(pictures[0].pixels[201 * 202 + 5], argb(kGreen));
}

// Only the local AVI or BMP file itself opens: playlists, other containers,
// protocols and broken headers do not.
TEST(MediaDecoder, RefusesWhatIsNotALocalAviOrBmp) {
    ASSERT_TRUE(writeAvi("real.avi", 32, 32, 2, 10, {kRed}));
    // The lists name a file that exists and decodes, so their refusal cannot come from a missing
    // target.
    const std::string real = std::filesystem::absolute("real.avi").string();
    writeText("list.avi", "#EXTM3U\n#EXTINF:1,\n" + real + "\n");
    writeText("list.m3u", "#EXTM3U\n" + real + "\n");
    writeText("concat.avi", "ffconcat version 1.0\nfile '" + real + "'\n");
    writeText("empty.avi", "");
    writeText("text.bmp", "hello");
    std::vector<char> head = readBytes("real.avi");
    // Starts like an AVI but stops inside the headers.
    head.resize(64);
    writeBytes("header.avi", head);
    // A real MP4 under an .avi name: the refusal has to come from the content, not the extension.
    const bool haveMp4 = std::system(
                             "ffmpeg -v quiet -y -f lavfi -i color=c=red:s=32x32:d=0.2 -c:v mjpeg -f mp4 "
                             "mp4.avi") == 0;
    EXPECT_TRUE(haveMp4) << "ffmpeg (scripts/install-deps.sh) makes the MP4 case";

    const char* const cases[] = {"list.avi", "list.m3u",   "concat.avi",  "empty.avi",
                                 "text.bmp", "header.avi", "missing.avi", "http://127.0.0.1:9/real.avi",
                                 "mp4.avi"};
    for (const char* name : cases) {
        // Without ffmpeg the file would just be missing, and its refusal would prove nothing about
        // MP4.
        if (std::string(name) == "mp4.avi" && !haveMp4) continue;
        MediaDecoder d;
        EXPECT_FALSE(d.open(name)) << name;
        EXPECT_FALSE(d.isOpen()) << name;
        EXPECT_FALSE(d.errorText().empty()) << name;
    }
    // The same decoder opens a real file after a refusal.
    MediaDecoder d;
    // The failed open must leave nothing behind that spoils the next one on the same object.
    EXPECT_FALSE(d.open("list.avi"));
    EXPECT_TRUE(d.open(real)) << d.errorText();
}

TEST(MediaDecoder, ABrokenPictureMidFileIsAnError) {
    // Frame 2 is the garbage one, so frames 0 and 1 are read before the error.
    ASSERT_TRUE(writeAvi("broken.avi", 64, 64, 5, 10, {kRed}, 2));
    MediaDecoder d;
    ASSERT_TRUE(d.open("broken.avi")) << d.errorText();
    std::vector<MediaPicture> pictures;
    EXPECT_EQ(decodeAll(d, pictures), MediaResult::Error);
    EXPECT_EQ(pictures.size(), 2u);
    EXPECT_LT(d.errorCode(), 0);
    EXPECT_FALSE(d.errorText().empty());
}

TEST(MediaDecoder, ATruncatedRecordingEndsEarly) {
    ASSERT_TRUE(writeAvi("whole.avi", 64, 64, 6, 10, {kBlue}));
    std::vector<char> bytes = readBytes("whole.avi");
    // Two thirds keeps the headers and some of the six frames. End and Error are both accepted
    // below; only running into the limit is not.
    bytes.resize(bytes.size() * 2 / 3);
    writeBytes("cut.avi", bytes);
    MediaDecoder d;
    ASSERT_TRUE(d.open("cut.avi")) << d.errorText();
    std::vector<MediaPicture> pictures;
    const MediaResult r = decodeAll(d, pictures);
    EXPECT_NE(r, MediaResult::Picture);
    EXPECT_GE(pictures.size(), 1u);
    EXPECT_LT(pictures.size(), 6u);
}

// Mutated recordings open or not, decode or fail, and always end.
TEST(MediaDecoder, MutatedRecordingsNeverBringItDown) {
    ASSERT_TRUE(writeAvi("seed.avi", 32, 32, 3, 10, {kRed, kGreen}));
    const std::vector<char> seed = readBytes("seed.avi");
    // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
    std::mt19937 random(14);
    int opened = 0, ended = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<char> bytes = seed;
        // One to eight bytes are overwritten; a draw may hit the same place twice or write the
        // value already there.
        const int flips = 1 + int(random() % 8);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] = char(random());
        // Every fifth round, starting with round 0, is also cut to a random length, possibly to
        // nothing.
        if (round % 5 == 0) bytes.resize(random() % bytes.size());
        writeBytes("mutant.avi", bytes);
        MediaDecoder d;
        if (!d.open("mutant.avi")) continue;
        ++opened;
        std::vector<MediaPicture> pictures;
        // The seed holds three frames, so 200 pictures leave ample room; a mutant that reaches
        // that limit is not counted as ended.
        if (decodeAll(d, pictures, 200) != MediaResult::Picture) ++ended;
        // A mutated header may change the size, but the buffer must still match the size the
        // picture reports.
        for (const MediaPicture& p : pictures) ASSERT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height));
    }
    EXPECT_EQ(ended, opened);
    // Guards against an empty pass: if no mutant opened, the comparison above would hold at 0 ==
    // 0.
    EXPECT_GT(opened, 0);
}
