// SPDX-License-Identifier: MIT
// The camera parameters an operator adjusts, one row each: how the device
// library reads and writes it, its register and change bit, its range,
// default, label and list items, where the two adjustment pages show it, and
// its place in the full read-back and in the setting data file. The pages,
// the read-back, the setting data file and zolctl are all driven by this table.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZOL_API.h"
#include "params/library_result.h"
#include "protocol/camera_protocol.h"

namespace zolparams {

// Row ids, in the order of the table (which is the setting data file's order).
enum ParamId : int {
    // The ids double as indexes into table::kRows, so a new id needs its row at the same place. If
    // the row is left out, the array ends in a zero-filled row whose id is 0, and the
    // static_assert on rowsInIdOrder stops the build.
    kGainControlMode,
    // Goes through the same ControlMode exports as kGainControlMode, with channel 1 instead of 0,
    // but has a register of its own.
    kLightControlMode,
    kBlackLevel,
    kExposureTime,
    // The library calls this one RawGain. Its range starts at 16, not 0, because 16 x 0.0625 is a
    // gain of exactly x1.000.
    kDigitalGain,
    // The file order and the read-back order part here: this row is value 5 in the setting data
    // file but comes at place 9 in the read-back, after the four hysteresis rows, which are read
    // at 5 to 8.
    kControlTarget,
    kHysteresisA1,
    kHysteresisA2,
    kHysteresisB1,
    kHysteresisB2,
    kControlSpeed,
    kControlArea1,
    kControlArea2,
    // The one row of kind Action. It has no control on either page and is left out of the
    // read-back, yet it keeps place 13 in the setting data file, so removing it would shift the
    // values behind it.
    kOnePushAwb,
    kRedGain,
    kBlueGain,
    // The nine matrix ids must stay together and in this order. Their rows count up in step
    // through library channels 0 to 8, registers r::kColorMatrix + 0 to + 8 and read-back places
    // 18 to 26.
    kMatrixRr,
    kMatrixRg,
    kMatrixRb,
    kMatrixGr,
    kMatrixGg,
    kMatrixGb,
    kMatrixBr,
    kMatrixBg,
    kMatrixBb,
    kYGain,
    kCbGain,
    kCrGain,
    kGamma,
    kImageFlip,
    kImageRotation,
    kDviImageSize,
    kDefectPixelCorr,
    // The two pages differ for this row: the Picture page lists Off, Mode1 and Mode2, while the
    // Calibration page has its detection list, linked through CalibrationLink::DetectionMode.
    kFpnCorr,
    // Reached through the CIS_ClockPhase exports. It is read last, at place 40, although it stands
    // at 34 in the setting data file.
    kImageFineAdj,
    kNoiseReduction,
    kEdgeEnhancement,
    kVfpnCorr,
    kDviResolution,
    // The last three ids close the setting data file at places 39 to 41, but the read-back takes
    // them much earlier, at 13 to 15, straight after the control areas.
    kLightLevel,
    kAlcLowerLimit,
    kAlcParameter,
    // Not a parameter but the number of them, 42. It sizes kRows, so it has to stay the last
    // enumerator and no id may be given a value by hand.
    kParameterCount
};

// How a level is shown in its value label.
enum class LabelFormat {
    // Choices carry this format too, merely to fill the field, since their text comes from the
    // item list.
    Integer,       // unsigned decimal
    // The default exposure time of 400 gives 400 x 0.072 = "28.8ms", and the top of the range,
    // 438, gives "31.5ms".
    Milliseconds,  // "%.1fms" of v x 0.072 (exposure time)
    Gain,          // "x%.3f" of v x 0.0625 (digital gain)
    // The gains are signed: the range of -255 to 255 spans "-8.976dB" to "8.976dB", and the
    // default 0 is "0.000dB".
    Decibel,       // "%.3fdB" of v x 0.0352 (colour gains)
    // 128 stands for 1.00, which is why Rr, Gg and Bb default to 128 and the other six to 0:
    // together they form the identity matrix. The lower limit of -256 is "-2.00" and the upper one
    // of 255 is "1.99".
    Matrix,        // "%.2f" of v / 128 (colour matrix)
    // Same factor as Gain but with four decimals and no "x": the default of 16 reads "1.0000" and
    // 255 reads "15.9375".
    AlcParameter,  // "%.4f" of v x 0.0625
};

// Takes the slider's whole number before any scaling. The formatted text is for display, while the
// pages, the camera and the limits in the table work with the unscaled number.
std::string formatLevel(LabelFormat format, int value);

// Sliders and lists are numbered separately on the pages, so a page index means something only
// together with the kind. On the Picture page, index 0 is both the Black Level slider and the Gain
// Control Mode list.
enum class Kind {
    Level,   // a slider
    Choice,  // a list; the value is the item index
    Action,  // no page control (the one-push white balance start)
};

// How the shown value relates to the camera's.
enum class Mapping {
    // Used by every row except kGainControlMode.
    Same,
    GainMode,  // list item 1 "AGC" is the camera's mode 3; the camera's 1 shows as "MGC"
};

// How the Calibration page shows a parameter.
enum class CalibrationLink {
    // Goes together with a calibrationIndex of -1. The rows keep the two fields in step, so change
    // both when a parameter is added to or taken off the Calibration page.
    None,
    Mirror,         // a control of its own showing the same value
    DetectionMode,  // the FPN detection list: the read-back value limited to 1
};

// An aggregate filled with designated initialisers, which C++ requires in the order of
// declaration, so moving a field here means moving it in the rows and in the export macros as
// well. The rows are compile-time constants; their strings and item lists are static arrays, so a
// pointer to a row and the texts it refers to last for the whole program.
struct CameraParameter {
    ParamId id;
    const char* name;  // the caption on the pages
    Kind kind;
    // Built from the same macro argument as the function pointers below, so the name shown to
    // people cannot drift from the export that is called.
    const char* getter;  // the library's exports, for people and scripts
    const char* setter;
    // For information when the exports are named. The channel is already fixed inside get and set,
    // so callers of those do not pass it.
    int channel;  // -1: the exports take no channel
    // Gives the library's result code and works in the camera's values, without the mapping. For
    // the gain control mode AGC is 3 here, while read() answers the list index 1.
    int (*get)(int* value);
    int (*set)(int value);
    // Parameters that share an export still have a register each: the four hysteresis rows use one
    // pair of exports with channels 0 to 3 but four registers.
    int reg;  // parameter register, also its change bit; -1 none
    // Limits and default are shown values, not the camera's: the gain control mode has a maximum
    // of 1 although the camera's AGC is mode 3. For a choice the maximum is the number of items
    // less one, which no assertion checks, so change the list and the maximum together.
    int minimum, maximum, defaultValue;
    LabelFormat format;                       // levels
    // The index in this list is the shown value. The default is an empty span, which lets the rows
    // of levels and of the action leave the field out.
    std::span<const char* const> items = {};  // choices; none for levels
    Mapping mapping;
    // With the numbers given here, the ALC Parameter slider at index 25 is control 5126 and the
    // DVI Resolution list at index 14 is control 4116. Indexes run without gaps, 0 to 25 for
    // sliders and 0 to 14 for lists.
    int pictureIndex;      // Picture page slider (5101 + i) or list (4102 + i); -1 none
    // Unlike the Picture page, the indexes in this table have gaps: sliders 0 to 3 and 7, lists 0,
    // 1 and 3. A loop over the Calibration page's indexes must therefore expect places without a
    // parameter.
    int calibrationIndex;  // Calibration page slider (5101 + i) or list (4102 + i); -1 none
    CalibrationLink calibrationLink;
    // The places 0 to 40 are each used once. A new parameter that is read back needs a free
    // number, or the later ones have to move up.
    int readbackPosition;  // place in the full read-back, 0..40; -1 not read back
    int filePosition;      // value line of the setting data file minus 2

