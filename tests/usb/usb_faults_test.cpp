// SPDX-License-Identifier: MIT
// Devices that misbehave: garbage descriptors, a device that stalls every
// request, a camera that vanishes in the middle of its transfers. The library
// must neither crash nor hang, and ZOL_Term must come back.
#include <atomic>
#include <functional>

#include "usb_camera_fixture.h"

using namespace usbtest;
using usbsim::DeviceModel;
using usbsim::Fault;

namespace {

DeviceModel faulty(Fault fault) {
    DeviceModel s;
    s.fault = fault;
    return s;
}

}  // namespace

TEST_F(UsbCameras, MisbehavingDevicesAreNeverOpenedAsCameras) {
    struct Case {
        const char* what;
        DeviceModel model;
    } cases[] = {
        {"garbage MS OS descriptors", faulty(Fault::GarbageDescriptors)},
        {"garbage device and configuration descriptors", faulty(Fault::GarbageSysfsDescriptors)},
        {"stalls every request", faulty(Fault::StallEverything)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::SimulatedDevice& dev = plug(c.model);
        start();
        fewDiscoveryPasses();
        EXPECT_FALSE(isConnected());
        EXPECT_EQ(dev.traffic().claimAttempts, 0);
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
    }
}

// Listed in ZOL_USB_ID, a device is taken at its word: one with a camera
// behind garbage MS OS descriptors works, one that stalls everything is open
// but every request fails and no frame is counted, one whose own descriptors
// are garbage cannot be opened.
TEST_F(UsbCameras, MisbehavingDevicesListedByIdFailWithoutHarm) {
    setenv("ZOL_USB_ID", "1209:7a01", 1);
    struct Case {
        const char* what;
        DeviceModel model;
        bool opens;
        bool works;
    } cases[] = {
        {"garbage MS OS descriptors", faulty(Fault::GarbageDescriptors), true, true},
        {"stalls every request", faulty(Fault::StallEverything), true, false},
        {"garbage device and configuration descriptors", faulty(Fault::GarbageSysfsDescriptors), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plug(c.model);
        start();
        if (c.opens) {
            ASSERT_TRUE(waitFor(isConnected));
        } else {
            fewDiscoveryPasses();
            EXPECT_FALSE(isConnected());
        }
        unsigned char status[16];
        EXPECT_EQ(ZOL_GetDevStatus(sizeof status, status), c.works ? 0 : 1);
        if (c.works) {
            EXPECT_TRUE(waitFor([] { return frameIndex() >= 2; }));
        } else {
            std::this_thread::sleep_for(100ms);  // the read thread keeps meeting the stalled pipe
            EXPECT_EQ(frameIndex(), 0);
        }
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
    }
}

TEST_F(UsbCameras, CameraVanishingMidTransferIsClosedAndTermReturns) {
    struct Case {
        const char* what;
        bool stalled;     // a frame read is outstanding when it goes
        bool termAtOnce;  // ZOL_Term before the presence check has noticed
    } cases[] = {
        {"while a read waits for a frame", true, false},
        {"while streaming", false, false},
        {"and ZOL_Term right away", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::SimulatedDevice& dev = plug(DeviceModel{});
        camsim::Camera* cam = camera(0);
        start();
        ASSERT_TRUE(waitFor(isConnected));
        ASSERT_TRUE(waitFor([] { return frameIndex() >= 2; }));
        if (c.stalled) {
            cam->stallStream(true);
            std::this_thread::sleep_for(30ms);  // the read thread waits for a frame that will not come
        }
        // Requests keep coming from another thread while the cable is pulled.
        std::atomic<bool> stop{false};
        std::atomic<int> failed{0};
        std::thread requests([&] {
            unsigned char st[16];
            while (!stop) {
                if (ZOL_GetDevStatus(sizeof st, st) != 0) ++failed;
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(20ms);
        dev.unplug();
        if (!c.termAtOnce) {
            EXPECT_TRUE(waitFor([] { return !isConnected(); }, 2000ms));
            EXPECT_TRUE(waitFor([&] { return failed > 0; }));
        }
        stop = true;
        requests.join();
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
    }
}
