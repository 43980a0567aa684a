// SPDX-License-Identifier: MIT
// The parameter table against the real library and camera: each row's setter
// writes the row's register, its getter reads that register, and the values
// round-trip through the camera's encodings.
#include <set>

#include "params/camera_parameters.h"
#include "sim_fixture.h"

using namespace zolparams;

namespace {

class ParameterTable : public zoltest::SimLibrary {};

TEST_F(ParameterTable, EachRowWritesAndReadsItsOwnRegister) {
    for (const CameraParameter& p : cameraParameters()) {
        if (p.kind == Kind::Action) continue;  // writing 1 would start a white balance
        SCOPED_TRACE(p.name);
        ASSERT_GE(p.reg, 0);
        ASSERT_EQ(p.write(p.minimum).code(), ZOL_OK);
        const uint16_t low = cam->reg(0, uint16_t(p.reg));
        ASSERT_EQ(p.write(p.maximum).code(), ZOL_OK);
        const uint16_t high = cam->reg(0, uint16_t(p.reg));
        EXPECT_NE(low, high) << "the setter writes another register";
        int v = -9999;
        ASSERT_EQ(p.read(&v).code(), ZOL_OK);
        EXPECT_EQ(v, p.maximum);

        // The camera puts the low value back on its own: the getter sees it.
        cam->changeRegister(uint16_t(p.reg), low);
        ASSERT_EQ(p.read(&v).code(), ZOL_OK);
        EXPECT_EQ(v, p.minimum) << "the getter reads another register";
        // Leave the automatic controls off for the next rows.
        if (p.id == kGainControlMode || p.id == kLightControlMode) p.write(0);
    }
}

TEST_F(ParameterTable, GainControlModeTravelsAsTheCamerasMode3) {
    const CameraParameter& mode = parameter(kGainControlMode);
    ASSERT_EQ(mode.write(1).code(), ZOL_OK);
    int camera = 0;
    ASSERT_EQ(ZOL_Get_ControlMode(0, &camera), 0);
    EXPECT_EQ(camera, 3);
    const struct { int camera, shown; } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {7, 1}};
    for (const auto& c : cases) EXPECT_EQ(mode.fromCamera(c.camera), c.shown) << c.camera;
    mode.write(0);
}

// Every value line of the setting data file and every step of the full
// read-back belongs to exactly one row.
TEST(ParameterOrder, FileAndReadbackPositionsAreEachTakenOnce) {
    std::set<int> file, readback;
    for (const CameraParameter& p : cameraParameters()) {
        EXPECT_TRUE(file.insert(p.filePosition).second) << p.name;
        if (p.readbackPosition >= 0) {
            EXPECT_TRUE(readback.insert(p.readbackPosition).second) << p.name;
        }
    }
    EXPECT_EQ(*file.begin(), 0);
    EXPECT_EQ(*file.rbegin(), kSettingFileValueCount - 1);
    EXPECT_EQ(*readback.begin(), 0);
    EXPECT_EQ(*readback.rbegin(), kFullReadbackCount - 1);
    EXPECT_EQ(fullReadbackOrder().size(), size_t(kFullReadbackCount));
}

TEST(ParameterNames, FoundByCaptionIgnoringCase) {
    ASSERT_NE(findParameter("black level"), nullptr);
    EXPECT_EQ(findParameter("BLACK LEVEL")->id, kBlackLevel);
    EXPECT_EQ(findParameter("Image Fine Adj.")->getter, std::string("ZOL_Get_CIS_ClockPhase"));
    EXPECT_EQ(findParameter("Black"), nullptr);
}

}  // namespace
