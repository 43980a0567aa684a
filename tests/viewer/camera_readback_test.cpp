// SPDX-License-Identifier: MIT
// Bringing the pages in step with the camera: which change bit updates which
// controls, the mappings of the gain control mode and the FPN correction,
// the ignored bits, failed reads, the full read-back's order, and the hand-over
// from a worker thread.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pages/camera_readback.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

// A camera as the read-backs see it: change bits, register values, reads
// that fail, and a log of what was read.
class FakeCamera : public ParameterSource {
public:
    uint8_t bits[6] = {};
    int bitsStatus = 0;
    std::map<int, int> values;
    std::set<int> failing;
    std::vector<int> reads;

    void setBit(int reg) { bits[reg / 8] |= uint8_t(1u << (reg % 8)); }

    zolparams::LibraryResult changeBits(uint8_t out[6]) override {
        if (bitsStatus != 0) return zolparams::LibraryResult(bitsStatus);
        std::copy(bits, bits + 6, out);
        std::fill(bits, bits + 6, 0);
        return zolparams::LibraryResult(ZOL_OK);
    }
    std::function<void(int reg)> whileReading;  // runs inside each read

    zolparams::LibraryResult read(int reg, int* value) override {
        reads.push_back(reg);
        if (whileReading) whileReading(reg);
        if (failing.count(reg)) return zolparams::LibraryResult(ZOL_FAILED);
        auto it = values.find(reg);
        *value = it == values.end() ? 0 : it->second;
        return zolparams::LibraryResult(ZOL_OK);
    }
};

// What a control shows: a slider's value, a list's selected item.
struct Shown {
    int page;  // 0 Picture, 1 Calibration
    int id;
    int value;
};

}  // namespace

class CameraReadback : public PagesSession {
protected:
    int shown(int p, int id) const {
        QWidget* w = pageAt(p)->control(id);
        if (auto* s = qobject_cast<QSlider*>(w)) return s->value();
        if (auto* l = qobject_cast<QComboBox*>(w)) return l->currentIndex();
        ADD_FAILURE() << "no slider or list " << id;
        return -12345;
    }
};

// Each change bit reads its parameter and updates the controls of the table.
TEST_F(CameraReadback, ChangeBitsUpdateTheirControls) {
    startSettled();
    struct Case {
        int reg, value;
        std::vector<Shown> expected;
    };
    const Case cases[] = {
        {0, 3, {{0, 4102, 1}}},
        {1, 2, {{0, 4103, 2}}},
        {2, 21, {{0, 5101, 21}, {1, 5101, 21}}},
        {3, 222, {{0, 5102, 222}, {1, 5102, 222}}},
        {4, 99, {{0, 5103, 99}, {1, 5103, 99}}},
        {5, 3000, {{0, 5104, 3000}, {1, 5104, 3000}}},
        {6, 61, {{0, 5105, 61}}},
        {7, 71, {{0, 5106, 71}}},
        {8, 81, {{0, 5107, 81}}},
        {9, 91, {{0, 5108, 91}}},
        {10, 6, {{0, 4104, 6}}},
        {11, 4, {{0, 4105, 4}}},
        {12, 1, {{0, 4106, 1}}},
        {13, 300, {{0, 5125, 300}}},
        {14, 48, {{0, 5126, 48}}},
        {15, 800, {{0, 5124, 800}, {1, 5108, 800}}},
        {17, -17, {{0, 5109, -17}}},
        {18, 18, {{0, 5110, 18}}},
        {19, 119, {{0, 5111, 119}}},
        {23, -23, {{0, 5115, -23}}},
        {27, 127, {{0, 5119, 127}}},
        {28, -28, {{0, 5120, -28}}},
        {30, 30, {{0, 5122, 30}}},
        {33, 3, {{0, 4107, 3}, {1, 4102, 3}}},
        {34, 1, {{0, 4108, 1}}},
        {35, 0, {{0, 4109, 0}}},
        {36, 2, {{0, 4110, 2}}},
        {37, 1, {{0, 4111, 1}, {1, 4103, 1}}},
        {38, 2, {{0, 4112, 2}, {1, 4105, 1}}},
        {39, 3, {{0, 4113, 3}}},
        {40, 2, {{0, 4114, 2}}},
        {41, 1, {{0, 4115, 1}}},
        {42, 1, {{0, 4116, 1}}},
    };
    for (const Case& c : cases) {
        FakeCamera cam;
        cam.setBit(c.reg);
        cam.values[c.reg] = c.value;
        ASSERT_EQ(refreshChangedFromCamera(pages(), cam).code(), ZOL_OK);
        EXPECT_EQ(cam.reads, std::vector<int>{c.reg});
        for (const Shown& s : c.expected) EXPECT_EQ(shown(s.page, s.id), s.value) << "register " << c.reg;
    }
    // The state follows the controls.
    EXPECT_EQ(picture()->level(PictureSlider::LightLevel), 800);
    EXPECT_EQ(calibration()->level(CalibrationSlider::LightLevel), 800);
    EXPECT_EQ(picture()->choice(PictureList::FpnCorr), 2);
    EXPECT_EQ(calibration()->choice(CalibrationList::FpnDetection), 1);
    EXPECT_EQ(text(0, 5215), "-0.18");
}

