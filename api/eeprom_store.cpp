// SPDX-License-Identifier: MIT
// Parameter sets, tables and sensor-head records kept in the camera's two
// EEPROMs: the FX2 EEPROM in the camera body (flash type 0) and the CIS EEPROM
// in the sensor head (flash type 1).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "library_call.h"
#include "parameter_image.h"
#include "register_table.h"

namespace zol {
namespace {

constexpr unsigned kFx2 = 0;
constexpr unsigned kCis = 1;

// Results of the persistence procedures: the public header's.
constexpr int kDone = ZOL_OK;
constexpr int kFailed = ZOL_FAILED;
constexpr int kNoSignature = ZOL_EEPROM_NO_SIGNATURE;
constexpr int kOtherVersion = ZOL_EEPROM_OTHER_VERSION;
constexpr int kBadByte5 = ZOL_EEPROM_BYTE5_NOT_ZERO;
constexpr int kChunkReadFailed = ZOL_EEPROM_READ_FAILED;
constexpr int kNotReady = ZOL_EEPROM_NOT_READY;
constexpr int kChunkWriteFailed = ZOL_EEPROM_WRITE_FAILED;
constexpr int kBadArgument = ZOL_BAD_ARGUMENT;
constexpr int kCheckFailed = ZOL_EEPROM_CHECK_FAILED;

constexpr size_t kChunkBytes = 64;  // the camera moves at most 64 EEPROM bytes per request

// FX2 EEPROM layout.
constexpr uint32_t kUserSetAddress = 0x4000;
constexpr uint32_t kDefaultSetAddress = 0x6000;
constexpr size_t kParameterSetBytes = 256;
constexpr uint32_t fx2GammaAddress(int table) { return table == 1 ? 0xA000 : table == 2 ? 0xC000 : 0x8000; }

// CIS EEPROM layout.
constexpr uint32_t kCisHeaderAddress = 0x0000;
constexpr uint32_t kSerialNoAddress = 0x0010;
constexpr size_t kSerialNoBytes = 14;
constexpr uint32_t kUseCountAddress = 0x0020;
constexpr uint32_t kUseCountLimitAddress = 0x0024;
constexpr uint32_t kFpnGainAddress = 0x0028;
constexpr uint32_t cisDpAddress(int table) { return table == 1 ? 0x0400 : 0x0200; }
constexpr uint32_t kFpnTableAddress = 0x2000;

// Status bytes 3 and 4 report the FX2 and CIS EEPROM states.
using zolprotocol::kEepromAbsent;
using zolprotocol::kEepromBusy;
using zolprotocol::kEepromReady;
using zolprotocol::kStatusBytes;
constexpr size_t kEepromStateByte = zolprotocol::kStatusEepromState;

// A write keeps the EEPROM busy for a few milliseconds (a 64-byte write is
// well under 20 ms on the parts the camera uses). The wait polls the status,
// pausing briefly between polls so it does not hog the control pipe, and
// gives up after kReadyWaitLimit: an EEPROM still busy then is treated as
// failed (result 1), like one reporting error or absent.
constexpr auto kReadyWaitLimit = std::chrono::milliseconds(500);
constexpr auto kReadyPollPause = std::chrono::microseconds(200);

// 0 when the EEPROM reports ready; 1 when the status cannot be read, the
// EEPROM reports error or absent, or it stays busy past kReadyWaitLimit.
int waitEepromReady(unsigned target) {
    const auto deadline = std::chrono::steady_clock::now() + kReadyWaitLimit;
    for (;;) {
        unsigned char status[kStatusBytes] = {};
        // Through ZOL_GetDevStatus, so the change bits of every poll are kept.
        if (ZOL_GetDevStatus(sizeof status, status) != 0) return kFailed;
        const uint8_t state = status[kEepromStateByte + target];
        if (state == kEepromReady) return kDone;
        if (state != kEepromBusy) return kFailed;
        if (std::chrono::steady_clock::now() >= deadline) return kFailed;
        std::this_thread::sleep_for(kReadyPollPause);
    }
}

// Writes `size` bytes at `base` in 64-byte chunks, each after the EEPROM is
// ready. Earlier chunks stay written when one fails.
int saveChunked(unsigned target, uint32_t base, const uint8_t* data, size_t size) {
    for (size_t offset = 0; offset < size; offset += kChunkBytes) {
        const size_t n = std::min(kChunkBytes, size - offset);
        if (waitEepromReady(target) != kDone) return kNotReady;
        if (ZOL_FlashWrite(target, base + uint32_t(offset), unsigned(n), data + offset) != 0) return kChunkWriteFailed;
    }
    return kDone;
}

// Reads `size` bytes at `base` in 64-byte chunks (reads need no ready-wait).
int loadChunked(unsigned target, uint32_t base, uint8_t* data, size_t size) {
    for (size_t offset = 0; offset < size; offset += kChunkBytes) {
        const size_t n = std::min(kChunkBytes, size - offset);
        if (ZOL_FlashRead(target, base + uint32_t(offset), unsigned(n), data + offset) != 0) return kChunkReadFailed;
    }
    return kDone;
}

// 0 for a valid header, else the result that names what is wrong with it.
int checkHeader(const uint8_t* b) {
    if (std::memcmp(b, kSignature, 4) != 0) return kNoSignature;
    if (b[4] != kSignature[4]) return kOtherVersion;
    if (b[5] != kSignature[5]) return kBadByte5;
    return kDone;
}

int saveParameterSet(uint32_t base) {
    const LibraryCall call;
    // Save a copy, so that Set calls during the save do not change what is written.
    uint8_t set[kParameterSetBytes];
    // Without a running library there is no camera, so the ready-wait would fail.
    if (!copyImage(set, sizeof set)) return kNotReady;
    return saveChunked(kFx2, base, set, sizeof set);
}

int loadParameterSet(uint32_t base) {
    const LibraryCall call;
    uint8_t head[16];
    if (ZOL_FlashRead(kFx2, base, sizeof head, head) != 0) return kFailed;
    if (const int rc = checkHeader(head); rc != kDone) return rc;

    uint8_t set[kParameterSetBytes];
    if (loadChunked(kFx2, base, set, sizeof set) != kDone) return kChunkReadFailed;
    replaceImage(set, sizeof set);

    // Every register is tried even after a failure; registers that failed keep
    // their old camera value while the image holds the loaded one.
    int failed = 0;
    for (const uint16_t r : kRestoreOrder) {
        if (ZOL_DeviceWrite(0, r, 2, set + imageOffset(r)) != 0) ++failed;
    }
    // A count of failed writes would collide with the results 2..5 (a caller
    // would read "no saved set" where the set was found but not applied), so
    // any failed write is reported as 1.
    return failed == 0 ? kDone : kFailed;
}

// One write of a sensor-head record after the CIS EEPROM is ready.
int saveCisRecord(uint32_t address, const uint8_t* data, size_t size) {
    const LibraryCall call;
    if (waitEepromReady(kCis) != kDone) return kFailed;
    return ZOL_FlashWrite(kCis, address, unsigned(size), data) == 0 ? kDone : kFailed;
}

// One read of a single-byte sensor-head record.
int loadCisByte(uint32_t address, int* value) {
    if (value == nullptr) return kBadArgument;
    const LibraryCall call;
    *value = 0;
    uint8_t byte = 0;
    const int rc = ZOL_FlashRead(kCis, address, 1, &byte) == 0 ? kDone : kFailed;
    *value = byte;
    return rc;
}

}  // namespace

}  // namespace zol

