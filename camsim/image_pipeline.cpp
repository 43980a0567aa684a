// SPDX-License-Identifier: MIT
#include "image_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame_layout.h"
#include "protocol/camera_protocol.h"

namespace camsim {

namespace reg = zolprotocol::reg;
namespace {

// Computes the camera's frames from a synthetic scene, a sensor with fixed faults and the register
// settings. The constructor builds the scene and the sensor once. For a frame, takeTables first
// copies changed correction and gamma tables out of page 0; render then reuses the last picture or
// has renderPicture draw a new one, and stamps a copy of it. Drawing is mostly table lookup: setUp
// computes the finished colour for each combination of scene colour, sensor offset and correction.
// measure works apart from this and gives the automatic controls their statistics.
constexpr int N = ImagePipeline::kSide;

// Full-scale signal (12-bit) of a white reflector at the power-up exposure,
// gain and light.
constexpr double kFullSignal = 4000.0;
constexpr int kNominalExposure = 400;
constexpr double kNominalLightLevel = 512.0;

// Small deterministic generator, so the sensor's faults are the same on every
// run and stored correction tables stay valid.
struct Rng {
    // Must not start at 0: the shifts and XORs would then return 0 for ever.
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // n must be positive; the result lies in 0..n-1. The remainder is taken unsigned, so it cannot
    // be negative.
    int below(int n) { return int(next() % uint32_t(n)); }
};

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Undoes the sRGB transfer curve, since the sensor model needs linear reflectance: 243 gives about
// 0.896.
double srgbToLinear(int v8) {
    double c = v8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int32_t q12(double v) { return int32_t(std::lround(v * 4096.0)); }

// Decibel gain registers: sign-magnitude, 0.0352 dB per step, as a Q12 factor.
int32_t dbFactor(uint16_t regValue) {
    int mag = regValue & 0xFF;
    // Bit 8 is the sign: 0x000A is +10 steps and gives 4265, 0x010A is -10 steps and gives 3933.
    // Both 0x0000 and 0x0100 give 4096, a factor of 1.0.
    int v = (regValue >> 8) & 1 ? -mag : mag;
    // Computed once, on first use; the index is the signed step count plus 255.
    static const std::array<int32_t, 511> table = [] {
        std::array<int32_t, 511> t{};
        for (int i = -255; i <= 255; ++i) t[size_t(i + 255)] = q12(std::pow(10.0, i * 0.0352 / 20.0));
        return t;
    }();
    return table[size_t(v + 255)];
}

// Colour matrix registers: 9-bit two's complement, 128 = 1.0.
int32_t matrixValue(uint16_t regValue) { return int32_t(regValue & 0xFF) - 256 * int32_t((regValue >> 8) & 1); }

// The 24 patches of a colour checker chart, 8-bit sRGB.
constexpr uint8_t kPatches[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
};

}  // namespace

// An n outside 0..2 takes the nearest of the three curves. 0 and 4095 map to themselves and values
// between are raised: with n = 1, 1024 becomes 2181.
std::vector<uint16_t> ImagePipeline::defaultGammaTable(int n) {
    static const double exponents[3] = {1 / 1.6, 1 / 2.2, 1 / 2.8};
    double e = exponents[std::clamp(n, 0, 2)];
    std::vector<uint16_t> t(reg::kGammaTableLength);
    for (int i = 0; i < 4096; ++i) t[size_t(i)] = uint16_t(std::lround(4095.0 * std::pow(i / 4095.0, e)));
    return t;
}

ImagePipeline::ImagePipeline()
    : dpRegs_(2 * reg::kDpTableLength, 0x01FF),
      fpnRegs_(reg::kFpnTableLength, 0),
      gammaRegs_(3 * reg::kGammaTableLength, 0),
      fpnCorrection_(size_t(N) * N, 0),
      correctionKey_(size_t(N) * N, kCorrectionSteps / 2),
      response_(size_t(kSceneColours) * kColourStride, Ycc{}),
      ycc_(size_t(N) * N, Ycc{}),
      orient_(size_t(N) * N, 0),
      picture_(kFrameBytes, 0) {
    for (auto& lut : channelLut_) lut.assign(4096, 0);
    buildScene();
    buildSensor();
    // Sized once here and later refilled in place, so the pointer that setUp keeps in gamma_ stays
    // valid.
    for (auto& lut : gammaLut_) lut.assign(4096, 0);
}

// Fills the reflectance table and draws the chart as indices into it. Because the chart holds
// indices and not colours, a change of exposure or gain leaves it untouched and needs only new
// responses in setUp.
void ImagePipeline::buildScene() {
    // A warm light: a white reflector comes out yellowish until white balance.
    illuminant_ = {q12(1.0), q12(0.87), q12(0.70)};
    reflectance_[kSurround] = {q12(0.06), q12(0.06), q12(0.06)};
    reflectance_[kFlat] = {q12(0.45), q12(0.45), q12(0.45)};
    reflectance_[kBall] = {q12(0.80), q12(0.62), q12(0.30)};

    // Chart: 6 x 4 patches on a dark grey surround, repeating every
    // kChartWidth columns as it scrolls.
    chartIndex_.assign(size_t(kChartWidth) * N, kSurround);
    const int cellW = kChartWidth / 6;  // 34
    const int cellH = 50;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 6; ++col) {
            const int index = kSurround + 1 + row * 6 + col;
            const uint8_t* p = kPatches[row * 6 + col];
            reflectance_[size_t(index)] = {q12(srgbToLinear(p[0])), q12(srgbToLinear(p[1])), q12(srgbToLinear(p[2]))};
            // Three pixels on each side of a cell stay surround, and the added 1 leaves the top
            // boundary row free. The first patch covers rows 4 to 47 and columns 3 to 30.
            for (int y = 1 + row * cellH + 3; y < 1 + (row + 1) * cellH - 3; ++y)
                for (int x = col * cellW + 3; x < (col + 1) * cellW - 3; ++x)
                    chartIndex_[size_t(y) * kChartWidth + size_t(x)] = uint8_t(index);
        }
    }
}