TEST_F(CameraReadback, ValueMappings) {
    startSettled();
    struct Case {
        const char* what;
        int reg, value;
        std::vector<Shown> expected;
        int storedGainMode;  // picture()->choice(0) afterwards; -1: not checked
    };
    const Case cases[] = {
        {"AGC as the page sends it", 0, 3, {{0, 4102, 1}}, 1},
        {"a larger automatic mode", 0, 7, {{0, 4102, 1}}, 1},
        {"mode 1 shows MGC", 0, 1, {{0, 4102, 0}}, 0},
        {"mode 0 is MGC", 0, 0, {{0, 4102, 0}}, 0},
        {"mode 2 selects nothing", 0, 2, {{0, 4102, -1}}, 2},
        {"FPN Mode1", 38, 1, {{0, 4112, 1}, {1, 4105, 1}}, -1},
        {"FPN off", 38, 0, {{0, 4112, 0}, {1, 4105, 0}}, -1},
        {"a list value beyond its items", 39, 9, {{0, 4113, -1}}, -1},
    };
    for (const Case& c : cases) {
        FakeCamera cam;
        cam.setBit(c.reg);
        cam.values[c.reg] = c.value;
        refreshChangedFromCamera(pages(), cam);
        for (const Shown& s : c.expected) EXPECT_EQ(shown(s.page, s.id), s.value) << c.what;
        if (c.storedGainMode >= 0) {
            EXPECT_EQ(picture()->choice(PictureList::GainControlMode), c.storedGainMode) << c.what;
        }
    }
    EXPECT_EQ(picture()->choice(11), 9) << "the stored value stays";

    // Mode 2 is neither MGC nor AGC for the rules: no exposure, gain and target on.
    FakeCamera cam;
    cam.setBit(0);
    cam.values[0] = 2;
    refreshChangedFromCamera(pages(), cam);
    EXPECT_FALSE(enabled(0, 5102));
    EXPECT_TRUE(enabled(0, 5103));
    EXPECT_TRUE(enabled(0, 5104));
    EXPECT_FALSE(enabled(1, 5102));
    EXPECT_TRUE(enabled(1, 5104));
}

// Bits without a page parameter are not read; all-zero bits do nothing at all.
TEST_F(CameraReadback, IgnoredBitsAndQuietCamera) {
    startSettled();
    // AGC shown without a rule pass: exposure time still enabled.
    picture()->setChoice(PictureList::GainControlMode, 1);
    ASSERT_TRUE(enabled(0, 5102));

    FakeCamera quiet;
    EXPECT_EQ(refreshChangedFromCamera(pages(), quiet).code(), ZOL_OK);
    EXPECT_TRUE(quiet.reads.empty());
    EXPECT_TRUE(enabled(0, 5102)) << "no rule pass for a quiet camera";

    FakeCamera ignored;
    for (int reg : {16, 31, 32, 43, 44, 45, 46, 47}) ignored.setBit(reg);
    EXPECT_EQ(refreshChangedFromCamera(pages(), ignored).code(), ZOL_OK);
    EXPECT_TRUE(ignored.reads.empty());
    EXPECT_FALSE(enabled(0, 5102)) << "set bits run the rules";

    // A failing change-bit read returns its status and changes nothing.
    FakeCamera broken;
    broken.bitsStatus = 1;
    broken.setBit(2);
    broken.values[2] = 5;
    EXPECT_EQ(refreshChangedFromCamera(pages(), broken).code(), 1);
    EXPECT_TRUE(broken.reads.empty());
    EXPECT_EQ(picture()->slider(PictureSlider::BlackLevel)->value(), 0);
}

