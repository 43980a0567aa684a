#include "image_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame_layout.h"
#include "registers.h"

namespace camsim {
namespace {

constexpr int N = ImagePipeline::kSide;

// Full-scale signal (12-bit) of a white reflector at the power-up exposure,
// gain and light.
constexpr double kFullSignal = 4000.0;
constexpr int kNominalExposure = 400;
constexpr double kNominalLightLevel = 512.0;

// Small deterministic generator, so the sensor's faults are the same on every
// run and stored correction tables stay valid.
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

double srgbToLinear(int v8) {
    double c = v8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int32_t q12(double v) { return int32_t(std::lround(v * 4096.0)); }

// Decibel gain registers: sign-magnitude, 0.0352 dB per step, as a Q12 factor.
int32_t dbFactor(uint16_t regValue) {
    int mag = regValue & 0xFF;
    int v = (regValue >> 8) & 1 ? -mag : mag;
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
      raw_(size_t(3) * N * N, 0),
      luma_(size_t(N) * N, 0),
      cb_(size_t(N) * N, 0),
      cr_(size_t(N) * N, 0),
      orient_(size_t(N) * N, 0),
      picture_(kFrameBytes, 0) {
    for (auto& lut : channelLut_) lut.assign(4096, 0);
    buildScene();
    buildSensor();
    for (auto& lut : gammaLut_) lut.assign(4096, 0);
}

void ImagePipeline::buildScene() {
    // A warm light: a white reflector comes out yellowish until white balance.
    illuminant_ = {q12(1.0), q12(0.87), q12(0.70)};
    flat_ = {q12(0.45), q12(0.45), q12(0.45)};
    ball_ = {q12(0.80), q12(0.62), q12(0.30)};

    // Chart: 6 x 4 patches on a dark grey surround, repeating every
    // kChartWidth columns as it scrolls.
    chart_.assign(size_t(kChartWidth) * N, Rgb{q12(0.06), q12(0.06), q12(0.06)});
    const int cellW = kChartWidth / 6;  // 34
    const int cellH = 50;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 6; ++col) {
            const uint8_t* p = kPatches[row * 6 + col];
            Rgb c{q12(srgbToLinear(p[0])), q12(srgbToLinear(p[1])), q12(srgbToLinear(p[2]))};
            for (int y = 1 + row * cellH + 3; y < 1 + (row + 1) * cellH - 3; ++y)
                for (int x = col * cellW + 3; x < (col + 1) * cellW - 3; ++x)
                    chart_[size_t(y) * kChartWidth + size_t(x)] = c;
        }
    }
}

void ImagePipeline::buildSensor() {
    Rng rng{0x2468ACE1u};
    fpn_.assign(size_t(N) * N, 0);
    // Offsets in steps of 32 (the correction table's unit); columns 200 and 201
    // lie outside the correction table and carry none.
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < 200; ++x) {
            int r = rng.below(100);
            int c = r < 40 ? 0 : r < 60 ? 1 : r < 80 ? -1 : r < 88 ? 2 : r < 96 ? -2 : r < 98 ? 3 : -3;
            fpn_[size_t(y) * N + size_t(x)] = int16_t(32 * c);
        }
    }
    // 20 dark and 20 bright defects, inside the boundary ring and apart from
    // each other, so that their row neighbours are sound.
    defects_.clear();
    while (defects_.size() < 40) {
        int x = 2 + rng.below(N - 4);
        int y = 2 + rng.below(N - 4);
        bool apart = std::all_of(defects_.begin(), defects_.end(),
                                 [&](const Defect& d) { return std::abs(d.x - x) > 2 || std::abs(d.y - y) > 2; });
        if (apart) defects_.push_back({x, y, defects_.size() >= 20});
    }
}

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
        std::copy_n(page0 + reg::kGammaTable0, gammaRegs_.size(), gammaRegs_.begin());
        tablesDirty_ = true;
    }
    taken_ = v;
}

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
            if (x >= 511 || y >= 511) break;
            if (x < N && y < N) dpPixels_.push_back(y * N + x);
        }
    }

    // FPN table: 4-bit two's complement corrections in units of 32, four
    // pixels per word, bits 3..0 the leftmost.
    fpnCorrectionZero_ = true;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            int word = x / 4;
            int c = 0;
            if (word < reg::kFpnWordsPerRow) {
                int nib = (fpnRegs_[size_t(y) * reg::kFpnWordsPerRow + size_t(word)] >> (4 * (x % 4))) & 0xF;
                c = nib >= 8 ? nib - 16 : nib;
            }
            fpnCorrection_[size_t(y) * N + size_t(x)] = int16_t(32 * c);
            if (c != 0) fpnCorrectionZero_ = false;
        }
    }

    for (int i = 0; i < 4096; ++i) gammaLut_[0][size_t(i)] = uint16_t(i);
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 4096; ++i)
            gammaLut_[size_t(t + 1)][size_t(i)] = std::min<uint16_t>(gammaRegs_[size_t(t) * 4096 + size_t(i)], 4095);
}