void ImagePipeline::buildSensor() {
    // Each draw depends on those before it. Adding, dropping or reordering a call changes the
    // offsets and defects that follow, and correction tables stored earlier would no longer fit
    // the sensor.
    Rng rng{0x2468ACE1u};
    fpn_.assign(size_t(N) * N, 0);
    // Offsets in steps of 32 (the correction table's unit); columns 200 and 201
    // lie outside the correction table and carry none.
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < 200; ++x) {
            int r = rng.below(100);
            // Out of 100 draws, 40 stand for no offset, 20 each for +1 and -1, 8 each for +2 and
            // -2, and 2 each for +3 and -3.
            int c = r < 40 ? 0 : r < 60 ? 1 : r < 80 ? -1 : r < 88 ? 2 : r < 96 ? -2 : r < 98 ? 3 : -3;
            fpn_[size_t(y) * N + size_t(x)] = int16_t(32 * c);
        }
    }
    darkKey_.resize(fpn_.size());
    // The offset as a ready-made index: steps of 32 are shifted to start above zero and multiplied
    // by kCorrectionSteps, so that adding a correctionKey_ value gives the place within one
    // colour's block of response_. The layout must match the one setUp writes.
    for (size_t i = 0; i < fpn_.size(); ++i) darkKey_[i] = uint8_t((fpn_[i] / 32 + kDarkSteps / 2) * kCorrectionSteps);
    // 20 dark and 20 bright defects, inside the boundary ring and apart from
    // each other, so that their row neighbours are sound.
    defects_.clear();
    while (defects_.size() < 40) {
        int x = 2 + rng.below(N - 4);
        int y = 2 + rng.below(N - 4);
        // Two defects may share a row or column if they are at least 3 apart in the other
        // direction. A refused position has still used up its two draws.
        bool apart = std::all_of(defects_.begin(), defects_.end(),
                                 [&](const Defect& d) { return std::abs(d.x - x) > 2 || std::abs(d.y - y) > 2; });
        // The size is read before the new entry is added, so entries 0 to 19 are dark and 20 to 39
        // bright.
        if (apart) defects_.push_back({x, y, defects_.size() >= 20});
    }
    // A copy in row order lets renderPicture go through the defects with a single cursor while it
    // works down the rows.
    defectsByRow_ = defects_;
    std::stable_sort(defectsByRow_.begin(), defectsByRow_.end(),
                     [](const Defect& a, const Defect& b) { return a.y < b.y; });
}

