// SPDX-License-Identifier: MIT
// The option string of the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "camera.h"
#include "camsim_test_util.h"

namespace {

// Turns comma-separated key=value text into camera options and compares the resulting fields, then
// grabs frames to see a still scene take effect. Each case parses into a fresh object, so keys the
// text leaves out show their defaults. A failed parse must return false, name the faulty key or
// the empty entry in its message and leave the object as it was.
TEST(Options, WellFormed) {
    struct Case {
        const char* text;
        int fps;
        camsim::Options::Head head;
        const char* present;
        const char* state;
        // Read as hexadecimal with or without 0x and in either letter case: 0210 gives 0x0210.
        uint16_t fpga;
    } cases[] = {
        {"", 60, camsim::Options::Head::Init, "", "", 0x0123},
        {"fps=30", 30, camsim::Options::Head::Init, "", "", 0x0123},
        {"fps=1000,head=none", 1000, camsim::Options::Head::None, "", "", 0x0123},
        {"head=blank,present=/tmp/p,state=/tmp/s", 60, camsim::Options::Head::Blank, "/tmp/p", "/tmp/s", 0x0123},
        {"fpga=0210", 60, camsim::Options::Head::Init, "", "", 0x0210},
        {"fpga=0x1A3f", 60, camsim::Options::Head::Init, "", "", 0x1A3F},
        {" fps = 25 , head=init", 25, camsim::Options::Head::Init, "", "", 0x0123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        camsim::Options o;
        std::string err;
        ASSERT_TRUE(camsim::parseOptions(c.text, &o, &err)) << err;
        EXPECT_EQ(o.fps, c.fps);
        EXPECT_EQ(o.head, c.head);
        EXPECT_EQ(o.presentPath, c.present);
        EXPECT_EQ(o.stateDir, c.state);
        EXPECT_EQ(o.fpgaVersion, c.fpga);
    }
}

TEST(Options, MalformedNamesTheFault) {
    struct Case {
        const char* text;
        const char* mentions;
    } cases[] = {
        {"fps=0", "fps"},         {"fps=1001", "fps"},    {"fps=abc", "fps"},       {"fps=-5", "fps"},
        {"fps=", "fps"},          {"head=maybe", "head"}, {"present=", "present"},  {"state=", "state"},
        {"fpga=xyz", "fpga"},     {"fpga=12345", "fpga"}, {"scene=round", "scene"}, {"scene=", "scene"},
        {"colour=red", "colour"}, {"fps", "fps"},         {",,,", "empty"},         {"fps=30,", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        camsim::Options o;
        // 7 is neither the default 60 nor a value in the table, so a reset shows up, and so does a
        // partial write, such as storing the 30 of "fps=30," before the empty entry fails.
        o.fps = 7;
        std::string err;
        EXPECT_FALSE(camsim::parseOptions(c.text, &o, &err));
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_EQ(o.fps, 7) << "a failed parse leaves the options alone";
    }
}

TEST(Options, SceneChoosesThePictureAndWhetherItMoves) {
    struct Case {
        const char* text;
        camsim::Scene scene;
        // Stillness is a flag beside the scene: scene=still keeps Moving and sets it, and a later
        // scene=flat replaces the picture and clears it again.
        bool still;
    } cases[] = {
        {"", camsim::Scene::Moving, false},
        {"scene=moving", camsim::Scene::Moving, false},
        {"scene=still", camsim::Scene::Moving, true},
        {"scene=still,scene=flat", camsim::Scene::Flat, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        camsim::Options o;
        std::string err;
        ASSERT_TRUE(camsim::parseOptions(c.text, &o, &err)) << err;
        EXPECT_EQ(o.scene, c.scene);
        EXPECT_EQ(o.sceneStill, c.still);
    }
}

// A still scene gives the same picture frame after frame (only the sequence
// stamp in the hidden top row changes); the moving one does not.
TEST(Options, StillSceneGivesTheSamePictureEveryFrame) {
    for (bool still : {true, false}) {
        camsim::Options o = camsimtest::fastOptions();
        o.sceneStill = still;
        camsim::Camera cam(o);
        const auto first = camsimtest::grabFrame(cam);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // 6 steps of a moving scene
        const auto later = camsimtest::grabFrame(cam);
        // The comparison below walks the second frame by the first one's length, so unequal sizes
        // must stop the test here.
        ASSERT_EQ(first.size(), later.size());
        const size_t row = size_t(zolprotocol::kWordsPerRow) * 2;  // from row 1 on
        // Comparing with the flag itself demands equal pictures when still and different ones when
        // moving.
        EXPECT_EQ(std::equal(first.begin() + row, first.end(), later.begin() + row), still) << "still " << still;
    }
}

}  // namespace