void ImagePipeline::ballPosition(uint32_t step, int* bx, int* by) const {
    const int r = 18;
    auto tri = [](uint32_t p, int span) {
        int q = int(p % uint32_t(2 * span));
        return q < span ? q : 2 * span - q;
    };
    *bx = r + 1 + tri(step * 3, N - 2 * r - 2);
    *by = r + 1 + tri(step * 2, N - 2 * r - 2);
}

ImagePipeline::Rgb ImagePipeline::sceneAt(Scene scene, int x, int y, uint32_t step) const {
    if (scene == Scene::Flat) return flat_;
    int bx, by;
    ballPosition(step, &bx, &by);
    if ((x - bx) * (x - bx) + (y - by) * (y - by) <= 18 * 18) return ball_;
    return chart_[size_t(y) * kChartWidth + (uint32_t(x) + step) % kChartWidth];
}

void ImagePipeline::exposureFactors(const uint16_t* regs, int32_t e[3]) const {
    double exposure = std::min<int>(regs[reg::kExposureTime], 1023);
    double light = 1.0;
    int lightMode = regs[reg::kLightControlMode];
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
    if (!havePicture_ || !(key == lastKey_)) {
        renderPicture(regs, dataFormat, scene, step, picture_.data());
        lastKey_ = key;
        havePicture_ = true;
    }
    std::memcpy(frame, picture_.data(), kFrameBytes);

    // ---- Sequence stamp (hidden boundary row) and timing codes ----
    for (int k = 0; k < 8; ++k) {
        uint16_t nib = uint16_t((sequence >> (4 * k)) & 0xF);
        setFrameWord(frame, uint32_t(2 * (kSequenceFirstPixel + k) + 1), uint16_t((nib << 12) | 0x0800));
    }
    setFrameWord(frame, 0, kStartCode[0]);
    setFrameWord(frame, 1, kStartCode[1]);
    setFrameWord(frame, kFrameWords - 2, kEndCode[0]);
    setFrameWord(frame, kFrameWords - 1, kEndCode[1]);
}

