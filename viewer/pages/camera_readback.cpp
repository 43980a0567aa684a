#include "pages/camera_readback.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <vector>

#include "ZOL_API.h"
#include "pages/calibration_page.h"
#include "pages/picture_page.h"
#include "core/ui_dispatch.h"

namespace zolviewer {
namespace {

// Parameter registers of the camera that the pages show.
enum Register : int {
    kRegGainMode = 0,
    kRegLightMode = 1,
    kRegBlackLevel = 2,
    kRegExposure = 3,
    kRegRawGain = 4,
    kRegTarget = 5,
    kRegHysteresis = 6,  // 6..9
    kRegSpeed = 10,
    kRegArea = 11,  // 11, 12
    kRegMinLight = 13,
    kRegAlcParam = 14,
    kRegLightLevel = 15,
    kRegGainRB = 17,        // 17, 18
    kRegColorMatrix = 19,   // 19..27
    kRegGainYC = 28,        // 28..30
    kRegGamma = 33,         // 33..42: the ten image lists
    kRegFpn = 38,
    kRegDviResolution = 42,
    kRegClockPhase = 50,
};

class LibraryParameters : public ParameterSource {
public:
    int changeBits(uint8_t bits[6]) override { return ZOL_GetFpgaStatus(6, bits); }

    int read(int reg, int* v) override {
        switch (reg) {
        case 0: case 1: return ZOL_Get_ControlMode(reg, v);
        case 2: return ZOL_Get_BlackLevel(v);
        case 3: return ZOL_Get_ExposureTime(v);
        case 4: return ZOL_Get_RawGain(v);
        case 5: return ZOL_Get_ControlTarget(v);
        case 6: case 7: case 8: case 9: return ZOL_Get_Hysteresis(reg - 6, v);
        case 10: return ZOL_Get_ControlSpeed(v);
        case 11: case 12: return ZOL_Get_ControlMonitor(reg - 11, v);
        case 13: return ZOL_Get_MinLightLevel(v);
        case 14: return ZOL_Get_ALC_Param(v);
        case 15: return ZOL_Get_LightLevel(v);
        case 17: case 18: return ZOL_Get_GainRB(reg - 17, v);
        case 28: case 29: case 30: return ZOL_Get_GainYC(reg - 28, v);
        case 33: return ZOL_Get_Gamma(v);
        case 34: return ZOL_Get_ImageFlip(v);
        case 35: return ZOL_Get_ImageRotation(v);
        case 36: return ZOL_Get_DVIImageSize(v);
        case 37: return ZOL_Get_DP_Corr(v);
        case 38: return ZOL_Get_FPN_Corr(v);
        case 39: return ZOL_Get_NoiseReduction(v);
        case 40: return ZOL_Get_EdgeEnhancement(v);
        case 41: return ZOL_Get_VFPN_Corr(v);
        case 42: return ZOL_Get_DVIResolution(v);
        case 50: return ZOL_Get_CIS_ClockPhase(v);
        default:
            if (reg >= 19 && reg <= 27) return ZOL_Get_ColorMatrix(reg - 19, v);
            return -1;
        }
    }
};

// The parameter registers of the full read-back, in read order.
constexpr int kFullReadbackOrder[41] = {0,  1,  2,  3,  4,  6,  7,  8,  9,  5,  10, 11, 12, 15,
                                        13, 14, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                        29, 30, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 50};

// Whether register `reg` has a page control that a change bit updates: not
// the white-balance start (16) nor the unused 31, 32 and 43..47.
bool hasChangeBitControl(int reg) {
    return (reg >= 0 && reg <= 15) || (reg >= 17 && reg <= 30) || (reg >= 33 && reg <= 42);
}

struct Reading {
    int reg;
    int value;
};

// The camera runs its automatic gain control as mode 3; the list knows MGC
// (0) and AGC (1). A camera value 2 is kept and selects no item.
int gainModeChoice(int cameraValue) {
    if (cameraValue > 2) return 1;
    if (cameraValue == 2) return 2;
    return 0;
}

// Puts one value read from the camera into the page controls that show it.
void showReading(const Reading& r) {
    const int v = r.value;
    switch (r.reg) {
    case kRegGainMode: setPictureChoice(kGainControlMode, gainModeChoice(v)); return;
    case kRegLightMode: setPictureChoice(kLightControlMode, v); return;
    case kRegBlackLevel:
    case kRegExposure:
    case kRegRawGain:
    case kRegTarget:
        // Shown on both pages.
        setPictureLevel(r.reg - kRegBlackLevel, v);
        setCalibrationLevel(r.reg - kRegBlackLevel, v);
        return;
    case kRegSpeed:
    case kRegArea:
    case kRegArea + 1: setPictureChoice(2 + (r.reg - kRegSpeed), v); return;
    case kRegMinLight: setPictureLevel(24, v); return;
    case kRegAlcParam: setPictureLevel(25, v); return;
    case kRegLightLevel:
        setPictureLevel(kLightLevel, v);
        setCalibrationLevel(kCalLightLevel, v);
        return;
    case kRegClockPhase: setPictureLevel(kImageFineAdj, v); return;
    default: break;
    }
    if (r.reg >= kRegHysteresis && r.reg <= kRegHysteresis + 3) {
        setPictureLevel(4 + (r.reg - kRegHysteresis), v);
    } else if (r.reg >= kRegGainRB && r.reg <= kRegGainYC + 2) {
        // Red, blue, the nine matrix entries and Y, Cb, Cr: sliders 8..21.
        setPictureLevel(kRedGain + (r.reg - kRegGainRB), v);
    } else if (r.reg >= kRegGamma && r.reg <= kRegDviResolution) {
        setPictureChoice(kGammaList + (r.reg - kRegGamma), v);
        if (r.reg == kRegGamma) setCalibrationChoice(kCalGammaMode, v);
        else if (r.reg == kRegGamma + 4) setCalibrationChoice(kCalDefectMode, v);
        else if (r.reg == kRegFpn) setCalibrationChoice(kCalFpnDetection, std::min(v, 1));
    }
}

// Read-backs are numbered as they start. One that started before the last
// shown one holds older values (a worker's read-back still queued when the
// user-interface thread ran its own) and is dropped: every change it knew
// of was read again by the later one.
std::atomic<uint64_t> readbacksStarted{0};
uint64_t lastShown = 0;  // user-interface thread only

bool onUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Shows the readings in order, then re-applies the enable rules, the
// calibration lock last so that it prevails.
void deliver(uint64_t number, std::vector<Reading> readings, bool rules) {
    auto show = [number, readings = std::move(readings), rules] {
        if (number < lastShown) return;
        lastShown = number;
        for (const Reading& r : readings) showReading(r);
        if (rules) {
            applyEnableRules();
            enforceCalibrationLock();
        }
    };
    if (onUiThread()) show();
    else postToUi(std::move(show));
}

}  // namespace

ParameterSource& cameraParameters() {
    static LibraryParameters library;
    return library;
}

int refreshChangedFromCamera(ParameterSource& source) {
    const uint64_t number = readbacksStarted.fetch_add(1) + 1;
    uint8_t bits[6] = {};
    if (const int status = source.changeBits(bits); status != 0) return status;
    std::vector<Reading> readings;
    bool anyBit = false;
    for (int byte = 0; byte < 6; ++byte) {
        anyBit = anyBit || bits[byte] != 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int reg = 8 * byte + bit;
            if (!(bits[byte] & (1u << bit)) || !hasChangeBitControl(reg)) continue;
            int value = 0;
            if (source.read(reg, &value) == 0) readings.push_back({reg, value});
        }
    }
    if (anyBit) deliver(number, std::move(readings), true);
    return 0;
}

void refreshAllFromCamera(ParameterSource& source) {
    const uint64_t number = readbacksStarted.fetch_add(1) + 1;
    std::vector<Reading> readings;
    readings.reserve(std::size(kFullReadbackOrder));
    for (int reg : kFullReadbackOrder) {
        int value = 0;
        if (source.read(reg, &value) == 0) readings.push_back({reg, value});
    }
    deliver(number, std::move(readings), true);
}

}  // namespace zolviewer
