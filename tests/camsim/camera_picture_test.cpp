// SPDX-License-Identifier: MIT
// The picture follows the image-pipeline registers and tables.
#include <gtest/gtest.h>

#include <cmath>

#include "camsim_test_util.h"

using namespace camsimtest;

namespace {

class Picture : public ::testing::Test {
protected:
    void SetUp() override { cam.setScene(camsim::Scene::Flat); }
    camsim::Camera cam{fastOptions()};
};

TEST_F(Picture, RegistersMoveTheColoursTheRightWay) {
    enum Metric { Luma, Cb, Cr, CbSize, CrSize };
    struct Case {
        const char* what;
        uint16_t reg;
        uint16_t value;
        Metric metric;
        int direction;  // +1 up, -1 down against the default picture
    } cases[] = {
        {"black level", 2, 100, Luma, -1},          {"shorter exposure", 3, 200, Luma, -1},
        {"digital gain x2", 4, 32, Luma, +1},       {"red gain +", 17, 100, Cr, +1},
        {"red gain -", 17, 0x164, Cr, -1},          {"blue gain +", 18, 100, Cb, +1},
        {"colour matrix Rr 0", 19, 0, Cr, -1},      {"colour matrix Bb -1.0", 27, 0x180, Cb, -1},
        {"colour matrix Rg +1.0", 20, 128, Cr, +1}, {"Y gain -", 28, 0x164, Luma, -1},
        {"Cb gain +", 29, 100, CbSize, +1},         {"Cr gain -", 30, 0x1FF, CrSize, -1},
        {"gamma curve 1", 33, 1, Luma, +1},
    };
    auto metric = [](const Means& m, Metric k) {
        switch (k) {
        case Luma: return m.y;
        case Cb: return m.cb;
        case Cr: return m.cr;
        case CbSize: return std::fabs(m.cb);
        case CrSize: return std::fabs(m.cr);
        }
        return 0.0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t old = cam.reg(0, c.reg);
        Means before = meansOf(grabFrame(cam));
        ASSERT_TRUE(writeReg(cam, c.reg, c.value));
        Means after = meansOf(grabFrame(cam));
        double delta = metric(after, c.metric) - metric(before, c.metric);
        EXPECT_GT(delta * c.direction, 10.0)
            << "before " << metric(before, c.metric) << " after " << metric(after, c.metric);
        ASSERT_TRUE(writeReg(cam, c.reg, old));
    }
}

TEST_F(Picture, GammaRegisterChoosesTheTable) {
    // Each table maps everything to its own constant; the picture shows it.
    const uint16_t constants[3] = {1000, 2000, 3000};
    for (int t = 0; t < 3; ++t)
        ASSERT_TRUE(writeTable(cam, uint16_t(0xC000 + 0x1000 * t), std::vector<uint16_t>(4096, constants[t])));
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(writeReg(cam, 33, uint16_t(t + 1)));
        auto f = grabFrame(cam);
        for (int y = 1; y <= 200; ++y)
            for (int x = 0; x < 202; ++x) ASSERT_EQ(lumaAt(f, x, y), constants[t]) << x << "," << y;
        EXPECT_EQ(cbAt(f, 100, 100), 2048);
    }
    ASSERT_TRUE(writeReg(cam, 33, 0));
    EXPECT_NE(lumaAt(grabFrame(cam), 100, 100), 1000) << "gamma off ignores the tables";
}