    // The value label of a level, or the item text of a choice.
    std::string valueText(int value) const;
    // The camera's value for a shown one and back.
    int toCamera(int shown) const;
    // Turns the camera's mode 3 into list item 1 and its mode 1 into item 0, "MGC". Skipping this
    // step would use 3 as an index into a list of two items.
    int fromCamera(int camera) const;
    // Reads or writes the camera through the device library; `shown` is set
    // only when the read succeeds.
    LibraryResult read(int* shown) const;
    // Takes the shown value, whereas the set pointer takes the camera's. To switch the gain
    // control to AGC, pass 1 here but 3 to set.
    LibraryResult write(int shown) const;
};

namespace table {

// The exports of a parameter without and with a channel, as plain function pointers.
#define ZOL_PARAMETER_EXPORTS(Name)                                        \
    .getter = "ZOL_Get_" #Name, .setter = "ZOL_Set_" #Name, .channel = -1, \
    .get = [](int* v) { return ZOL_Get_##Name(v); }, .set = [](int v) { return ZOL_Set_##Name(v); }
// ZOL_PARAMETER_CHANNEL_EXPORTS(Hysteresis, 2) yields the names "ZOL_Get_Hysteresis" and
// "ZOL_Set_Hysteresis", channel 2, and two lambdas that call these exports with 2 as first
// argument. The lambdas capture nothing, which is what lets them become plain function pointers,
// so ch has to be a constant. The macro fills the fields from getter to set and must stand between
// .kind and .reg in a row.
#define ZOL_PARAMETER_CHANNEL_EXPORTS(Name, ch)                            \
    .getter = "ZOL_Get_" #Name, .setter = "ZOL_Set_" #Name, .channel = ch, \
    .get = [](int* v) { return ZOL_Get_##Name(ch, v); }, .set = [](int v) { return ZOL_Set_##Name(ch, v); }

namespace r = zolprotocol::reg;
using F = LabelFormat;
using K = Kind;
using C = CalibrationLink;

// Shared by the Defect Pixel Corr. and VFPN Corr. rows, so a change of wording shows in both.
inline constexpr const char* kOffOn[] = {"Off", "On"};
// Shared by the Noise Reduction and Edge Enhancement rows.
inline constexpr const char* kLevels4[] = {"Off", "Low", "Mid", "High"};
// The one list whose index is not the camera's value: item 1 is sent as mode 3 through
// Mapping::GainMode.
inline constexpr const char* kGainControlModeItems[] = {"MGC", "AGC"};
inline constexpr const char* kLightControlModeItems[] = {"OFF", "ALC", "MLC"};
// Each text equals its index, so the list reads as the number sent to the camera.
inline constexpr const char* kControlSpeedItems[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
// Eight items for the values 0 to 7. The position counts, not the text: "100x100" is value 4, so a
// new size can go only at the end without changing what stored values mean.
inline constexpr const char* kControlArea1Items[] = {"All",     "25x25",   "50x50",   "75x75",
                                                     "100x100", "125x125", "150x150", "175x175"};
// Goes with kControlArea1Items: both rows use the ControlMonitor exports, the size on channel 0
// and this side on channel 1.
inline constexpr const char* kControlArea2Items[] = {"Inside", "Outside"};
inline constexpr const char* kGammaItems[] = {"Off", "Curve1", "Curve2", "Curve3"};
inline constexpr const char* kImageFlipItems[] = {"Normal", "H Flip", "V Flip", "H+V Flip"};
inline constexpr const char* kImageRotationItems[] = {"0 degree", "90 degree", "180 degree", "270 degree"};
inline constexpr const char* kDviImageSizeItems[] = {"100%", "200%", "400%"};
// Mode2, value 2, has no counterpart in the Calibration page's detection list, where the read-back
// value is limited to 1 and so 2 shows as 1.
inline constexpr const char* kFpnCorrItems[] = {"Off", "Mode1", "Mode2"};
inline constexpr const char* kDviResolutionItems[] = {"1280x720", "1600x900"};

// One row per parameter, in the setting data file's order.
// clang-format off
inline constexpr std::array<CameraParameter, kParameterCount> kRows = {{
    {.id = kGainControlMode, .name = "Gain Control Mode", .kind = K::Choice,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ControlMode, 0),
     .reg = r::kGainControlMode, .minimum = 0, .maximum = 1, .defaultValue = 0, .format = F::Integer,
     .items = kGainControlModeItems, .mapping = Mapping::GainMode,
     .pictureIndex = 0, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 0, .filePosition = 0},
    {.id = kLightControlMode, .name = "Light Control Mode", .kind = K::Choice,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ControlMode, 1),
     .reg = r::kLightControlMode, .minimum = 0, .maximum = 2, .defaultValue = 0, .format = F::Integer,
     .items = kLightControlModeItems, .mapping = Mapping::Same,
     .pictureIndex = 1, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 1, .filePosition = 1},
    {.id = kBlackLevel, .name = "Black Level", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(BlackLevel),
     .reg = r::kBlackLevel, .minimum = 0, .maximum = 255, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 0, .calibrationIndex = 0, .calibrationLink = C::Mirror,
     .readbackPosition = 2, .filePosition = 2},
    {.id = kExposureTime, .name = "Exposure Time", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(ExposureTime),
     .reg = r::kExposureTime, .minimum = 0, .maximum = 438, .defaultValue = 400, .format = F::Milliseconds,
     .mapping = Mapping::Same,
     .pictureIndex = 1, .calibrationIndex = 1, .calibrationLink = C::Mirror,
     .readbackPosition = 3, .filePosition = 3},
    {.id = kDigitalGain, .name = "Digital Gain", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(RawGain),
     .reg = r::kDigitalGain, .minimum = 16, .maximum = 255, .defaultValue = 16, .format = F::Gain,
     .mapping = Mapping::Same,
     .pictureIndex = 2, .calibrationIndex = 2, .calibrationLink = C::Mirror,
     .readbackPosition = 4, .filePosition = 4},
    {.id = kControlTarget, .name = "AGC/ALC Target", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(ControlTarget),
     .reg = r::kControlTarget, .minimum = 0, .maximum = 4095, .defaultValue = 50, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 3, .calibrationIndex = 3, .calibrationLink = C::Mirror,
     .readbackPosition = 9, .filePosition = 5},
    {.id = kHysteresisA1, .name = "Target Hysteresis A1", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(Hysteresis, 0),
     .reg = r::kHysteresisA1, .minimum = 0, .maximum = 4095, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 4, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 5, .filePosition = 6},
    {.id = kHysteresisA2, .name = "Target Hysteresis A2", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(Hysteresis, 1),
     .reg = r::kHysteresisA2, .minimum = 0, .maximum = 4095, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 5, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 6, .filePosition = 7},
    {.id = kHysteresisB1, .name = "Target Hysteresis B1", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(Hysteresis, 2),
     .reg = r::kHysteresisB1, .minimum = 0, .maximum = 4095, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 6, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 7, .filePosition = 8},
    {.id = kHysteresisB2, .name = "Target Hysteresis B2", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(Hysteresis, 3),
     .reg = r::kHysteresisB2, .minimum = 0, .maximum = 4095, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 7, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 8, .filePosition = 9},
    {.id = kControlSpeed, .name = "AGC/ALC Speed", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(ControlSpeed),
     .reg = r::kControlSpeed, .minimum = 0, .maximum = 7, .defaultValue = 0, .format = F::Integer,
     .items = kControlSpeedItems, .mapping = Mapping::Same,
     .pictureIndex = 2, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 10, .filePosition = 10},
    {.id = kControlArea1, .name = "AGC/ALC Area1", .kind = K::Choice,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ControlMonitor, 0),
     .reg = r::kControlArea, .minimum = 0, .maximum = 7, .defaultValue = 0, .format = F::Integer,
     .items = kControlArea1Items, .mapping = Mapping::Same,
     .pictureIndex = 3, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 11, .filePosition = 11},
    {.id = kControlArea2, .name = "AGC/ALC Area2", .kind = K::Choice,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ControlMonitor, 1),
     .reg = r::kControlAreaSide, .minimum = 0, .maximum = 1, .defaultValue = 0, .format = F::Integer,
     .items = kControlArea2Items, .mapping = Mapping::Same,
     .pictureIndex = 4, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 12, .filePosition = 12},
    {.id = kOnePushAwb, .name = "1Push AWB", .kind = K::Action,
     ZOL_PARAMETER_EXPORTS(AWB),
     .reg = r::kOnePushAwb, .minimum = 0, .maximum = 1, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = -1, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = -1, .filePosition = 13},
    {.id = kRedGain, .name = "Red Gain", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(GainRB, 0),
     .reg = r::kRedGain, .minimum = -255, .maximum = 255, .defaultValue = 0, .format = F::Decibel,
     .mapping = Mapping::Same,
     .pictureIndex = 8, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 16, .filePosition = 14},
    {.id = kBlueGain, .name = "Blue Gain", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(GainRB, 1),
     .reg = r::kBlueGain, .minimum = -255, .maximum = 255, .defaultValue = 0, .format = F::Decibel,
     .mapping = Mapping::Same,
     .pictureIndex = 9, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 17, .filePosition = 15},
    {.id = kMatrixRr, .name = "Color Matrix Rr", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 0),
     .reg = r::kColorMatrix + 0, .minimum = -256, .maximum = 255, .defaultValue = 128, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 10, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 18, .filePosition = 16},
    {.id = kMatrixRg, .name = "Color Matrix Rg", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 1),
     .reg = r::kColorMatrix + 1, .minimum = -256, .maximum = 255, .defaultValue = 0, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 11, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 19, .filePosition = 17},
    {.id = kMatrixRb, .name = "Color Matrix Rb", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 2),
     .reg = r::kColorMatrix + 2, .minimum = -256, .maximum = 255, .defaultValue = 0, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 12, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 20, .filePosition = 18},
    {.id = kMatrixGr, .name = "Color Matrix Gr", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 3),
     .reg = r::kColorMatrix + 3, .minimum = -256, .maximum = 255, .defaultValue = 0, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 13, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 21, .filePosition = 19},
    {.id = kMatrixGg, .name = "Color Matrix Gg", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 4),
     .reg = r::kColorMatrix + 4, .minimum = -256, .maximum = 255, .defaultValue = 128, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 14, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 22, .filePosition = 20},
    {.id = kMatrixGb, .name = "Color Matrix Gb", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 5),
     .reg = r::kColorMatrix + 5, .minimum = -256, .maximum = 255, .defaultValue = 0, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 15, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 23, .filePosition = 21},
    {.id = kMatrixBr, .name = "Color Matrix Br", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 6),
     .reg = r::kColorMatrix + 6, .minimum = -256, .maximum = 255, .defaultValue = 0, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 16, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 24, .filePosition = 22},
    {.id = kMatrixBg, .name = "Color Matrix Bg", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 7),
     .reg = r::kColorMatrix + 7, .minimum = -256, .maximum = 255, .defaultValue = 0, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 17, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 25, .filePosition = 23},
    {.id = kMatrixBb, .name = "Color Matrix Bb", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(ColorMatrix, 8),
     .reg = r::kColorMatrix + 8, .minimum = -256, .maximum = 255, .defaultValue = 128, .format = F::Matrix,
     .mapping = Mapping::Same,
     .pictureIndex = 18, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 26, .filePosition = 24},
    {.id = kYGain, .name = "Y Gain", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(GainYC, 0),
     .reg = r::kYGain, .minimum = -255, .maximum = 255, .defaultValue = 0, .format = F::Decibel,
     .mapping = Mapping::Same,
     .pictureIndex = 19, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 27, .filePosition = 25},
    {.id = kCbGain, .name = "Cb Gain", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(GainYC, 1),
     .reg = r::kCbGain, .minimum = -255, .maximum = 255, .defaultValue = 0, .format = F::Decibel,
     .mapping = Mapping::Same,
     .pictureIndex = 20, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 28, .filePosition = 26},
    {.id = kCrGain, .name = "Cr Gain", .kind = K::Level,
     ZOL_PARAMETER_CHANNEL_EXPORTS(GainYC, 2),
     .reg = r::kCrGain, .minimum = -255, .maximum = 255, .defaultValue = 0, .format = F::Decibel,
     .mapping = Mapping::Same,
     .pictureIndex = 21, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 29, .filePosition = 27},
    {.id = kGamma, .name = "Gamma", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(Gamma),
     .reg = r::kGamma, .minimum = 0, .maximum = 3, .defaultValue = 0, .format = F::Integer,
     .items = kGammaItems, .mapping = Mapping::Same,
     .pictureIndex = 5, .calibrationIndex = 0, .calibrationLink = C::Mirror,
     .readbackPosition = 30, .filePosition = 28},
    {.id = kImageFlip, .name = "Image Flip", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(ImageFlip),
     .reg = r::kImageFlip, .minimum = 0, .maximum = 3, .defaultValue = 0, .format = F::Integer,
     .items = kImageFlipItems, .mapping = Mapping::Same,
     .pictureIndex = 6, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 31, .filePosition = 29},
    {.id = kImageRotation, .name = "Image Rotation", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(ImageRotation),
     .reg = r::kImageRotation, .minimum = 0, .maximum = 3, .defaultValue = 0, .format = F::Integer,
     .items = kImageRotationItems, .mapping = Mapping::Same,
     .pictureIndex = 7, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 32, .filePosition = 30},
    {.id = kDviImageSize, .name = "DVI Image Size", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(DVIImageSize),
     .reg = r::kDviImageSize, .minimum = 0, .maximum = 2, .defaultValue = 0, .format = F::Integer,
     .items = kDviImageSizeItems, .mapping = Mapping::Same,
     .pictureIndex = 8, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 33, .filePosition = 31},
    {.id = kDefectPixelCorr, .name = "Defect Pixel Corr.", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(DP_Corr),
     .reg = r::kDpCorrection, .minimum = 0, .maximum = 1, .defaultValue = 0, .format = F::Integer,
     .items = kOffOn, .mapping = Mapping::Same,
     .pictureIndex = 9, .calibrationIndex = 1, .calibrationLink = C::Mirror,
     .readbackPosition = 34, .filePosition = 32},
    {.id = kFpnCorr, .name = "FPN Corr.", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(FPN_Corr),
     .reg = r::kFpnCorrection, .minimum = 0, .maximum = 2, .defaultValue = 0, .format = F::Integer,
     .items = kFpnCorrItems, .mapping = Mapping::Same,
     .pictureIndex = 10, .calibrationIndex = 3, .calibrationLink = C::DetectionMode,
     .readbackPosition = 35, .filePosition = 33},
    {.id = kImageFineAdj, .name = "Image Fine Adj.", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(CIS_ClockPhase),
     .reg = r::kClockPhase, .minimum = 0, .maximum = 15, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 22, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 40, .filePosition = 34},
    {.id = kNoiseReduction, .name = "Noise Reduction", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(NoiseReduction),
     .reg = r::kNoiseReduction, .minimum = 0, .maximum = 3, .defaultValue = 0, .format = F::Integer,
     .items = kLevels4, .mapping = Mapping::Same,
     .pictureIndex = 11, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 36, .filePosition = 35},
    {.id = kEdgeEnhancement, .name = "Edge Enhancement", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(EdgeEnhancement),
     .reg = r::kEdgeEnhancement, .minimum = 0, .maximum = 3, .defaultValue = 0, .format = F::Integer,
     .items = kLevels4, .mapping = Mapping::Same,
     .pictureIndex = 12, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 37, .filePosition = 36},
    {.id = kVfpnCorr, .name = "VFPN Corr.", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(VFPN_Corr),
     .reg = r::kVfpnCorrection, .minimum = 0, .maximum = 1, .defaultValue = 0, .format = F::Integer,
     .items = kOffOn, .mapping = Mapping::Same,
     .pictureIndex = 13, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 38, .filePosition = 37},
    {.id = kDviResolution, .name = "DVI Resolution", .kind = K::Choice,
     ZOL_PARAMETER_EXPORTS(DVIResolution),
     .reg = r::kDviResolution, .minimum = 0, .maximum = 1, .defaultValue = 0, .format = F::Integer,
     .items = kDviResolutionItems, .mapping = Mapping::Same,
     .pictureIndex = 14, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 39, .filePosition = 38},
    {.id = kLightLevel, .name = "Light Level", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(LightLevel),
     .reg = r::kLightLevel, .minimum = 0, .maximum = 1023, .defaultValue = 0, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 23, .calibrationIndex = 7, .calibrationLink = C::Mirror,
     .readbackPosition = 13, .filePosition = 39},
    {.id = kAlcLowerLimit, .name = "ALC Lower Limit", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(MinLightLevel),
     .reg = r::kMinLightLevel, .minimum = 0, .maximum = 1023, .defaultValue = 64, .format = F::Integer,
     .mapping = Mapping::Same,
     .pictureIndex = 24, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 14, .filePosition = 40},
    {.id = kAlcParameter, .name = "ALC Parameter", .kind = K::Level,
     ZOL_PARAMETER_EXPORTS(ALC_Param),
     .reg = r::kAlcParameter, .minimum = 16, .maximum = 255, .defaultValue = 16, .format = F::AlcParameter,
     .mapping = Mapping::Same,
     .pictureIndex = 25, .calibrationIndex = -1, .calibrationLink = C::None,
     .readbackPosition = 15, .filePosition = 41},
}};
// clang-format on

