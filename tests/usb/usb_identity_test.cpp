// SPDX-License-Identifier: MIT
// Reading the camera's identity out of Microsoft OS descriptors, and the
// ZOL_USB_ID setting. The descriptors come from the device and may lie about
// every length; nothing may be read beyond what was received.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "transport/usb_identity.h"
#include "usb_descriptors.h"

using namespace zol::transport::usb;
using usbsim::DeviceModel;
using usbsim::desc::Bytes;
namespace desc = usbsim::desc;

namespace {

// Feeds the descriptor parsers with well-formed, deliberately damaged and randomly damaged bytes,
// then checks the GUID comparison and the parser for ZOL_USB_ID. The desc:: builders turn a
// DeviceModel into valid descriptors; a test changes single fields in a copy and passes it through
// guids20(), guids10() or location(). A malformed descriptor must give an empty result, not a
// partial one. No device and no running library are involved.
const std::string kOtherGuid = "{12345678-1234-1234-1234-123456789ABC}";

// A descriptor's bytes in a buffer of exactly that size, so that reading past
// the end is caught by the address sanitizer.
std::vector<std::string> guids20(const Bytes& b) {
    // The vector itself would not do: after a resize() to a smaller size its old storage remains
    // allocated, and a read past the new end could go unnoticed.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    std::copy(b.begin(), b.end(), exact.get());
    return msOs20InterfaceGuids(exact.get(), b.size());
}
std::vector<std::string> guids10(const Bytes& b) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    std::copy(b.begin(), b.end(), exact.get());
    return msOs10InterfaceGuids(exact.get(), b.size());
}
std::optional<MsOs20Location> location(const Bytes& b) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
    std::copy(b.begin(), b.end(), exact.get());
    return findMsOs20(exact.get(), b.size());
}

DeviceModel model(std::function<void(DeviceModel&)> change = {}) {
    DeviceModel s;
    if (change) change(s);
    return s;
}

}  // namespace

TEST(MsOs20, PlatformCapabilityNamesTheVendorCodeAndSetLength) {
    const Bytes bos = desc::bosDescriptor(model());
    auto where = location(bos);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->vendorCode, usbsim::kMsOs20VendorCode);
    EXPECT_EQ(where->totalLength, desc::msOs20Set(model()).size());

    // Behind a USB 2.0 extension capability, with two descriptor sets listed:
    // the one for the newest Windows wins.
    Bytes two = {5, 0x0F, 0, 0, 2, 7, 0x10, 0x02, 0x02, 0, 0, 0};
    Bytes cap(bos.begin() + 5, bos.end());
    // The copied platform capability has 28 bytes: 4 of header, 16 of UUID and one 8-byte set
    // entry. A second entry makes 36, and the length byte has to say so or the parser would stop
    // before the new entry.
    cap[0] = 36;
    cap.insert(cap.end(), {0x00, 0x00, 0x00, 0x0A, 0x40, 0x00, 0x33, 0x00});  // Windows 10, 64 bytes, code 0x33
    two.insert(two.end(), cap.begin(), cap.end());
    // 5 + 7 + 36 = 48 bytes, written to the total-length field at offset 2.
    desc::set16(two, 2, uint16_t(two.size()));
    where = location(two);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->vendorCode, 0x33);
    EXPECT_EQ(where->totalLength, 64);
}

