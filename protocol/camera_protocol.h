// SPDX-License-Identifier: MIT
// The camera's USB protocol as both ends of the wire see it: the vendor
// requests on the control pipe, the device status and its change bits, the
// page-0 register map with its register tables, and the layout of a frame on
// the bulk pipe. The library, the simulated camera, the file formats, the
// parameter table and the Python package all take these facts from here.
#pragma once

#include <cstdint>

namespace zolprotocol {

// ---- Control pipe ----------------------------------------------------------

// bmRequestType of the vendor requests.
constexpr uint8_t kRequestTypeOut = 0x40;  // vendor, host to device
constexpr uint8_t kRequestTypeIn = 0xC0;   // vendor, device to host

// bRequest codes.
enum Request : uint8_t {
    GET_DEV_INFO = 0x10,
    GET_DEV_FORMAT_INFO = 0x11,
    GET_DEV_STATUS = 0x12,
    SET_DEV_STATUS = 0x13,
    I2C_READ = 0x14,
    I2C_WRITE = 0x15,
    FLASH_READ = 0x16,
    FLASH_WRITE = 0x17,
    DEVICE_READ = 0x18,
    DEVICE_WRITE = 0x19,
};

constexpr uint16_t kDevInfoBytes = 48;     // GET_DEV_INFO answer
constexpr uint16_t kFormatInfoBytes = 8;   // GET_DEV_FORMAT_INFO answer
constexpr uint16_t kStatusEntryBytes = 3;  // SET_DEV_STATUS data, one of 8 entries
// Status entry 2 sets the data format: the bytes 0, format, 0.
constexpr uint16_t kDataFormatEntry = 2;
// The luma-only data format: frames carry the luma, and no colour in the
// chroma words. Any other format (0 is the usual) sends colour.
constexpr int kLumaOnlyDataFormat = 1;

// ---- Device status and change bits ------------------------------------------

// The GET_DEV_STATUS answer.
constexpr uint16_t kStatusBytes = 16;
constexpr int kStatusDataFormat = 1;     // the data format in use
constexpr int kStatusHeadConnected = 2;  // the head-connected register
constexpr int kStatusEepromState = 3;    // 3 the FX2 EEPROM, 4 the CIS EEPROM
enum EepromState : uint8_t { kEepromReady = 0, kEepromBusy = 1, kEepromError = 2, kEepromAbsent = 3 };

// Bytes 10..15 of the device status carry a change bit for each of the
// registers 0..47: register r is bit r % 8 of change byte r / 8. The camera
// sets the bit when the register's value changes and clears it once reported.
constexpr int kStatusChangeBitsOffset = 10;
constexpr int kChangeBitBytes = 6;
constexpr uint16_t kChangeBitRegisters = kChangeBitBytes * 8;

constexpr unsigned changeBitByte(unsigned reg) { return reg / 8; }
constexpr uint8_t changeBitMask(unsigned reg) { return uint8_t(1u << (reg % 8)); }

// ---- Page-0 registers --------------------------------------------------------

namespace reg {

constexpr uint16_t kGainControlMode = 0;   // 0 manual, 3 automatic gain control
constexpr uint16_t kLightControlMode = 1;  // 0 off, 1 automatic, 2 manual light level
constexpr uint16_t kBlackLevel = 2;
constexpr uint16_t kExposureTime = 3;      // 0..438
constexpr uint16_t kDigitalGain = 4;       // 16 = x1
constexpr uint16_t kControlTarget = 5;     // mean linear luma, 8-bit levels
constexpr uint16_t kHysteresisA1 = 6;      // gain control: settle band
constexpr uint16_t kHysteresisA2 = 7;      // gain control: restart band
constexpr uint16_t kHysteresisB1 = 8;      // light control: settle band
constexpr uint16_t kHysteresisB2 = 9;      // light control: restart band
constexpr uint16_t kControlSpeed = 10;     // 0..7
constexpr uint16_t kControlArea = 11;      // 0 all, k: centre square of 25k pixels
constexpr uint16_t kControlAreaSide = 12;  // 0 inside the square, 1 outside
constexpr uint16_t kMinLightLevel = 13;
constexpr uint16_t kAlcParameter = 14;  // 16 = x1 loop gain of the light control
constexpr uint16_t kLightLevel = 15;    // 0..1023
constexpr uint16_t kOnePushAwb = 16;    // write 1 to start; back to 0 when done
constexpr uint16_t kRedGain = 17;       // sign-magnitude, 0.0352 dB steps
constexpr uint16_t kBlueGain = 18;
constexpr uint16_t kColorMatrix = 19;  // 19..27 (Rr Rg Rb Gr Gg Gb Br Bg Bb), 9-bit, 128 = 1.0
constexpr uint16_t kColorMatrixCount = 9;
constexpr uint16_t kYGain = 28;  // 28..30 Y, Cb, Cr; sign-magnitude dB
constexpr uint16_t kCbGain = 29;
constexpr uint16_t kCrGain = 30;
constexpr uint16_t kGamma = 33;          // 0 off, 1..3 the gamma tables 0..2
constexpr uint16_t kImageFlip = 34;      // bit 0 horizontal, bit 1 vertical
constexpr uint16_t kImageRotation = 35;  // quarter turns clockwise
constexpr uint16_t kDviImageSize = 36;
constexpr uint16_t kDpCorrection = 37;
constexpr uint16_t kFpnCorrection = 38;
constexpr uint16_t kNoiseReduction = 39;
constexpr uint16_t kEdgeEnhancement = 40;
constexpr uint16_t kVfpnCorrection = 41;
constexpr uint16_t kDviResolution = 42;
constexpr uint16_t kHeadConnected = 48;  // read only
constexpr uint16_t kUsageLimitFlag = 49;
constexpr uint16_t kClockPhase = 50;
constexpr uint16_t kFpgaVersion = 255;  // read only

// Register tables.
constexpr uint16_t kDpTable0 = 0x100;  // dark defects, 256 registers
constexpr uint16_t kDpTable1 = 0x200;  // bright defects
constexpr uint16_t kDpTableLength = 256;
constexpr uint16_t kFpnTable = 0x1000;  // 408 rows of 52 registers: 0x1000..0x62DF
constexpr uint16_t kFpnWordsPerRow = 52;
constexpr uint32_t kFpnTableLength = 21216;
constexpr uint16_t kGammaTable0 = 0xC000;  // tables 0, 1, 2 at 0xC000, 0xD000, 0xE000
constexpr uint16_t kGammaTableStride = 0x1000;
constexpr uint16_t kGammaTableLength = 4096;

// A table moves at most this many registers (64 bytes) per transfer.
constexpr uint32_t kRegistersPerTransfer = 32;

static_assert(kFpnTable + kFpnTableLength - 1 == 0x62DF);
static_assert(kFpnTableLength % kFpnWordsPerRow == 0);

}  // namespace reg

// ---- Frames on the bulk pipe --------------------------------------------------

// 202 rows of 404 little-endian 16-bit words, two pixels per group of four
// words (Cb, Y left, Cr, Y right), 12-bit samples in the upper bits of each
// word, chroma offset 2048; timing codes in the first and last two words.
constexpr int kFrameSide = 202;  // pixels per row and rows per frame
constexpr int kWordsPerRow = 2 * kFrameSide;
constexpr uint32_t kFrameWords = uint32_t(kWordsPerRow) * kFrameSide;
constexpr uint32_t kFrameBytes = kFrameWords * 2;
constexpr int kSampleBits = 12;
constexpr int kSampleShift = 4;  // sample = word >> 4
constexpr uint16_t kChromaZero = 2048;

// The timing words: start code at words 0 and 1, end code at the last two.
constexpr uint16_t kTimingFF00 = 0xFF00;
constexpr uint16_t kTimingStart = 0x0080;
constexpr uint16_t kTimingEnd = 0x009D;
constexpr uint16_t kStartCode[2] = {kTimingFF00, kTimingStart};
constexpr uint16_t kEndCode[2] = {kTimingFF00, kTimingEnd};

static_assert(kWordsPerRow == 404 && kFrameBytes == 163216);

// Word i of a frame (frames are little-endian whatever the host is).
inline uint16_t frameWord(const uint8_t* frame, uint32_t i) {
    return static_cast<uint16_t>(frame[2 * i] | (frame[2 * i + 1] << 8));
}
inline void setFrameWord(uint8_t* frame, uint32_t i, uint16_t value) {
    frame[2 * i] = static_cast<uint8_t>(value & 0xFF);
    frame[2 * i + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace zolprotocol
