// SPDX-License-Identifier: MIT
// Test fixture: the library running on the simulated camera.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "ZOL_API.h"
#include "camera.h"
#include "transport/sim_transport.h"

namespace zoltest {

// Polls `done` every millisecond until it holds or `limit` passes.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool isConnected() {
    int s = 0;
    return ZOL_GetStatus(&s) == 0 && s == 1;
}

// Starts the library on the simulated camera with the given options
// ("fps=60,head=init", ...) and waits until the camera is open.
class SimLibrary : public ::testing::Test {
protected:
    virtual std::string simOptions() const { return "fps=200"; }

    void SetUp() override {
        std::string sel = "sim:" + simOptions();
        setenv("ZOL_DEVICE", sel.c_str(), 1);
        ASSERT_EQ(ZOL_Init(), 0);
        cam = zol::transport::currentSimCamera();
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(waitFor(isConnected)) << "simulated camera never opened";
    }
    void TearDown() override {
        ZOL_Term();
        unsetenv("ZOL_DEVICE");
    }

    camsim::Camera* cam = nullptr;
};

}  // namespace zoltest