void ImagePipeline::renderPicture(const uint16_t* regs, uint8_t dataFormat, Scene scene, uint32_t step,
                                  uint8_t* frame) {
    rebuildTables();

    // ---- Sensor: scene, dark level, fixed-pattern noise, defects ----
    int32_t e[3];
    exposureFactors(regs, e);
    int bx = -1000, by = -1000;
    if (scene == Scene::Moving) ballPosition(step, &bx, &by);
    const int chartShift = int(step % kChartWidth);
    uint16_t* raw = raw_.data();
    for (int y = 0; y < N; ++y) {
        const Rgb* chartRow = chart_.data() + size_t(y) * kChartWidth;
        const int16_t* fpnRow = fpn_.data() + size_t(y) * N;
        uint16_t* out = raw + size_t(y) * N * 3;
        const int dy = y - by;
        for (int x = 0; x < N; ++x) {
            Rgb s;
            if (scene == Scene::Flat) {
                s = flat_;
            } else {
                int dx = x - bx;
                if (dx * dx + dy * dy <= 18 * 18) {
                    s = ball_;
                } else {
                    int cx = x + chartShift;
                    if (cx >= kChartWidth) cx -= kChartWidth;
                    s = chartRow[cx];
                }
            }
            const int32_t off = kPedestal + fpnRow[x];
            out[3 * x + 0] = uint16_t(clampi(((s.r * e[0]) >> 16) + off, 0, 4095));
            out[3 * x + 1] = uint16_t(clampi(((s.g * e[1]) >> 16) + off, 0, 4095));
            out[3 * x + 2] = uint16_t(clampi(((s.b * e[2]) >> 16) + off, 0, 4095));
        }
    }
    for (const Defect& d : defects_) {
        uint16_t v = d.bright ? 4095 : 0;
        uint16_t* p = raw + (size_t(d.y) * N + size_t(d.x)) * 3;
        p[0] = p[1] = p[2] = v;
    }

    // ---- Corrections: fixed-pattern noise, then defective pixels ----
    if (regs[reg::kFpnCorrection] != 0 && !fpnCorrectionZero_) {
        for (size_t i = 0; i < size_t(N) * N; ++i) {
            int32_t c = fpnCorrection_[i];
            if (c == 0) continue;
            uint16_t* p = raw + i * 3;
            for (int k = 0; k < 3; ++k) p[k] = uint16_t(clampi(int32_t(p[k]) - c, 0, 4095));
        }
    }
    if (regs[reg::kDpCorrection] != 0) {
        for (int idx : dpPixels_) {
            int x = idx % N;
            uint16_t* p = raw + size_t(idx) * 3;
            const uint16_t* l = x > 0 ? p - 3 : p + 3;
            const uint16_t* r = x < N - 1 ? p + 3 : p - 3;
            for (int k = 0; k < 3; ++k) p[k] = uint16_t((l[k] + r[k] + 1) / 2);
        }
    }

    // ---- Orientation: output pixel -> sensor pixel ----
    int flip = regs[reg::kImageFlip] & 3;
    int rot = regs[reg::kImageRotation] & 3;
    int key = flip * 4 + rot;
    if (key != orientKey_) {
        orientKey_ = key;
        for (int oy = 0; oy < N; ++oy) {
            for (int ox = 0; ox < N; ++ox) {
                int x = (flip & 1) ? N - 1 - ox : ox;
                int y = (flip & 2) ? N - 1 - oy : oy;
                int sx = x, sy = y;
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

    // ---- Colour pipeline, in sensor order ----
    // Black level, digital gain and white balance act on each channel alone:
    // one table per channel for this frame. With a diagonal colour matrix the
    // matrix and gamma fold into the same tables.
    const int32_t bl = int32_t(std::min<int>(regs[reg::kBlackLevel], 1023)) * 4;
    const int32_t gainQ = int32_t(std::min<int>(regs[reg::kDigitalGain], 255)) * 256;  // Q12
    const int32_t k[3] = {int32_t((int64_t(gainQ) * dbFactor(regs[reg::kRedGain])) >> 12), gainQ,
                          int32_t((int64_t(gainQ) * dbFactor(regs[reg::kBlueGain])) >> 12)};
    int32_t m[9];
    for (int i = 0; i < 9; ++i) m[i] = matrixValue(regs[reg::kColorMatrix + i]);
    const bool diagonal = m[1] == 0 && m[2] == 0 && m[3] == 0 && m[5] == 0 && m[6] == 0 && m[7] == 0;
    const int gammaSel = regs[reg::kGamma];
    const uint16_t* gamma = gammaLut_[size_t(gammaSel >= 1 && gammaSel <= 3 ? gammaSel : 0)].data();
    for (int c = 0; c < 3; ++c) {
        uint16_t* lut = channelLut_[size_t(c)].data();
        for (int32_t v = 0; v < 4096; ++v) {
            int32_t lin = clampi((std::max(v - bl, 0) * k[c]) >> 12, 0, 4095);
            lut[v] = diagonal ? gamma[clampi((m[4 * c] * lin) >> 7, 0, 4095)] : uint16_t(lin);
        }
    }
    const int32_t yf = dbFactor(regs[reg::kYGain]);
    const int32_t cbf = dbFactor(regs[reg::kYGain + 1]);
    const int32_t crf = dbFactor(regs[reg::kYGain + 2]);
    const bool lumaOnly = dataFormat == 1;
    {
        const uint16_t* lr = channelLut_[0].data();
        const uint16_t* lg = channelLut_[1].data();
        const uint16_t* lb = channelLut_[2].data();
        int16_t* py = luma_.data();
        int16_t* pcb = cb_.data();
        int16_t* pcr = cr_.data();
        for (int i = 0; i < N * N; ++i) {
            const uint16_t* p = raw + size_t(i) * 3;
            int32_t r = lr[p[0]], g = lg[p[1]], b = lb[p[2]];
            if (!diagonal) {
                int32_t r2 = gamma[clampi((m[0] * r + m[1] * g + m[2] * b) >> 7, 0, 4095)];
                int32_t g2 = gamma[clampi((m[3] * r + m[4] * g + m[5] * b) >> 7, 0, 4095)];
                int32_t b2 = gamma[clampi((m[6] * r + m[7] * g + m[8] * b) >> 7, 0, 4095)];
                r = r2;
                g = g2;
                b = b2;
            }
            int32_t y = (77 * r + 150 * g + 29 * b) >> 8;
            py[i] = int16_t(clampi((y * yf) >> 12, 0, 4095));
            pcb[i] = int16_t((((b - y) * 37005) >> 16) * cbf >> 12);
            pcr[i] = int16_t((((r - y) * 46738) >> 16) * crf >> 12);
        }
    }

    // ---- Packing in output order: two pixels per group, shared chroma ----
    for (int oy = 0; oy < N; ++oy) {
        const int32_t* map = orient_.data() + size_t(oy) * N;
        uint8_t* row = frame + size_t(oy) * kWordsPerRow * 2;
        for (int px = 0; px < N; px += 2) {
            const int s0 = map[px], s1 = map[px + 1];
            int32_t cb = 0, cr = 0;
            if (!lumaOnly) {
                cb = clampi((cb_[size_t(s0)] + cb_[size_t(s1)]) >> 1, -2048, 2047);
                cr = clampi((cr_[size_t(s0)] + cr_[size_t(s1)]) >> 1, -2048, 2047);
            }
            uint32_t w = uint32_t(px) * 2;
            setFrameWord(row, w + 0, uint16_t((cb + kChromaZero) << 4));
            setFrameWord(row, w + 1, uint16_t(luma_[size_t(s0)] << 4));
            setFrameWord(row, w + 2, uint16_t((cr + kChromaZero) << 4));
            setFrameWord(row, w + 3, uint16_t(luma_[size_t(s1)] << 4));
        }
    }
}

ImagePipeline::Stats ImagePipeline::measure(const uint16_t* regs, Scene scene, uint32_t step) const {
    int32_t e[3];
    exposureFactors(regs, e);
    const int32_t bl = int32_t(std::min<int>(regs[reg::kBlackLevel], 1023)) * 4;
    const int32_t gain = std::min<int>(regs[reg::kDigitalGain], 255);
    int area = regs[reg::kControlArea] & 7;
    bool outside = (regs[reg::kControlAreaSide] & 1) != 0;
    int half = area * 25 / 2;
    int lo = N / 2 - half, hi = N / 2 + half;  // the square [lo, hi)

    const double fr = dbFactor(regs[reg::kRedGain]) / 4096.0;
    const double fb = dbFactor(regs[reg::kBlueGain]) / 4096.0;
    double sy = 0, sr = 0, sg = 0, sb = 0, nr = 0, ng = 0, nb = 0;
    int count = 0, ncount = 0;
    for (int y = 1; y < N - 1; y += 4) {
        for (int x = 1; x < N - 1; x += 4) {
            if (area != 0) {
                bool in = x >= lo && x < hi && y >= lo && y < hi;
                if (in == outside) continue;
            }
            Rgb s = sceneAt(scene, x, y, step);
            int32_t off = kPedestal + fpn_[size_t(y) * N + size_t(x)];
            auto lin = [&](int32_t refl, int32_t ec) {
                int32_t raw = clampi(((refl * ec) >> 16) + off, 0, 4095);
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
                nr += r;
                ng += g;
                nb += b;
                ++ncount;
            }
        }
    }
    Stats st;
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
