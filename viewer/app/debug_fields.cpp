// SPDX-License-Identifier: MIT
#include "app/debug_fields.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"

namespace zolviewer {
namespace {

// The first `n` characters, as the fixed-size field buffers hold them.
std::string head(const std::string& text, size_t n) { return text.substr(0, n); }

const char* const kSuccess = "success.";
const char* const kFailed = "failed.";

// EEPROM states in the device status.
constexpr int kEepromBusy = 1, kEepromError = 2, kEepromAbsent = 3;

}  // namespace

// Text without a number gives 0. The mask drops the higher bits: 1A0 becomes 0x1A0 & 0x7F = 0x20.
int parseSlaveAddress(const std::string& text) {
    const std::string t = head(text, 15);
    return int(std::strtol(t.c_str(), nullptr, 16) & 0x7F);
}

std::string slaveAddressText(int address) {
    char out[8];
    std::snprintf(out, sizeof out, "%02X", address & 0x7F);
    return out;
}

int parseReadSize(const std::string& text) {
    const std::string t = head(text, 15);
    const int v = int(std::strtol(t.c_str(), nullptr, 10) & 0xFF);
    // The mask has already wrapped the value when the range is applied: 300 becomes 44 and stays,
    // 256 becomes 0 and is raised to 1, 200 is cut to 64. The upper bound is the size of the
    // buffers that the read operations fill.
    return v == 0 ? 1 : (v > kDebugMaxBytes ? kDebugMaxBytes : v);
}

ByteList parseDataList(const std::string& text) {
    const std::string t = head(text, 1023);
    ByteList list;
    const char* p = t.c_str();
    const char* const end = p + t.size();
    while (p < end && list.count < kDebugMaxBytes) {
        char* stop = nullptr;
        const long v = std::strtol(p, &stop, 16);
        // strtol leaves stop at p when it finds no number. It skips leading white space itself, so
        // "12  34" gives two bytes, but "12,,34" ends after the first.
        if (stop == p) break;
        // Longer numbers lose their upper digits: 1234 is stored as 34.
        list.bytes[size_t(list.count++)] = uint8_t(v & 0xFF);
        // At the end of the text stop points to the terminator, and stepping over it as a
        // separator would leave the string.
        if (stop >= end) break;
        p = stop + 1;  // one separator of any kind
    }
    return list;
}

std::string byteDump(const uint8_t* bytes, int count) {
    std::string out;
    // Exactly two digits, the space and the terminator.
    char one[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(one, sizeof one, "%02X ", bytes[i]);
        out += one;
    }
    return out;
}

unsigned parseHexWord(const std::string& text, size_t maxChars) {
    unsigned v = 0;
    // sscanf gives 0 for text that does not match and EOF for empty text; comparing with 1 covers
    // both.
    return std::sscanf(head(text, maxChars).c_str(), "%X", &v) == 1 ? v : 0;
}

int parseDecimal(const std::string& text, size_t maxChars) {
    int v = 0;
    return std::sscanf(head(text, maxChars).c_str(), "%d", &v) == 1 ? v : 0;
}

std::string i2cWrite(int slave, const ByteList& data) {
    return ZOL_I2CWrite(unsigned(slave), unsigned(data.count), data.bytes.data()) == 0 ? kSuccess : kFailed;
}

// size must lie within 1 to 64, as parseReadSize delivers it; it is not checked against the buffer
// here.
std::string i2cRead(int slave, int size) {
    uint8_t buffer[kDebugMaxBytes] = {};
    if (ZOL_I2CRead(unsigned(slave), unsigned(size), buffer) != 0) return kFailed;
    return byteDump(buffer, size);
}

// Two separate library calls: after a failed write the read is not attempted, and the text tells
// which half failed.
std::string i2cWriteRead(int slave, const ByteList& data, int size) {
    if (ZOL_I2CWrite(unsigned(slave), unsigned(data.count), data.bytes.data()) != 0) return "write failed.";
    uint8_t buffer[kDebugMaxBytes] = {};
    if (ZOL_I2CRead(unsigned(slave), unsigned(size), buffer) != 0) return "read failed.";
    return byteDump(buffer, size);
}

std::string fpgaWrite(unsigned reg, unsigned value) {
    // The high byte goes first: 1234 is sent as 12 34, and bits above the low 16 are dropped.
    // fpgaRead puts the bytes together in the same order.
    const uint8_t bytes[2] = {uint8_t((value >> 8) & 0xFF), uint8_t(value & 0xFF)};
    return ZOL_DeviceWrite(0, reg, 2, bytes) == 0 ? kSuccess : kFailed;
}

std::string fpgaRead(unsigned reg) {
    uint8_t bytes[2] = {};
    if (ZOL_DeviceRead(0, reg, 2, bytes) != 0) return kFailed;
    char out[16];
    // Without leading zeros: the bytes 00 0A show as "A".
    std::snprintf(out, sizeof out, "%X", unsigned(bytes[0]) * 256 + bytes[1]);
    return out;
}

std::string eepromRead(int type, unsigned address, int size) {
    uint8_t buffer[kDebugMaxBytes] = {};
    if (ZOL_FlashRead(type ? 1u : 0u, address, unsigned(size), buffer) != 0) return "read failed.";
    return byteDump(buffer, size);
}

std::string eepromWrite(int type, unsigned address, const ByteList& data, const std::function<void()>& pump,
                        std::chrono::milliseconds limit) {
    // The steady clock keeps the limit right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        uint8_t status[16] = {};
        if (ZOL_GetDevStatus(sizeof status, status) != 0) return "failed.(func.)";
        // Each EEPROM has its own status byte: 3 for type 0, 4 for any other type.
        const int state = status[type ? 4 : 3];
        if (state == kEepromError) return "failed.(error.)";
        if (state == kEepromAbsent) return "failed.(none)";
        // A state other than busy, error or absent counts as ready.
        if (state != kEepromBusy) break;
        // Tested after the status, so the device is asked at least once, even with a limit of
        // zero.
        if (std::chrono::steady_clock::now() >= until) return "failed.(timeout)";
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ZOL_FlashWrite(type ? 1u : 0u, address, unsigned(data.count), data.bytes.data()) == 0 ? kSuccess : kFailed;
}

void serialNumberWrite(const std::string& text) {
    int state = 0;
    if (ZOL_Check_CISFlash(&state) != ZOL_OK || state == ZOL_CISFLASH_ABSENT) return;
    if (ZOL_Init_CISFlash(1) != 0) return;
    // Zero-filled, so a short text is padded: "ABC" is followed by eleven zero bytes. A text of 14
    // or more characters fills the array and leaves no terminator.
    unsigned char serial[14] = {};
    std::memcpy(serial, text.data(), std::min(text.size(), sizeof serial));
    ZOL_Save_CIS_SerialNo(serial);
}

std::string serialNumberRead() {
    unsigned char buffer[64] = {};
    if (ZOL_Load_CIS_SerialNo(buffer) != 0) return kFailed;
    // A full-length serial number may have no terminator within its 14 bytes, so the length is
    // bounded there.
    return std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), 14));
}

}  // namespace zolviewer
