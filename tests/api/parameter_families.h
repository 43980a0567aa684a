// SPDX-License-Identifier: MIT
// The camera's parameter pairs as a caller sees them, for tests that walk
// every parameter register.
#pragma once

#include <string>

#include "ZOL_API.h"
#include "protocol/camera_protocol.h"

namespace zoltest {

// One parameter pair as a caller sees it; exports without a channel ignore it.
struct Family {
    const char* name;
    unsigned firstRegister;
    int channels;
    bool mirrored;
    int (*set)(int channel, int value);
    int (*get)(int channel, int* value);
};

#define PLAIN(Name, reg, mirrored)                                                                      \
    Family {                                                                                            \
#Name, reg, 1, mirrored,                                                                        \
            [](int, int v) { return ZOL_Set_##Name(v); }, [](int, int* v) { return ZOL_Get_##Name(v); } \
    }
#define CHANNELS(Name, reg, n, mirrored)                                                                          \
    Family {                                                                                                      \
#Name, reg, n, mirrored,                                                                                  \
            [](int c, int v) { return ZOL_Set_##Name(c, v); }, [](int c, int* v) { return ZOL_Get_##Name(c, v); } \
    }

namespace r = zolprotocol::reg;

inline const Family kFamilies[] = {
    CHANNELS(ControlMode, r::kGainControlMode, 2, true),
    PLAIN(BlackLevel, r::kBlackLevel, true),
    PLAIN(ExposureTime, r::kExposureTime, true),
    PLAIN(RawGain, r::kDigitalGain, true),
    PLAIN(ControlTarget, r::kControlTarget, true),
    CHANNELS(Hysteresis, r::kHysteresisA1, 4, true),
    PLAIN(ControlSpeed, r::kControlSpeed, true),
    CHANNELS(ControlMonitor, r::kControlArea, 2, true),
    PLAIN(MinLightLevel, r::kMinLightLevel, true),
    PLAIN(ALC_Param, r::kAlcParameter, true),
    PLAIN(LightLevel, r::kLightLevel, true),
    PLAIN(AWB, r::kOnePushAwb, false),
    CHANNELS(GainRB, r::kRedGain, 2, true),
    CHANNELS(ColorMatrix, r::kColorMatrix, r::kColorMatrixCount, true),
    CHANNELS(GainYC, r::kYGain, 3, true),
    PLAIN(Gamma, r::kGamma, true),
    PLAIN(ImageFlip, r::kImageFlip, true),
    PLAIN(ImageRotation, r::kImageRotation, true),
    PLAIN(DVIImageSize, r::kDviImageSize, true),
    PLAIN(DP_Corr, r::kDpCorrection, false),
    PLAIN(FPN_Corr, r::kFpnCorrection, false),
    PLAIN(NoiseReduction, r::kNoiseReduction, true),
    PLAIN(EdgeEnhancement, r::kEdgeEnhancement, true),
    PLAIN(VFPN_Corr, r::kVfpnCorrection, true),
    PLAIN(DVIResolution, r::kDviResolution, true),
    PLAIN(CIS_LimitFlag, r::kUsageLimitFlag, false),
    PLAIN(CIS_ClockPhase, r::kClockPhase, true),
};

// A value the register can hold that differs from register to register (and
// between variants 0 and 1) while leaving the camera's automatic controls idle:
// Gain Control Mode 3 and Light Control Mode 1 are automatic, and 1 in the
// AWB register starts a one-push white balance.
inline int sampleValue(const Family& f, int channel, int variant = 0) {
    const int n = int(f.firstRegister) + channel;
    if (n == r::kGainControlMode || n == r::kLightControlMode) return variant == 0 ? 0 : 2;
    if (n == r::kOnePushAwb) return 0;
    if (n == r::kRedGain || n == r::kBlueGain || (n >= r::kYGain && n <= r::kCrGain))
        return variant == 0 ? -n - 1 : n + 100;  // sign-magnitude
    if (n >= r::kColorMatrix && n < r::kColorMatrix + r::kColorMatrixCount)
        return n * 7 - 256 + 100 * variant;    // 9-bit
    return 0x0100 + n * 3 + 0x0400 * variant;  // plain
}

}  // namespace zoltest
