// SPDX-License-Identifier: MIT
// The camera's vendor requests on the control pipe, one export per request,
// and the accumulation of the change bits that every status read brings.
#include <cstring>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "device_context.h"
#include "library_call.h"
#include "protocol/camera_protocol.h"

namespace zol {

namespace {
using namespace zolprotocol;

// wLength is 16 bits: a longer count cannot be expressed in one request.
bool countFits(unsigned int count) { return count <= 0xFFFF; }

// FLASH_READ/FLASH_WRITE: type in bits 12-15 and address bits 16-19 in bits 0-3
// of wValue; address bits 0-15 in wIndex.
uint16_t flashValue(unsigned int type, unsigned int address) {
    // Works as a pair with the wIndex the callers build from the same address. Type 2 at address
    // 0x31234 gives wValue 0x2003, and the low half 0x1234 travels in wIndex. Type bits above 3
    // and address bits above 19 are dropped without an error.
    return static_cast<uint16_t>(((type & 0xF) << 12) | ((address >> 16) & 0xF));
}

int readStatus(uint8_t status[kStatusBytes]) {
    const LibraryCall call;
    if (!call) return ZOL_FAILED;
    // The transfer runs before statusLock is taken, so a slow control request does not hold up
    // other users of the change bits.
    int r = vendorRequest(true, GET_DEV_STATUS, 0, 0, status, kStatusBytes);
    if (r != ZOL_OK) return r;
    DeviceContext& c = call.context();
    std::lock_guard<std::mutex> lock(c.statusLock);
    // ORed, not assigned: a bit seen in one read stays set through later reads until
    // ZOL_GetFpgaStatus collects it. A byte reading 0x01 and then 0x04 accumulates to 0x05. A
    // failed read returns earlier and adds nothing.
    for (int k = 0; k < kChangeBitBytes; ++k) c.changeBits[k] |= status[kStatusChangeBitsOffset + k];
    return ZOL_OK;
}
}  // namespace

// Every request in this file ends up here. data must hold length bytes in either direction.
// transferred is optional, and it stays untouched when there is no library context or no current
// device.
int vendorRequest(bool in, uint8_t request, uint16_t wValue, uint16_t wIndex, uint8_t* data, uint16_t length,
                  uint32_t* transferred) {
    const LibraryCall call;
    if (!call) return ZOL_FAILED;
    // The shared_ptr held here keeps the device object alive until the transfer and its trace are
    // done, even if the context lets go of it meanwhile.
    std::shared_ptr<transport::Device> dev = call.context().currentDevice();
    if (!dev) return ZOL_FAILED;
    const transport::SetupPacket setup{in ? kRequestTypeIn : kRequestTypeOut, request, wValue, wIndex, length};
    uint32_t count = 0;
    const bool ok = dev->controlTransfer(setup, data, &count);
    if (in) {
        // The trace reads count bytes from data, so a count above the requested length would take
        // it past the caller's buffer.
        if (count > length) count = length;
        traceControl(setup, ok, data, ok ? count : 0);
    } else {
        traceControl(setup, ok, data, length);
    }
    // Success does not imply a full reply: a short IN transfer also returns ZOL_OK, and only this
    // count shows it.
    if (transferred) *transferred = ok ? count : 0;
    return ok ? ZOL_OK : ZOL_FAILED;
}

}  // namespace zol

using namespace zol;

// IN request of a fixed size into a local buffer, then copy what fits.
static int readFixed(uint8_t request, uint16_t wIndex, uint16_t fixed, unsigned int size, unsigned char* buffer) {
    if (!buffer && size > 0) return ZOL_BAD_ARGUMENT;
    // Zeroed so that bytes missing from a short reply reach the caller as 0. The transfer may fill
    // fixed bytes, so fixed must not exceed 64.
    uint8_t local[64] = {};
    // Asks for the full fixed size even when the caller wants less; size only limits the copy
    // afterwards.
    int r = vendorRequest(true, request, 0, wIndex, local, fixed);
    if (r != ZOL_OK) return r;
    // A caller may ask for nothing (size 0, no buffer).
    if (const unsigned int n = std::min<unsigned int>(size, fixed); n > 0) std::memcpy(buffer, local, n);
    return ZOL_OK;
}

extern "C" ZOL_EXPORT int ZOL_GetDevInfo(unsigned int size, unsigned char* buffer) {
    return readFixed(GET_DEV_INFO, 0, kDevInfoBytes, size, buffer);
}

extern "C" ZOL_EXPORT int ZOL_GetDevFormatInfo(unsigned int index, unsigned int size, unsigned char* buffer) {
    // Only the lowest bit of index counts: 0 and 2 both select entry 0.
    return readFixed(GET_DEV_FORMAT_INFO, static_cast<uint16_t>(index & 1), kFormatInfoBytes, size, buffer);
}

