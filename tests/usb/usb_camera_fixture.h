// SPDX-License-Identifier: MIT
// The library on the USB transport (ZOL_DEVICE=usb) with simulated USB
// devices plugged into the testbed, each optionally with its own camsim camera.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "camera.h"
#include "sim_fixture.h"
#include "usb_testbed.h"

namespace usbtest {

using namespace std::chrono_literals;
using zoltest::isConnected;
using zoltest::waitFor;

inline int frameIndex() {
    int i = -1;
    ZOL_GetIndex(&i);
    return i;
}

// ZOL_Term must come back; a hang is turned into a failed (aborted) run
// rather than a test that never ends.
inline void termWithin(std::chrono::seconds limit) {
    auto done = std::async(std::launch::async, [] { return ZOL_Term(); });
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "ZOL_Term did not return within %lld s\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    EXPECT_EQ(done.get(), 0);
}

class UsbCameras : public ::testing::Test {
protected:
    void TearDown() override {
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
        unsetenv("ZOL_USB_ID");
        unsetenv("ZOL_DEVICE");
    }

    // Plugs in a device; with a camera, its vendor requests and bulk reads go
    // to a camsim camera of its own (returned by camera(i)).
    usbsim::SimulatedDevice& plug(usbsim::DeviceModel model, bool withCamera = true, const char* options = "fps=200") {
        camsim::Camera* cam = nullptr;
        if (withCamera) {
            camsim::Options o;
            std::string why;
            EXPECT_TRUE(camsim::parseOptions(options, &o, &why)) << why;
            cameras_.push_back(std::make_unique<camsim::Camera>(o));
            cam = cameras_.back().get();
        } else {
            cameras_.push_back(nullptr);
        }
        devices_.push_back(std::make_unique<usbsim::SimulatedDevice>(std::move(model), cam));
        devices_.back()->plug();
        return *devices_.back();
    }
    camsim::Camera* camera(size_t i) { return cameras_.at(i).get(); }
    usbsim::SimulatedDevice& device(size_t i) { return *devices_.at(i); }

    void start() {
        setenv("ZOL_DEVICE", "usb", 1);
        ASSERT_EQ(ZOL_Init(), 0);
    }

    // Gives discovery several passes to (wrongly) open something.
    static void fewDiscoveryPasses() { std::this_thread::sleep_for(200ms); }

    std::vector<std::unique_ptr<camsim::Camera>> cameras_;
    std::vector<std::unique_ptr<usbsim::SimulatedDevice>> devices_;
};

}  // namespace usbtest