// Copies only the tables whose version has moved. The frame thread calls this with the camera's
// mutex held and renders after releasing it, so drawing must use these copies and not page 0.
void ImagePipeline::takeTables(const uint16_t* page0, const TableVersions& v) {
    if (v.dp != taken_.dp) {
        std::copy_n(page0 + reg::kDpTable0, reg::kDpTableLength, dpRegs_.begin());
        std::copy_n(page0 + reg::kDpTable1, reg::kDpTableLength, dpRegs_.begin() + reg::kDpTableLength);
        tablesDirty_ = true;
    }
    if (v.fpn != taken_.fpn) {
        std::copy_n(page0 + reg::kFpnTable, reg::kFpnTableLength, fpnRegs_.begin());
        tablesDirty_ = true;
    }
    if (v.gamma != taken_.gamma) {
        // One copy takes the three gamma tables together, so they must follow each other in page
        // 0.
        std::copy_n(page0 + reg::kGammaTable0, gammaRegs_.size(), gammaRegs_.begin());
        tablesDirty_ = true;
    }
    taken_ = v;
}

// Turns the copied registers into the forms drawing needs. The work waits until a picture is
// really drawn, so several table changes between two pictures cost one rebuild.
void ImagePipeline::rebuildTables() {
    if (!tablesDirty_) return;
    tablesDirty_ = false;

    // Defect tables: entries (x, y) up to the first with x or y of 511 or more.
    dpPixels_.clear();
    for (int t = 0; t < 2; ++t) {
        const uint16_t* table = dpRegs_.data() + t * reg::kDpTableLength;
        for (int e = 0; e < 128; ++e) {
            int x = table[2 * e];
            int y = table[2 * e + 1];
            // The end mark closes only this table; the other one is still read. A fresh dpRegs_
            // holds 0x01FF, which is 511, so it lists no pixels.
            if (x >= 511 || y >= 511) break;
            // An entry outside the picture but below 511 is skipped without ending the list.
            if (x < N && y < N) dpPixels_.push_back(y * N + x);
        }
    }
    // Sorted by row alone, and stably: within a row the table order must survive, because a
    // replaced pixel can serve as neighbour to a later entry.
    std::stable_sort(dpPixels_.begin(), dpPixels_.end(), [](int a, int b) { return a / N < b / N; });

    // FPN table: 4-bit two's complement corrections in units of 32, four
    // pixels per word, bits 3..0 the leftmost.
    fpnCorrectionZero_ = true;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int word = x / 4;
            int c = 0;
            if (word < reg::kFpnWordsPerRow) {
                // A first word of 0x00F0 gives pixel 1 the nibble 0xF, which is -1 and so a
                // correction of -32; pixels 0, 2 and 3 get none.
                int nib = (fpnRegs_[size_t(y) * reg::kFpnWordsPerRow + size_t(word)] >> (4 * (x % 4))) & 0xF;
                c = nib >= 8 ? nib - 16 : nib;
            }
            // Kept in two forms: signal units for rawSamples, and below an index for the response_
            // lookup. They must agree, or replaced pixels would be corrected differently from
            // their neighbours.
            fpnCorrection_[size_t(y) * N + size_t(x)] = int16_t(32 * c);
            correctionKey_[size_t(y) * N + size_t(x)] = uint8_t(c + kCorrectionSteps / 2);
            if (c != 0) fpnCorrectionZero_ = false;
        }
    }

    // Table 0 changes nothing; setUp picks it when the gamma register is not 1, 2 or 3.
    for (int i = 0; i < 4096; ++i) gammaLut_[0][size_t(i)] = uint16_t(i);
    // Entries are limited to 4095, as a register can hold more than the 12 bits the later steps
    // expect.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 4096; ++i)
            gammaLut_[size_t(t + 1)][size_t(i)] = std::min<uint16_t>(gammaRegs_[size_t(t) * 4096 + size_t(i)], 4095);
}

namespace {

constexpr int kBallRadius = 18;

// How far left and right of the ball's centre column the ball reaches in a
// row dy rows from its centre; -1 in a row it misses.
int ballHalfWidth(int dy) {
    // Found with integers only: in a row 10 from the centre the half width is 14, because 14*14 +
    // 10*10 = 296 is within 18*18 = 324 and 15*15 + 10*10 = 325 is not.
    static const std::array<int, 2 * kBallRadius + 1> halfWidths = [] {
        std::array<int, 2 * kBallRadius + 1> h{};
        for (int d = -kBallRadius; d <= kBallRadius; ++d) {
            int& w = h[size_t(d + kBallRadius)];
            while ((w + 1) * (w + 1) + d * d <= kBallRadius * kBallRadius) ++w;
        }
        return h;
    }();
    // The -1 makes the distance test in sceneIndex fail and leaves the ball loop in renderPicture
    // empty, so neither needs a test of its own.
    if (dy < -kBallRadius || dy > kBallRadius) return -1;
    return halfWidths[size_t(dy + kBallRadius)];
}

}  // namespace

