// SPDX-License-Identifier: MIT
// The simulated camera reached over USB: in the programs built with this file,
// the "sim" device selection plugs a camsim camera into the umockdev testbed
// as a USB device and hands the library the libusb transport, so the same
// tests and benchmarks that run on the simulated backend drive the whole
// libusb path (discovery, open, control and bulk transfers, unplug).
//
// It replaces the simulated backend's two entry points at link time.
#include <atomic>

#include "camera.h"
#include "transport/sim_transport.h"
#include "transport/transport.h"
#include "usb_testbed.h"

namespace zol::transport {
namespace {

std::atomic<camsim::Camera*> liveCamera{nullptr};

class SimOverUsbTransport final : public Transport {
public:
    SimOverUsbTransport(std::shared_ptr<camsim::Camera> camera, std::unique_ptr<Transport> usb)
        : camera_(camera), plugged_(std::make_unique<usbsim::PluggedCamera>(std::move(camera))), usb_(std::move(usb)) {
        liveCamera.store(camera_.get());
    }
    ~SimOverUsbTransport() override {
        usb_.reset();  // libusb first: it must not see the device vanish under it
        camsim::Camera* expected = camera_.get();
        liveCamera.compare_exchange_strong(expected, nullptr);
        plugged_.reset();
    }
    int presentCount() override { return usb_->presentCount(); }
    int openFirst(std::unique_ptr<Device>* device, std::string* path) override { return usb_->openFirst(device, path); }
    NoCameraReason whyNoCamera() const override { return usb_->whyNoCamera(); }

private:
    std::shared_ptr<camsim::Camera> camera_;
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
    std::unique_ptr<Transport> usb = makeUsbTransport("", error);
    if (!usb) return nullptr;
    return std::make_unique<SimOverUsbTransport>(std::make_shared<camsim::Camera>(o), std::move(usb));
}

camsim::Camera* currentSimCamera() { return liveCamera.load(); }

}  // namespace zol::transport
