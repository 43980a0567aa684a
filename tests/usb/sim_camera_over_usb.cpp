// SPDX-License-Identifier: MIT
// The simulated camera reached over USB: in the programs built with this file,
// the "sim" device selection plugs a camsim camera into the umockdev testbed
// as a USB device and hands the library the libusb transport, so the same
// tests and benchmarks that run on the simulated backend drive the whole
// libusb path (discovery, open, control and bulk transfers, unplug).
//
// It replaces the simulated backend's two entry points at link time.
#include <atomic>
#include <mutex>

#include "camera.h"
#include "transport/sim_transport.h"
#include "transport/transport.h"
#include "usb_testbed.h"

namespace zol::transport {
namespace {

class SimOverUsbTransport final : public Transport {
public:
    SimOverUsbTransport(std::shared_ptr<camsim::Camera> camera, std::unique_ptr<Transport> usb)
        : camera_(camera),
          live_(camera_.get()),
          plugged_(std::make_unique<usbsim::PluggedCamera>(std::move(camera), modelOf(*camera_))),
          usb_(std::move(usb)) {}
    ~SimOverUsbTransport() override {
        usb_.reset();  // libusb first: it must not see the device vanish under it
        plugged_.reset();
        std::lock_guard<std::mutex> hold(portLock());
        portsInUse() &= ~(1u << port_);
    }
    int presentCount() override { return usb_->presentCount(); }
    OpenResult openFirst(std::unique_ptr<Device>* device, std::string* path) override { return usb_->openFirst(device, path); }
    NoCameraReason whyNoCamera() const override { return usb_->whyNoCamera(); }

private:
    // The USB device shows the simulated camera's serial, so that each of
    // several cameras is selected by it.
    // Each camera has a root-hub port of its own, the lowest free one (the
    // first camera is always on port 1).
    usbsim::DeviceModel modelOf(const camsim::Camera& camera) {
        usbsim::DeviceModel model;
        model.serial = camera.options().serial;
        std::lock_guard<std::mutex> hold(portLock());
        while (portsInUse() & (1u << port_)) ++port_;
        portsInUse() |= 1u << port_;
        model.port = port_;
        return model;
    }
    static std::mutex& portLock() {
        static std::mutex lock;
        return lock;
    }
    static unsigned& portsInUse() {
        static unsigned ports = 0;
        return ports;
    }

    int port_ = 1;  // first: modelOf chooses it while plugged_ is made
    std::shared_ptr<camsim::Camera> camera_;
    LiveSimCamera live_;
    std::unique_ptr<usbsim::PluggedCamera> plugged_;
    std::unique_ptr<Transport> usb_;
};

}  // namespace

std::unique_ptr<Transport> makeSimTransport(const std::string& options, std::string* error) {
    camsim::Options o;
    std::string why;
    if (!camsim::parseOptions(options, &o, &why)) {
        if (error) *error = "ZOL_DEVICE: " + why;
        return nullptr;
    }
    // Only this camera: others may be plugged into the same testbed.
    std::unique_ptr<Transport> usb = makeUsbTransport("usb:serial=" + o.serial, error);
    if (!usb) return nullptr;
    return std::make_unique<SimOverUsbTransport>(std::make_shared<camsim::Camera>(o), std::move(usb));
}

}  // namespace zol::transport