// Moves the centre 3 columns and 2 rows per step, bouncing between r + 1 and N - r - 1 so that the
// ball stays inside the picture.
void ImagePipeline::ballPosition(uint32_t step, int* bx, int* by) const {
    const int r = kBallRadius;
    auto tri = [](uint32_t p, int span) {
        // A triangle wave with period 2 * span: with a span of 10, p = 7 gives 7 and p = 13 also
        // gives 7, on the way back.
        int q = int(p % uint32_t(2 * span));
        return q < span ? q : 2 * span - q;
    };
    *bx = r + 1 + tri(step * 3, N - 2 * r - 2);
    *by = r + 1 + tri(step * 2, N - 2 * r - 2);
}

int ImagePipeline::sceneIndex(Scene scene, int x, int y, int shift, int bx, int by) const {
    if (scene == Scene::Flat) return kFlat;
    // The ball lies in front of the chart. renderPicture draws in the same order without calling
    // this method, so a change to the scene has to be made in both places.
    if (std::abs(x - bx) <= ballHalfWidth(y - by)) return kBall;
    int cx = x + shift;
    // One subtraction is enough because callers have already reduced shift modulo kChartWidth.
    if (cx >= kChartWidth) cx -= kChartWidth;
    return chartIndex_[size_t(y) * kChartWidth + size_t(cx)];
}

// Gives per channel the factor that turns a Q12 reflectance into a signal. At exposure 400 without
// light control, red gets 64000, and 4096 * 64000 >> 16 is 4000. With the registers limited to
// 1023 the factor stays near 327040 at most, so its product with a reflectance of 4096 fits in 32
// bits.
void ImagePipeline::exposureFactors(const uint16_t* regs, int32_t e[3]) const {
    double exposure = std::min<int>(regs[reg::kExposureTime], 1023);
    double light = 1.0;
    int lightMode = regs[reg::kLightControlMode];
    // In other modes the light level register has no effect and the light counts as 1.0.
    if (lightMode == 1 || lightMode == 2) light = std::min<int>(regs[reg::kLightLevel], 1023) / kNominalLightLevel;
    double scale = kFullSignal * exposure / kNominalExposure * light;  // signal of reflectance 1.0
    const int32_t ill[3] = {illuminant_.r, illuminant_.g, illuminant_.b};
    // signal = reflectance(Q12) * e >> 16
    for (int c = 0; c < 3; ++c) e[c] = int32_t(std::lround(scale * ill[c] / 4096.0 * 65536.0 / 4096.0));
}

void ImagePipeline::render(const uint16_t* regs, uint8_t dataFormat, Scene scene, uint32_t step, uint32_t sequence,
                           uint8_t* frame) {
    Key key;
    std::copy_n(regs, key.regs.size(), key.regs.begin());
    key.format = dataFormat;
    key.scene = scene;
    key.step = step;
    key.tables = taken_;
    // The sequence number is not part of the key, so a still scene with unchanged settings is
    // drawn once and only stamped afresh for each frame.
    if (!havePicture_ || !(key == lastKey_)) {
        renderPicture(regs, dataFormat, scene, step, picture_.data());
        lastKey_ = key;
        havePicture_ = true;
    }
    // The stamp and codes go into the caller's copy; picture_ itself stays free of them and can be
    // reused.
    std::memcpy(frame, picture_.data(), kFrameBytes);

    // ---- Sequence stamp (hidden boundary row) and timing codes ----
    for (int k = 0; k < 8; ++k) {
        // Sequence 0x1234 puts 4 into pixel 2, 3 into pixel 3, 2 into pixel 4, 1 into pixel 5 and
        // 0 into the remaining four.
        uint16_t nib = uint16_t((sequence >> (4 * k)) & 0xF);
        setFrameWord(frame, uint32_t(2 * (kSequenceFirstPixel + k) + 1), uint16_t((nib << 12) | 0x0800));
    }
    // Written last, over the picture's first two and last two words. The frame thread alters the
    // final word after render when it sends a damaged frame.
    setFrameWord(frame, 0, kStartCode[0]);
    setFrameWord(frame, 1, kStartCode[1]);
    setFrameWord(frame, kFrameWords - 2, kEndCode[0]);
    setFrameWord(frame, kFrameWords - 1, kEndCode[1]);
}

