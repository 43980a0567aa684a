// The camera's picture: a synthetic scene seen by a 202 x 202 sensor with
// fixed-pattern noise and defective pixels, run through the FPGA's image
// pipeline as its registers and tables set it, and packed into a frame.
// Used by the camera's frame thread only; not thread-safe by itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene.h"

namespace camsim {

class ImagePipeline {
public:
    // Change counters of the register tables; a table is copied again when
    // its counter differs from the one last taken.
    struct TableVersions {
        uint64_t dp = 0;
        uint64_t fpn = 0;
        uint64_t gamma = 0;
    };

    // Averages over the metering area, linear 12-bit values after black level
    // and digital gain, before white balance, colour matrix and gamma.
    struct Stats {
        double y = 0;
        double r = 0;
        double g = 0;
        double b = 0;
        // The same channel means over the near-grey samples only (those that
        // look neutral with the current red and blue gains), for white balance.
        double neutralR = 0;
        double neutralG = 0;
        double neutralB = 0;
        int neutralCount = 0;
    };

    struct Defect {
        int x;
        int y;
        bool bright;
    };

    ImagePipeline();

    // Copies the tables whose counters changed out of the page-0 register file
    // (the caller holds the camera's lock).
    void takeTables(const uint16_t* page0, const TableVersions& versions);

    // Renders one full frame (kFrameBytes bytes) of scene step `step` with the
    // parameter registers `regs` (registers 0..63). A frame with the same step,
    // registers, tables, format and scene as the previous one reuses its
    // picture and only gets the new sequence stamp.
    void render(const uint16_t* regs, uint8_t dataFormat, Scene scene, uint32_t step, uint32_t sequence,
                uint8_t* frame);

    // Metering for the automatic controls, on a coarse grid of the same scene step.
    Stats measure(const uint16_t* regs, Scene scene, uint32_t step) const;

    // The sensor's own faults (sensor coordinates = frame coordinates with no
    // flip or rotation).
    const std::vector<Defect>& defects() const { return defects_; }
    int fpnOffset(int x, int y) const { return fpn_[std::size_t(y * kSide + x)]; }
    static constexpr int kSide = 202;
    static constexpr int kPedestal = 128;  // the sensor's dark level, 12-bit

    // Power-up contents of gamma table `n` (0..2): 4096 entries.
    static std::vector<uint16_t> defaultGammaTable(int n);

private:
    struct Rgb {
        int32_t r, g, b;
    };
    void buildScene();
    void buildSensor();
    void rebuildTables();
    // Scene reflectance (Q12) at sensor pixel (x, y) for scene step `step`.
    Rgb sceneAt(Scene scene, int x, int y, uint32_t step) const;
    void ballPosition(uint32_t step, int* bx, int* by) const;
    void exposureFactors(const uint16_t* regs, int32_t e[3]) const;

    // Scene
    static constexpr int kChartWidth = 204;
    std::vector<Rgb> chart_;  // kChartWidth x kSide reflectances, Q12
    Rgb ball_{};
    Rgb flat_{};
    Rgb illuminant_{};  // Q12 per channel

    // Sensor
    std::vector<int16_t> fpn_;  // per-pixel dark offset, 12-bit
    std::vector<Defect> defects_;

    // Tables as last taken from the registers, and what is derived from them.
    TableVersions taken_{};
    bool tablesDirty_ = true;
    std::vector<uint16_t> dpRegs_;        // 512: table 0 then table 1
    std::vector<uint16_t> fpnRegs_;       // 21216
    std::vector<uint16_t> gammaRegs_;     // 3 x 4096
    std::vector<int16_t> fpnCorrection_;  // per pixel, 12-bit
    bool fpnCorrectionZero_ = true;
    std::vector<int> dpPixels_;                      // pixel indices to replace
    std::array<std::vector<uint16_t>, 4> gammaLut_;  // 0 identity, 1..3 the tables clamped

    // Work buffers
    std::vector<uint16_t> raw_;  // 3 per pixel, sensor order
    std::vector<int16_t> luma_;  // per pixel, sensor order
    std::vector<int16_t> cb_;
    std::vector<int16_t> cr_;
    std::array<std::vector<uint16_t>, 3> channelLut_;
    std::vector<int32_t> orient_;  // output pixel -> sensor pixel
    int orientKey_ = -1;

    // The last picture and what it was made from.
    struct Key {
        std::array<uint16_t, 64> regs{};
        uint8_t format = 0;
        Scene scene = Scene::Moving;
        uint32_t step = 0;
        TableVersions tables{};
        bool operator==(const Key& o) const {
            return regs == o.regs && format == o.format && scene == o.scene && step == o.step &&
                   tables.dp == o.tables.dp && tables.fpn == o.tables.fpn && tables.gamma == o.tables.gamma;
        }
    };
    Key lastKey_{};
    bool havePicture_ = false;
    std::vector<uint8_t> picture_;
    void renderPicture(const uint16_t* regs, uint8_t dataFormat, Scene scene, uint32_t step, uint8_t* frame);
};

}  // namespace camsim
