// SPDX-License-Identifier: MIT
// The descriptors and Microsoft OS descriptor sets of simulated USB
// devices: what a camera (or an impostor) answers when asked who it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace usbsim {

inline constexpr char kCameraGuid[] = "{FA8177F0-B233-44DA-9E23-C73D44791D04}";

// Vendor request codes this device uses for its Microsoft OS descriptors.
inline constexpr uint8_t kMsOs20VendorCode = 0x20;
inline constexpr uint8_t kMsOs10VendorCode = 0x21;

// How the device announces its interface GUID.
enum class Identity {
    MsOs20,  // BOS platform capability and a Microsoft OS 2.0 descriptor set
    MsOs10,  // string descriptor 0xEE and extended properties
    None,    // no Microsoft OS descriptors (a driver file would name it)
};

enum class Fault {
    None,
    GarbageDescriptors,       // BOS, MS OS 2.0 set, 0xEE and extended properties are malformed
    GarbageSysfsDescriptors,  // the device and configuration descriptors themselves are garbage
    StallEverything,          // every control and bulk transfer stalls
};

struct DeviceModel {
    uint16_t vendorId = 0x1209;
    uint16_t productId = 0x7A01;
    Identity identity = Identity::MsOs20;
    std::string guid = kCameraGuid;
    std::string guidProperty = "DeviceInterfaceGUIDs";
    int guidFunction = -1;  // MS OS 2.0: -1 device-wide, else in the function subset of this interface
    uint8_t interfaceClass = 0xFF;
    // Endpoints of interface 0 after bulk IN 0x81: {address, bmAttributes} pairs.
    std::vector<std::pair<uint8_t, uint8_t>> extraEndpoints;
    Fault fault = Fault::None;
    int port = 1;  // root-hub port, 1..15
    std::string serial = "0001";  // serial-number string; empty: the device has none
};

namespace desc {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}
inline void set16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline Bytes utf16(const std::string& s, int nuls) {
    Bytes b;
    for (char c : s) put16(b, uint8_t(c));
    for (int i = 0; i < nuls; ++i) put16(b, 0);
    return b;
}
inline std::string hex(const Bytes& b) {
    std::string s;
    char h[3];
    for (uint8_t x : b) {
        std::snprintf(h, sizeof h, "%02X", x);
        s += h;
    }
    return s;
}

inline Bytes deviceDescriptor(const DeviceModel& s) {
    Bytes d = {18, 1, 0x10, 0x02, 0, 0, 0, 64};  // USB 2.1: has a BOS descriptor
    put16(d, s.vendorId);
    put16(d, s.productId);
    put16(d, 0x0100);
    d.insert(d.end(), {1, 2, uint8_t(s.serial.empty() ? 0 : 3), 1});
    return d;
}

inline Bytes configDescriptor(const DeviceModel& s) {
    Bytes c = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    const uint8_t endpoints = uint8_t(1 + s.extraEndpoints.size());
    c.insert(c.end(), {9, 4, 0, 0, endpoints, s.interfaceClass, 0, 0, 0});
    c.insert(c.end(), {7, 5, 0x81, 0x02, 0x00, 0x02, 0});
    for (auto [address, attributes] : s.extraEndpoints) {
        const uint16_t size = (attributes & 3) == 2 ? 512 : 64;
        c.insert(c.end(), {7, 5, address, attributes, uint8_t(size), uint8_t(size >> 8), 1});
    }
    set16(c, 2, uint16_t(c.size()));
    return c;
}

inline Bytes msOs20Property(const DeviceModel& s) {
    const bool multi = !s.guidProperty.empty() && (s.guidProperty.back() == 's' || s.guidProperty.back() == 'S');
    Bytes name = utf16(s.guidProperty, 1);
    Bytes value = utf16(s.guid, multi ? 2 : 1);
    Bytes p;
    put16(p, uint16_t(10 + name.size() + value.size()));
    put16(p, 0x04);           // registry property
    put16(p, multi ? 7 : 1);  // REG_MULTI_SZ or REG_SZ
    put16(p, uint16_t(name.size()));
    p.insert(p.end(), name.begin(), name.end());
    put16(p, uint16_t(value.size()));
    p.insert(p.end(), value.begin(), value.end());
    return p;
}