void ImagePipeline::setUp(const uint16_t* regs, bool fpnOn) {
    Settings now;
    std::copy_n(regs, now.regs.size(), now.regs.begin());
    now.gamma = taken_.gamma;
    now.fpnOn = fpnOn;
    // Moving the scene, turning the picture or changing the defect tables need not repeat the work
    // below. Whatever the tables depend on must be part of Settings, or they would go stale
    // unnoticed; regs covers the registers used here.
    if (haveSettings_ && now == settings_) return;
    settings_ = now;
    haveSettings_ = true;

    exposureFactors(regs, exposure_);
    // Black level, digital gain and white balance act on each channel alone:
    // one table per channel. With a diagonal colour matrix the matrix and
    // gamma fold into the same tables.
    const int32_t bl = int32_t(std::min<int>(regs[reg::kBlackLevel], 1023)) * 4;
    // A gain register of 16 is 16 * 256 = 4096, a factor of 1.0. Green gets this gain alone; red
    // and blue are scaled relative to it.
    const int32_t gainQ = int32_t(std::min<int>(regs[reg::kDigitalGain], 255)) * 256;  // Q12
    const int32_t k[3] = {int32_t((int64_t(gainQ) * dbFactor(regs[reg::kRedGain])) >> 12), gainQ,
                          int32_t((int64_t(gainQ) * dbFactor(regs[reg::kBlueGain])) >> 12)};
    for (int i = 0; i < 9; ++i) matrix_[i] = matrixValue(regs[reg::kColorMatrix + i]);
    const int32_t* m = matrix_;
    // Only a matrix that does not mix channels can be folded into tables that each see one
    // channel.
    diagonal_ = m[1] == 0 && m[2] == 0 && m[3] == 0 && m[5] == 0 && m[6] == 0 && m[7] == 0;
    const int gammaSel = regs[reg::kGamma];
    gamma_ = gammaLut_[size_t(gammaSel >= 1 && gammaSel <= 3 ? gammaSel : 0)].data();
    for (int c = 0; c < 3; ++c) {
        uint16_t* lut = channelLut_[size_t(c)].data();
        for (int32_t v = 0; v < 4096; ++v) {
            // Black is subtracted before the gain. With a black level register of 16, bl is 64, so
            // a raw value of 1064 gives 1000 at gain 1.0 and 2000 at gain 2.0.
            int32_t lin = clampi((std::max(v - bl, 0) * k[c]) >> 12, 0, 4095);
            // Without folding, the table holds linear values and colourOf applies the matrix and
            // gamma; both paths divide by 128, the matrix value for 1.0.
            lut[v] = diagonal_ ? gamma_[clampi((m[4 * c] * lin) >> 7, 0, 4095)] : uint16_t(lin);
        }
    }
    yGain_ = dbFactor(regs[reg::kYGain]);
    cbGain_ = dbFactor(regs[reg::kYGain + 1]);
    crGain_ = dbFactor(regs[reg::kYGain + 2]);

    // Without correction every pixel's correction step is the middle one (0).
    const int firstStep = fpnOn ? 0 : kCorrectionSteps / 2;
    const int lastStep = fpnOn ? kCorrectionSteps - 1 : kCorrectionSteps / 2;
    for (int colour = 0; colour < kSceneColours; ++colour) {
        for (int d = 0; d < kDarkSteps; ++d) {
            for (int c = firstStep; c <= lastStep; ++c) {
                uint16_t raw[3];
                rawSamples(colour, 32 * (d - kDarkSteps / 2), 32 * (c - kCorrectionSteps / 2), fpnOn, raw);
                response_[size_t(colour * kColourStride + d * kCorrectionSteps + c)] = colourOf(raw);
            }
        }
    }
}

// Clips before the correction as well as after it, so a correction cannot bring back signal lost
// at the limit: a sum of 4200 becomes 4095, and a correction of 32 then leaves 4063.
void ImagePipeline::rawSamples(int colour, int32_t dark, int32_t correction, bool fpnOn, uint16_t raw[3]) const {
    const Rgb& s = reflectance_[size_t(colour)];
    const int32_t reflectance[3] = {s.r, s.g, s.b};
    for (int c = 0; c < 3; ++c) {
        int32_t v = clampi(((reflectance[c] * exposure_[c]) >> 16) + kPedestal + dark, 0, 4095);
        if (fpnOn) v = clampi(v - correction, 0, 4095);
        raw[c] = uint16_t(v);
    }
}