TEST_F(Picture, FlipAndRotationRearrangeThePixels) {
    // The flat target shows only the sensor's own pattern, which stays put.
    ASSERT_TRUE(out(cam, zolprotocol::SET_DEV_STATUS, 0, 2, {0, 1, 0}));
    auto base = grabFrame(cam);
    struct Case {
        const char* what;
        uint16_t flip, rotation;
        int (*sx)(int x, int y);
        int (*sy)(int x, int y);
    } cases[] = {
        {"H flip", 1, 0, [](int x, int) { return 201 - x; }, [](int, int y) { return y; }},
        {"V flip", 2, 0, [](int x, int) { return x; }, [](int, int y) { return 201 - y; }},
        {"H+V flip", 3, 0, [](int x, int) { return 201 - x; }, [](int, int y) { return 201 - y; }},
        {"90 degrees", 0, 1, [](int, int y) { return y; }, [](int x, int) { return 201 - x; }},
        {"180 degrees", 0, 2, [](int x, int) { return 201 - x; }, [](int, int y) { return 201 - y; }},
        {"270 degrees", 0, 3, [](int, int y) { return 201 - y; }, [](int x, int) { return x; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeReg(cam, 34, c.flip));
        ASSERT_TRUE(writeReg(cam, 35, c.rotation));
        auto f = grabFrame(cam);
        int differing = 0;
        for (int y = 1; y <= 200; ++y)
            for (int x = 1; x <= 200; ++x) {
                int sx = c.sx(x, y), sy = c.sy(x, y);
                if (lumaAt(f, x, y) != lumaAt(base, sx, sy)) ++differing;
            }
        EXPECT_EQ(differing, 0);
        int moved = 0;
        for (int y = 1; y <= 200; ++y)
            for (int x = 1; x <= 200; ++x) moved += lumaAt(f, x, y) != lumaAt(base, x, y);
        EXPECT_GT(moved, 1000) << "the pattern did move";
    }
}

// The viewer's defect detection: 8-bit luma of the inner pixels against a threshold.
std::vector<std::pair<int, int>> detectDefects(const std::vector<uint8_t>& f, int threshold, bool bright) {
    std::vector<std::pair<int, int>> found;
    for (int y = 1; y <= 200; ++y)
        for (int x = 1; x <= 200; ++x) {
            int v = f[size_t(808 * y + 4 * x + 3)];
            if ((bright ? v >= threshold : v <= threshold) && found.size() < 128) found.push_back({x, y});
        }
    return found;
}

std::vector<uint16_t> defectTable(const std::vector<std::pair<int, int>>& pixels) {
    std::vector<uint16_t> t(256, 0x01FF);
    for (size_t i = 0; i < pixels.size(); ++i) {
        t[2 * i] = uint16_t(pixels[i].first);
        t[2 * i + 1] = uint16_t(pixels[i].second);
    }
    return t;
}

// The viewer's FPN table from one frame: offsets from the frame mean, cut to
// -256..255, shifted right by 5, four 4-bit corrections per word.
std::vector<uint16_t> fpnTable(const std::vector<uint8_t>& f) {
    uint32_t sum = 0;
    for (int y = 0; y < 202; ++y)
        for (int x = 0; x < 202; ++x) sum += uint32_t(lumaAt(f, x, y));
    int mean = int(sum / 40804);
    std::vector<uint16_t> t(21216, 0);
    for (int y = 0; y < 202; ++y)
        for (int x = 0; x < 200; ++x) {
            int c = std::clamp(lumaAt(f, x, y) - mean, -256, 255) >> 5;
            t[size_t(y * 52 + x / 4)] |= uint16_t((c & 0xF) << (4 * (x % 4)));
        }
    return t;
}

int lumaSpread(const std::vector<uint8_t>& f) {
    int lo = 4096, hi = -1;
    for (int y = 1; y <= 200; ++y)
        for (int x = 0; x < 202; ++x) {
            lo = std::min(lo, lumaAt(f, x, y));
            hi = std::max(hi, lumaAt(f, x, y));
        }
    return hi - lo;
}

// Two ways to calibrate: a uniform grey target, or the moving scene with the
// light switched off (manual light control at level 0: a dark frame).
struct CalibrationRoute {
    const char* name;
    camsim::Scene scene;
    uint16_t lightMode;
    int darkThreshold;  // below every sound pixel, at or above a dead one
};

class Calibration : public ::testing::TestWithParam<CalibrationRoute> {
protected:
    camsim::Camera cam{fastOptions()};
};

INSTANTIATE_TEST_SUITE_P(Routes, Calibration,
                         ::testing::Values(CalibrationRoute{"GreyTarget", camsim::Scene::Flat, 0, 10},
                                           CalibrationRoute{"DarkFrame", camsim::Scene::Moving, 2, 1}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_P(Calibration, CorrectTablesRemoveDefectsAndFixedPatternNoise) {
    const auto route = GetParam();
    cam.setScene(route.scene);
    ASSERT_TRUE(writeReg(cam, 1, route.lightMode));
    ASSERT_TRUE(writeReg(cam, 15, 0));
    ASSERT_TRUE(out(cam, zolprotocol::SET_DEV_STATUS, 0, 2, {0, 1, 0}));  // luma only, as for calibration
    auto raw = grabFrame(cam);
    auto dark = detectDefects(raw, route.darkThreshold, false);
    auto bright = detectDefects(raw, 250, true);
    EXPECT_EQ(dark.size(), 20u);
    EXPECT_EQ(bright.size(), 20u);
    EXPECT_GT(lumaSpread(raw), 4000);

    // Defect tables: dark at 0x100, bright at 0x200; register 37 switches them on.
    ASSERT_TRUE(writeTable(cam, 0x100, defectTable(dark)));
    ASSERT_TRUE(writeTable(cam, 0x200, defectTable(bright)));
    EXPECT_EQ(detectDefects(grabFrame(cam), route.darkThreshold, false).size(), 20u) << "nothing changes until enabled";
    ASSERT_TRUE(writeReg(cam, 37, 1));
    auto cleaned = grabFrame(cam);
    EXPECT_TRUE(detectDefects(cleaned, route.darkThreshold, false).empty());
    EXPECT_TRUE(detectDefects(cleaned, 250, true).empty());
    int spread = lumaSpread(cleaned);
    EXPECT_GT(spread, 150) << "fixed-pattern noise is still there";

    // FPN table from the defect-free frame; register 38 switches it on.
    ASSERT_TRUE(writeTable(cam, 0x1000, fpnTable(cleaned)));
    ASSERT_TRUE(writeReg(cam, 38, 2));
    auto flat = grabFrame(cam);
    EXPECT_LE(lumaSpread(flat), 2) << "a uniform target looks uniform";

    // A table of zeros corrects nothing.
    ASSERT_TRUE(writeTable(cam, 0x1000, std::vector<uint16_t>(21216, 0)));
    EXPECT_EQ(lumaSpread(grabFrame(cam)), spread);
    ASSERT_TRUE(writeReg(cam, 37, 0));
    EXPECT_EQ(detectDefects(grabFrame(cam), route.darkThreshold, false).size(), 20u) << "correction off: defects back";
}

TEST_F(Picture, DefectTableEndsAtTheFirstEmptyEntry) {
    ASSERT_TRUE(out(cam, zolprotocol::SET_DEV_STATUS, 0, 2, {0, 1, 0}));
    auto dark = detectDefects(grabFrame(cam), 10, false);
    ASSERT_GE(dark.size(), 4u);
    auto table = defectTable(dark);
    table[2 * 2] = 511;  // entry 2 ends the table; entries after it are ignored
    ASSERT_TRUE(writeTable(cam, 0x100, table));
    ASSERT_TRUE(writeReg(cam, 37, 1));
    auto left = detectDefects(grabFrame(cam), 10, false);
    EXPECT_EQ(left.size(), dark.size() - 2);
}

TEST_F(Picture, ReplacementsInARowTakeEachOtherInTheTablesOrder) {
    // A dead pixel and its right neighbour both in the table: a replacement
    // takes its row neighbours as they are by then. Dead pixel first: it gets
    // the sound value, and so does its neighbour. Neighbour first: that takes
    // the mean of 0 and sound (about half), and the dead pixel the mean of
    // sound and half.
    ASSERT_TRUE(out(cam, zolprotocol::SET_DEV_STATUS, 0, 2, {0, 1, 0}));
    auto dark = detectDefects(grabFrame(cam), 10, false);
    ASSERT_FALSE(dark.empty());
    const auto [x, y] = dark.front();
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> table;
        double deadPixel, neighbour;  // against the sound pixel beyond
    } cases[] = {
        {"dead pixel first", {{x, y}, {x + 1, y}}, 1.0, 1.0},
        {"neighbour first", {{x + 1, y}, {x, y}}, 0.75, 0.5},
    };
    ASSERT_TRUE(writeReg(cam, 37, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeTable(cam, 0x100, defectTable(c.table)));
        auto f = grabFrame(cam);
        const int sound = lumaAt(f, x + 2, y);
        EXPECT_NEAR(lumaAt(f, x, y), c.deadPixel * sound, sound / 10);
        EXPECT_NEAR(lumaAt(f, x + 1, y), c.neighbour * sound, sound / 10);
    }
}

}  // namespace