#undef ZOL_PARAMETER_EXPORTS
#undef ZOL_PARAMETER_CHANNEL_EXPORTS

// Takes a plain function pointer so that the lambdas below, which capture nothing, can be passed
// and run at compile time. The counts therefore follow the rows by themselves when a parameter is
// added.
constexpr int countRows(bool (*counted)(const CameraParameter&)) {
    int n = 0;
    for (const CameraParameter& p : kRows) n += counted(p) ? 1 : 0;
    return n;
}

// Compares each row's id with its position. Lookups by id index the array directly instead of
// searching, so a row in the wrong place would silently hand out another parameter's exports and
// limits.
constexpr bool rowsInIdOrder() {
    for (size_t i = 0; i < kRows.size(); ++i)
        if (size_t(kRows[i].id) != i) return false;
    return true;
}
// Turns a misplaced, doubled or forgotten row into a build error.
static_assert(rowsInIdOrder(), "the rows are in the order of their ids");

}  // namespace table

// Counts of the table's rows.
inline constexpr int kPictureSliderCount =
    table::countRows([](const CameraParameter& p) { return p.kind == Kind::Level && p.pictureIndex >= 0; });
// 15 lists, next to 26 sliders. With the one action they make up the 42 rows.
inline constexpr int kPictureListCount =
    table::countRows([](const CameraParameter& p) { return p.kind == Kind::Choice && p.pictureIndex >= 0; });
