// SPDX-License-Identifier: MIT
// Page-0 register map of the camera's image pipeline.
#pragma once

#include <cstdint>

namespace camsim::reg {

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
constexpr uint16_t kColorMatrix = 19;    // 19..27, 9-bit, 128 = 1.0
constexpr uint16_t kYGain = 28;          // 28..30 Y, Cb, Cr; sign-magnitude dB
constexpr uint16_t kGamma = 33;          // 0 off, 1..3 tables at 0xC000/0xD000/0xE000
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

constexpr uint16_t kParameterCount = 64;  // registers a frame's pipeline looks at
constexpr uint16_t kChangeBitRegisters = 48;

// Register tables.
constexpr uint16_t kDpTable0 = 0x100;  // dark defects, 256 registers
constexpr uint16_t kDpTable1 = 0x200;  // bright defects
constexpr uint16_t kDpTableLength = 256;
constexpr uint16_t kFpnTable = 0x1000;  // 408 rows of 52 registers
constexpr uint32_t kFpnTableLength = 21216;
constexpr uint16_t kFpnWordsPerRow = 52;
constexpr uint16_t kGammaTable0 = 0xC000;  // 4096 registers each
constexpr uint16_t kGammaTableStride = 0x1000;
constexpr uint16_t kGammaTableLength = 4096;

}  // namespace camsim::reg