ImagePipeline::Ycc ImagePipeline::colourOf(const uint16_t raw[3]) const {
    int32_t r = channelLut_[0][raw[0]], g = channelLut_[1][raw[1]], b = channelLut_[2][raw[2]];
    if (!diagonal_) {
        const int32_t* m = matrix_;
        int32_t r2 = gamma_[clampi((m[0] * r + m[1] * g + m[2] * b) >> 7, 0, 4095)];
        int32_t g2 = gamma_[clampi((m[3] * r + m[4] * g + m[5] * b) >> 7, 0, 4095)];
        int32_t b2 = gamma_[clampi((m[6] * r + m[7] * g + m[8] * b) >> 7, 0, 4095)];
        r = r2;
        g = g2;
        b = b2;
    }
    // The weights add up to 256, so equal r, g and b give the same y and zero colour differences.
    const int32_t y = (77 * r + 150 * g + 29 * b) >> 8;
    // Luma is limited here; the colour differences are limited in packRow, after two pixels have
    // been averaged.
    return Ycc{int16_t(clampi((y * yGain_) >> 12, 0, 4095)), int16_t((((b - y) * 37005) >> 16) * cbGain_ >> 12),
               int16_t((((r - y) * 46738) >> 16) * crGain_ >> 12)};
}

void ImagePipeline::renderPicture(const uint16_t* regs, uint8_t dataFormat, Scene scene, uint32_t step,
                                  uint8_t* frame) {
    // Must come first: fpnCorrectionZero_ and the gamma tables that setUp reads are brought up to
    // date here.
    rebuildTables();
    // A table of zeros counts as correction off, which gives the same picture and spares setUp
    // most of its steps.
    const bool fpnOn = regs[reg::kFpnCorrection] != 0 && !fpnCorrectionZero_;
    const bool dpOn = regs[reg::kDpCorrection] != 0;
    setUp(regs, fpnOn);

    // ---- Orientation: output pixel -> sensor pixel ----
    const int flip = regs[reg::kImageFlip] & 3;
    const int rot = regs[reg::kImageRotation] & 3;
    const int orientation = flip * 4 + rot;
    // The map depends on flip and rotation alone, so it is kept until one of them changes.
    if (orientation != orientKey_) {
        orientKey_ = orientation;
        for (int oy = 0; oy < N; ++oy) {
            for (int ox = 0; ox < N; ++ox) {
                int x = (flip & 1) ? N - 1 - ox : ox;
                int y = (flip & 2) ? N - 1 - oy : oy;
                int sx = x, sy = y;
                // Applied to the flipped coordinates. With rotation 1 and no flip, output pixel
                // (0, 0) takes sensor pixel (0, N - 1), the bottom left corner.
                switch (rot) {
                case 1:
                    sx = y;
                    sy = N - 1 - x;
                    break;
                case 2:
                    sx = N - 1 - x;
                    sy = N - 1 - y;
                    break;
                case 3:
                    sx = N - 1 - y;
                    sy = x;
                    break;
                default: break;
                }
                orient_[size_t(oy) * N + size_t(ox)] = sy * N + sx;
            }
        }
    }
    // Unturned, a sensor row is an output row and is packed as soon as it is made.
    const bool upright = orientation == 0;
    const bool lumaOnly = dataFormat == 1;

    // Far enough outside that ballHalfWidth returns -1 for each row when the scene has no ball.
    int bx = -1000, by = -1000;
    if (scene == Scene::Moving) ballPosition(step, &bx, &by);
    const int shift = int(step % kChartWidth);
    static const std::array<uint8_t, N> uncorrected = [] {
        std::array<uint8_t, N> keys{};
        keys.fill(kCorrectionSteps / 2);
        return keys;
    }();

    // One sensor row at a time: every step up to the colour pipeline reads
    // only its own row.
    Ycc rowPixels[N];
    // Both lists are sorted by row, so each cursor only moves forward over the whole picture.
    size_t nextDefect = 0, nextDp = 0;
    for (int y = 0; y < N; ++y) {
        // A turned picture takes pixels from other rows, so there the whole sensor picture is kept
        // until the last row is done.
        Ycc* out = upright ? rowPixels : ycc_.data() + size_t(y) * N;
        const uint8_t* dark = darkKey_.data() + size_t(y) * N;
        const uint8_t* correction = fpnOn ? correctionKey_.data() + size_t(y) * N : uncorrected.data();

        // The scene through the sensor and the colour pipeline
        if (scene == Scene::Flat) {
            const Ycc* flat = response_.data() + kFlat * kColourStride;
            for (int x = 0; x < N; ++x) out[x] = flat[dark[x] + correction[x]];
        } else {
            const uint8_t* chart = chartIndex_.data() + size_t(y) * kChartWidth;
            const Ycc* response = response_.data();
            const int wrap = kChartWidth - shift;  // the first column showing chart column 0
            // Splitting the row at wrap spares a wrap test for each pixel; the second loop does
            // nothing if wrap is N or more.
            for (int x = 0; x < std::min(wrap, N); ++x)
                out[x] = response[chart[x + shift] * kColourStride + dark[x] + correction[x]];
            for (int x = wrap; x < N; ++x) out[x] = response[chart[x - wrap] * kColourStride + dark[x] + correction[x]];
            const int half = ballHalfWidth(y - by);
            const Ycc* ball = response_.data() + kBall * kColourStride;
            for (int x = std::max(bx - half, 0); x <= std::min(bx + half, N - 1); ++x)
                out[x] = ball[dark[x] + correction[x]];
        }

        // Defects, and the pixels the defect tables replace by the mean of
        // their row neighbours, one at a time in the tables' order.
        replaced_.clear();
        // Gives a pixel's samples before the colour steps, which response_ does not hold. The
        // newest entry for a column wins, so an entry sees defects and earlier replacements in its
        // row.
        auto rawAt = [&](int x, uint16_t raw[3]) {
            for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
                if (it->x == x) {
                    std::copy_n(it->raw, 3, raw);
                    return;
                }
            }
            const size_t i = size_t(y) * N + size_t(x);
            rawSamples(sceneIndex(scene, x, y, shift, bx, by), fpn_[i], fpnCorrection_[i], fpnOn, raw);
        };
        for (; nextDefect < defectsByRow_.size() && defectsByRow_[nextDefect].y == y; ++nextDefect) {
            const Defect& d = defectsByRow_[nextDefect];
            Replaced r{d.x, {}};
            const int32_t v = d.bright ? 4095 : 0;
            // A defect ignores the light but still gets its pixel's correction: a bright one with
            // a correction of 32 reads 4063.
            const int32_t c = fpnOn ? fpnCorrection_[size_t(y) * N + size_t(d.x)] : 0;
            r.raw[0] = r.raw[1] = r.raw[2] = uint16_t(clampi(v - c, 0, 4095));
            replaced_.push_back(r);
            out[d.x] = colourOf(r.raw);
        }
        for (; nextDp < dpPixels_.size() && dpPixels_[nextDp] / N == y; ++nextDp) {
            if (!dpOn) continue;
            const int x = dpPixels_[nextDp] % N;
            uint16_t left[3], right[3];
            // At the left or right edge the one existing neighbour is used for both sides.
            rawAt(x > 0 ? x - 1 : x + 1, left);
            rawAt(x < N - 1 ? x + 1 : x - 1, right);
            Replaced r{x, {}};
            // Halves round up: 10 and 13 give 12.
            for (int c = 0; c < 3; ++c) r.raw[c] = uint16_t((left[c] + right[c] + 1) / 2);
            replaced_.push_back(r);
            out[x] = colourOf(r.raw);
        }
        if (upright) packRow(rowPixels, nullptr, lumaOnly, frame + size_t(y) * kWordsPerRow * 2);
    }
    if (upright) return;

    // ---- Turned: packing in output order ----
    for (int oy = 0; oy < N; ++oy)
        packRow(ycc_.data(), orient_.data() + size_t(oy) * N, lumaOnly, frame + size_t(oy) * kWordsPerRow * 2);
}