// 41, one less than the number of rows, because the one-push white balance start has a
// readbackPosition of -1.
inline constexpr int kFullReadbackCount =
    table::countRows([](const CameraParameter& p) { return p.readbackPosition >= 0; });
// 42: every row has a place in the file, the one-push white balance start included.
inline constexpr int kSettingFileValueCount =
    table::countRows([](const CameraParameter& p) { return p.filePosition >= 0; });

// Where a page shows a parameter as a control of `kind` (a slider for a
// level, a list for a choice), for naming the pages' controls at compile
// time; a parameter the page does not show that way does not compile.
consteval int picturePlace(ParamId id, Kind kind) {
    // Indexing by id relies on the order checked by rowsInIdOrder. An id past the end does not
    // compile either, since reading outside the array is not a constant expression.
    const CameraParameter& p = table::kRows[size_t(id)];
    // The throw never runs. A consteval call has to be a constant expression, and reaching a throw
    // makes it none, so the compiler rejects the call. picturePlace(kBlackLevel, Kind::Level)
    // gives 0, while the same id with Kind::Choice does not build.
    if (p.kind != kind || p.pictureIndex < 0) throw "the Picture page shows no such control";
    return p.pictureIndex;
}
// The counterpart for the Calibration page: calibrationPlace(kLightLevel, Kind::Level) gives 7,
// though the same slider is at 23 on the Picture page. Do not use one page's place for the other.
consteval int calibrationPlace(ParamId id, Kind kind) {
    const CameraParameter& p = table::kRows[size_t(id)];
    // Rejects a parameter the page lacks, such as kRedGain with its index of -1, as well as one
    // asked for under the wrong kind.
    if (p.kind != kind || p.calibrationIndex < 0) throw "the Calibration page shows no such control";
    return p.calibrationIndex;
}