TEST_F(CameraReadback, FailedReadLeavesItsControlAndGoesOn) {
    startSettled();
    picture()->setLevel(PictureSlider::BlackLevel, 10);
    calibration()->setLevel(CalibrationSlider::BlackLevel, 10);
    FakeCamera cam;
    for (int reg : {2, 4, 17}) cam.setBit(reg);
    cam.values = {{2, 50}, {4, 60}, {17, 70}};
    cam.failing = {4};
    refreshChangedFromCamera(pages(), cam);
    EXPECT_EQ(cam.reads, (std::vector<int>{2, 4, 17}));
    EXPECT_EQ(shown(0, 5101), 50);
    EXPECT_EQ(shown(0, 5103), 16) << "failed read";
    EXPECT_EQ(shown(1, 5103), 16);
    EXPECT_EQ(shown(0, 5109), 70);
    // The bits were consumed: the next poll reads nothing.
    refreshChangedFromCamera(pages(), cam);
    EXPECT_EQ(cam.reads.size(), 3u);
}

TEST_F(CameraReadback, FullReadbackReadsEverythingInOrder) {
    startSettled();
    FakeCamera cam;
    cam.values = {{0, 3}, {2, 12}, {50, 7}, {34, 2}, {35, 1}, {38, 2}, {15, 333}, {19, -64}};
    refreshAllFromCamera(pages(), cam);
    const std::vector<int> order = {0,  1,  2,  3,  4,  6,  7,  8,  9,  5,  10, 11, 12, 15, 13, 14, 17, 18, 19, 20, 21,
                                    22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 50};
    EXPECT_EQ(cam.reads, order);
    EXPECT_EQ(shown(0, 4102), 1);
    EXPECT_EQ(shown(0, 5101), 12);
    EXPECT_EQ(shown(1, 5101), 12);
    EXPECT_EQ(shown(0, 5123), 7) << "Image Fine Adj. from the clock phase";
    EXPECT_EQ(shown(0, 5124), 333);
    EXPECT_EQ(shown(1, 5108), 333);
    EXPECT_EQ(shown(0, 5111), -64);
    EXPECT_EQ(text(0, 5211), "-0.50");
    // Flip and rotation both set: both lists end up disabled.
    EXPECT_FALSE(enabled(0, 4108));
    EXPECT_FALSE(enabled(0, 4109));
    // The calibration lock comes last: detection mode on from FPN 2.
    EXPECT_EQ(shown(1, 4105), 1);
    EXPECT_TRUE(enabled(1, 5104));
    EXPECT_FALSE(enabled(1, 5103));
    EXPECT_TRUE(enabled(1, 5203));
    // Usage values are not camera parameters and stay.
    EXPECT_EQ(shown(1, 5107), 128);
}

// The real camera: the read-backs only read, and show what the camera holds.
TEST_F(CameraReadback, ReadbacksNeverWriteTheCamera) {
    startTraced();
    ASSERT_TRUE(spinUntil(cameraConnected));
    settle();
    ZOL_Set_BlackLevel(33);
    ZOL_Set_ColorMatrix(4, 100);
    ZOL_Set_ImageRotation(1);
    ZOL_Set_CIS_ClockPhase(5);
    const auto mark = traceMark();
    refreshAllFromCamera(pages());
    refreshChangedFromCamera(pages());
    EXPECT_TRUE(writesSince(mark).empty());
    EXPECT_GE(transfersSince(mark), 42u);
    EXPECT_EQ(shown(0, 5101), 33);
    EXPECT_EQ(shown(1, 5101), 33);
    EXPECT_EQ(shown(0, 5115), 100);
    EXPECT_EQ(shown(0, 4109), 1);
    EXPECT_FALSE(enabled(0, 4108));
    EXPECT_EQ(shown(0, 5123), 5);
}

// From a worker thread the values wait for the user-interface thread, and
// then arrive in read order before the rules run.
TEST_F(CameraReadback, WorkerReadbackArrivesOnTheUserInterfaceThread) {
    startSettled();
    FakeCamera cam;
    cam.values = {{0, 3}, {2, 44}};
    std::thread worker([&] { refreshAllFromCamera(pages(), cam); });
    worker.join();
    EXPECT_EQ(shown(0, 5101), 0) << "nothing touched from the worker";
    EXPECT_TRUE(enabled(0, 5102));
    QApplication::processEvents();
    EXPECT_EQ(shown(0, 5101), 44);
    EXPECT_EQ(shown(1, 5101), 44);
    EXPECT_EQ(shown(0, 4102), 1);
    EXPECT_FALSE(enabled(0, 5102)) << "the rules ran after the values";
}

