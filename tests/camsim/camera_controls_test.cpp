// SPDX-License-Identifier: MIT
// The camera's own controls: automatic gain and light control, one-push
// white balance, and the change bits they raise.
#include <gtest/gtest.h>

#include <cmath>

#include "camsim_test_util.h"

using namespace camsimtest;
using namespace std::chrono_literals;

namespace {

// Mean linear luma of the picture in 8-bit levels (gamma off).
double mean8(camsim::Camera& cam) { return meansOf(grabFrame(cam)).y / 16.0; }

// Copies status bytes 10 to 15. Reading the status also clears the bits in the camera, so a caller
// that polls has to OR the results together or lose earlier changes.
std::vector<uint8_t> collectChangeBits(camsim::Camera& cam) {
    std::vector<uint8_t> bits(6, 0);
    auto st = status(cam);
    for (int k = 0; k < 6; ++k) bits[size_t(k)] = st[size_t(10 + k)];
    return bits;
}
// For register 17 this tests bit 1 of byte 2.
bool bitSet(const std::vector<uint8_t>& bits, int reg) { return (bits[size_t(reg / 8)] >> (reg % 8)) & 1; }

// Each test gets a new camera, with the bits raised at start-up already read away.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        cam.setScene(camsim::Scene::Flat);
        status(cam);  // clear start-up bits
    }
    camsim::Camera cam{fastOptions()};
};

TEST_F(Controls, AutomaticControlsReachTheTarget) {
    struct Case {
        const char* what;
        uint16_t gainMode, lightMode, target;
        // A register in neither list is not compared with its old value: the last case leaves 3
        // and 4 open because either control may do the work.
        std::vector<int> moved;    // registers the camera must have changed
        std::vector<int> unmoved;  // and those it must leave alone
    } cases[] = {
        {"AGC darker", 3, 0, 30, {3}, {4, 15}},
        {"AGC brighter: exposure to its limit, then gain", 3, 0, 200, {3, 4}, {15}},
        {"ALC", 0, 1, 80, {15}, {3, 4}},
        {"AGC and ALC", 3, 1, 150, {15}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each case, so that registers moved by one case do not become the
        // starting point of the next.
        camsim::Camera camera(fastOptions());
        camera.setScene(camsim::Scene::Flat);
        ASSERT_TRUE(writeReg(camera, 5, c.target));
        ASSERT_TRUE(writeReg(camera, 15, 100));
        // Clears earlier change bits. The two mode registers are written only after this and after
        // the snapshot, so the controls cannot start moving registers before the comparison values
        // are taken.
        status(camera);
        std::vector<int> before;
        for (int r = 0; r < 16; ++r) before.push_back(camera.reg(0, uint16_t(r)));
        ASSERT_TRUE(writeReg(camera, 0, c.gainMode));
        ASSERT_TRUE(writeReg(camera, 1, c.lightMode));
        std::vector<uint8_t> bits(6, 0);
        bool reached = waitFor(
            [&] {
                auto b = collectChangeBits(camera);
                for (int k = 0; k < 6; ++k) bits[size_t(k)] |= b[size_t(k)];
                // The tolerance is 5 percent plus 3 levels: 4.5 for a target of 30, 13 for a
                // target of 200.
                return std::fabs(mean8(camera) - c.target) <= 0.05 * c.target + 3;
            },
            3000ms);
        EXPECT_TRUE(reached) << "mean " << mean8(camera) << " target " << c.target;
        for (int r : c.moved) {
            EXPECT_NE(camera.reg(0, uint16_t(r)), before[size_t(r)]) << "register " << r;
            EXPECT_TRUE(bitSet(bits, r)) << "change bit of register " << r;
        }
        for (int r : c.unmoved) EXPECT_EQ(camera.reg(0, uint16_t(r)), before[size_t(r)]) << "register " << r;
        // These limits hold for every case, including those where the register was not meant to
        // move.
        EXPECT_LE(camera.reg(0, 3), 438);
        EXPECT_GE(camera.reg(0, 4), 16);
        EXPECT_LE(camera.reg(0, 4), 255);
    }
}

TEST_F(Controls, ManualModesLeaveEverythingAlone) {
    // Register 0 is not written, so the gain mode stays at its power-up value; a control that ran
    // regardless would have to move something to reach this target.
    ASSERT_TRUE(writeReg(cam, 5, 10));  // a target far from the picture
    ASSERT_TRUE(writeReg(cam, 1, 2));   // manual light level
    std::vector<int> before;
    // Registers 0 to 47 are exactly those that have a change bit, so values and bits are checked
    // over the same range.
    for (int r = 0; r < 48; ++r) before.push_back(cam.reg(0, uint16_t(r)));
    std::this_thread::sleep_for(50ms);  // some 25 frame times at 500 fps
    for (int r = 0; r < 48; ++r) EXPECT_EQ(cam.reg(0, uint16_t(r)), before[size_t(r)]) << r;
    EXPECT_EQ(collectChangeBits(cam), std::vector<uint8_t>(6, 0));
}

TEST_F(Controls, OnePushWhiteBalanceNeutralisesGreyAndReportsDone) {
    Means before = meansOf(grabFrame(cam));
    EXPECT_GT(std::fabs(before.cb) + std::fabs(before.cr), 100) << "the light is warm";
    ASSERT_TRUE(writeReg(cam, 16, 1));
    // The balance works over several frames, so it must still be running when the register is read
    // back straight after the write.
    EXPECT_EQ(readReg(cam, 16), 1) << "running";
    std::vector<uint8_t> bits(6, 0);
    ASSERT_TRUE(waitFor(
        [&] {
            auto b = collectChangeBits(cam);
            // Accumulated over all polls, since each status read takes the bits away. The camera
            // itself sets register 16 back to 0 when it has finished, which ends the wait.
            for (int k = 0; k < 6; ++k) bits[size_t(k)] |= b[size_t(k)];
            return readReg(cam, 16) == 0;
        },
        2000ms));
    for (int r : {16, 17, 18}) EXPECT_TRUE(bitSet(bits, r)) << r;
    int red = readReg(cam, 17), blue = readReg(cam, 18);
    // The high byte of registers 17 and 18 gives the direction, 1 for down and 0 for up, and the
    // low byte the amount. Warm light has too much red and too little blue, hence opposite
    // directions.
    EXPECT_EQ(red >> 8, 1) << "red turned down";
    EXPECT_EQ(blue >> 8, 0) << "blue turned up";
    EXPECT_GT(blue & 0xFF, 20);
    Means after = meansOf(grabFrame(cam));
    EXPECT_LT(std::fabs(after.cb), 8);
    EXPECT_LT(std::fabs(after.cr), 8);
}

TEST_F(Controls, WhiteBalanceStoppedByTheHost) {
    ASSERT_TRUE(writeReg(cam, 16, 1));
    ASSERT_TRUE(writeReg(cam, 16, 0));
    // Taken after the stop, because a step may already have been made between the two writes. Only
    // later movement counts as an error.
    const uint16_t red = cam.reg(0, 17), blue = cam.reg(0, 18);
    std::this_thread::sleep_for(40ms);  // some 20 frame times at 500 fps
    EXPECT_EQ(cam.reg(0, 16), 0);
    EXPECT_EQ(cam.reg(0, 17), red) << "no further step after the host stopped it";
    EXPECT_EQ(cam.reg(0, 18), blue);
}

}  // namespace
