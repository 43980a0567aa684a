// SPDX-License-Identifier: MIT
// The frame stream: layout, rate control, faults, cancelling and unplugging.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "camsim_test_util.h"

using namespace camsimtest;
using namespace std::chrono_literals;

namespace {

// Queues reads on a simulated camera and checks the bytes, length, result and counters that come
// back. A read is asynchronous: submit says whether it was queued, wait blocks until the
// completion has run or the time is up, and ok and bytes are looked at after that. Stalling the
// stream holds a read in the queue, so a test can cancel it, unplug the camera or offer a second
// read without racing a frame. The fixture builds a new camera for each test, so faults and plug
// state do not carry over.
class Frames : public ::testing::Test {
protected:
    camsim::Camera cam{fastOptions()};
};

TEST_F(Frames, EveryFramePassesTheFrameCheckAndTheSceneMoves) {
    uint32_t len = 0;
    auto a = grabFrame(cam, &len);
    EXPECT_EQ(checkFrame(a, len), 0);
    // 40 ms is 2.4 scene steps, so the pictures are at least two steps apart; back to back they
    // could show the same step.
    std::this_thread::sleep_for(40ms);  // the scene moves 60 steps a second
    auto b = grabFrame(cam, &len);
    EXPECT_EQ(checkFrame(b, len), 0);
    EXPECT_GT(camsim::Camera::frameSequence(b.data()), camsim::Camera::frameSequence(a.data()));
    // The picture itself (rows 1..200) differs, not only the stamp.
    EXPECT_FALSE(std::equal(a.begin() + 808, a.end() - 808, b.begin() + 808));
    EXPECT_EQ(cam.lastFrame(), b);
    EXPECT_EQ(cam.framesSent(), 2u);
}

TEST_F(Frames, ColourFormatCarriesChromaAndFormatOneOnlyLuma) {
    auto colour = grabFrame(cam);
    int chromaOff = 0;
    // Chroma is sampled at even x: 99 columns by 200 rows give 19800 samples, and more than 5000
    // must differ from the neutral 2048.
    for (int y = 1; y < 201; ++y)
        for (int x = 2; x < 200; x += 2)
            if (cbAt(colour, x, y) != 2048 || crAt(colour, x, y) != 2048) ++chromaOff;
    EXPECT_GT(chromaOff, 5000) << "a colour scene has chroma";

    ASSERT_TRUE(out(cam, zolprotocol::SET_DEV_STATUS, 0, 2, {0, 1, 0}));
    auto grey = grabFrame(cam);
    EXPECT_EQ(checkFrame(grey, kFrameBytes), 0);
    for (int y = 1; y < 201; ++y)
        for (int x = 2; x < 200; x += 2) {
            ASSERT_EQ(cbAt(grey, x, y), 2048);
            ASSERT_EQ(crAt(grey, x, y), 2048);
        }
}

TEST_F(Frames, ShortAndCorruptFramesThenNormalOnes) {
    struct Case {
        const char* what;
        void (camsim::Camera::*fault)(int);
        int expectedCheck;
    } cases[] = {
        {"short", &camsim::Camera::sendShortFrames, 1},
        {"corrupt", &camsim::Camera::corruptFrames, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (cam.*c.fault)(2);
        // The fault was armed for two frames and each delivered frame uses one up, so the grab
        // after this loop must be normal and the next case starts with no fault pending.
        for (int i = 0; i < 2; ++i) {
            uint32_t len = 0;
            auto f = grabFrame(cam, &len);
            EXPECT_EQ(checkFrame(f, len), c.expectedCheck);
            EXPECT_EQ(cam.lastFrame().size(), len);
        }
        uint32_t len = 0;
        auto f = grabFrame(cam, &len);
        EXPECT_EQ(checkFrame(f, len), 0);
    }
}

TEST_F(Frames, SmallReadGetsItsSizeOnly) {
    Read r(1000);
    ASSERT_TRUE(r.submit(cam));
    ASSERT_TRUE(r.wait());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, 1000u);
}

TEST_F(Frames, OneReadAtATime) {
    // Without the stall a frame could complete the first read before the second is offered, and
    // the second would then be accepted.
    cam.stallStream(true);
    Read a, b;
    ASSERT_TRUE(a.submit(cam));
    EXPECT_FALSE(b.submit(cam)) << "a second read while one is queued";
    cam.stallStream(false);
    ASSERT_TRUE(a.wait());
}

TEST_F(Frames, StalledStreamSendsOnlyStepsAndCancelEndsTheRead) {
    cam.stallStream(true);
    Read r;
    ASSERT_TRUE(r.submit(cam));
    EXPECT_FALSE(r.wait(60ms)) << "no frame while stalled";
    uint32_t before = cam.readsCancelled();
    cam.cancelRead();
    ASSERT_TRUE(r.finished) << "the completion has run when cancelRead returns";
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(cam.readsCancelled(), before + 1);
    cam.cancelRead();  // nothing queued: no effect
    EXPECT_EQ(cam.readsCancelled(), before + 1);

    // Steps can be granted before a read is queued: each of the next two reads takes one, and the
    // third finds none left.
    cam.stepFrames(2);
    for (int i = 0; i < 2; ++i) {
        Read s;
        ASSERT_TRUE(s.submit(cam));
        ASSERT_TRUE(s.wait());
        EXPECT_TRUE(s.ok);
    }
    Read t;
    ASSERT_TRUE(t.submit(cam));
    EXPECT_FALSE(t.wait(60ms)) << "the steps are used up";
    cam.stallStream(false);
    ASSERT_TRUE(t.wait());
    EXPECT_TRUE(t.ok);
}

TEST_F(Frames, UnplugFailsTheQueuedReadAtOnce) {
    cam.stallStream(true);
    Read r;
    ASSERT_TRUE(r.submit(cam));
    cam.unplug();
    // The stream is still stalled, so no frame can end this read and its completion must come from
    // the unplug.
    ASSERT_TRUE(r.wait(500ms));
    EXPECT_FALSE(r.ok);
    Read s;
    EXPECT_FALSE(s.submit(cam)) << "no read starts on an unplugged camera";
    cam.plug();
    cam.stallStream(false);
    uint32_t len = 0;
    auto f = grabFrame(cam, &len);
    EXPECT_EQ(checkFrame(f, len), 0);
}

TEST_F(Frames, ReadOfAnOldConnectionFailsAfterReplug) {
    uint64_t conn = cam.openConnection();
    cam.unplug();
    cam.plug();
    std::vector<uint8_t> buf(kFrameBytes);
    // The camera is present again, so the refusal comes from the old connection number alone.
    EXPECT_FALSE(cam.submitRead(conn, buf.data(), kFrameBytes, [](bool, uint32_t) {}));
}

TEST(FramesPresence, PresentPathPlugsAndUnplugs) {
    auto dir = std::filesystem::path(::testing::TempDir()) / ("camsim_present_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "plugged";
    camsim::Options o = fastOptions();
    o.presentPath = path.string();
    camsim::Camera cam(o);
    EXPECT_FALSE(cam.present());
    EXPECT_EQ(cam.openConnection(), 0u);
    // The temporary stream closes at the end of this statement, so the file exists before presence
    // is checked.
    std::ofstream(path) << "1";
    EXPECT_TRUE(cam.present());
    ASSERT_NE(cam.openConnection(), 0u);

    cam.stallStream(true);
    Read r;
    ASSERT_TRUE(r.submit(cam));
    std::filesystem::remove(path);
    ASSERT_TRUE(r.wait(500ms)) << "a queued read fails soon after the path goes";
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(cam.present());
    std::filesystem::remove_all(dir);
}

TEST(FramesRate, FramesAreNotSentFasterThanTheSetRate) {
    camsim::Camera cam(fastOptions());
    grabFrame(cam);
    cam.setFps(50);
    // Ten frames at 50 per second cannot take less than about 200 ms.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) grabFrame(cam);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // At 20 ms a frame the nine gaps between ten frames take 180 ms even if the first comes at
    // once; 170 leaves a little for timing jitter.
    EXPECT_GE(ms, 170);
}

}  // namespace
