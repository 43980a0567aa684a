// SPDX-License-Identifier: MIT
// Parameter Set/Get exports, the output data format and the register-table
// moves. Every parameter pair is generated from its entry in register_table.h.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "library_call.h"
#include "parameter_image.h"
#include "register_table.h"

namespace zol {
namespace {

// Turns parameter calls into two-byte register transfers on page 0 and keeps the parameter image
// in step with them. The flat exports and the by-index functions both end in setParameter or
// getParameter, which take register, channel count and encoding from a ParameterRegister. The
// table exports pick a RegisterTable and share moveTable for both directions. The LibraryCall
// these helpers open makes the nested device exports and image updates use one context, even if
// ZOL_Term closes the gate meanwhile.
constexpr unsigned kPage = 0;

// A channel out of range is refused before any transfer, since firstRegister + channel would leave
// the parameter's own registers; a value out of range is cut by the encoding instead. GainRB set
// to -5 on channel 1 goes to firstRegister + 1 as the bytes 1, 5.
int setParameter(const ParameterRegister& p, int channel, int value) {
    if (channel < 0 || channel >= p.channels) return ZOL_BAD_ARGUMENT;
    const unsigned r = p.firstRegister + unsigned(channel);
    const LibraryCall call;  // the write and its image update belong to one library run
    const WireValue bytes = encodeValue(p.encoding, value);
    if (ZOL_DeviceWrite(kPage, r, 2, bytes.data()) != ZOL_OK) return ZOL_FAILED;
    // Comes after the write has succeeded, so a failed write leaves the image's old value in
    // place.
    if (p.mirrored) storeInImage(r, bytes);
    return ZOL_OK;
}

// A null pointer or bad channel returns before *value is touched; past those checks *value is
// written even when the read fails, so callers must look at the result first.
int getParameter(const ParameterRegister& p, int channel, int* value) {
    if (value == nullptr) return ZOL_BAD_ARGUMENT;
    if (channel < 0 || channel >= p.channels) return ZOL_BAD_ARGUMENT;
    const unsigned r = p.firstRegister + unsigned(channel);
    const LibraryCall call;  // the read and its image update belong to one library run
    WireValue bytes{0, 0};
    const int rc = ZOL_DeviceRead(kPage, r, 2, bytes.data()) == ZOL_OK ? ZOL_OK : ZOL_FAILED;
    // Stores the raw wire bytes, not the decoded value, so the image keeps the form the camera
    // sent. A register nobody has set loses its initial 0xFF bytes this way.
    if (rc == ZOL_OK && p.mirrored) storeInImage(r, bytes);
    *value = decodeValue(p.encoding, bytes);
    return rc;
}

// Moves a table 32 registers at a time, ascending. A failed chunk ends the
// move; chunks already moved stay moved in the camera.
template <typename Buffer, typename Move>
int moveTable(const RegisterTable& table, Buffer* buffer, Move move) {
    if (buffer == nullptr) return ZOL_BAD_ARGUMENT;
    const LibraryCall call;  // ZOL_Term lets a table move that has begun finish
    // k counts registers while the buffer counts bytes, hence the factor 2. A table of 80
    // registers moves as 32, 32 and 16: 64, 64 and 32 bytes at buffer offsets 0, 64 and 128.
    for (uint32_t k = 0; k < table.registers; k += kRegistersPerTransfer) {
        const uint32_t n = std::min(kRegistersPerTransfer, table.registers - k);
        if (move(kPage, table.firstRegister + k, 2 * n, buffer + 2 * size_t(k)) != ZOL_OK) return ZOL_FAILED;
    }
    return ZOL_OK;
}

// The buffer must hold table.bytes() bytes; its length is not passed, so only null can be refused.
int writeTable(const RegisterTable& table, const unsigned char* buffer) {
    return moveTable(table, buffer, ZOL_DeviceWrite);
}

int readTable(const RegisterTable& table, unsigned char* buffer) { return moveTable(table, buffer, ZOL_DeviceRead); }

// The parameters by their index (enum ZOL_Parameter), in the order of the
// exports; the read-only ones take no writes.
struct IndexedParameter {
    const ParameterRegister* reg;
    bool writable;
};
constexpr IndexedParameter kByIndex[] = {
    {&parameter::ControlMode, true},    {&parameter::BlackLevel, true},     {&parameter::ExposureTime, true},
    {&parameter::RawGain, true},        {&parameter::ControlTarget, true},  {&parameter::Hysteresis, true},
    {&parameter::ControlSpeed, true},   {&parameter::ControlMonitor, true}, {&parameter::MinLightLevel, true},
    {&parameter::ALC_Param, true},      {&parameter::LightLevel, true},     {&parameter::AWB, true},
    {&parameter::GainRB, true},         {&parameter::ColorMatrix, true},    {&parameter::GainYC, true},
    {&parameter::Gamma, true},          {&parameter::ImageFlip, true},      {&parameter::ImageRotation, true},
    {&parameter::DVIImageSize, true},   {&parameter::DP_Corr, true},        {&parameter::FPN_Corr, true},
    {&parameter::NoiseReduction, true}, {&parameter::EdgeEnhancement, true}, {&parameter::VFPN_Corr, true},
    {&parameter::DVIResolution, true},  {&parameter::CIS_Connect, false},   {&parameter::CIS_LimitFlag, true},
    {&parameter::CIS_ClockPhase, true}, {&parameter::FPGA_Ver, false},
};
// Compares the count only: two swapped entries still compile and would send an index to the wrong
// register.
static_assert(std::size(kByIndex) == ZOL_PARAMETER_COUNT, "one entry per enum ZOL_Parameter");

}  // namespace

// The index is tested before the entry is looked up, so a bad one never reads outside the array.
// The channel check is left to setParameter.
int setParameterByIndex(int index, int channel, int value) {
    if (index < 0 || index >= ZOL_PARAMETER_COUNT || !kByIndex[index].writable) return -1;
    return setParameter(*kByIndex[index].reg, channel, value);
}

// Needs no writable test, so read-only parameters are reachable here. A parameter with one channel
// accepts channel 0 only.
int getParameterByIndex(int index, int channel, int* value) {
    if (index < 0 || index >= ZOL_PARAMETER_COUNT) return -1;
    return getParameter(*kByIndex[index].reg, channel, value);
}

}  // namespace zol

