// SPDX-License-Identifier: MIT
// The device monitor on the simulated camera: the "Camera Info" panel for
// each kind of sensor head, the versions and the VFPN controls, plugging and
// unplugging, the camera's own changes reaching the sliders, the usage-limit
// flag, and closing the window while read-backs keep coming.
#include <QImage>
#include <atomic>
#include <thread>

#include "imaging/live_session.h"
#include "pages/camera_readback.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;
namespace fs = std::filesystem;

namespace {

// Mean brightness of the inner camera picture at 100 %.
double meanBrightness(const QImage& img) {
    double sum = 0;
    int n = 0;
    for (int y = 2; y < 200; y += 2)
        for (int x = 2; x < 200; x += 2, ++n) sum += qGray(img.pixel(x, y));
    return n ? sum / n : 0;
}

std::string firmwareText() {
    unsigned char info[64] = {};
    ZOL_GetDevInfo(sizeof info, info);
    return std::to_string(info[2]) + "." + std::to_string(info[3]);
}

}  // namespace

TEST(FpgaVersion, MajorMinorAndRevisionLetter) {
    struct Case {
        int word;
        const char* text;
        int major;
    };
    const Case cases[] = {
        {0x0123, "2.3 (B)", 2}, {0x0013, "1.3 (A)", 1},    {0x0F2A, "2.10 (P)", 2},
        {0x0000, "0.0 (A)", 0}, {0xF5FF, "15.15 (F)", 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fpgaVersionText(c.word), c.text) << c.word;
        EXPECT_EQ(fpgaMajor(c.word), c.major) << c.word;
    }
}

class DeviceMonitorTest : public PagesSession {
protected:
    std::vector<std::string> panel(int p) const {
        std::vector<std::string> out;
        for (int id = 6101; id <= 6108; ++id) out.push_back(text(p, id).toStdString());
        return out;
    }
};

TEST_F(DeviceMonitorTest, CameraInfoForEachSensorHead) {
    struct Case {
        const char* options;
        std::vector<std::string> fields;  // 6101..6106, 6108 (6107 is the firmware)
        int usageCount, upperLimit;       // slider values afterwards
        bool usageControls;               // usage controls and the save buttons enabled
        bool vfpn;
    };
    const Case cases[] = {
        {"head=init", {"Yes", "SIM-0000000001", "3", "0", "Yes", "Yes", "2.3 (B)"}, 3, 0, true, true},
        {"head=blank,fpga=0x0013", {"Yes", "", "", "", "No", "No", "1.3 (A)"}, 0, 255, false, false},
        {"head=none,fpga=0x0F2A", {"No", "", "", "", "", "", "2.10 (P)"}, 0, 255, false, true},
    };
    for (const Case& c : cases) {
        startSettled(std::string("sim:fps=60,") + c.options);
        std::vector<std::string> expected = c.fields;
        expected.insert(expected.begin() + 6, firmwareText());
        EXPECT_EQ(panel(0), expected) << c.options;
        EXPECT_EQ(panel(1), expected) << c.options;
        EXPECT_EQ(calibration()->slider(CalibrationSlider::UsageCount)->value(), c.usageCount) << c.options;
        EXPECT_EQ(calibration()->slider(CalibrationSlider::UpperLimit)->value(), c.upperLimit) << c.options;
        EXPECT_EQ(pages().cisEepromPresent(), c.usageControls) << c.options;
        for (int id : {5105, 5106, 5205, 5206, 5005, 5006, 3011, 3012, 3016})
            EXPECT_EQ(enabled(1, id), c.usageControls) << c.options << " " << id;
        EXPECT_FALSE(enabled(1, 3021)) << "FPN Save waits for the detection mode";
        EXPECT_EQ(enabled(0, 4115), c.vfpn) << c.options;
        EXPECT_EQ(enabled(0, 4015), c.vfpn) << c.options;

        // The detection mode enables FPN Save only with an initialised head.
        selectTab(1);
        choose(1, 4105, 1);
        EXPECT_EQ(enabled(1, 3021), c.usageControls) << c.options;
        closeViewer();
    }
}

TEST_F(DeviceMonitorTest, UnplugEmptiesThePanelAndReplugFillsIt) {
    const fs::path plug = fs::current_path() / "camera_plugged";
    std::ofstream(plug) << "1";
    startSettled("sim:fps=60,present=" + plug.string());
    const std::vector<std::string> full = panel(0);
    ASSERT_EQ(full[0], "Yes");
    ASSERT_EQ(full[7], "2.3 (B)");

    // A field is written only when its text changes.
    picture()->setCameraInfoText(6102, "mark");
    settle();
    EXPECT_EQ(text(0, 6102), "mark");
    picture()->setCameraInfoText(6102, QString::fromStdString(full[1]));

    // A usage count of 0 is shown as 0, on the panel and on the slider.
    ASSERT_EQ(ZOL_Save_CIS_UseCount(0), 0);
    EXPECT_TRUE(spinUntil([&] { return text(0, 6103) == "0"; }));
    EXPECT_EQ(text(1, 6103), "0");
    EXPECT_EQ(calibration()->slider(CalibrationSlider::UsageCount)->value(), 0);
    EXPECT_EQ(text(1, 5206), "0");

    fs::remove(plug);
    ASSERT_TRUE(spinUntil([] { return !cameraConnected(); }));
    EXPECT_TRUE(spinUntil([&] { return panel(0) == std::vector<std::string>(8); }));
    EXPECT_EQ(panel(1), std::vector<std::string>(8));
    EXPECT_TRUE(spinUntil([&] {
        const QImage img = shownPicture();
        return !img.isNull() && (img.pixel(100, 100) & 0xFFFFFF) == 0x0000FF;
    })) << "blue picture";

    std::ofstream(plug) << "1";
    ASSERT_TRUE(spinUntil(cameraConnected));
    EXPECT_TRUE(spinUntil([&] { return panel(0)[7] == "2.3 (B)"; }));
    settle();
    std::vector<std::string> again = full;
    again[2] = "0";
    EXPECT_EQ(panel(0), again);
    EXPECT_EQ(panel(1), again);
}