// Hands out the whole table by reference, in id order, for code that walks all parameters at run
// time.
const std::array<CameraParameter, kParameterCount>& cameraParameters();
// The id must be below kParameterCount, because the array's operator[] does not check it. An id
// converted from a number that was read or typed in needs a range check first.
inline const CameraParameter& parameter(ParamId id) { return cameraParameters()[size_t(id)]; }

// Lookups; null when nothing matches.
const CameraParameter* pictureSlider(int index);
// Takes the list index, not the control number: 5 is Gamma here, while slider 5 is Target
// Hysteresis A2.
const CameraParameter* pictureList(int index);
// The kind is needed because the index alone is ambiguous: 1 is the Exposure Time slider or the
// Defect Pixel Corr. list. Slider places 4 to 6 and list place 2 belong to no row, so callers have
// to handle null.
const CameraParameter* calibrationControl(Kind kind, int index);
// The colour matrix registers follow one another in row order, so r::kColorMatrix + 4 belongs to
// Color Matrix Gg.
const CameraParameter* parameterWithRegister(int reg);
// By caption, ignoring case.
const CameraParameter* findParameter(std::string_view name);

// The rows of the full read-back in read order (41).
const std::vector<const CameraParameter*>& fullReadbackOrder();

}  // namespace zolparams
