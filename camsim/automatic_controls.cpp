// SPDX-License-Identifier: MIT
// The camera's own controls, run once per metered frame: automatic gain and
// light control, and the one-push white balance.
#include <algorithm>
#include <cmath>

#include "camera_impl.h"
#include "protocol/camera_protocol.h"

namespace camsim {

namespace reg = zolprotocol::reg;

// Steers the picture from one frame's statistics: brightness toward a target, then, while a
// one-push white balance runs, red and blue toward green. The caller holds m. What must survive
// between frames lives in agcSettled, alcSettled and awbFrames; writing 1 to the one-push register
// sets awbFrames to 0 and so starts the balance. New values go through setChangedLocked, so the
// change bits and the register file follow.
void Camera::Impl::runControlsLocked(const ImagePipeline::Stats& st) {
    const bool agc = page0[reg::kGainControlMode] == 3;
    const bool alc = page0[reg::kLightControlMode] == 1;

    if (agc || alc) {
        // The floors of 0.25 and 1 keep target / mean finite and above zero, even for a black
        // picture or a target of 0.
        const double mean = std::max(st.y / 16.0, 0.25);  // 8-bit levels
        const double target = std::max<double>(page0[reg::kControlTarget], 1.0);
        const double err = std::fabs(mean - target);
        // With settle 3 and restart 6, a moving loop stops once the error is 3 or less and starts
        // again only above 6.
        auto band = [](uint16_t settle, uint16_t restart, bool settled) {
            double in = std::max<double>(settle, 2.0);
            return settled ? std::max<double>(restart, in) : in;
        };
        bool agcMove = agc && err > band(page0[reg::kHysteresisA1], page0[reg::kHysteresisA2], agcSettled);
        bool alcMove = alc && err > band(page0[reg::kHysteresisB1], page0[reg::kHysteresisB2], alcSettled);
        agcSettled = agc && !agcMove;
        alcSettled = alc && !alcMove;

        if (agcMove || alcMove) {
            // Speed 0 to 7 gives an exponent of 2/9 to 1: a mean of 25 against a target of 50 asks
            // for a factor of 2 at speed 7, about 1.17 at speed 0.
            const double frac = ((page0[reg::kControlSpeed] & 7) + 2) / 9.0;
            double want = std::pow(target / mean, frac);  // brightness factor still wanted
            // One actuator: scales `value` toward `want` within [lo, hi], at least one step.
            auto move = [&](uint16_t address, int lo, int hi, double gainOfLoop) {
                if (want > 0.999 && want < 1.001) return;
                int v = page0[address];
                double f = std::pow(want, gainOfLoop);
                double base = std::max(v, 1);
                int nv = int(std::lround(base * f));
                // Rounding can swallow a small factor (16 * 1.01 is 16 again), which would stall
                // the loop short of its target.
                if (f > 1 && nv <= v) nv = v + 1;
                if (f < 1 && nv >= v) nv = v - 1;
                nv = std::clamp(nv, lo, hi);
                if (nv == v) return;
                double achieved = double(std::max(nv, 1)) / std::max(v, 1);
                // Leaves the next actuator only what is still missing: with want 2, exposure 400
                // stops at 438, want drops to about 1.83 and digital gain goes from 16 to 29.
                want /= std::pow(achieved, 1.0 / gainOfLoop);
                setChangedLocked(address, uint16_t(nv));
            };
            const double alcGain = std::clamp(page0[reg::kAlcParameter] / 16.0, 0.1, 4.0);
            const int minLight = std::min<int>(page0[reg::kMinLightLevel], 1023);
            if (want > 1) {
                if (alcMove) move(reg::kLightLevel, minLight, 1023, alcGain);
                if (agcMove) move(reg::kExposureTime, 1, 438, 1.0);
                if (agcMove) move(reg::kDigitalGain, 16, 255, 1.0);
            } else {
                if (agcMove) move(reg::kDigitalGain, 16, 255, 1.0);
                if (agcMove) move(reg::kExposureTime, 1, 438, 1.0);
                if (alcMove) move(reg::kLightLevel, minLight, 1023, alcGain);
            }
        }
    } else {
        agcSettled = alcSettled = false;
    }

    // One-push white balance: moves the red and blue gains over a few frames
    // until red and blue match green, then reports completion.
    if (awbFrames >= 0) {
        constexpr int kAwbFrames = 8;
        auto gainValue = [&](uint16_t address) {
            uint16_t r = page0[address];
            int mag = r & 0xFF;
            return (r >> 8) & 1 ? -mag : mag;
        };
        // Bit 8 is the sign and the low byte the magnitude, so -5 becomes 0x105.
        auto encode = [](int v) { return uint16_t(v < 0 ? (0x100 | (-v & 0xFF)) : (v & 0xFF)); };
        // Gives an absolute gain, not a correction to the present one: green at twice the channel
        // gives 6.02 / 0.0352, or 171.
        auto ideal = [](double channel, double green) {
            if (channel < 1 || green < 1) return 0;
            return std::clamp(int(std::lround(20.0 * std::log10(green / channel) / 0.0352)), -255, 255);
        };
        ++awbFrames;
        // Near-grey areas when there are enough of them, else the whole picture.
        const bool neutral = st.neutralCount >= 20;
        const double mr = neutral ? st.neutralR : st.r;
        const double mg = neutral ? st.neutralG : st.g;
        const double mb = neutral ? st.neutralB : st.b;
        int idealR = ideal(mr, mg), idealB = ideal(mb, mg);
        int r = gainValue(reg::kRedGain), b = gainValue(reg::kBlueGain);
        // Halving truncates and would stop one short, so the eighth frame sets the ideal outright:
        // 0 toward a steady 171 runs 85, 128, 149, 160, 165, 168, 169, 171.
        if (awbFrames >= kAwbFrames) {
            r = idealR;
            b = idealB;
        } else {
            r += (idealR - r) / 2;
            b += (idealB - b) / 2;
        }
        setChangedLocked(reg::kRedGain, encode(r));
        setChangedLocked(reg::kBlueGain, encode(b));
        if (awbFrames >= kAwbFrames) {
            awbFrames = -1;
            page0[reg::kOnePushAwb] = 0;
            changeBits[zolprotocol::changeBitByte(reg::kOnePushAwb)] |= zolprotocol::changeBitMask(reg::kOnePushAwb);
        }
    }
}

}  // namespace camsim
