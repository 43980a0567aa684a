// SPDX-License-Identifier: MIT
// The camera's page-0 parameter registers and register tables: which register
// each parameter lives in, how its value is encoded on the wire, and whether
// the library mirrors it into the parameter image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/camera_protocol.h"

namespace zol {

// How an int travels as the two bytes of a register (first byte sent first).
enum class Encoding : uint8_t {
    Plain,          // 16-bit unsigned, high byte first
    SignMagnitude,  // sign byte (1 = negative), then the magnitude's low 8 bits
    NineBit,        // bit 8 in the first byte, bits 0-7 in the second
};

using WireValue = std::array<uint8_t, 2>;

// Values outside an encoding's range are cut to its bits, never rejected.
WireValue encodeValue(Encoding encoding, int value);
int decodeValue(Encoding encoding, const WireValue& bytes);

// A parameter: `channels` neighbouring registers from `firstRegister` (1 for a
// parameter without a channel argument).
struct ParameterRegister {
    uint16_t firstRegister;
    uint8_t channels;
    Encoding encoding;
    bool mirrored;  // copied into the parameter image on every good Set/Get
};

namespace r = zolprotocol::reg;

// The exports' registers, named as the exports are.
namespace parameter {
constexpr ParameterRegister ControlMode{r::kGainControlMode, 2, Encoding::Plain, true};
constexpr ParameterRegister BlackLevel{r::kBlackLevel, 1, Encoding::Plain, true};
constexpr ParameterRegister ExposureTime{r::kExposureTime, 1, Encoding::Plain, true};
constexpr ParameterRegister RawGain{r::kDigitalGain, 1, Encoding::Plain, true};
constexpr ParameterRegister ControlTarget{r::kControlTarget, 1, Encoding::Plain, true};
constexpr ParameterRegister Hysteresis{r::kHysteresisA1, 4, Encoding::Plain, true};
constexpr ParameterRegister ControlSpeed{r::kControlSpeed, 1, Encoding::Plain, true};
constexpr ParameterRegister ControlMonitor{r::kControlArea, 2, Encoding::Plain, true};
constexpr ParameterRegister MinLightLevel{r::kMinLightLevel, 1, Encoding::Plain, true};
constexpr ParameterRegister ALC_Param{r::kAlcParameter, 1, Encoding::Plain, true};
constexpr ParameterRegister LightLevel{r::kLightLevel, 1, Encoding::Plain, true};
constexpr ParameterRegister AWB{r::kOnePushAwb, 1, Encoding::Plain, false};
constexpr ParameterRegister GainRB{r::kRedGain, 2, Encoding::SignMagnitude, true};
constexpr ParameterRegister ColorMatrix{r::kColorMatrix, r::kColorMatrixCount, Encoding::NineBit, true};
constexpr ParameterRegister GainYC{r::kYGain, 3, Encoding::SignMagnitude, true};
constexpr ParameterRegister Gamma{r::kGamma, 1, Encoding::Plain, true};
constexpr ParameterRegister ImageFlip{r::kImageFlip, 1, Encoding::Plain, true};
constexpr ParameterRegister ImageRotation{r::kImageRotation, 1, Encoding::Plain, true};
constexpr ParameterRegister DVIImageSize{r::kDviImageSize, 1, Encoding::Plain, true};
constexpr ParameterRegister DP_Corr{r::kDpCorrection, 1, Encoding::Plain, false};
constexpr ParameterRegister FPN_Corr{r::kFpnCorrection, 1, Encoding::Plain, false};
constexpr ParameterRegister NoiseReduction{r::kNoiseReduction, 1, Encoding::Plain, true};
constexpr ParameterRegister EdgeEnhancement{r::kEdgeEnhancement, 1, Encoding::Plain, true};
constexpr ParameterRegister VFPN_Corr{r::kVfpnCorrection, 1, Encoding::Plain, true};
constexpr ParameterRegister DVIResolution{r::kDviResolution, 1, Encoding::Plain, true};
constexpr ParameterRegister CIS_Connect{r::kHeadConnected, 1, Encoding::Plain, false};
constexpr ParameterRegister CIS_LimitFlag{r::kUsageLimitFlag, 1, Encoding::Plain, false};
constexpr ParameterRegister CIS_ClockPhase{r::kClockPhase, 1, Encoding::Plain, true};
constexpr ParameterRegister FPGA_Ver{r::kFpgaVersion, 1, Encoding::Plain, false};
}  // namespace parameter

// The registers a stored parameter set restores, in the order the camera
// expects them: the hysteresis registers 9..6 go before the control target 5.
constexpr std::array<uint16_t, 39> kRestoreOrder = {
    r::kGainControlMode, r::kLightControlMode, r::kBlackLevel,      r::kExposureTime,    r::kDigitalGain,
    r::kHysteresisB2,    r::kHysteresisB1,     r::kHysteresisA2,    r::kHysteresisA1,    r::kControlTarget,
    r::kControlSpeed,    r::kControlArea,      r::kControlAreaSide, r::kMinLightLevel,   r::kAlcParameter,
    r::kLightLevel,      r::kRedGain,          r::kBlueGain,        r::kColorMatrix + 0, r::kColorMatrix + 1,
    r::kColorMatrix + 2, r::kColorMatrix + 3,  r::kColorMatrix + 4, r::kColorMatrix + 5, r::kColorMatrix + 6,
    r::kColorMatrix + 7, r::kColorMatrix + 8,  r::kYGain,           r::kCbGain,          r::kCrGain,
    r::kGamma,           r::kImageFlip,        r::kImageRotation,   r::kDviImageSize,    r::kNoiseReduction,
    r::kEdgeEnhancement, r::kVfpnCorrection,   r::kDviResolution,   r::kClockPhase};

// A register table on page 0, moved kRegistersPerTransfer registers per transfer.
struct RegisterTable {
    uint16_t firstRegister;
    uint32_t registers;
    constexpr size_t bytes() const { return size_t(registers) * 2; }
};

using zolprotocol::reg::kRegistersPerTransfer;

// Defective-pixel table: table 1 is the bright defects, any other selector the dark ones.
constexpr RegisterTable dpTable(int table) { return {table == 1 ? r::kDpTable1 : r::kDpTable0, r::kDpTableLength}; }
// Fixed-pattern-noise table.
constexpr RegisterTable fpnTable() { return {r::kFpnTable, r::kFpnTableLength}; }
// Gamma tables 1 and 2; any other selector is table 0.
constexpr RegisterTable gammaTable(int table) {
    const int n = table == 1 || table == 2 ? table : 0;
    return {uint16_t(r::kGammaTable0 + n * r::kGammaTableStride), r::kGammaTableLength};
}

// A parameter by its index (enum ZOL_Parameter of ZOL_API_cameras.h), as
// its ZOL_Set_/ZOL_Get_ pair on the call's camera; -1 for an unknown index
// or a write of a read-only parameter (parameters.cpp).
int setParameterByIndex(int index, int channel, int value);
int getParameterByIndex(int index, int channel, int* value);

constexpr size_t kDpTableBytes = dpTable(0).bytes();
constexpr size_t kFpnTableBytes = fpnTable().bytes();
constexpr size_t kGammaTableBytes = gammaTable(0).bytes();

}  // namespace zol
