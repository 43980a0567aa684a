// SPDX-License-Identifier: MIT
// The shared frame reader on the simulated camera: frames arrive and check
// valid, and a stop ends a wait at once, with and without the library's
// frame signal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include "ZOL_API.h"
#include "formats/camera_frame.h"
#include "stream/frame_reader.h"

using zolstream::FrameReader;
using zolstream::FrameWait;

namespace {

// Far longer than a test may take: a wait that ends is one that was woken.
constexpr int kLongWaitMs = 20000;

// Waits on `reader` with a stop asked for from another thread meanwhile.
FrameWait waitUntilStopped(FrameReader& reader) {
    std::stop_source stop;
    std::thread asker([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // mostly inside the wait by now
        stop.request_stop();
    });
    const FrameWait outcome = reader.waitSignal(kLongWaitMs, stop.get_token());
    asker.join();
    return outcome;
}

class FrameReaderOnCamera : public ::testing::Test {
protected:
    void start(const std::string& device) {
        setenv("ZOL_DEVICE", device.c_str(), 1);
        ASSERT_EQ(ZOL_Init(), 0);
        started = true;
    }
    void TearDown() override {
        if (started) ZOL_Term();
        unsetenv("ZOL_DEVICE");
    }
    bool started = false;
};

}  // namespace

TEST(FrameReader, WithoutTheLibraryTheTimePassesUntilAStop) {
    FrameReader reader;
    EXPECT_FALSE(reader.waitSignal(10)) << "no frame signal to wait for";
    EXPECT_EQ(reader.waitSignal(20, std::stop_token()), FrameWait::TimedOut);
    EXPECT_EQ(waitUntilStopped(reader), FrameWait::Stopped);
}

TEST_F(FrameReaderOnCamera, ReadsNewValidFramesOnce) {
    start("sim:fps=60");
    FrameReader reader;
    int lastIndex = -1;
    for (int frames = 0; frames < 3;) {
        ASSERT_EQ(reader.waitSignal(2000, std::stop_token()), FrameWait::Signalled);
        if (!reader.readNew()) continue;
        EXPECT_TRUE(reader.valid());
        EXPECT_EQ(reader.length(), zolformats::kFrameBytes);
        EXPECT_NE(reader.index(), lastIndex);
        lastIndex = reader.index();
        EXPECT_FALSE(reader.readNew()) << "the same index is not read twice";
        ++frames;
    }
}

TEST_F(FrameReaderOnCamera, AStopWakesTheWaitForACameraThatSendsNothing) {
    start("sim:fps=60,present=" + (std::filesystem::current_path() / "never_there").string());
    FrameReader reader;
    EXPECT_EQ(waitUntilStopped(reader), FrameWait::Stopped);
    // The stop's own wake-up does not count as a frame afterwards.
    EXPECT_EQ(reader.waitSignal(50, std::stop_token()), FrameWait::TimedOut);
}