inline Bytes msOs20Set(const DeviceModel& s) {
    Bytes set;
    put16(set, 10);
    put16(set, 0x00);
    put32(set, 0x06030000);
    put16(set, 0);  // total, below
    Bytes compat = {20, 0, 3, 0, 'W', 'I', 'N', 'U', 'S', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes prop = msOs20Property(s);
    if (s.guidFunction < 0) {
        set.insert(set.end(), compat.begin(), compat.end());
        set.insert(set.end(), prop.begin(), prop.end());
    } else {
        Bytes function = {8, 0, 2, 0, uint8_t(s.guidFunction), 0, 0, 0};
        function.insert(function.end(), compat.begin(), compat.end());
        function.insert(function.end(), prop.begin(), prop.end());
        set16(function, 6, uint16_t(function.size()));
        Bytes config = {8, 0, 1, 0, 0, 0, 0, 0};
        config.insert(config.end(), function.begin(), function.end());
        set16(config, 6, uint16_t(config.size()));
        set.insert(set.end(), config.begin(), config.end());
    }
    set16(set, 8, uint16_t(set.size()));
    return set;
}

inline Bytes bosDescriptor(const DeviceModel& s) {
    Bytes bos = {5, 0x0F, 0, 0, 1};
    Bytes cap = {28,   0x10, 0x05, 0,    0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45,
                 0xC7, 0x4C, 0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
    put32(cap, 0x06030000);
    put16(cap, uint16_t(msOs20Set(s).size()));
    cap.push_back(kMsOs20VendorCode);
    cap.push_back(0);
    bos.insert(bos.end(), cap.begin(), cap.end());
    set16(bos, 2, uint16_t(bos.size()));
    return bos;
}

inline Bytes msOs10String() {
    Bytes d = {18, 3};
    Bytes sig = utf16("MSFT100", 0);
    d.insert(d.end(), sig.begin(), sig.end());
    d.push_back(kMsOs10VendorCode);
    d.push_back(0);
    return d;
}

inline Bytes msOs10Properties(const DeviceModel& s) {
    const bool multi = !s.guidProperty.empty() && (s.guidProperty.back() == 's' || s.guidProperty.back() == 'S');
    Bytes name = utf16(s.guidProperty, 1);
    Bytes value = utf16(s.guid, multi ? 2 : 1);
    Bytes section;
    put32(section, uint32_t(14 + name.size() + value.size()));
    put32(section, multi ? 7 : 1);
    put16(section, uint16_t(name.size()));
    section.insert(section.end(), name.begin(), name.end());
    put32(section, uint32_t(value.size()));
    section.insert(section.end(), value.begin(), value.end());
    Bytes d;
    put32(d, uint32_t(10 + section.size()));
    put16(d, 0x0100);
    put16(d, 5);
    put16(d, 1);
    d.insert(d.end(), section.begin(), section.end());
    return d;
}

// Garbage with plausible headers whose lengths lie, then random bytes.
inline Bytes garbage(std::initializer_list<uint8_t> head, size_t size, unsigned seed) {
    Bytes b(head);
    std::mt19937 rng(seed);
    while (b.size() < size) b.push_back(uint8_t(rng()));
    return b;
}

inline Bytes stringDescriptor(const DeviceModel& model, uint8_t index) {
    const std::string strings[] = {"", "ZOL", "ZOL Camera", model.serial};
    if (index == 0) return {4, 3, 0x09, 0x04};
    if (index >= 4 || (index == 3 && model.serial.empty())) return {};
    Bytes s = utf16(strings[index], 0);
    s.insert(s.begin(), {uint8_t(s.size() + 2), 3});
    return s;
}

inline Bytes hubDescriptors() {
    return {18, 1, 0x00, 0x02, 9, 0, 1, 64, 0x6B, 0x1D, 0x02, 0x00, 0x06, 0x06, 3, 2, 1,    1, 9, 2, 25, 0,
            1,  1, 0,    0xE0, 0, 9, 4, 0,  0,    1,    9,    0,    0,    0,    7, 5, 0x81, 3, 4, 0, 12};
}

}  // namespace desc
}  // namespace usbsim