// A worker's read-back still queued when the user-interface thread reads the
// camera itself holds older values; it must not overwrite the newer ones.
TEST_F(CameraReadback, OlderQueuedReadbackDoesNotOverwriteANewerOne) {
    startSettled();
    FakeCamera before, after;
    before.values = {{2, 11}, {33, 1}};
    after.values = {{2, 22}, {33, 3}};
    std::thread worker([&] { refreshAllFromCamera(pages(), before); });
    worker.join();
    refreshAllFromCamera(pages(), after);
    QApplication::processEvents();
    EXPECT_EQ(shown(0, 5101), 22);
    EXPECT_EQ(shown(1, 5101), 22);
    EXPECT_EQ(shown(0, 4107), 3);
    EXPECT_EQ(shown(1, 4102), 3);

    // Queued read-backs that started later still arrive.
    before.values[2] = 33;
    std::thread later([&] { refreshAllFromCamera(pages(), before); });
    later.join();
    QApplication::processEvents();
    EXPECT_EQ(shown(0, 5101), 33);
}

// An incremental read-back that began before a full one but read its values
// after it holds the newest values: its change bits are used up, so dropping
// it would leave the control wrong until the camera changes the value again.
TEST_F(CameraReadback, IncrementalBatchRacingAFullReadbackIsKept) {
    startSettled();
    // Holds the incremental read-back between taking the change bits and
    // reading the values, while the user-interface thread reads everything.
    class SlowBits : public FakeCamera {
    public:
        std::mutex lock;
        std::condition_variable cv;
        bool bitsTaken = false, release = false;
        zolparams::LibraryResult changeBits(uint8_t out[6]) override {
            const zolparams::LibraryResult status = FakeCamera::changeBits(out);
            std::unique_lock<std::mutex> l(lock);
            bitsTaken = true;
            cv.notify_all();
            cv.wait(l, [&] { return release; });
            return status;
        }
    } cam;
    cam.setBit(2);
    cam.values = {{2, 11}};
    std::thread worker([&] { refreshChangedFromCamera(pages(), cam); });
    {
        std::unique_lock<std::mutex> l(cam.lock);
        cam.cv.wait(l, [&] { return cam.bitsTaken; });
    }
    refreshAllFromCamera(pages(), cam);  // the full read-back sees 11
    EXPECT_EQ(shown(0, 5101), 11);
    {
        std::lock_guard<std::mutex> l(cam.lock);
        cam.values[2] = 12;  // the change the bit announced lands now
        cam.release = true;
    }
    cam.cv.notify_all();
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(shown(0, 5101), 12);
    EXPECT_EQ(shown(1, 5101), 12);
}

// A read-back that read the camera before the operator moved a slider does
// not undo the move when it arrives afterwards.
TEST_F(CameraReadback, ReadingOlderThanTheOperatorsMoveIsDropped) {
    startSettled();
    FakeCamera cam;
    cam.values = {{2, 40}};
    std::thread worker([&] { refreshAllFromCamera(pages(), cam); });
    worker.join();
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 90);
    QApplication::processEvents();
    EXPECT_EQ(shown(0, 5101), 90);
    EXPECT_EQ(shown(1, 5101), 90);
}

// The operator moves a slider while the read-back reads that parameter: the
// value read may be the old one, and the move stands.
TEST_F(CameraReadback, ReadingTakenWhileTheOperatorMovesIsDropped) {
    startSettled();
    FakeCamera cam;
    cam.values = {{2, 40}};
    cam.setBit(2);
    cam.whileReading = [&](int reg) {
        if (reg == 2) moveSlider(picture()->slider(PictureSlider::BlackLevel), 90);
    };
    refreshChangedFromCamera(pages(), cam);
    QApplication::processEvents();
    EXPECT_EQ(shown(0, 5101), 90);
    EXPECT_EQ(shown(1, 5101), 90);
    int black = -1;
    ASSERT_EQ(ZOL_Get_BlackLevel(&black), 0);
    EXPECT_EQ(black, 90);
}
