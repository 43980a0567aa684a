// SPDX-License-Identifier: MIT
// The camera's picture: a synthetic scene seen by a 202 x 202 sensor with
// fixed-pattern noise and defective pixels, run through the FPGA's image
// pipeline as its registers and tables set it, and packed into a frame.
// Used by the camera's frame thread only; not thread-safe by itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/camera_protocol.h"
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
    static constexpr int kSide = zolprotocol::kFrameSide;
    static constexpr std::size_t kRegisters = 64;  // the registers a frame's pipeline looks at
    static constexpr int kPedestal = 128;          // the sensor's dark level, 12-bit

    // Power-up contents of gamma table `n` (0..2): 4096 entries.
    static std::vector<uint16_t> defaultGammaTable(int n);

private:
    struct Rgb {
        int32_t r, g, b;
    };
    // One pixel out of the colour pipeline, before packing.
    struct Ycc {
        int16_t y, cb, cr;
    };
    void buildScene();
    void buildSensor();
    void rebuildTables();
    void ballPosition(uint32_t step, int* bx, int* by) const;
    void exposureFactors(const uint16_t* regs, int32_t e[3]) const;

    // Scene: every colour in it, by index; the chart's patches first.
    static constexpr int kChartWidth = 204;
    static constexpr int kSurround = 0;  // then 24 patches
    static constexpr int kBall = 25;
    static constexpr int kFlat = 26;
    static constexpr int kSceneColours = 27;
    std::array<Rgb, kSceneColours> reflectance_{};  // Q12
    std::vector<uint8_t> chartIndex_;               // kChartWidth x kSide colour indices
    Rgb illuminant_{};                              // Q12 per channel
    // The scene's colour index at sensor pixel (x, y); the ball is centred on
    // (bx, by), and the chart scrolls by `shift` columns.
    int sceneIndex(Scene scene, int x, int y, int shift, int bx, int by) const;

    // Sensor
    std::vector<int16_t> fpn_;  // per-pixel dark offset, 12-bit
    std::vector<Defect> defects_;
    std::vector<Defect> defectsByRow_;  // the same, sorted by row

    // Tables as last taken from the registers, and what is derived from them.
    TableVersions taken_{};
    bool tablesDirty_ = true;
    std::vector<uint16_t> dpRegs_;        // 512: table 0 then table 1
    std::vector<uint16_t> fpnRegs_;       // 21216
    std::vector<uint16_t> gammaRegs_;     // 3 x 4096
    std::vector<int16_t> fpnCorrection_;  // per pixel, 12-bit
    bool fpnCorrectionZero_ = true;
    // Pixel indices to replace, by row and in the tables' order within a row
    // (a replacement reads only its own row, so rows are independent).
    std::vector<int> dpPixels_;
    std::array<std::vector<uint16_t>, 4> gammaLut_;  // 0 identity, 1..3 the tables clamped

    // A pixel that is not a defect is made of three things: the scene's
    // colour there (kSceneColours), the sensor's dark offset (32 * -3..3) and
    // the correction table's value (32 * -8..7). The response table holds
    // what the pipeline makes of each combination for the frame's settings;
    // a pixel is a lookup of its key, colour * kColourStride + pixelKey.
    static constexpr int kDarkSteps = 7;
    static constexpr int kCorrectionSteps = 16;
    static constexpr int kColourStride = kDarkSteps * kCorrectionSteps;
    std::vector<uint8_t> darkKey_;        // per pixel: dark step * kCorrectionSteps
    std::vector<uint8_t> correctionKey_;  // per pixel: correction step
    std::vector<Ycc> response_;           // kSceneColours * kColourStride

    // The frame's settings and what is derived from them; rebuilt when the
    // registers or the tables change.
    struct Settings {
        std::array<uint16_t, 64> regs{};
        uint64_t gamma = 0;
        bool fpnOn = false;
        bool operator==(const Settings&) const = default;
    };
    Settings settings_{};
    bool haveSettings_ = false;
    int32_t exposure_[3] = {};
    std::array<std::vector<uint16_t>, 3> channelLut_;
    int32_t matrix_[9] = {};
    bool diagonal_ = true;
    const uint16_t* gamma_ = nullptr;
    int32_t yGain_ = 0, cbGain_ = 0, crGain_ = 0;
    void setUp(const uint16_t* regs, bool fpnOn);
    // The sensor's raw samples for a scene colour, dark offset and correction.
    void rawSamples(int colour, int32_t dark, int32_t correction, bool fpnOn, uint16_t raw[3]) const;
    // The colour pipeline on one pixel's raw samples.
    Ycc colourOf(const uint16_t raw[3]) const;

    // Work buffers
    std::vector<Ycc> ycc_;  // per pixel, sensor order, for a turned picture
    struct Replaced {       // a defect or replaced pixel of the row being made
        int x;
        uint16_t raw[3];
    };
    std::vector<Replaced> replaced_;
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
    // Packs one output row: pixel x is pixels[map[x]] (pixels[x] without a
    // map), two pixels per group sharing their mean chroma.
    static void packRow(const Ycc* pixels, const int32_t* map, bool lumaOnly, uint8_t* row);
};

}  // namespace camsim