// Packs pairs of pixels as Cb, Y, Cr, Y, so the row length must be even. Without a map, pixels is
// the output row itself; with one, it is the whole sensor picture and map names the source of each
// output pixel.
void ImagePipeline::packRow(const Ycc* pixels, const int32_t* map, bool lumaOnly, uint8_t* row) {
    auto pack = [&](auto pixelAt) {
        for (int px = 0; px < N; px += 2) {
            const Ycc& p0 = pixelAt(px);
            const Ycc& p1 = pixelAt(px + 1);
            // In luma-only format these stay 0, so the colour words hold the neutral kChromaZero.
            int32_t cb = 0, cr = 0;
            if (!lumaOnly) {
                cb = clampi((p0.cb + p1.cb) >> 1, -2048, 2047);
                cr = clampi((p0.cr + p1.cr) >> 1, -2048, 2047);
            }
            // The group's four little-endian words, byte by byte (one store on
            // a little-endian machine).
            const uint64_t group = uint64_t((cb + kChromaZero) << 4) | uint64_t(p0.y << 4) << 16 |
                                   uint64_t((cr + kChromaZero) << 4) << 32 | uint64_t(p1.y << 4) << 48;
            // A pair takes 8 bytes and px advances by 2, hence 4 * px.
            uint8_t* out = row + 4 * px;
            out[0] = uint8_t(group);
            out[1] = uint8_t(group >> 8);
            out[2] = uint8_t(group >> 16);
            out[3] = uint8_t(group >> 24);
            out[4] = uint8_t(group >> 32);
            out[5] = uint8_t(group >> 40);
            out[6] = uint8_t(group >> 48);
            out[7] = uint8_t(group >> 56);
        }
    };
    if (map)
        pack([&](int x) -> const Ycc& { return pixels[map[x]]; });
    else
        pack([&](int x) -> const Ycc& { return pixels[x]; });
}