// Offsets count from the 5-byte BOS header: b[5] is the capability's length, b[9] the first byte
// of its UUID, and 5 + 24 the length of the descriptor set. A capability of 12 bytes leaves room
// for 8 of the 16 UUID bytes, and a set of 4 bytes cannot hold its own 10-byte header. Length 0
// matters for another reason: a loop that advances by it would not end.
TEST(MsOs20, MalformedBosDescriptorsFindNothing) {
    const Bytes good = desc::bosDescriptor(model());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"other platform UUID", [](Bytes& b) { b[9] ^= 1; }},
        {"not a BOS descriptor", [](Bytes& b) { b[1] = 0x02; }},
        {"capability longer than the descriptor", [](Bytes& b) { b[5] = 0xF0; }},
        {"capability of length 0", [](Bytes& b) { b[5] = 0; }},
        {"capability too short for its UUID", [](Bytes& b) { b[5] = 12; }},
        {"cut short in transit", [](Bytes& b) { b.resize(20); }},
        {"set too short for a header", [](Bytes& b) { desc::set16(b, 5 + 24, 4); }},
        {"only the header", [](Bytes& b) { b.resize(5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(b);
        EXPECT_FALSE(location(b));
    }
    EXPECT_FALSE(findMsOs20(nullptr, 0));
}

// The parser returns any interface GUID it finds, as the kOtherGuid case shows; whether it is the
// camera's is for isCameraGuid() to decide. A subset for interface 1 yields nothing, because only
// device-wide properties and those of interface 0 count.
TEST(MsOs20, InterfaceGuidsInTheDescriptorSet) {
    struct Case {
        const char* what;
        DeviceModel model;
        std::vector<std::string> expected;
    } cases[] = {
        {"device-wide, REG_MULTI_SZ", model(), {usbsim::kCameraGuid}},
        {"device-wide, REG_SZ",
         model([](DeviceModel& s) { s.guidProperty = "DeviceInterfaceGUID"; }),
         {usbsim::kCameraGuid}},
        {"name in another case",
         model([](DeviceModel& s) { s.guidProperty = "deviceinterfaceguids"; }),
         {usbsim::kCameraGuid}},
        {"function subset of interface 0", model([](DeviceModel& s) { s.guidFunction = 0; }), {usbsim::kCameraGuid}},
        {"function subset of interface 1", model([](DeviceModel& s) { s.guidFunction = 1; }), {}},
        {"another property", model([](DeviceModel& s) { s.guidProperty = "DeviceInterfaceGUIDx"; }), {}},
        {"another GUID", model([](DeviceModel& s) { s.guid = kOtherGuid; }), {kOtherGuid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guids20(desc::msOs20Set(c.model)), c.expected);
    }
}

TEST(MsOs20, MalformedDescriptorSetsYieldNoGuid) {
    const Bytes good = desc::msOs20Set(model());
    // Inside the property the data type is at +4, the name length at +6 and the name at +8.
    // "DeviceInterfaceGUIDs" with its terminator takes 21 UTF-16 units, 42 bytes, so the value
    // length is at prop + 8 + 42 = 80 and the value starts at 82. Cutting the set at prop + 60 =
    // 90 thus leaves 8 bytes of the value. Data type 4 is REG_DWORD, which cannot carry a GUID
    // string.
    const size_t prop = 10 + 20;  // header, compatible ID, then the property
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"descriptor of length 0", [&](Bytes& b) { desc::set16(b, 10, 0); }},
        {"property longer than the set", [&](Bytes& b) { desc::set16(b, prop, 0xFFF0); }},
        {"name longer than the property", [&](Bytes& b) { desc::set16(b, prop + 6, 0x7FF0); }},
        {"value longer than the property", [&](Bytes& b) { desc::set16(b, prop + 8 + 42, 0x7FF0); }},
        {"set cut short in transit", [&](Bytes& b) { b.resize(prop + 60); }},
        {"total length says less", [&](Bytes& b) { desc::set16(b, 8, uint16_t(prop + 20)); }},
        {"not a set header", [&](Bytes& b) { desc::set16(b, 2, 4); }},
        {"value is a number", [&](Bytes& b) { desc::set16(b, prop + 4, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(b);
        EXPECT_TRUE(guids20(b).empty());
    }
}

TEST(MsOs10, SignatureAndExtendedProperties) {
    auto code = msOs10VendorCode(desc::msOs10String().data(), 18);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, usbsim::kMsOs10VendorCode);
    Bytes wrong = desc::msOs10String();
    // Offset 4 is the second character of the signature, after the 2-byte descriptor header and
    // one UTF-16 unit.
    wrong[4] = 'X';
    EXPECT_FALSE(msOs10VendorCode(wrong.data(), wrong.size()));
    EXPECT_FALSE(msOs10VendorCode(wrong.data(), 10));

    const Bytes props = desc::msOs10Properties(model([](DeviceModel& s) { s.guidProperty = "DeviceInterfaceGUID"; }));
    // Ten bytes are just the header. The total length must be readable from them alone, before the
    // rest of the descriptor has been received.
    auto total = msOs10ExtendedPropertiesLength(props.data(), 10);
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, props.size());
    EXPECT_EQ(guids10(props), std::vector<std::string>{usbsim::kCameraGuid});
    EXPECT_EQ(guids10(desc::msOs10Properties(model())), std::vector<std::string>{usbsim::kCameraGuid});
}

// After the 10-byte header, the section size is at 10 to 13, the name length at 18, the 42-byte
// name at 20 and the value length at 62 to 65. Writing 0x7F to the highest byte of a 32-bit size
// makes it huge, which also tests for overflow when it is added to an offset. Cutting at 40 bytes
// ends in the middle of the name.
TEST(MsOs10, MalformedExtendedPropertiesYieldNoGuid) {
    const Bytes good = desc::msOs10Properties(model());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"section size 0", [](Bytes& b) { b[10] = b[11] = b[12] = b[13] = 0; }},
        {"section larger than the descriptor", [](Bytes& b) { b[13] = 0x7F; }},
        {"name longer than the section", [](Bytes& b) { desc::set16(b, 18, 0xFFF0); }},
        {"value longer than the section", [](Bytes& b) { b[10 + 10 + 42 + 3] = 0x7F; }},
        {"not the extended-properties index", [](Bytes& b) { b[6] = 4; }},
        {"no sections counted", [](Bytes& b) { b[8] = 0; }},
        {"cut short in transit", [](Bytes& b) { b.resize(40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        c.damage(b);
        EXPECT_TRUE(guids10(b).empty());
    }
}

// Random damage to valid descriptors: whatever comes back was inside the
// buffer (under the address sanitizer, any read beyond it fails the test).
TEST(MsOsDescriptors, RandomDamageStaysInsideTheBuffer) {
    // A fixed seed gives the same damage in every run, so the round number in a failure message is
    // enough to reproduce it.
    std::mt19937 rng(12345);
    const Bytes originals[] = {desc::bosDescriptor(model()), desc::msOs20Set(model()),
                               desc::msOs20Set(model([](DeviceModel& s) { s.guidFunction = 0; })),
                               desc::msOs10Properties(model())};
    for (int round = 0; round < 4000; ++round) {
        Bytes b = originals[round % 4];
        const int flips = 1 + int(rng() % 6);
        for (int i = 0; i < flips; ++i) b[rng() % b.size()] = uint8_t(rng());
        // About every third buffer is also cut, to between 1 byte and its full size; it does not
        // become empty.
        if (rng() % 3 == 0) b.resize(rng() % b.size() + 1);
        // Every buffer goes through all three parsers, including those meant for another kind of
        // descriptor.
        auto where = location(b);
        if (where) {
            EXPECT_GE(where->totalLength, 10);
        }
        size_t chars = 0;
        for (const auto& g : guids20(b)) chars += g.size();
        for (const auto& g : guids10(b)) chars += g.size();
        // Text is stored with two bytes per character, so each parser should return at most half
        // as many characters as there are bytes. A larger sum would mean that bytes were used
        // repeatedly or came from elsewhere.
        ASSERT_LE(chars, b.size()) << "round " << round;
    }
}

// Surrounding blanks are tolerated but the braces are required, and a difference in the last digit
// alone is enough to refuse.
TEST(CameraGuid, ComparedWithoutRegardToLetterCase) {
    EXPECT_TRUE(isCameraGuid("{FA8177F0-B233-44DA-9E23-C73D44791D04}"));
    EXPECT_TRUE(isCameraGuid("{fa8177f0-b233-44da-9e23-c73d44791d04}"));
    EXPECT_TRUE(isCameraGuid(" {fa8177f0-b233-44da-9e23-c73d44791d04} "));
    EXPECT_FALSE(isCameraGuid("FA8177F0-B233-44DA-9E23-C73D44791D04"));
    EXPECT_FALSE(isCameraGuid("{FA8177F0-B233-44DA-9E23-C73D44791D05}"));
    EXPECT_FALSE(isCameraGuid(""));
}

// One to four hex digits are accepted on each side, so "4b4:4" means 04B4:0004, while five digits,
// a 0x prefix or a trailing comma are errors. An empty or blank setting is valid and lists no
// device.
TEST(UsbIdSetting, ParsesVendorProductPairs) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<UsbId> ids;
    } cases[] = {
        {"04b4:1004", true, {{0x04B4, 0x1004}}},
        {"04B4:1004, 1209:7a01", true, {{0x04B4, 0x1004}, {0x1209, 0x7A01}}},
        {"", true, {}},
        {"  ", true, {}},
        {"4b4:4", true, {{0x04B4, 0x0004}}},
        {"04b4", false, {}},
        {"04b4:", false, {}},
        {"04b4:10045", false, {}},
        {"04b4:1004,", false, {}},
        {"0x4b4:1004", false, {}},
        {"zzzz:1004", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a stale entry to show that a successful parse replaces the list; if it
        // appended, even the empty setting would leave {1, 1} behind. After a failure only the
        // message is checked, not the list.
        std::vector<UsbId> ids = {{1, 1}};
        std::string error;
        EXPECT_EQ(parseUsbIds(c.text, &ids, &error), c.ok);
        if (c.ok) {
            EXPECT_EQ(ids, c.ids);
        } else {
            EXPECT_NE(error.find("ZOL_USB_ID"), std::string::npos) << error;
        }
    }
}
