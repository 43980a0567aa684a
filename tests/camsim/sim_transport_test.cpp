// SPDX-License-Identifier: MIT
// The simulated-camera transport backend, as the library core uses it.
#include <gtest/gtest.h>

#include <thread>

#include "camera.h"
#include "camsim_test_util.h"
#include "protocol/camera_protocol.h"
#include "transport/sim_transport.h"
#include "transport/transport.h"

using namespace zol::transport;
using namespace std::chrono_literals;

namespace {

// Checks the transport and device made by makeSimTransport against the simulated camera behind
// them. openSim creates the transport, opens its device and fetches the camera, so a test can
// stall, step or unplug the camera while reading through the device. A bulk read is started and
// then waited for in separate calls, and tests that need it to stay pending stall the stream
// first.
constexpr uint32_t kFrame = zolprotocol::kFrameBytes;

// Members are destroyed in reverse order, so the device goes before the transport it came from.
// cam is not owned and is usable only while the transport lives.
struct Opened {
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Device> device;
    camsim::Camera* cam = nullptr;
};

Opened openSim(const std::string& options) {
    Opened o;
    std::string err;
    o.transport = makeSimTransport(options, &err);
    EXPECT_TRUE(o.transport) << err;
    // A function returning a value cannot use ASSERT, so the failure is recorded above and the
    // caller gets null pointers.
    if (!o.transport) return o;
    o.cam = currentSimCamera();
    std::string path;
    EXPECT_EQ(o.transport->openFirst(&o.device, &path), zol::transport::OpenResult::Opened);
    EXPECT_FALSE(path.empty());
    return o;
}

TEST(SimTransport, MalformedOptionsGiveNoTransportAndAMessage) {
    std::string err;
    EXPECT_EQ(makeSimTransport("fps=fast", &err), nullptr);
    EXPECT_NE(err.find("fps"), std::string::npos);
    EXPECT_EQ(currentSimCamera(), nullptr);
}

TEST(SimTransport, CurrentCameraLivesWithTheTransport) {
    {
        // The inner scope destroys the transport at its end, so the check after it sees what
        // remains: no current camera, and o.cam would dangle.
        auto o = openSim("fps=200");
        ASSERT_NE(o.cam, nullptr);
        EXPECT_EQ(o.cam->options().fps, 200);
        EXPECT_EQ(o.transport->presentCount(), 1);
    }
    EXPECT_EQ(currentSimCamera(), nullptr);
}

TEST(SimTransport, InterfaceHasOneBulkInPipe) {
    auto o = openSim("");
    EXPECT_TRUE(o.device->querySpeed());
    std::vector<PipeInfo> pipes;
    ASSERT_TRUE(o.device->queryInterface(&pipes));
    // An ASSERT, because pipes[0] is read next and must exist.
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(pipes[0].type, PipeType::Bulk);
    EXPECT_EQ(pipes[0].id, 0x81);
}

TEST(SimTransport, ControlTransfersReachTheCamera) {
    // The option's digits are hexadecimal: 0210 comes back from register 255 as 0x02, 0x10, high
    // byte first.
    auto o = openSim("fpga=0210");
    uint8_t d[2] = {};
    uint32_t n = 0;
    ASSERT_TRUE(o.device->controlTransfer({zolprotocol::kRequestTypeIn, zolprotocol::DEVICE_READ, 0, 255, 2}, d, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(d[0], 0x02);
    EXPECT_EQ(d[1], 0x10);
    EXPECT_FALSE(o.device->controlTransfer({0xC0, 0x0F, 0, 0, 2}, d, &n)) << "unknown request stalls";
}

TEST(SimTransport, BulkReadCompletesWithAFrame) {
    auto o = openSim("fps=500");
    // Frames come one step at a time, so the second start surely meets the first read still pending.
    o.cam->stallStream(true);
    // The buffer must hold at least kFrame bytes, since that many are copied out of it below.
    std::vector<uint8_t> buf(1 << 20);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(o.device->startBulkRead(0x81, buf.data(), uint32_t(buf.size())));
        EXPECT_FALSE(o.device->startBulkRead(0x81, buf.data(), uint32_t(buf.size()))) << "one read at a time";
        // Releases a single frame, which completes the pending read and leaves the stream stalled
        // for the next round.
        o.cam->stepFrames(1);
        uint32_t bytes = 0;
        ASSERT_EQ(o.device->waitBulkRead(2000ms, &bytes), ReadWait::Completed);
        EXPECT_EQ(bytes, kFrame);
        std::vector<uint8_t> f(buf.begin(), buf.begin() + kFrame);
        EXPECT_EQ(camsimtest::checkFrame(f, bytes), 0);
    }
    EXPECT_FALSE(o.device->startBulkRead(0x82, buf.data(), 100)) << "no such pipe";
}

TEST(SimTransport, WaitTimesOutInterruptsAndAborts) {
    auto o = openSim("fps=500");
    o.cam->stallStream(true);
    // The fill pattern lets the comparison after the abort detect a late write.
    std::vector<uint8_t> buf(kFrame, 0x11);
    ASSERT_TRUE(o.device->startBulkRead(0x81, buf.data(), kFrame));
    uint32_t bytes = 0;
    // Running out of time does not end the read: the next wait is for the same one, without a new
    // start.
    EXPECT_EQ(o.device->waitBulkRead(30ms, &bytes), ReadWait::Pending);

    std::thread waker([&] {
        // The delay gives the main thread time to enter its wait, so the interrupt meets a wait in
        // progress.
        std::this_thread::sleep_for(20ms);
        o.device->interruptWait();
    });
    auto start = std::chrono::steady_clock::now();
    // A timeout also gives Pending, so only the elapsed time below tells the interrupt from a wait
    // that ran its full 5 seconds.
    EXPECT_EQ(o.device->waitBulkRead(5000ms, &bytes), ReadWait::Pending);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms) << "the interrupt ended the wait";
    waker.join();

    // Compared as a difference, so the test does not depend on earlier cancellations.
    uint32_t cancelled = o.cam->readsCancelled();
    o.device->abortPipe(0x81);
    EXPECT_EQ(o.cam->readsCancelled(), cancelled + 1);
    // After the abort the camera never writes into the buffer again.
    o.cam->stallStream(false);
    // At 500 frames a second this spans about ten frames, enough for a write after the abort to
    // show up.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(buf, std::vector<uint8_t>(kFrame, 0x11));
    // and a new read works
    ASSERT_TRUE(o.device->startBulkRead(0x81, buf.data(), kFrame));
    EXPECT_EQ(o.device->waitBulkRead(2000ms, &bytes), ReadWait::Completed);
}

TEST(SimTransport, UnplugFailsThePendingReadAndTheOldDevice) {
    auto o = openSim("fps=500");
    o.cam->stallStream(true);
    std::vector<uint8_t> buf(kFrame);
    ASSERT_TRUE(o.device->startBulkRead(0x81, buf.data(), kFrame));
    std::thread unplugger([&] {
        std::this_thread::sleep_for(20ms);
        o.cam->unplug();
    });
    uint32_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    // Failed, unlike Pending, means the read is over. The time bound, a second below the limit,
    // shows that the unplugging ended the wait.
    EXPECT_EQ(o.device->waitBulkRead(3000ms, &bytes), ReadWait::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    unplugger.join();
    EXPECT_EQ(o.transport->presentCount(), 0);
    std::unique_ptr<Device> again;
    std::string path;
    EXPECT_EQ(o.transport->openFirst(&again, &path), zol::transport::OpenResult::NoCamera);

    o.cam->plug();
    o.cam->stallStream(false);
    EXPECT_EQ(o.transport->presentCount(), 1);
    uint8_t d[16];
    uint32_t n = 0;
    EXPECT_FALSE(o.device->controlTransfer({zolprotocol::kRequestTypeIn, zolprotocol::GET_DEV_STATUS, 0, 0, 16}, d, &n))
        << "the old device stays dead";
    EXPECT_FALSE(o.device->startBulkRead(0x81, buf.data(), kFrame));
    // Plugging in again does not revive the old handle; a new open is needed, and it works while
    // the old device object still exists.
    ASSERT_EQ(o.transport->openFirst(&again, &path), zol::transport::OpenResult::Opened);
    EXPECT_TRUE(again->controlTransfer({zolprotocol::kRequestTypeIn, zolprotocol::GET_DEV_STATUS, 0, 0, 16}, d, &n));
}

TEST(SimTransport, StateFolderThatCannotBeMadeIsAnError) {
    std::string err;
    // /proc accepts no new folders, not even from root, so this fails whatever user runs the
    // tests.
    EXPECT_EQ(makeSimTransport("state=/proc/no/such/folder", &err), nullptr);
    EXPECT_NE(err.find("state"), std::string::npos) << err;
}

}  // namespace