using namespace zol;

// Each procedure pins one library run for all its steps (library_call.h):
// ZOL_Term lets a procedure that has begun finish on the camera it began with.
extern "C" {

int ZOL_Save_Param(int) { return saveParameterSet(kUserSetAddress); }
int ZOL_Save_Default_Param(int) { return saveParameterSet(kDefaultSetAddress); }
int ZOL_Load_Param(int) { return loadParameterSet(kUserSetAddress); }
int ZOL_Load_Default_Param(int) { return loadParameterSet(kDefaultSetAddress); }

int ZOL_Clear_Default_Param(int) {
    const LibraryCall call;
    // Six zero bytes break the signature, so the default set reads as absent.
    const uint8_t zeros[6] = {};
    if (waitEepromReady(kFx2) != kDone) return kNotReady;
    return ZOL_FlashWrite(kFx2, kDefaultSetAddress, sizeof zeros, zeros) == 0 ? kDone : kChunkWriteFailed;
}

int ZOL_Save_Gamma_Table(int table, const unsigned char* buffer) {
    if (buffer == nullptr) return kBadArgument;
    const LibraryCall call;
    return saveChunked(kFx2, fx2GammaAddress(table), buffer, kGammaTableBytes);
}

int ZOL_Load_Gamma_Table(int table, unsigned char* buffer) {
    if (buffer == nullptr) return kBadArgument;
    const LibraryCall call;
    return loadChunked(kFx2, fx2GammaAddress(table), buffer, kGammaTableBytes);
}

int ZOL_Save_CIS_DP_Table(int table, const unsigned char* buffer) {
    if (buffer == nullptr) return kBadArgument;
    const LibraryCall call;
    return saveChunked(kCis, cisDpAddress(table), buffer, kDpTableBytes);
}

int ZOL_Load_CIS_DP_Table(int table, unsigned char* buffer) {
    if (buffer == nullptr) return kBadArgument;
    const LibraryCall call;
    return loadChunked(kCis, cisDpAddress(table), buffer, kDpTableBytes);
}

int ZOL_Save_CIS_FPN_Table(const unsigned char* buffer, int gain) {
    if (buffer == nullptr) return kBadArgument;
    const LibraryCall call;
    if (const int rc = saveChunked(kCis, kFpnTableAddress, buffer, kFpnTableBytes); rc != kDone) return rc;
    const uint8_t bytes[2] = {uint8_t((gain >> 8) & 0xFF), uint8_t(gain & 0xFF)};
    return saveCisRecord(kFpnGainAddress, bytes, sizeof bytes);
}

int ZOL_Load_CIS_FPN_Table(unsigned char* buffer, int* gain) {
    if (buffer == nullptr) return kBadArgument;
    const LibraryCall call;
    if (loadChunked(kCis, kFpnTableAddress, buffer, kFpnTableBytes) != kDone) return kChunkReadFailed;
    // The table is read even without a place for the gain.
    if (gain == nullptr) return kBadArgument;
    *gain = 0;
    uint8_t bytes[2] = {};
    const int rc = ZOL_FlashRead(kCis, kFpnGainAddress, sizeof bytes, bytes) == 0 ? kDone : kFailed;
    *gain = bytes[0] * 256 + bytes[1];
    return rc;
}

int ZOL_Save_CIS_SerialNo(const unsigned char* buffer) {
    if (buffer == nullptr) return kBadArgument;
    return saveCisRecord(kSerialNoAddress, buffer, kSerialNoBytes);
}

int ZOL_Load_CIS_SerialNo(unsigned char* buffer) {
    if (buffer == nullptr) return kBadArgument;
    return ZOL_FlashRead(kCis, kSerialNoAddress, kSerialNoBytes, buffer) == 0 ? kDone : kFailed;
}

// The head keeps one byte for each; the low 8 bits are stored.
int ZOL_Save_CIS_UseCount(int count) {
    const uint8_t byte = uint8_t(count & 0xFF);
    return saveCisRecord(kUseCountAddress, &byte, 1);
}

int ZOL_Load_CIS_UseCount(int* count) { return loadCisByte(kUseCountAddress, count); }

int ZOL_Save_CIS_UseCountLimit(int limit) {
    const uint8_t byte = uint8_t(limit & 0xFF);
    return saveCisRecord(kUseCountLimitAddress, &byte, 1);
}

int ZOL_Load_CIS_UseCountLimit(int* limit) { return loadCisByte(kUseCountLimitAddress, limit); }

int ZOL_Check_CISFlash(int* state) {
    if (state == nullptr) return kBadArgument;
    const LibraryCall call;
    *state = 0;
    unsigned char status[kStatusBytes] = {};
    if (ZOL_GetDevStatus(sizeof status, status) != 0) return kCheckFailed;
    if (status[kEepromStateByte + kCis] == kEepromAbsent) return kDone;
    *state = 1;
    uint8_t head[16];
    if (ZOL_FlashRead(kCis, kCisHeaderAddress, sizeof head, head) != 0) return kCheckFailed;
    if (checkHeader(head) == kDone) *state = 2;
    return kDone;
}

int ZOL_Init_CISFlash(int mode) {
    const LibraryCall call;
    if (saveCisRecord(kCisHeaderAddress, kSignature, sizeof kSignature) != kDone) return kFailed;
    if (mode != 0) return kDone;  // header only

    const uint8_t serial[kSerialNoBytes] = {};
    if (const int rc = ZOL_Save_CIS_SerialNo(serial); rc != kDone) return rc;
    if (const int rc = ZOL_Save_CIS_UseCount(0); rc != kDone) return rc;
    if (const int rc = ZOL_Save_CIS_UseCountLimit(0); rc != kDone) return rc;

    // An empty defective-pixel table: 256 entries 0x01FF.
    uint8_t dp[kDpTableBytes];
    for (size_t i = 0; i < sizeof dp; i += 2) {
        dp[i] = 0x01;
        dp[i + 1] = 0xFF;
    }
    if (const int rc = ZOL_Save_CIS_DP_Table(0, dp); rc != kDone) return rc;
    if (const int rc = ZOL_Save_CIS_DP_Table(1, dp); rc != kDone) return rc;

    // A zero FPN table, stored with the gain the camera runs at now. Without
    // that gain the record would carry a meaningless value, so stop there.
    int gain = 0;
    if (const int rc = ZOL_Get_RawGain(&gain); rc != kDone) return rc;
    const std::vector<uint8_t> fpn(kFpnTableBytes, 0);
    return ZOL_Save_CIS_FPN_Table(fpn.data(), gain);
}

}  // extern "C"
