// SPDX-License-Identifier: MIT
// Simulated USB devices for tests of the libusb transport: a umockdev testbed
// with sysfs entries and device nodes, and an in-process handler that answers
// the usbfs requests libusb makes (URBs, interface claims, capabilities) the
// way the kernel would, forwarding the camera's vendor requests and its frame
// reads to a camsim::Camera.
//
// The process must run with libumockdev-preload loaded (see runUnderUmockdev)
// and must create the testbed (Testbed::get()) before any libusb context.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usb_descriptors.h"

namespace camsim {
class Camera;
}

namespace usbsim {

// The process-wide umockdev testbed with a root hub on bus 1.
class Testbed {
public:
    static Testbed& get();
    std::string root() const { return root_; }
    void* raw() const { return testbed_; }  // the UMockdevTestbed
    uint8_t nextAddress();

private:
    Testbed();
    void* testbed_ = nullptr;
    std::string root_;
    std::mutex m_;
    uint8_t address_ = 1;
};

// What one connection of a device saw (for tests).
struct Traffic {
    std::atomic<int> opens{0};           // the node opened (libusb asks the capabilities first)
    std::atomic<int> bosRequests{0};     // GET_DESCRIPTOR(BOS) requests
    std::atomic<int> msOs10Requests{0};  // GET_DESCRIPTOR(string 0xEE) requests
    std::atomic<int> vendorRequests{0};  // camera requests 0x10..0x19 received
    std::atomic<int> bulkSubmitted{0};
    std::atomic<int> discarded{0};
    std::atomic<int> claimAttempts{0};
};

// One simulated USB device on a root-hub port. Each plug() is a new
// connection with a new device address; unplug() behaves like pulling the
// cable: pending URBs complete with -ESHUTDOWN, every later request of an
// open handle fails with ENODEV, and a "remove" uevent is sent.
class SimulatedDevice {
public:
    explicit SimulatedDevice(DeviceModel model, camsim::Camera* camera = nullptr);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    void plug();
    void unplug();
    bool plugged() const;
    // Another program holds interface 0 (claims fail with EBUSY).
    void setClaimedElsewhere(bool busy);
    // The current connection's traffic (all zero while unplugged).
    const Traffic& traffic() const;
    // The camera requests (0x10..0x19) of the current connection as they
    // arrived: the 8 setup bytes, then the data of an OUT request.
    std::vector<std::vector<uint8_t>> vendorRequestLog() const;
    std::string node() const;  // /dev/bus/usb/001/NNN of the current connection
    uint64_t cameraConnection() const;

    struct Connection;

private:
    DeviceModel model_;
    camsim::Camera* camera_;
    mutable std::mutex m_;
    std::shared_ptr<Connection> current_;
    std::vector<std::shared_ptr<Connection>> past_;
    std::shared_ptr<std::atomic<bool>> claimBusy_;
    Traffic idle_;
};

// A camsim camera behind a simulated USB device that follows the camera's own
// presence (plug/unplug, present=PATH): while the camera is present the
// device is plugged in, otherwise it is not.
class PluggedCamera {
public:
    PluggedCamera(std::shared_ptr<camsim::Camera> camera, DeviceModel model = {});
    ~PluggedCamera();
    camsim::Camera* camera() const { return camera_.get(); }
    SimulatedDevice& device() { return device_; }

private:
    void follow();
    std::shared_ptr<camsim::Camera> camera_;
    SimulatedDevice device_;
    std::atomic<bool> stop_{false};
    std::thread follower_;
};

// Re-runs the program with libumockdev-preload when it is not loaded yet
// (returns only when it is). Call first thing in main.
void runUnderUmockdev(int argc, char** argv);
// The same for programs whose main is not ours: takes the arguments from
// /proc/self/cmdline (call from a static initializer).
void runUnderUmockdev();

}  // namespace usbsim
