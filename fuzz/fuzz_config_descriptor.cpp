// SPDX-License-Identifier: MIT
// The walk over the active configuration that libusb parsed: the probe's
// verdict on interface 0 and the pipes the open takes from it. The input
// describes the configuration (interfaces, their settings, endpoints and the
// class-specific bytes after each); every array is allocated at exactly the
// size libusb would give it, so reading past one is caught. A device the
// probe takes for a camera must also be one the open finds a bulk IN pipe on.
//
// The input is read in the order of the descriptors, a byte a field (two for
// wMaxPacketSize), zeros past its end, so that a corpus file can be written
// by hand: configuration value, attributes, interface count, extra bytes;
// then per interface its setting count and per setting number, alternate
// setting, class, subclass, protocol, endpoint count, extra bytes; then per
// endpoint address, attributes, wMaxPacketSize, interval, extra bytes. Extra
// bytes are a length byte (modulo 17) and that many bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "transport/usb_camera_interface.h"

namespace {

// libusb's limits on what it parses from a configuration.
constexpr uint8_t kMaxInterfaces = 32;
constexpr uint8_t kMaxEndpoints = 32;

// The input, front to back.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() {
        const uint8_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    // 0..most, from one byte.
    uint8_t upTo(uint8_t most) { return static_cast<uint8_t>(byte() % (most + 1)); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Owns every array of one built configuration.
struct Built {
    libusb_config_descriptor config{};
    std::vector<std::unique_ptr<uint8_t[]>> extras;
    std::vector<std::unique_ptr<libusb_endpoint_descriptor[]>> endpoints;
    std::vector<std::unique_ptr<libusb_interface_descriptor[]>> settings;
    std::unique_ptr<libusb_interface[]> interfaces;
};

// Class-specific bytes that follow a descriptor (nothing, or an exact copy).
const unsigned char* extraBytes(Reader& in, Built& b, int* length) {
    *length = in.upTo(16);
    if (*length == 0) return nullptr;
    b.extras.emplace_back(new uint8_t[static_cast<size_t>(*length)]);
    std::generate_n(b.extras.back().get(), *length, [&in] { return in.byte(); });
    return b.extras.back().get();
}

void buildEndpoint(Reader& in, Built& b, libusb_endpoint_descriptor& ep) {
    ep.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    ep.bDescriptorType = LIBUSB_DT_ENDPOINT;
    ep.bEndpointAddress = in.byte();
    ep.bmAttributes = in.byte();
    ep.wMaxPacketSize = in.u16();
    ep.bInterval = in.byte();
    ep.extra = extraBytes(in, b, &ep.extra_length);
}

void buildSetting(Reader& in, Built& b, libusb_interface_descriptor& alt) {
    alt.bLength = LIBUSB_DT_INTERFACE_SIZE;
    alt.bDescriptorType = LIBUSB_DT_INTERFACE;
    alt.bInterfaceNumber = in.byte();
    alt.bAlternateSetting = in.byte();
    alt.bInterfaceClass = in.byte();
    alt.bInterfaceSubClass = in.byte();
    alt.bInterfaceProtocol = in.byte();
    alt.bNumEndpoints = in.upTo(kMaxEndpoints);
    alt.extra = extraBytes(in, b, &alt.extra_length);
    if (alt.bNumEndpoints == 0) return;  // libusb leaves the array out
    b.endpoints.emplace_back(new libusb_endpoint_descriptor[alt.bNumEndpoints]());
    libusb_endpoint_descriptor* eps = b.endpoints.back().get();
    for (int e = 0; e < alt.bNumEndpoints; ++e) buildEndpoint(in, b, eps[e]);
    alt.endpoint = eps;
}

void build(Reader& in, Built& b) {
    libusb_config_descriptor& c = b.config;
    c.bLength = LIBUSB_DT_CONFIG_SIZE;
    c.bDescriptorType = LIBUSB_DT_CONFIG;
    c.bConfigurationValue = in.byte();
    c.bmAttributes = in.byte();
    c.bNumInterfaces = in.upTo(kMaxInterfaces);
    c.extra = extraBytes(in, b, &c.extra_length);
    if (c.bNumInterfaces == 0) return;
    b.interfaces.reset(new libusb_interface[c.bNumInterfaces]());
    for (int i = 0; i < c.bNumInterfaces; ++i) {
        libusb_interface& itf = b.interfaces[i];
        // libusb gives every interface at least one setting; the walk is tried on none as well.
        itf.num_altsetting = in.upTo(4);
        if (itf.num_altsetting == 0) continue;
        b.settings.emplace_back(new libusb_interface_descriptor[itf.num_altsetting]());
        libusb_interface_descriptor* alts = b.settings.back().get();
        for (int a = 0; a < itf.num_altsetting; ++a) buildSetting(in, b, alts[a]);
        itf.altsetting = alts;
    }
    c.interface = b.interfaces.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zol::transport;
    Reader in(data, size);
    Built b;
    build(in, b);
    std::vector<PipeInfo> pipes;
    const bool opened = usb::cameraInterfacePipes(b.config, &pipes);
    if (usb::isCameraInterfaceLayout(b.config)) {
        bool bulkIn = false;
        for (const PipeInfo& p : pipes) bulkIn |= p.type == PipeType::Bulk && (p.id & LIBUSB_ENDPOINT_IN);
        if (!opened || !bulkIn) std::abort();
    }
    return 0;
}