// In AGC mode the camera moves its own gain and exposure; both pages follow.
TEST_F(DeviceMonitorTest, SlidersFollowTheCameraAutomaticGainControl) {
    startSettled();
    choose(0, 4102, 1);
    moveSlider(picture()->slider(PictureSlider::ControlTarget), 200);
    ASSERT_TRUE(spinUntil([] {
        int gain = 0, exposure = 0;
        ZOL_Get_RawGain(&gain);
        ZOL_Get_ExposureTime(&exposure);
        return gain != 16 || exposure != 400;
    })) << "the camera's control did not move";
    auto inStep = [&] {
        int gain = 0, exposure = 0;
        ZOL_Get_RawGain(&gain);
        ZOL_Get_ExposureTime(&exposure);
        return picture()->slider(PictureSlider::DigitalGain)->value() == gain &&
               picture()->slider(PictureSlider::ExposureTime)->value() == exposure &&
               calibration()->slider(CalibrationSlider::DigitalGain)->value() == gain &&
               calibration()->slider(CalibrationSlider::ExposureTime)->value() == exposure &&
               text(0, 5203).toStdString() == formatLevel(LabelFormat::Gain, gain) && (gain != 16 || exposure != 400);
    };
    EXPECT_TRUE(spinUntil(inStep, 1500));
    // The gain slider is the camera's now: disabled with its label.
    EXPECT_FALSE(enabled(0, 5103));
    EXPECT_FALSE(enabled(0, 5203));
}

TEST_F(DeviceMonitorTest, MovingASliderChangesThePicture) {
    startSettled();
    moveSlider(picture()->slider(PictureSlider::DigitalGain), 16);
    spinFor(200);
    const double before = meanBrightness(shownPicture());
    moveSlider(picture()->slider(PictureSlider::DigitalGain), 128);
    EXPECT_TRUE(spinUntil([&] { return meanBrightness(shownPicture()) > before * 1.5 + 10; }))
        << "mean brightness stayed near " << before;
}

// The sensor head at its usage limit raises the warning; nothing else stops.
TEST_F(DeviceMonitorTest, UsageLimitFlagFeedsTheWarning) {
    startSettled();
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(3), 0);  // the count is 3
    EXPECT_TRUE(spinUntil([&] { return live().usageLimitReached(); }));
    EXPECT_TRUE(spinUntil([&] { return text(0, 6104) == "3"; }));
    EXPECT_EQ(calibration()->slider(CalibrationSlider::UpperLimit)->value(), 3);
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 20);
    int black = 0;
    ZOL_Get_BlackLevel(&black);
    EXPECT_EQ(black, 20);
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(0), 0);
    EXPECT_TRUE(spinUntil([&] { return !live().usageLimitReached(); }));
}

// Closing while read-backs pour in ends cleanly every time: the monitor and a
// worker keep queueing page updates, and the close never waits on them.
TEST_F(DeviceMonitorTest, CloseDuringHeavyReadbackTraffic) {
    for (int round = 0; round < 8; ++round) {
        startSettled();
        choose(0, 4102, 1);  // the camera's own gain control: change bits every frame
        choose(0, 4103, 1);
        std::atomic<bool> flood{true};
        std::thread worker([&] {
            while (flood.load()) {
                refreshAllFromCamera(pages());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        spinFor(60 + 25 * round);
        window->close();
        delete window;
        window = nullptr;
        // Work queued for the pages finds them gone.
        spinFor(20);
        flood = false;
        worker.join();
        program->shutDown();
        EXPECT_EQ(live().displayThreadState(), kThreadEnded) << round;
        const ThreadState monitorState = program->monitor.threadState();
        EXPECT_EQ(program->pages.picture.load(), nullptr);
        EXPECT_EQ(program->pages.calibration.load(), nullptr);
        program.reset();
        EXPECT_EQ(monitorState, kThreadEnded) << round;
    }
}

// Until the main window and both pages are ready the monitor neither polls
// the camera nor counts a cycle; each flag alone is not enough.
TEST_F(DeviceMonitorTest, WaitsForAllThreeReadyFlags) {
    tracePath = (std::filesystem::current_path() / "control.trace").string();
    std::filesystem::remove(tracePath);
    setenv("ZOL_TRACE", tracePath.c_str(), 1);
    setenv("ZOL_DEVICE", "sim:fps=60", 1);
    program = std::make_unique<Program>();  // the monitor runs, no window yet
    ASSERT_TRUE(spinUntil(cameraConnected));
    const auto mark = traceMark();
    PageSet& ready = program->pages;
    const uint64_t cycles = program->monitor.cycles();
    for (auto set : {&PageSet::setMainWindowReady, &PageSet::setPicturePageReady, &PageSet::setCalibrationPageReady}) {
        ready.setMainWindowReady(false);
        ready.setPicturePageReady(false);
        ready.setCalibrationPageReady(false);
        (ready.*set)(true);
        spinFor(150);
        EXPECT_EQ(program->monitor.cycles(), cycles);
        EXPECT_EQ(transfersSince(mark), 0u);
    }
    ready.setMainWindowReady(true);
    ready.setPicturePageReady(true);
    ready.setCalibrationPageReady(true);
    EXPECT_TRUE(spinUntil([&] { return program->monitor.cycles() > cycles; }));
    EXPECT_GT(transfersSince(mark), 0u);
    program.reset();
}