using namespace zol;

// Passes channel 0, the one value that is valid when channels is 1.
#define ZOL_PARAMETER(Name)                                                           \
    int ZOL_Set_##Name(int value) { return setParameter(parameter::Name, 0, value); } \
    int ZOL_Get_##Name(int* value) { return getParameter(parameter::Name, 0, value); }

#define ZOL_CHANNEL_PARAMETER(Name)                                                                      \
    int ZOL_Set_##Name(int channel, int value) { return setParameter(parameter::Name, channel, value); } \
    int ZOL_Get_##Name(int channel, int* value) { return getParameter(parameter::Name, channel, value); }

// Generates no setter; the parameter's entry in kByIndex needs writable false as well, or the
// by-index route would still write it.
#define ZOL_READ_ONLY_PARAMETER(Name) \
    int ZOL_Get_##Name(int* value) { return getParameter(parameter::Name, 0, value); }

extern "C" {

// The macro chosen must agree with the channels field in register_table.h: ZOL_PARAMETER on a
// parameter with several channels would reach just its first register.
ZOL_CHANNEL_PARAMETER(ControlMode)
ZOL_PARAMETER(BlackLevel)
ZOL_PARAMETER(ExposureTime)
ZOL_PARAMETER(RawGain)
ZOL_PARAMETER(ControlTarget)
ZOL_CHANNEL_PARAMETER(Hysteresis)
ZOL_PARAMETER(ControlSpeed)
ZOL_CHANNEL_PARAMETER(ControlMonitor)
ZOL_PARAMETER(MinLightLevel)
ZOL_PARAMETER(ALC_Param)
ZOL_PARAMETER(LightLevel)
ZOL_PARAMETER(AWB)
ZOL_CHANNEL_PARAMETER(GainRB)
ZOL_CHANNEL_PARAMETER(ColorMatrix)
ZOL_CHANNEL_PARAMETER(GainYC)
ZOL_PARAMETER(Gamma)
ZOL_PARAMETER(ImageFlip)
ZOL_PARAMETER(ImageRotation)
ZOL_PARAMETER(DVIImageSize)
ZOL_PARAMETER(DP_Corr)
ZOL_PARAMETER(FPN_Corr)
ZOL_PARAMETER(NoiseReduction)
ZOL_PARAMETER(EdgeEnhancement)
ZOL_PARAMETER(VFPN_Corr)
ZOL_PARAMETER(DVIResolution)
ZOL_READ_ONLY_PARAMETER(CIS_Connect)
ZOL_PARAMETER(CIS_LimitFlag)
ZOL_PARAMETER(CIS_ClockPhase)
ZOL_READ_ONLY_PARAMETER(FPGA_Ver)

// The data format is status entry 2, sent as the bytes 0, format, 0.
int ZOL_Set_DataFormat(int format) {
    // Only the low 8 bits are sent, so a format of 258 goes out as 2.
    const unsigned char entry[zolprotocol::kStatusEntryBytes] = {0, static_cast<unsigned char>(format & 0xFF), 0};
    return ZOL_SetDevStatus(zolprotocol::kDataFormatEntry, entry);
}

int ZOL_Get_DataFormat(int* format) {
    if (format == nullptr) return ZOL_BAD_ARGUMENT;
    // Zeroed so that *format, which is set whatever the result, has a defined value if the call
    // fails without filling the array.
    unsigned char status[zolprotocol::kStatusBytes] = {};
    const int rc = ZOL_GetDevStatus(sizeof status, status);
    *format = status[zolprotocol::kStatusDataFormat];
    return rc;
}

// No selector is rejected: 1 picks the bright defects, while 0, 7 or -1 all reach the dark ones.
int ZOL_Set_DP_Table(int table, const unsigned char* buffer) { return writeTable(dpTable(table), buffer); }
int ZOL_Get_DP_Table(int table, unsigned char* buffer) { return readTable(dpTable(table), buffer); }
int ZOL_Set_FPN_Table(const unsigned char* buffer) { return writeTable(fpnTable(), buffer); }
int ZOL_Get_FPN_Table(unsigned char* buffer) { return readTable(fpnTable(), buffer); }
// Selector 2 starts two strides after table 0; a selector such as 3 falls back to table 0 and
// overwrites it.
int ZOL_Set_Gamma_Table(int table, const unsigned char* buffer) { return writeTable(gammaTable(table), buffer); }
int ZOL_Get_Gamma_Table(int table, unsigned char* buffer) { return readTable(gammaTable(table), buffer); }

}  // extern "C"
