// SPDX-License-Identifier: MIT
// The camera parameters an operator adjusts, one row each: how the device
// library reads and writes it, its register and change bit, its range,
// default, label and list items, where the two adjustment pages show it, and
// its place in the full read-back and in the setting data file. The pages,
// the read-back, the setting data file and zolctl are all driven by this table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zolparams {

// Row ids, in the order of the table (which is the setting data file's order).
enum ParamId : int {
    kGainControlMode,
    kLightControlMode,
    kBlackLevel,
    kExposureTime,
    kDigitalGain,
    kControlTarget,
    kHysteresisA1,
    kHysteresisA2,
    kHysteresisB1,
    kHysteresisB2,
    kControlSpeed,
    kControlArea1,
    kControlArea2,
    kOnePushAwb,
    kRedGain,
    kBlueGain,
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
    kFpnCorr,
    kImageFineAdj,
    kNoiseReduction,
    kEdgeEnhancement,
    kVfpnCorr,
    kDviResolution,
    kLightLevel,
    kAlcLowerLimit,
    kAlcParameter,
    kParameterCount
};

// How a level is shown in its value label.
enum class LabelFormat {
    Integer,       // unsigned decimal
    Milliseconds,  // "%.1fms" of v x 0.072 (exposure time)
    Gain,          // "x%.3f" of v x 0.0625 (digital gain)
    Decibel,       // "%.3fdB" of v x 0.0352 (colour gains)
    Matrix,        // "%.2f" of v / 128 (colour matrix)
    AlcParameter,  // "%.4f" of v x 0.0625
};

std::string formatLevel(LabelFormat format, int value);

enum class Kind {
    Level,   // a slider
    Choice,  // a list; the value is the item index
    Action,  // no page control (the one-push white balance start)
};

// How the shown value relates to the camera's.
enum class Mapping {
    Same,
    GainMode,  // list item 1 "AGC" is the camera's mode 3; the camera's 1 shows as "MGC"
};

// How the Calibration page shows a parameter.
enum class CalibrationLink {
    None,
    Mirror,         // a control of its own showing the same value
    DetectionMode,  // the FPN detection list: the read-back value limited to 1
};

struct CameraParameter {
    ParamId id;
    const char* name;  // the caption on the pages
    Kind kind;
    const char* getter;  // the library's exports, for people and scripts
    const char* setter;
    int channel;  // -1: the exports take no channel
    int (*get)(int* value);
    int (*set)(int value);
    int reg;  // parameter register, also its change bit (byte reg / 8, bit reg % 8); -1 none
    int minimum, maximum, defaultValue;
    LabelFormat format;              // levels
    std::vector<const char*> items;  // choices
    Mapping mapping;
    int pictureIndex;      // Picture page slider (5101 + i) or list (4102 + i); -1 none
    int calibrationIndex;  // Calibration page slider (5101 + i) or list (4102 + i); -1 none
    CalibrationLink calibrationLink;
    int readbackPosition;  // place in the full read-back, 0..40; -1 not read back
    int filePosition;      // value line of the setting data file minus 2

    // Page step of a slider: a tenth of its range, truncated.
    int pageStep() const { return (maximum - minimum) / 10; }
    // The value label of a level, or the item text of a choice.
    std::string valueText(int value) const;
    // The camera's value for a shown one and back.
    int toCamera(int shown) const;
    int fromCamera(int camera) const;
    // Reads or writes the camera through the device library; 0 on success.
    int read(int* shown) const;
    int write(int shown) const;
};

inline constexpr int kPictureSliderCount = 26;  // sliders 5101..5126
inline constexpr int kPictureListCount = 15;    // lists 4102..4116
inline constexpr int kFullReadbackCount = 41;
inline constexpr int kSettingFileValueCount = kParameterCount;

const std::array<CameraParameter, kParameterCount>& cameraParameters();
inline const CameraParameter& parameter(ParamId id) { return cameraParameters()[size_t(id)]; }

// Lookups; null when nothing matches.
const CameraParameter* pictureSlider(int index);
const CameraParameter* pictureList(int index);
const CameraParameter* calibrationControl(Kind kind, int index);
const CameraParameter* parameterWithRegister(int reg);
// By caption, ignoring case.
const CameraParameter* findParameter(std::string_view name);

// The rows of the full read-back in read order (41).
const std::vector<const CameraParameter*>& fullReadbackOrder();

}  // namespace zolparams