// Averages a grid of every fourth row and column, leaving out defects, defect replacement and FPN
// correction. It does not touch the drawing tables, so it can run before takeTables.
ImagePipeline::Stats ImagePipeline::measure(const uint16_t* regs, Scene scene, uint32_t step) const {
    int32_t e[3];
    exposureFactors(regs, e);
    const int32_t bl = int32_t(std::min<int>(regs[reg::kBlackLevel], 1023)) * 4;
    const int32_t gain = std::min<int>(regs[reg::kDigitalGain], 255);
    int area = regs[reg::kControlArea] & 7;
    bool outside = (regs[reg::kControlAreaSide] & 1) != 0;
    // An area of 3 gives a half width of 37, a square of 74 by 74 pixels; 0 means the whole
    // picture.
    int half = area * 25 / 2;
    int lo = N / 2 - half, hi = N / 2 + half;  // the square [lo, hi)

    // The white balance gains serve only the near-grey test; the averages returned are taken
    // without them.
    const double fr = dbFactor(regs[reg::kRedGain]) / 4096.0;
    const double fb = dbFactor(regs[reg::kBlueGain]) / 4096.0;
    int bx = -1000, by = -1000;
    if (scene == Scene::Moving) ballPosition(step, &bx, &by);
    const int shift = int(step % kChartWidth);
    double sy = 0, sr = 0, sg = 0, sb = 0, nr = 0, ng = 0, nb = 0;
    int count = 0, ncount = 0;
    for (int y = 1; y < N - 1; y += 4) {
        for (int x = 1; x < N - 1; x += 4) {
            if (area != 0) {
                bool in = x >= lo && x < hi && y >= lo && y < hi;
                // Drops the samples inside the square when the outside is metered, and those
                // outside it otherwise.
                if (in == outside) continue;
            }
            const Rgb& s = reflectance_[size_t(sceneIndex(scene, x, y, shift, bx, by))];
            int32_t off = kPedestal + fpn_[size_t(y) * N + size_t(x)];
            auto lin = [&](int32_t refl, int32_t ec) {
                int32_t raw = clampi(((refl * ec) >> 16) + off, 0, 4095);
                // The same black level and gain as in setUp; shifting by 4 makes a gain register
                // of 16 equal 1.0.
                return double(std::min((std::max(raw - bl, 0) * gain) >> 4, 4095));
            };
            double r = lin(s.r, e[0]), g = lin(s.g, e[1]), b = lin(s.b, e[2]);
            sr += r;
            sg += g;
            sb += b;
            sy += (77 * r + 150 * g + 29 * b) / 256;
            ++count;
            // near grey with the current white balance, neither dark nor clipped
            if (g > 600 && g < 4000 && r < 4000 && b < 4000 && std::fabs(r * fr / g - 1) < 0.3 &&
                std::fabs(b * fb / g - 1) < 0.3) {
                // Reached only with g above 600, which is tested before the ratios, so they never
                // divide by zero.
                nr += r;
                ng += g;
                nb += b;
                ++ncount;
            }
        }
    }
    Stats st;
    // With no samples the averages keep their defaults instead of dividing by zero; the neutral
    // averages below are guarded likewise.
    if (count > 0) {
        st.y = sy / count;
        st.r = sr / count;
        st.g = sg / count;
        st.b = sb / count;
    }
    if (ncount > 0) {
        st.neutralR = nr / ncount;
        st.neutralG = ng / ncount;
        st.neutralB = nb / ncount;
        st.neutralCount = ncount;
    }
    return st;
}

}  // namespace camsim