extern "C" ZOL_EXPORT int ZOL_GetDevStatus(unsigned int size, unsigned char* buffer) {
    if (!buffer && size > 0) return ZOL_BAD_ARGUMENT;
    uint8_t status[kStatusBytes] = {};
    // Even a call with size 0 reads the camera and adds to the accumulated change bits.
    int r = readStatus(status);
    if (r != ZOL_OK) return r;
    if (const unsigned int n = std::min<unsigned int>(size, kStatusBytes); n > 0) std::memcpy(buffer, status, n);
    return ZOL_OK;
}

extern "C" ZOL_EXPORT int ZOL_GetFpgaStatus(unsigned int size, unsigned char* buffer) {
    if (!buffer) return ZOL_BAD_ARGUMENT;
    const LibraryCall call;
    if (!call) return ZOL_FAILED;
    uint8_t status[kStatusBytes];
    // A fresh read first merges the camera's current bits into the accumulated ones. If it fails,
    // the bits gathered so far stay for the next call.
    int r = ZOL_GetDevStatus(sizeof status, status);
    if (r != ZOL_OK) return r;
    DeviceContext& c = call.context();
    // Copy and clear share one lock; otherwise a bit merged by another thread between the two
    // would be erased without being reported.
    std::lock_guard<std::mutex> lock(c.statusLock);
    std::memcpy(buffer, c.changeBits, std::min<unsigned int>(size, kChangeBitBytes));
    std::memset(c.changeBits, 0, sizeof c.changeBits);
    return ZOL_OK;
}

extern "C" ZOL_EXPORT int ZOL_SetDevStatus(unsigned int entry, const unsigned char* buffer) {
    if (!buffer) return ZOL_BAD_ARGUMENT;
    uint8_t data[kStatusEntryBytes];
    // vendorRequest takes a non-const pointer, hence the local copy. The caller must supply
    // kStatusEntryBytes readable bytes, as there is no size argument to check.
    std::memcpy(data, buffer, kStatusEntryBytes);
    return vendorRequest(false, SET_DEV_STATUS, 0, static_cast<uint16_t>(entry & 7), data, kStatusEntryBytes);
}

// Generic pass-through requests: the count goes into wLength.
static int passIn(uint8_t request, uint16_t wValue, uint16_t wIndex, unsigned int count, unsigned char* buffer) {
    // The range check has to precede the cast: a count of 0x10000 would otherwise become a wLength
    // of 0.
    if ((!buffer && count > 0) || !countFits(count)) return ZOL_BAD_ARGUMENT;
    return vendorRequest(true, request, wValue, wIndex, buffer, static_cast<uint16_t>(count));
}

static int passOut(uint8_t request, uint16_t wValue, uint16_t wIndex, unsigned int count, const unsigned char* buffer) {
    if ((!buffer && count > 0) || !countFits(count)) return ZOL_BAD_ARGUMENT;
    // The transport never writes into an OUT buffer.
    return vendorRequest(false, request, wValue, wIndex, const_cast<unsigned char*>(buffer),
                         static_cast<uint16_t>(count));
}

extern "C" ZOL_EXPORT int ZOL_I2CRead(unsigned int address, unsigned int count, unsigned char* buffer) {
    // The address is the plain 7-bit one, not shifted left for a read/write bit: 0x50 passes
    // unchanged, while 0xA0 would become 0x20.
    return passIn(I2C_READ, 0, static_cast<uint16_t>(address & 0x7F), count, buffer);
}

extern "C" ZOL_EXPORT int ZOL_I2CWrite(unsigned int address, unsigned int count, const unsigned char* buffer) {
    return passOut(I2C_WRITE, 0, static_cast<uint16_t>(address & 0x7F), count, buffer);
}

extern "C" ZOL_EXPORT int ZOL_FlashRead(unsigned int type, unsigned int address, unsigned int count,
                                        unsigned char* buffer) {
    return passIn(FLASH_READ, flashValue(type, address), static_cast<uint16_t>(address & 0xFFFF), count, buffer);
}

extern "C" ZOL_EXPORT int ZOL_FlashWrite(unsigned int type, unsigned int address, unsigned int count,
                                         const unsigned char* buffer) {
    return passOut(FLASH_WRITE, flashValue(type, address), static_cast<uint16_t>(address & 0xFFFF), count, buffer);
}

extern "C" ZOL_EXPORT int ZOL_DeviceRead(unsigned int page, unsigned int reg, unsigned int count,
                                         unsigned char* buffer) {
    return passIn(DEVICE_READ, static_cast<uint16_t>(page & 0xFFFF), static_cast<uint16_t>(reg & 0xFFFF), count,
                  buffer);
}

extern "C" ZOL_EXPORT int ZOL_DeviceWrite(unsigned int page, unsigned int reg, unsigned int count,
                                          const unsigned char* buffer) {
    // Page and register are each cut to 16 bits, so page 0x10002 addresses page 2; only the count
    // is rejected when too large.
    return passOut(DEVICE_WRITE, static_cast<uint16_t>(page & 0xFFFF), static_cast<uint16_t>(reg & 0xFFFF), count,
                   buffer);
}
