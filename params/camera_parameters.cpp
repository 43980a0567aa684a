// SPDX-License-Identifier: MIT
#include "params/camera_parameters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ZOL_API.h"

namespace zolparams {
namespace {

using F = LabelFormat;
using K = Kind;
using C = CalibrationLink;

// Exports without and with a channel, as plain function pointers.
#define PLAIN(Name)                                                                   \
    "ZOL_Get_" #Name, "ZOL_Set_" #Name, -1, [](int* v) { return ZOL_Get_##Name(v); }, \
        [](int v) { return ZOL_Set_##Name(v); }
#define CHANNEL(Name, ch)                                                                 \
    "ZOL_Get_" #Name, "ZOL_Set_" #Name, ch, [](int* v) { return ZOL_Get_##Name(ch, v); }, \
        [](int v) { return ZOL_Set_##Name(ch, v); }

const std::vector<const char*> kOffOn = {"Off", "On"};
const std::vector<const char*> kLevels4 = {"Off", "Low", "Mid", "High"};
const std::vector<const char*> kNone = {};

// The table: one row per parameter, in the setting data file's order.
const std::array<CameraParameter, kParameterCount> kTable = {{
    // id, name, kind, exports, reg, min, max, default, label, items, mapping, picture, calibration, link, read-back,
    // file
    {kGainControlMode,
     "Gain Control Mode",
     K::Choice,
     CHANNEL(ControlMode, 0),
     0,
     0,
     1,
     0,
     F::Integer,
     {"MGC", "AGC"},
     Mapping::GainMode,
     0,
     -1,
     C::None,
     0,
     0},
    {kLightControlMode,
     "Light Control Mode",
     K::Choice,
     CHANNEL(ControlMode, 1),
     1,
     0,
     2,
     0,
     F::Integer,
     {"OFF", "ALC", "MLC"},
     Mapping::Same,
     1,
     -1,
     C::None,
     1,
     1},
    {kBlackLevel, "Black Level", K::Level, PLAIN(BlackLevel), 2, 0, 255, 0, F::Integer, kNone, Mapping::Same, 0, 0,
     C::Mirror, 2, 2},
    {kExposureTime, "Exposure Time", K::Level, PLAIN(ExposureTime), 3, 0, 438, 400, F::Milliseconds, kNone,
     Mapping::Same, 1, 1, C::Mirror, 3, 3},
    {kDigitalGain, "Digital Gain", K::Level, PLAIN(RawGain), 4, 16, 255, 16, F::Gain, kNone, Mapping::Same, 2, 2,
     C::Mirror, 4, 4},
    {kControlTarget, "AGC/ALC Target", K::Level, PLAIN(ControlTarget), 5, 0, 4095, 50, F::Integer, kNone, Mapping::Same,
     3, 3, C::Mirror, 9, 5},
    {kHysteresisA1, "Target Hysteresis A1", K::Level, CHANNEL(Hysteresis, 0), 6, 0, 4095, 0, F::Integer, kNone,
     Mapping::Same, 4, -1, C::None, 5, 6},
    {kHysteresisA2, "Target Hysteresis A2", K::Level, CHANNEL(Hysteresis, 1), 7, 0, 4095, 0, F::Integer, kNone,
     Mapping::Same, 5, -1, C::None, 6, 7},
    {kHysteresisB1, "Target Hysteresis B1", K::Level, CHANNEL(Hysteresis, 2), 8, 0, 4095, 0, F::Integer, kNone,
     Mapping::Same, 6, -1, C::None, 7, 8},
    {kHysteresisB2, "Target Hysteresis B2", K::Level, CHANNEL(Hysteresis, 3), 9, 0, 4095, 0, F::Integer, kNone,
     Mapping::Same, 7, -1, C::None, 8, 9},
    {kControlSpeed,
     "AGC/ALC Speed",
     K::Choice,
     PLAIN(ControlSpeed),
     10,
     0,
     7,
     0,
     F::Integer,
     {"0", "1", "2", "3", "4", "5", "6", "7"},
     Mapping::Same,
     2,
     -1,
     C::None,
     10,
     10},
    {kControlArea1,
     "AGC/ALC Area1",
     K::Choice,
     CHANNEL(ControlMonitor, 0),
     11,
     0,
     7,
     0,
     F::Integer,
     {"All", "25x25", "50x50", "75x75", "100x100", "125x125", "150x150", "175x175"},
     Mapping::Same,
     3,
     -1,
     C::None,
     11,
     11},
    {kControlArea2,
     "AGC/ALC Area2",
     K::Choice,
     CHANNEL(ControlMonitor, 1),
     12,
     0,
     1,
     0,
     F::Integer,
     {"Inside", "Outside"},
     Mapping::Same,
     4,
     -1,
     C::None,
     12,
     12},
    {kOnePushAwb, "1Push AWB", K::Action, PLAIN(AWB), 16, 0, 1, 0, F::Integer, kNone, Mapping::Same, -1, -1, C::None,
     -1, 13},
    {kRedGain, "Red Gain", K::Level, CHANNEL(GainRB, 0), 17, -255, 255, 0, F::Decibel, kNone, Mapping::Same, 8, -1,
     C::None, 16, 14},
    {kBlueGain, "Blue Gain", K::Level, CHANNEL(GainRB, 1), 18, -255, 255, 0, F::Decibel, kNone, Mapping::Same, 9, -1,
     C::None, 17, 15},
    {kMatrixRr, "Color Matrix Rr", K::Level, CHANNEL(ColorMatrix, 0), 19, -256, 255, 128, F::Matrix, kNone,
     Mapping::Same, 10, -1, C::None, 18, 16},
    {kMatrixRg, "Color Matrix Rg", K::Level, CHANNEL(ColorMatrix, 1), 20, -256, 255, 0, F::Matrix, kNone, Mapping::Same,
     11, -1, C::None, 19, 17},
    {kMatrixRb, "Color Matrix Rb", K::Level, CHANNEL(ColorMatrix, 2), 21, -256, 255, 0, F::Matrix, kNone, Mapping::Same,
     12, -1, C::None, 20, 18},
    {kMatrixGr, "Color Matrix Gr", K::Level, CHANNEL(ColorMatrix, 3), 22, -256, 255, 0, F::Matrix, kNone, Mapping::Same,
     13, -1, C::None, 21, 19},
    {kMatrixGg, "Color Matrix Gg", K::Level, CHANNEL(ColorMatrix, 4), 23, -256, 255, 128, F::Matrix, kNone,
     Mapping::Same, 14, -1, C::None, 22, 20},
    {kMatrixGb, "Color Matrix Gb", K::Level, CHANNEL(ColorMatrix, 5), 24, -256, 255, 0, F::Matrix, kNone, Mapping::Same,
     15, -1, C::None, 23, 21},
    {kMatrixBr, "Color Matrix Br", K::Level, CHANNEL(ColorMatrix, 6), 25, -256, 255, 0, F::Matrix, kNone, Mapping::Same,
     16, -1, C::None, 24, 22},
    {kMatrixBg, "Color Matrix Bg", K::Level, CHANNEL(ColorMatrix, 7), 26, -256, 255, 0, F::Matrix, kNone, Mapping::Same,
     17, -1, C::None, 25, 23},
    {kMatrixBb, "Color Matrix Bb", K::Level, CHANNEL(ColorMatrix, 8), 27, -256, 255, 128, F::Matrix, kNone,
     Mapping::Same, 18, -1, C::None, 26, 24},
    {kYGain, "Y Gain", K::Level, CHANNEL(GainYC, 0), 28, -255, 255, 0, F::Decibel, kNone, Mapping::Same, 19, -1,
     C::None, 27, 25},
    {kCbGain, "Cb Gain", K::Level, CHANNEL(GainYC, 1), 29, -255, 255, 0, F::Decibel, kNone, Mapping::Same, 20, -1,
     C::None, 28, 26},
    {kCrGain, "Cr Gain", K::Level, CHANNEL(GainYC, 2), 30, -255, 255, 0, F::Decibel, kNone, Mapping::Same, 21, -1,
     C::None, 29, 27},
    {kGamma,
     "Gamma",
     K::Choice,
     PLAIN(Gamma),
     33,
     0,
     3,
     0,
     F::Integer,
     {"Off", "Curve1", "Curve2", "Curve3"},
     Mapping::Same,
     5,
     0,
     C::Mirror,
     30,
     28},
    {kImageFlip,
     "Image Flip",
     K::Choice,
     PLAIN(ImageFlip),
     34,
     0,
     3,
     0,
     F::Integer,
     {"Normal", "H Flip", "V Flip", "H+V Flip"},
     Mapping::Same,
     6,
     -1,
     C::None,
     31,
     29},
    {kImageRotation,
     "Image Rotation",
     K::Choice,
     PLAIN(ImageRotation),
     35,
     0,
     3,
     0,
     F::Integer,
     {"0 degree", "90 degree", "180 degree", "270 degree"},
     Mapping::Same,
     7,
     -1,
     C::None,
     32,
     30},
    {kDviImageSize,
     "DVI Image Size",
     K::Choice,
     PLAIN(DVIImageSize),
     36,
     0,
     2,
     0,
     F::Integer,
     {"100%", "200%", "400%"},
     Mapping::Same,
     8,
     -1,
     C::None,
     33,
     31},
    {kDefectPixelCorr, "Defect Pixel Corr.", K::Choice, PLAIN(DP_Corr), 37, 0, 1, 0, F::Integer, kOffOn, Mapping::Same,
     9, 1, C::Mirror, 34, 32},
    {kFpnCorr,
     "FPN Corr.",
     K::Choice,
     PLAIN(FPN_Corr),
     38,
     0,
     2,
     0,
     F::Integer,
     {"Off", "Mode1", "Mode2"},
     Mapping::Same,
     10,
     3,
     C::DetectionMode,
     35,
     33},
    {kImageFineAdj, "Image Fine Adj.", K::Level, PLAIN(CIS_ClockPhase), 50, 0, 15, 0, F::Integer, kNone, Mapping::Same,
     22, -1, C::None, 40, 34},
    {kNoiseReduction, "Noise Reduction", K::Choice, PLAIN(NoiseReduction), 39, 0, 3, 0, F::Integer, kLevels4,
     Mapping::Same, 11, -1, C::None, 36, 35},
    {kEdgeEnhancement, "Edge Enhancement", K::Choice, PLAIN(EdgeEnhancement), 40, 0, 3, 0, F::Integer, kLevels4,
     Mapping::Same, 12, -1, C::None, 37, 36},
    {kVfpnCorr, "VFPN Corr.", K::Choice, PLAIN(VFPN_Corr), 41, 0, 1, 0, F::Integer, kOffOn, Mapping::Same, 13, -1,
     C::None, 38, 37},
    {kDviResolution,
     "DVI Resolution",
     K::Choice,
     PLAIN(DVIResolution),
     42,
     0,
     1,
     0,
     F::Integer,
     {"1280x720", "1600x900"},
     Mapping::Same,
     14,
     -1,
     C::None,
     39,
     38},
    {kLightLevel, "Light Level", K::Level, PLAIN(LightLevel), 15, 0, 1023, 0, F::Integer, kNone, Mapping::Same, 23, 7,
     C::Mirror, 13, 39},
    {kAlcLowerLimit, "ALC Lower Limit", K::Level, PLAIN(MinLightLevel), 13, 0, 1023, 64, F::Integer, kNone,
     Mapping::Same, 24, -1, C::None, 14, 40},
    {kAlcParameter, "ALC Parameter", K::Level, PLAIN(ALC_Param), 14, 16, 255, 16, F::AlcParameter, kNone, Mapping::Same,
     25, -1, C::None, 15, 41},
}};

#undef PLAIN
#undef CHANNEL

std::string printed(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string formatLevel(LabelFormat format, int v) {
    // The products are formed in double precision, as the camera documents them.
    switch (format) {
    case LabelFormat::Integer: {
        char text[32];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(v));
        return text;
    }
    case LabelFormat::Milliseconds: return printed("%.1fms", v * 0.072);
    case LabelFormat::Gain: return printed("x%.3f", v * 0.0625);
    case LabelFormat::Decibel: return printed("%.3fdB", v * 0.0352);
    case LabelFormat::Matrix: return printed("%.2f", v * 0.0078125);
    case LabelFormat::AlcParameter: return printed("%.4f", v * 0.0625);
    }
    return {};
}

std::string CameraParameter::valueText(int value) const {
    if (kind == Kind::Choice) return value >= 0 && size_t(value) < items.size() ? items[size_t(value)] : "";
    return formatLevel(format, value);
}

int CameraParameter::toCamera(int shown) const {
    if (mapping == Mapping::GainMode) return shown >= 1 ? 3 : 0;  // the camera's automatic gain control is mode 3
    return shown;
}

int CameraParameter::fromCamera(int camera) const {
    if (mapping == Mapping::GainMode) {
        // A camera value 2 is kept and selects no item.
        if (camera > 2) return 1;
        return camera == 2 ? 2 : 0;
    }
    return camera;
}

int CameraParameter::read(int* shown) const {
    int v = 0;
    const int status = get(&v);
    if (status == 0) *shown = fromCamera(v);
    return status;
}

int CameraParameter::write(int shown) const { return set(toCamera(shown)); }

const std::array<CameraParameter, kParameterCount>& cameraParameters() { return kTable; }

const CameraParameter* pictureSlider(int index) {
    for (const CameraParameter& p : kTable)
        if (p.kind == Kind::Level && p.pictureIndex == index) return &p;
    return nullptr;
}

const CameraParameter* pictureList(int index) {
    for (const CameraParameter& p : kTable)
        if (p.kind == Kind::Choice && p.pictureIndex == index) return &p;
    return nullptr;
}

const CameraParameter* calibrationControl(Kind kind, int index) {
    for (const CameraParameter& p : kTable)
        if (p.kind == kind && p.calibrationIndex == index && index >= 0) return &p;
    return nullptr;
}

const CameraParameter* parameterWithRegister(int reg) {
    for (const CameraParameter& p : kTable)
        if (p.reg == reg && reg >= 0) return &p;
    return nullptr;
}

const CameraParameter* findParameter(std::string_view name) {
    for (const CameraParameter& p : kTable)
        if (sameName(p.name, name)) return &p;
    return nullptr;
}

const std::vector<const CameraParameter*>& fullReadbackOrder() {
    static const std::vector<const CameraParameter*> order = [] {
        std::vector<const CameraParameter*> rows;
        for (const CameraParameter& p : kTable)
            if (p.readbackPosition >= 0) rows.push_back(&p);
        std::sort(rows.begin(), rows.end(), [](const CameraParameter* a, const CameraParameter* b) {
            return a->readbackPosition < b->readbackPosition;
        });
        return rows;
    }();
    return order;
}

}  // namespace zolparams
