// SPDX-License-Identifier: MIT
// The camera's vendor requests on the control pipe: checks common to every
// transfer, then one answer per request code.
#include <algorithm>
#include <cstring>

#include "camera_impl.h"
#include "frame_layout.h"
#include "protocol/camera_protocol.h"

namespace camsim {

namespace reg = zolprotocol::reg;

namespace {

using namespace zolprotocol;

// Answers the simulated camera's control transfers. controlLocked applies the checks and injected
// faults that the requests share, then hands over to dispatchLocked, which picks the answer by
// request code. There the device registers, the sensor's I2C registers, the two EEPROMs and the
// status change bits are read or altered in place. The byte count reaches the caller only when the
// request succeeds.
constexpr uint32_t kMaxControlData = 4096;  // the controller's request buffer
constexpr uint8_t kFirmwareMajor = 1;
constexpr uint8_t kFirmwareMinor = 5;
constexpr uint8_t kSensorI2cAddress = 0x58;

}  // namespace

bool Camera::Impl::controlLocked(uint64_t conn, bool checkConnection, const Setup& s, uint8_t* data,
                                 uint32_t* transferred) {
    // Cleared before the first check, so a refused transfer reports 0 bytes; dispatchLocked fills
    // a local count that is passed on only on success.
    if (transferred) *transferred = 0;
    if (!presentLocked()) return false;
    if (checkConnection && (conn == 0 || conn != connection)) return false;
    // Counts transfers that got past the presence and connection checks, so an absent camera uses
    // up no injected failure, while a request with a bad length does.
    if (failNext > 0) {
        --failNext;
        return false;
    }
    if (failCodes.test(s.bRequest)) return false;
    if (s.wLength > kMaxControlData) return false;
    // A zero-length transfer may come without a buffer; beyond this point the handlers use data up
    // to wLength without testing the pointer.
    if (s.wLength > 0 && !data) return false;
    uint32_t n = 0;
    bool ok = dispatchLocked(s, data, &n);
    if (ok && transferred) *transferred = n;
    return ok;
}

bool Camera::Impl::dispatchLocked(const Setup& s, uint8_t* data, uint32_t* transferred) {
    // One time for the whole request, so both EEPROM states in a status reply refer to the same
    // moment.
    const auto now = Clock::now();
    const bool in = s.bmRequestType == kRequestTypeIn;
    const bool out = s.bmRequestType == kRequestTypeOut;
    const uint32_t len = s.wLength;

    switch (s.bRequest) {
    case GET_DEV_INFO: {
        if (!in) return false;
        uint8_t info[kDevInfoBytes] = {};
        info[0] = kDevInfoBytes;
        info[1] = 0x01;
        info[2] = kFirmwareMajor;
        info[3] = kFirmwareMinor;
        info[4] = uint8_t(opt.fpgaVersion >> 8);
        info[5] = uint8_t(opt.fpgaVersion & 0xFF);
        std::memcpy(info + 8, "ZOL SIMULATED CAMERA", 20);
        uint32_t n = std::min<uint32_t>(len, sizeof info);
        std::memcpy(data, info, n);
        *transferred = n;
        return true;
    }
    case GET_DEV_FORMAT_INFO: {
        if (!in || s.wIndex > 1) return false;
        // format, bits per sample, width, height (little-endian), bytes per pixel
        uint8_t fmt[kFormatInfoBytes] = {
            uint8_t(s.wIndex), 12, kSide & 0xFF, kSide >> 8, kSide & 0xFF, kSide >> 8, 2, 0};
        uint32_t n = std::min<uint32_t>(len, sizeof fmt);
        std::memcpy(data, fmt, n);
        *transferred = n;
        return true;
    }
    case GET_DEV_STATUS: {
        if (!in) return false;
        uint8_t st[kStatusBytes] = {};
        st[0] = 1;
        st[kStatusDataFormat] = dataFormat;
        st[kStatusHeadConnected] = uint8_t(page0[reg::kHeadConnected]);
        // reportState may use up one busy poll, even when the host asks for too few bytes to
        // receive this state.
        st[kStatusEepromState] = eeprom[0].reportState(now);
        st[kStatusEepromState + 1] = eeprom[1].reportState(now);
        for (int k = 0; k < kChangeBitBytes; ++k) st[kStatusChangeBitsOffset + k] = changeBits[size_t(k)];
        uint32_t n = std::min<uint32_t>(len, sizeof st);
        std::memcpy(data, st, n);
        // Reported bits are cleared; a host that asked for fewer bytes
        // keeps the bits it did not receive.
        for (uint32_t k = 0; k < kChangeBitBytes; ++k)
            if (kStatusChangeBitsOffset + k < n) changeBits[k] = 0;
        *transferred = n;
        return true;
    }
    case SET_DEV_STATUS: {
        if (!out || len < kStatusEntryBytes) return false;
        uint16_t entry = s.wIndex & 7;
        std::memcpy(statusEntries[entry].data(), data, kStatusEntryBytes);
        if (entry == kDataFormatEntry) dataFormat = data[1];
        *transferred = len;
        return true;
    }
    case I2C_READ: {
        if (!in || (s.wIndex & 0x7F) != kSensorI2cAddress || s.wIndex > 0x7F) return false;
        for (uint32_t i = 0; i < len; ++i) data[i] = i2cRegs[i2cPointer++];
        *transferred = len;
        return true;
    }
    case I2C_WRITE: {
        if (!out || (s.wIndex & 0x7F) != kSensorI2cAddress || s.wIndex > 0x7F) return false;
        if (len > 0) {
            // The first byte sets the register pointer and the rest go to the registers from there
            // on; a one-byte write therefore only positions the pointer for a following I2C_READ.
            i2cPointer = data[0];
            for (uint32_t i = 1; i < len; ++i) i2cRegs[i2cPointer++] = data[i];
        }
        *transferred = len;
        return true;
    }
    case FLASH_READ:
    case FLASH_WRITE: {
        bool write = s.bRequest == FLASH_WRITE;
        if (write ? !out : !in) return false;
        if (s.wValue & 0x0FF0) return false;  // bits 4-11 must be 0
        unsigned type = s.wValue >> 12;
        if (type > 1) return false;
        // wValue 0x1001 with wIndex 0x0020 selects EEPROM 1 and address 0x10020, which Eeprom
        // wraps at 64 KiB to cell 0x0020.
        uint32_t address = (uint32_t(s.wValue & 0xF) << 16) | s.wIndex;
        Eeprom& e = eeprom[type];
        if (!write) {
            if (!e.read(address, data, len, now)) return false;
        } else {
            if (!e.write(address, data, len, now, busyTime)) return false;
            // Each write moves the deadline on, so the frame thread stores writes that follow each
            // other closely in one go.
            flushDue = now + kFlushDelay;
            if (type == 1) updateLimitFlagLocked();
        }
        *transferred = len;
        return true;
    }
    case DEVICE_READ:
    case DEVICE_WRITE: {
        bool write = s.bRequest == DEVICE_WRITE;
        if (write ? !out : !in) return false;
        if (len % 2 != 0) return false;
        uint32_t count = len / 2;
        // Checked before the first register is touched, so a refused range changes nothing. wIndex
        // 0xFFFF with one word just passes; with two it fails.
        if (uint32_t(s.wIndex) + count > 0x10000) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t address = uint16_t(s.wIndex + i);
            if (write) {
                // Words travel high byte first: 0x12 then 0x34 writes 0x1234.
                writeRegisterLocked(s.wValue, address, uint16_t((data[2 * i] << 8) | data[2 * i + 1]));
            } else {
                uint16_t v = readRegisterLocked(s.wValue, address);
                data[2 * i] = uint8_t(v >> 8);
                data[2 * i + 1] = uint8_t(v & 0xFF);
            }
        }
        *transferred = len;
        return true;
    }
    default: return false;
    }
}

}  // namespace camsim
