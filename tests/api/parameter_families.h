// SPDX-License-Identifier: MIT
// The camera's parameter pairs as a caller sees them, for tests that walk
// every parameter register.
#pragma once

#include <string>

#include "ZOL_API.h"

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

inline const Family kFamilies[] = {
    CHANNELS(ControlMode, 0, 2, true), PLAIN(BlackLevel, 2, true),
    PLAIN(ExposureTime, 3, true),      PLAIN(RawGain, 4, true),
    PLAIN(ControlTarget, 5, true),     CHANNELS(Hysteresis, 6, 4, true),
    PLAIN(ControlSpeed, 10, true),     CHANNELS(ControlMonitor, 11, 2, true),
    PLAIN(MinLightLevel, 13, true),    PLAIN(ALC_Param, 14, true),
    PLAIN(LightLevel, 15, true),       PLAIN(AWB, 16, false),
    CHANNELS(GainRB, 17, 2, true),     CHANNELS(ColorMatrix, 19, 9, true),
    CHANNELS(GainYC, 28, 3, true),     PLAIN(Gamma, 33, true),
    PLAIN(ImageFlip, 34, true),        PLAIN(ImageRotation, 35, true),
    PLAIN(DVIImageSize, 36, true),     PLAIN(DP_Corr, 37, false),
    PLAIN(FPN_Corr, 38, false),        PLAIN(NoiseReduction, 39, true),
    PLAIN(EdgeEnhancement, 40, true),  PLAIN(VFPN_Corr, 41, true),
    PLAIN(DVIResolution, 42, true),    PLAIN(CIS_LimitFlag, 49, false),
    PLAIN(CIS_ClockPhase, 50, true),
};

// A value the register can hold that differs from register to register (and
// between variants 0 and 1) while leaving the camera's automatic controls idle:
// Gain Control Mode 3 and Light Control Mode 1 are automatic, and 1 in the
// AWB register starts a one-push white balance.
inline int sampleValue(const Family& f, int channel, int variant = 0) {
    const int r = int(f.firstRegister) + channel;
    if (r <= 1) return variant == 0 ? 0 : 2;
    if (r == 16) return 0;
    if (r == 17 || r == 18 || (r >= 28 && r <= 30)) return variant == 0 ? -r - 1 : r + 100;  // sign-magnitude
    if (r >= 19 && r <= 27) return r * 7 - 256 + 100 * variant;                              // 9-bit
    return 0x0100 + r * 3 + 0x0400 * variant;                                                // plain
}

}  // namespace zoltest
