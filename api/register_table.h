// SPDX-License-Identifier: MIT
// The camera's page-0 parameter registers and register tables: which register
// each parameter lives in, how its value is encoded on the wire, and whether
// the library mirrors it into the parameter image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

namespace reg {
constexpr ParameterRegister ControlMode{0, 2, Encoding::Plain, true};
constexpr ParameterRegister BlackLevel{2, 1, Encoding::Plain, true};
constexpr ParameterRegister ExposureTime{3, 1, Encoding::Plain, true};
constexpr ParameterRegister RawGain{4, 1, Encoding::Plain, true};
constexpr ParameterRegister ControlTarget{5, 1, Encoding::Plain, true};
constexpr ParameterRegister Hysteresis{6, 4, Encoding::Plain, true};
constexpr ParameterRegister ControlSpeed{10, 1, Encoding::Plain, true};
constexpr ParameterRegister ControlMonitor{11, 2, Encoding::Plain, true};
constexpr ParameterRegister MinLightLevel{13, 1, Encoding::Plain, true};
constexpr ParameterRegister ALC_Param{14, 1, Encoding::Plain, true};
constexpr ParameterRegister LightLevel{15, 1, Encoding::Plain, true};
constexpr ParameterRegister AWB{16, 1, Encoding::Plain, false};
constexpr ParameterRegister GainRB{17, 2, Encoding::SignMagnitude, true};
constexpr ParameterRegister ColorMatrix{19, 9, Encoding::NineBit, true};
constexpr ParameterRegister GainYC{28, 3, Encoding::SignMagnitude, true};
constexpr ParameterRegister Gamma{33, 1, Encoding::Plain, true};
constexpr ParameterRegister ImageFlip{34, 1, Encoding::Plain, true};
constexpr ParameterRegister ImageRotation{35, 1, Encoding::Plain, true};
constexpr ParameterRegister DVIImageSize{36, 1, Encoding::Plain, true};
constexpr ParameterRegister DP_Corr{37, 1, Encoding::Plain, false};
constexpr ParameterRegister FPN_Corr{38, 1, Encoding::Plain, false};
constexpr ParameterRegister NoiseReduction{39, 1, Encoding::Plain, true};
constexpr ParameterRegister EdgeEnhancement{40, 1, Encoding::Plain, true};
constexpr ParameterRegister VFPN_Corr{41, 1, Encoding::Plain, true};
constexpr ParameterRegister DVIResolution{42, 1, Encoding::Plain, true};
constexpr ParameterRegister CIS_Connect{48, 1, Encoding::Plain, false};
constexpr ParameterRegister CIS_LimitFlag{49, 1, Encoding::Plain, false};
constexpr ParameterRegister CIS_ClockPhase{50, 1, Encoding::Plain, true};
constexpr ParameterRegister FPGA_Ver{255, 1, Encoding::Plain, false};
}  // namespace reg

// The registers a stored parameter set restores, in the order the camera
// expects them: the hysteresis registers 9..6 go before the control target 5.
constexpr std::array<uint16_t, 39> kRestoreOrder = {0,  1,  2,  3,  4,  9,  8,  7,  6,  5,  10, 11, 12,
                                                    13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                                    27, 28, 29, 30, 33, 34, 35, 36, 39, 40, 41, 42, 50};

// A register table on page 0, moved 32 registers (64 bytes) per transfer.
struct RegisterTable {
    uint16_t firstRegister;
    uint32_t registers;
    constexpr size_t bytes() const { return size_t(registers) * 2; }
};

constexpr uint32_t kRegistersPerTransfer = 32;

constexpr size_t kDpTableBytes = 512;
constexpr size_t kFpnTableBytes = 42432;
constexpr size_t kGammaTableBytes = 8192;

// Defective-pixel table: 0x200 for table 1, 0x100 for any other selector.
constexpr RegisterTable dpTable(int table) { return {uint16_t(table == 1 ? 0x200 : 0x100), 256}; }
// Fixed-pattern-noise table: 0x1000..0x62DF.
constexpr RegisterTable fpnTable() { return {0x1000, 21216}; }
// Gamma tables: 0xD000 for table 1, 0xE000 for table 2, 0xC000 for any other selector.
constexpr RegisterTable gammaTable(int table) {
    return {uint16_t(table == 1 ? 0xD000 : table == 2 ? 0xE000 : 0xC000), 4096};
}

static_assert(dpTable(0).bytes() == kDpTableBytes);
static_assert(fpnTable().bytes() == kFpnTableBytes);
static_assert(fpnTable().firstRegister + fpnTable().registers - 1 == 0x62DF);
static_assert(gammaTable(0).bytes() == kGammaTableBytes);

}  // namespace zol
