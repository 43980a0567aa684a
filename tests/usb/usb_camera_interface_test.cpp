// SPDX-License-Identifier: MIT
// Interface 0 of a configuration as libusb parsed it: the probe's verdict and
// the pipes the open takes. The configurations are built here directly, so
// that layouts no simulated device has (settings out of order, an interface
// listed twice) can be tried.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "transport/usb_camera_interface.h"

using namespace zol::transport;

namespace {

struct Endpoint {
    uint8_t address, attributes;
};
struct Setting {
    uint8_t number, alternate, interfaceClass;
    std::vector<Endpoint> endpoints;
};
using Interface = std::vector<Setting>;  // its settings in the device's order

constexpr uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr uint8_t kInterrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;
constexpr uint8_t kIso = LIBUSB_TRANSFER_TYPE_ISOCHRONOUS;
constexpr uint8_t kVendor = LIBUSB_CLASS_VENDOR_SPEC;

// A configuration in libusb's form, owning its arrays.
class Config {
public:
    explicit Config(const std::vector<Interface>& interfaces) {
        for (const Interface& itf : interfaces) {
            std::vector<libusb_interface_descriptor>& alts = settings_.emplace_back();
            for (const Setting& s : itf) {
                std::vector<libusb_endpoint_descriptor>& eps = endpoints_.emplace_back();
                for (const Endpoint& e : s.endpoints) {
                    libusb_endpoint_descriptor ep{};
                    ep.bEndpointAddress = e.address;
                    ep.bmAttributes = e.attributes;
                    eps.push_back(ep);
                }
                libusb_interface_descriptor alt{};
                alt.bInterfaceNumber = s.number;
                alt.bAlternateSetting = s.alternate;
                alt.bInterfaceClass = s.interfaceClass;
                alt.bNumEndpoints = static_cast<uint8_t>(eps.size());
                alt.endpoint = eps.empty() ? nullptr : eps.data();
                alts.push_back(alt);
            }
            interfaces_.push_back(libusb_interface{alts.data(), static_cast<int>(alts.size())});
        }
        config_.bNumInterfaces = static_cast<uint8_t>(interfaces_.size());
        config_.interface = interfaces_.data();
    }
    const libusb_config_descriptor& get() const { return config_; }

private:
    // Deques keep the arrays in place while more are added.
    std::deque<std::vector<libusb_endpoint_descriptor>> endpoints_;
    std::deque<std::vector<libusb_interface_descriptor>> settings_;
    std::vector<libusb_interface> interfaces_;
    libusb_config_descriptor config_{};
};

struct Case {
    const char* what;
    std::vector<Interface> layout;
    bool camera;                 // the probe takes it for the camera's
    bool found;                  // the open finds interface 0, setting 0
    std::vector<uint8_t> pipes;  // ... with these endpoint addresses
};

}  // namespace

TEST(CameraInterface, ProbeAndOpenReadTheSameSetting) {
    const Setting camera{0, 0, kVendor, {{0x81, kBulk}}};
    const std::vector<Case> cases = {
        {"the camera", {{camera}}, true, true, {0x81}},
        {"with an interrupt pipe and a second interface",
         {{{0, 0, kVendor, {{0x81, kBulk}, {0x83, kInterrupt}}}}, {{1, 0, 0x0E, {{0x84, kInterrupt}}}}},
         true,
         true,
         {0x81, 0x83}},
        {"interface 0 after another", {{{1, 0, kVendor, {{0x82, kBulk}}}}, {camera}}, true, true, {0x81}},
        {"mass storage", {{{0, 0, 0x08, {{0x81, kBulk}, {0x02, kBulk}}}}}, false, true, {0x81, 0x02}},
        {"bulk OUT only", {{{0, 0, kVendor, {{0x01, kBulk}}}}}, false, true, {0x01}},
        {"interrupt IN only", {{{0, 0, kVendor, {{0x81, kInterrupt}}}}}, false, true, {0x81}},
        {"no endpoints", {{{0, 0, kVendor, {}}}}, false, true, {}},
        {"the bulk IN pipe only in setting 1",
         {{{0, 0, kVendor, {{0x81, kIso}}}, {0, 1, kVendor, {{0x82, kBulk}}}}},
         false,
         true,
         {0x81}},
        {"only interface 1", {{{1, 0, kVendor, {{0x81, kBulk}}}}}, false, false, {}},
        {"no interfaces", {}, false, false, {}},
        {"an interface without settings", {{}, {camera}}, true, true, {0x81}},
        // Broken devices: the probe once read the first setting listed, the open setting 0.
        {"setting 1 listed before setting 0",
         {{{0, 1, kVendor, {{0x82, kBulk}}}, {0, 0, kVendor, {{0x81, kIso}}}}},
         false,
         true,
         {0x81}},
        {"interface 0 listed twice, the camera second",
         {{{0, 0, 0x08, {{0x83, kInterrupt}}}}, {camera}},
         false,
         true,
         {0x83}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Config config(c.layout);
        EXPECT_EQ(usb::isCameraInterfaceLayout(config.get()), c.camera);
        std::vector<PipeInfo> pipes = {{PipeType::Control, 0x7F}};  // left alone when nothing is found
        ASSERT_EQ(usb::cameraInterfacePipes(config.get(), &pipes), c.found);
        std::vector<uint8_t> addresses;
        for (const PipeInfo& p : pipes) addresses.push_back(p.id);
        EXPECT_EQ(addresses, c.found ? c.pipes : std::vector<uint8_t>{0x7F});
    }
}

TEST(CameraInterface, PipeTypesComeFromTheEndpointAttributes) {
    // The low two bits give the type; the synchronisation and usage bits above them do not matter.
    const Config config({{{0,
                           0,
                           kVendor,
                           {{0x81, kBulk},
                            {0x82, 0x05 /* isochronous, asynchronous */},
                            {0x83, 0x13 /* interrupt, notification */},
                            {0x00, 0x00}}}}});
    std::vector<PipeInfo> pipes;
    ASSERT_TRUE(usb::cameraInterfacePipes(config.get(), &pipes));
    ASSERT_EQ(pipes.size(), 4u);
    EXPECT_EQ(pipes[0].type, PipeType::Bulk);
    EXPECT_EQ(pipes[1].type, PipeType::Isochronous);
    EXPECT_EQ(pipes[2].type, PipeType::Interrupt);
    EXPECT_EQ(pipes[3].type, PipeType::Control);
}
