// SPDX-License-Identifier: MIT
// The frame stream: ring slots, frame counter, semaphore and ZOL_GetFrame.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "ZOL_API.h"
#include "protocol/camera_protocol.h"
#include "sim_fixture.h"

using namespace zoltest;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kFrame = zolprotocol::kFrameBytes;

int frameIndex() {
    int i = -1;
    ZOL_GetIndex(&i);
    return i;
}

// The library on a camera that is stalled from the moment it is plugged in,
// so that every frame the test sees was let out by the test.
class SteppedStream : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zol-stream-XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::string sel = "sim:fps=500,present=" + (dir_ / "plugged").string();
        setenv("ZOL_DEVICE", sel.c_str(), 1);
        ASSERT_EQ(ZOL_Init(), 0);
        cam = zol::transport::currentSimCamera();
        ASSERT_NE(cam, nullptr);
        cam->stallStream(true);
        std::ofstream(dir_ / "plugged") << "1";
        ASSERT_TRUE(waitFor(isConnected));
    }
    void TearDown() override {
        ZOL_Term();
        unsetenv("ZOL_DEVICE");
        std::filesystem::remove_all(dir_);
    }
    // Lets `n` frames out and waits until the library has counted them.
    void step(int n) {
        int target = frameIndex() + n;
        cam->stepFrames(n);
        ASSERT_TRUE(waitFor([&] { return frameIndex() == target; })) << "index " << frameIndex();
    }

    camsim::Camera* cam = nullptr;
    std::filesystem::path dir_;
};

}  // namespace

TEST_F(SteppedStream, NoFrameYetLeavesBufferAndLengthUntouched) {
    std::vector<unsigned char> buf(64, 0xAB);
    unsigned len = 12345;
    EXPECT_EQ(frameIndex(), 0);
    EXPECT_EQ(ZOL_GetFrame(buf.data(), buf.size(), &len), -1);
    EXPECT_EQ(len, 12345u);
    EXPECT_EQ(buf, std::vector<unsigned char>(64, 0xAB));
}

TEST_F(SteppedStream, NewThenSameFrameAndPartialCopies) {
    step(1);
    std::vector<unsigned char> a(kFrame), b(kFrame);
    unsigned len = 0;
    EXPECT_EQ(ZOL_GetFrame(a.data(), kFrame, &len), 0);
    EXPECT_EQ(len, kFrame);
    EXPECT_EQ(a, cam->lastFrame());
    EXPECT_EQ(ZOL_GetFrame(b.data(), kFrame, nullptr), 1) << "no new frame: same frame, result 1";
    EXPECT_EQ(a, b);

    // A smaller buffer gets exactly its size; the full length is still reported.
    std::vector<unsigned char> small(100 + 8, 0xEE);
    len = 0;
    EXPECT_EQ(ZOL_GetFrame(small.data(), 100, &len), 1);
    EXPECT_EQ(len, kFrame);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 100, a.begin()));
    EXPECT_EQ(std::vector<unsigned char>(small.begin() + 100, small.end()), std::vector<unsigned char>(8, 0xEE));

    // A bigger buffer: only the frame's bytes are written.
    std::vector<unsigned char> big(kFrame + 16, 0x5A);
    EXPECT_EQ(ZOL_GetFrame(big.data(), big.size(), &len), 1);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), big.begin()));
    EXPECT_EQ(big[kFrame], 0x5A);

    step(1);
    EXPECT_EQ(ZOL_GetFrame(b.data(), kFrame, nullptr), 0);
    EXPECT_NE(a, b) << "the scene moves from frame to frame";
}

TEST_F(SteppedStream, FiveFramesIntoFourSlots) {
    std::vector<std::vector<unsigned char>> sent;
    for (int i = 0; i < 5; ++i) {
        step(1);
        sent.push_back(cam->lastFrame());
    }
    EXPECT_EQ(frameIndex(), 5);
    std::vector<unsigned char> got(kFrame);
    EXPECT_EQ(ZOL_GetFrame(got.data(), kFrame, nullptr), 0);
    EXPECT_EQ(got, sent[4]);
    EXPECT_NE(got, sent[0]);
}

TEST_F(SteppedStream, SemaphoreReleasedOncePerFrameUpToSixty) {
    ZOL_HANDLE h = nullptr;
    ASSERT_EQ(ZOL_GetDataSemaphoHandle(&h), 0);
    sem_t* sem = static_cast<sem_t*>(h);
    ASSERT_NE(sem, nullptr);
    int value = -1;
    sem_getvalue(sem, &value);
    EXPECT_EQ(value, 0);
    step(3);
    sem_getvalue(sem, &value);
    EXPECT_EQ(value, 3);
    step(70);
    sem_getvalue(sem, &value);
    EXPECT_EQ(value, 60) << "releases beyond 60 are dropped";
    EXPECT_EQ(frameIndex(), 73);
}

TEST_F(SteppedStream, StalledReadIsGivenUpAfterThreeSecondsAndReissued) {
    step(1);
    const uint32_t cancelledBefore = cam->readsCancelled();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(cam->readsCancelled(), cancelledBefore) << "given up too early";
    EXPECT_EQ(frameIndex(), 1);
    ASSERT_TRUE(waitFor([&] { return cam->readsCancelled() > cancelledBefore; }, 1500ms))
        << "the stalled read was not given up after 3000 ms";
    EXPECT_EQ(frameIndex(), 1) << "a given-up read counts nothing";
    // The library gave up once 3000 ms had passed, not later: the camera saw
    // the read queued that long (a slow wake-up of the read thread adds a
    // little, never half a second).
    const auto age = cam->lastCancelledReadAge();
    EXPECT_GE(age, 3000ms);
    EXPECT_LT(age, 3500ms) << "the read was given up only after " << age.count() << " ms";
    step(2);  // the reissued read delivers frames again
}

TEST_F(SteppedStream, ShortAndDamagedFramesAreCountedUnchecked) {
    cam->sendShortFrames(1);
    step(1);
    std::vector<unsigned char> buf(kFrame);
    unsigned len = 0;
    EXPECT_EQ(ZOL_GetFrame(buf.data(), kFrame, &len), 0);
    EXPECT_GT(len, 0u);
    EXPECT_LT(len, kFrame);
    cam->corruptFrames(1);
    step(1);
    EXPECT_EQ(ZOL_GetFrame(buf.data(), kFrame, &len), 0);
    EXPECT_EQ(len, kFrame);
}

// Consumers copying while the camera streams fast never crash or see a
// torn length; run under the sanitizers this checks the ring's publication.
TEST(FrameStream, ConcurrentConsumersWhileStreaming) {
    setenv("ZOL_DEVICE", "sim:fps=1000", 1);
    ASSERT_EQ(ZOL_Init(), 0);
    ASSERT_TRUE(waitFor(isConnected));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    auto consumer = [&] {
        std::vector<unsigned char> buf(kFrame);
        while (!stop) {
            unsigned len = 0;
            if (ZOL_GetFrame(buf.data(), kFrame, &len) >= 0 && len != kFrame) ++bad;
            std::this_thread::yield();
        }
    };
    std::thread t1(consumer), t2(consumer);
    ASSERT_TRUE(waitFor([] { return frameIndex() >= 100; }, 5000ms));
    stop = true;
    t1.join();
    t2.join();
    EXPECT_EQ(bad.load(), 0);
    ZOL_Term();
    unsetenv("ZOL_DEVICE");
}
