// SPDX-License-Identifier: MIT
// The Picture and Calibration pages on the simulated camera: the slider and
// list tables, what reaches the camera, the mirroring between the pages, the
// enable rules, the page-selected steps, the one-push white balance, the
// defaults and the layouts.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>
#include <QWheelEvent>
#include <chrono>
#include <set>

#include "core/user_dialogs.h"
#include "pages/page_controls.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

using Getter = int (*)(int*);

// The camera's value of a parameter, or -9999 when the read failed.
int camera(Getter get) {
    // The fallback of -9999 lies far below the lowest value in the tables, -256, so a failed read
    // can't pass for an expected one.
    int v = 0;
    return get(&v) == 0 ? v : -9999;
}

// Message boxes answered without a person, and remembered.
class RecordingDialogs : public UserDialogs {
public:
    // One answered box. The button set is not kept, so a test can check the text, caption and icon
    // only.
    struct Message {
        QString text, caption;
        MessageIcon icon;
    };
    // Boxes in the order they were asked, oldest first. Tests check the size before they read an
    // element.
    std::vector<Message> messages;
    // Answers Ok at once instead of opening a modal box, which would block the test until somebody
    // pressed a button.
    MessageAnswer message(QWidget*, const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons) override {
        messages.push_back({text, caption, icon});
        return MessageAnswer::Ok;
    }
    // Answers each file question with no file, so a command that asks for a path gets none while
    // these dialogs are installed.
    std::optional<QString> chooseFile(QWidget*, const FileChoice&) override { return std::nullopt; }
};

}  // namespace

// Pins the text of each format without a viewer. Gain and AlcParameter both divide by 16 but round
// differently: 255 / 16 = 15.9375 appears as x15.938 in one and 15.9375 in the other. Matrix
// divides by 128, so 1 gives 0.0078, shown as 0.01. The other expectations fit 0.072 ms per
// exposure step (400 gives 28.8) and 0.0352 dB per decibel step (255 gives 8.976).
TEST(LevelLabel, FormatsOfTheSliderTable) {
    struct Case {
        LabelFormat format;
        int value;
        const char* text;
    };
    const Case cases[] = {
        {LabelFormat::Milliseconds, 400, "28.8ms"},  {LabelFormat::Milliseconds, 0, "0.0ms"},
        {LabelFormat::Gain, 16, "x1.000"},           {LabelFormat::Gain, 255, "x15.938"},
        {LabelFormat::Decibel, -255, "-8.976dB"},    {LabelFormat::Decibel, 255, "8.976dB"},
        {LabelFormat::Decibel, 0, "0.000dB"},        {LabelFormat::Matrix, 128, "1.00"},
        {LabelFormat::Matrix, -256, "-2.00"},        {LabelFormat::Matrix, 1, "0.01"},
        {LabelFormat::AlcParameter, 255, "15.9375"}, {LabelFormat::AlcParameter, 16, "1.0000"},
        {LabelFormat::Integer, 4095, "4095"},        {LabelFormat::Integer, 0, "0"},
    };
    // The expected text is repeated in the failure message, because one loop serves all formats
    // and the line number alone would not tell the rows apart.
    for (const Case& c : cases) EXPECT_EQ(formatLevel(c.format, c.value), c.text) << c.text;
}

// Adds nothing to the shared session fixture; it only gives these tests a suite name of their own.
class AdjustmentPages : public PagesSession {};

// The sliders as the dialog starts: range, page step, default and label.
TEST_F(AdjustmentPages, SlidersStartAtTheirDefaults) {
    // The present= path points at a name in the working directory, and the checks at the end of
    // this test rely on no camera being connected. The values seen here are therefore the ones the
    // pages were built with, not ones read back from a camera.
    startViewer("sim:fps=60,present=" + (std::filesystem::current_path() / "absent").string());
    // One slider as built. The index counts from 0 within its page and is also the offset into the
    // object names used below.
    struct Row {
        int index, min, max, page, value;
        const char* label;
        const char* caption;
    };
    // The page step is a tenth of the range, rounded down: 0 to 438 gives 43, 16 to 255 spans 239
    // and gives 23, -256 to 255 spans 511 and gives 51. A changed range therefore needs a changed
    // page step in the same row.
    const Row pictureRows[] = {
        {0, 0, 255, 25, 0, "0", "Black Level"},
        {1, 0, 438, 43, 400, "28.8ms", "Exposure Time"},
        {2, 16, 255, 23, 16, "x1.000", "Digital Gain"},
        {3, 0, 4095, 409, 50, "50", "AGC/ALC Target"},
        {4, 0, 4095, 409, 0, "0", "Target Hysteresis A1"},
        {7, 0, 4095, 409, 0, "0", "Target Hysteresis B2"},
        {8, -255, 255, 51, 0, "0.000dB", "Red Gain"},
        {9, -255, 255, 51, 0, "0.000dB", "Blue Gain"},
        {10, -256, 255, 51, 128, "1.00", "Color Matrix Rr"},
        {11, -256, 255, 51, 0, "0.00", "Color Matrix Rg"},
        {14, -256, 255, 51, 128, "1.00", "Color Matrix Gg"},
        {18, -256, 255, 51, 128, "1.00", "Color Matrix Bb"},
        {19, -255, 255, 51, 0, "0.000dB", "Y Gain"},
        {21, -255, 255, 51, 0, "0.000dB", "Cr Gain"},
        {22, 0, 15, 1, 0, "0", "Image Fine Adj."},
        {23, 0, 1023, 102, 0, "0", "Light Level"},
        {24, 0, 1023, 102, 64, "64", "ALC Lower Limit"},
        {25, 16, 255, 23, 16, "1.0000", "ALC Parameter"},
    };
    // Three objects belong to each slider and share its index: the slider at 5101 + index, its
    // value label at 5201 + index and its caption at 5001 + index. For Red Gain, index 8, these
    // are 5109, 5209 and 5009.
    for (const Row& r : pictureRows) {
        QSlider* s = picture()->slider(r.index);
        EXPECT_EQ(s->objectName(), QString::number(5101 + r.index));
        EXPECT_EQ(s->minimum(), r.min) << r.caption;
        EXPECT_EQ(s->maximum(), r.max) << r.caption;
        EXPECT_EQ(s->pageStep(), r.page) << r.caption;
        EXPECT_EQ(s->value(), r.value) << r.caption;
        // The page's stored level and the slider position are read separately, so a start value
        // that reached only one of them shows up here.
        EXPECT_EQ(picture()->level(size_t(r.index)), r.value) << r.caption;
        EXPECT_EQ(text(0, 5201 + r.index), r.label) << r.caption;
        EXPECT_EQ(text(0, 5001 + r.index), r.caption);
    }
    // The same indexes mean other things on this page from 4 upwards: 4 is Upper Limit here and a
    // hysteresis value on the Picture page, and Light Level is 7 here but 23 there.
    const Row calibrationRows[] = {
        {0, 0, 255, 25, 0, "0", "Black Level"},         {1, 0, 438, 43, 400, "28.8ms", "Exposure Time"},
        {2, 16, 255, 23, 16, "x1.000", "Digital Gain"}, {3, 0, 4095, 409, 50, "50", "AGC/ALC Target"},
        {4, 0, 255, 25, 255, "255", "Upper Limit"},     {5, 0, 255, 25, 0, "0", "Usage Count"},
        {6, 0, 255, 25, 128, "128", "Threshold Level"}, {7, 0, 1023, 102, 0, "0", "Light Level"},
    };
    for (const Row& r : calibrationRows) {
        QSlider* s = calibration()->slider(r.index);
        EXPECT_EQ(s->minimum(), r.min) << r.caption;
        EXPECT_EQ(s->maximum(), r.max) << r.caption;
        EXPECT_EQ(s->pageStep(), r.page) << r.caption;
        EXPECT_EQ(s->value(), r.value) << r.caption;
        EXPECT_EQ(text(1, 5201 + r.index), r.label) << r.caption;
        EXPECT_EQ(text(1, 5001 + r.index), r.caption);
    }
    // Lists: items as the camera names them, item 0 selected.
    const std::pair<int, QStringList> lists[] = {
        {4102, {"MGC", "AGC"}},
        {4103, {"OFF", "ALC", "MLC"}},
        {4105, {"All", "25x25", "50x50", "75x75", "100x100", "125x125", "150x150", "175x175"}},
        {4109, {"0 degree", "90 degree", "180 degree", "270 degree"}},
        {4112, {"Off", "Mode1", "Mode2"}},
        {4116, {"1280x720", "1600x900"}},
        {7003, {"Gain / Light Control", "Color Control", "Image Control"}},
    };
    for (const auto& [id, items] : lists) {
        // The search starts from the page, because object names are unique only within one page. A
        // missing list ends the test here rather than being dereferenced below.
        auto* list = picture()->findChild<QComboBox*>(QString::number(id));
        ASSERT_NE(list, nullptr) << id;
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
        EXPECT_EQ(shown, items) << id;
        EXPECT_EQ(list->currentIndex(), 0) << id;
    }
    // The name 4105 exists on both pages: here it is the FPN detection list, while on the Picture
    // page it is the list with the items All to 150x150 and 175x175.
    auto* fpnMode = calibration()->findChild<QComboBox*>("4105");
    ASSERT_NE(fpnMode, nullptr);
    EXPECT_EQ(fpnMode->itemText(1), "ON (Mode2)");
    EXPECT_EQ(text(1, 4004), "Defect Pixel Type");

    // Without a camera no rule has run: everything is enabled as built.
    for (int id : {5102, 5103, 5203, 5104, 5124, 4104, 4108, 4109}) EXPECT_TRUE(enabled(0, id)) << id;
    // Here 5104 and 5108 are still enabled. With a camera connected and the default modes, the
    // enable rules grey both, as the first case of EnableRules shows.
    for (int id : {5102, 5103, 5104, 5108, 5105, 5106, 3011, 3012, 3016}) EXPECT_TRUE(enabled(1, id)) << id;
    EXPECT_FALSE(enabled(1, 3021)) << "FPN Save waits for the detection mode";

    // The white balance without a camera ends at once and gives the cursor back.
    picture()->runOnePushWhiteBalance();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Sets levels through the page rather than by moving the slider, and checks that slider and label
// both follow. The rows favour the ends of the ranges, where rounding and signs matter: -255 on
// Red Gain gives -8.976dB and 255 on ALC Parameter gives 15.9375.
TEST_F(AdjustmentPages, LabelsFollowTheValues) {
    startSettled();
    struct Case {
        int index, value;
        const char* label;
    };
    const Case cases[] = {
        {1, 400, "28.8ms"},  {2, 16, "x1.000"},    {2, 255, "x15.938"}, {8, -255, "-8.976dB"}, {10, 128, "1.00"},
        {10, -256, "-2.00"}, {25, 255, "15.9375"}, {0, 255, "255"},     {22, 15, "15"},        {19, 100, "3.520dB"},
    };
    for (const Case& c : cases) {
        picture()->setLevel(c.index, c.value);
        EXPECT_EQ(picture()->slider(c.index)->value(), c.value);
        EXPECT_EQ(text(0, 5201 + c.index), c.label) << c.index << " = " << c.value;
    }
}

// Each Picture slider moved by the operator reaches the camera once; the five
// that the Calibration page shows too move there without a second write.
TEST_F(AdjustmentPages, PictureSlidersWriteTheCamera) {
    // The traced start records register writes, which the plain start of the other tests is not
    // used for. The wait for the connection and the settling come before the first mark, so that
    // start-up traffic can't be counted as the result of a slider move.
    startTraced();
    ASSERT_TRUE(spinUntil(cameraConnected));
    settle();
    EXPECT_TRUE(writesSince(0).empty()) << "building the pages and the first read-back write nothing";
    // One slider move and its expected effects: the value read back through the getter, the
    // register written, and the index of the same slider on the Calibration page.
    struct Case {
        int index, value;
        Getter get;
        unsigned reg;
        int calibrationTwin;  // -1: none
    };
    // Each value differs from the slider's start value, since a Qt slider reports a change only
    // when its value really changes; a row that repeated the default would produce no write. The
    // lambdas fix the channel argument of getters that take one, and the unary plus turns them
    // into the plain function pointers that Getter requires.
    const Case cases[] = {
        {0, 77, ZOL_Get_BlackLevel, 2, 0},
        {1, 300, ZOL_Get_ExposureTime, 3, 1},
        {2, 200, ZOL_Get_RawGain, 4, 2},
        {3, 1234, ZOL_Get_ControlTarget, 5, 3},
        {4, 11, +[](int* v) { return ZOL_Get_Hysteresis(0, v); }, 6, -1},
        {5, 12, +[](int* v) { return ZOL_Get_Hysteresis(1, v); }, 7, -1},
        {6, 13, +[](int* v) { return ZOL_Get_Hysteresis(2, v); }, 8, -1},
        {7, 14, +[](int* v) { return ZOL_Get_Hysteresis(3, v); }, 9, -1},
        {8, -120, +[](int* v) { return ZOL_Get_GainRB(0, v); }, 17, -1},
        {9, 90, +[](int* v) { return ZOL_Get_GainRB(1, v); }, 18, -1},
        {10, 100, +[](int* v) { return ZOL_Get_ColorMatrix(0, v); }, 19, -1},
        {11, -30, +[](int* v) { return ZOL_Get_ColorMatrix(1, v); }, 20, -1},
        {12, 31, +[](int* v) { return ZOL_Get_ColorMatrix(2, v); }, 21, -1},
        {13, -32, +[](int* v) { return ZOL_Get_ColorMatrix(3, v); }, 22, -1},
        {14, 140, +[](int* v) { return ZOL_Get_ColorMatrix(4, v); }, 23, -1},
        {15, 33, +[](int* v) { return ZOL_Get_ColorMatrix(5, v); }, 24, -1},
        {16, -256, +[](int* v) { return ZOL_Get_ColorMatrix(6, v); }, 25, -1},
        {17, 255, +[](int* v) { return ZOL_Get_ColorMatrix(7, v); }, 26, -1},
        {18, 120, +[](int* v) { return ZOL_Get_ColorMatrix(8, v); }, 27, -1},
        {19, -5, +[](int* v) { return ZOL_Get_GainYC(0, v); }, 28, -1},
        {20, 6, +[](int* v) { return ZOL_Get_GainYC(1, v); }, 29, -1},
        {21, -7, +[](int* v) { return ZOL_Get_GainYC(2, v); }, 30, -1},
        {22, 9, ZOL_Get_CIS_ClockPhase, 50, -1},
        {23, 700, ZOL_Get_LightLevel, 15, 7},
        {24, 100, ZOL_Get_MinLightLevel, 13, -1},
        {25, 40, ZOL_Get_ALC_Param, 14, -1},
    };
    // Each row takes its own trace mark, moves one slider and looks only at the writes after that
    // mark. The rows share one running camera, so values set by earlier rows stay in place.
    for (const Case& c : cases) {
        const auto mark = traceMark();
        moveSlider(picture()->slider(c.index), c.value);
        EXPECT_EQ(picture()->level(size_t(c.index)), c.value) << c.index;
        EXPECT_EQ(camera(c.get), c.value) << c.index;
        const auto writes = writesSince(mark);
        // Exactly one write is allowed, also for a slider with a twin. If the mirrored move on the
        // Calibration page went to the camera again, the count would be 2. The assertion is fatal
        // because the next line reads the first element.
        ASSERT_EQ(writes.size(), 1u) << c.index;
        EXPECT_EQ(writes[0].reg, c.reg) << c.index;
        // The twin has to agree in three places: slider position, stored level and label text. The
        // labels are compared with each other, so both pages must use the same format for a shared
        // value.
        if (c.calibrationTwin >= 0) {
            EXPECT_EQ(calibration()->slider(c.calibrationTwin)->value(), c.value) << c.index;
            EXPECT_EQ(calibration()->level(size_t(c.calibrationTwin)), c.value);
            EXPECT_EQ(calibration()->valueLabel(c.calibrationTwin)->text(), picture()->valueLabel(c.index)->text());
        }
    }
}

// The counterpart of the Picture test in the other direction. Five of the eight sliders stand for
// camera values and are mirrored; Upper Limit, Usage Count and Threshold Level stay on the page
// and must not cause a write.
TEST_F(AdjustmentPages, CalibrationSlidersWriteOnlyCameraValues) {
    startTraced();
    ASSERT_TRUE(spinUntil(cameraConnected));
    settle();
    // One Calibration slider. A null getter goes with a twin of -1, as such a slider has neither a
    // camera value nor a counterpart on the Picture page.
    struct Case {
        int index, value;
        Getter get;  // null: stays on the page
        int pictureTwin;
    };
    // The twins share an index for the first four sliders only. Light Level is 7 here and 23 on
    // the Picture page, so the mapping can't be replaced by using the same index.
    const Case cases[] = {
        {0, 40, ZOL_Get_BlackLevel, 0},
        {1, 123, ZOL_Get_ExposureTime, 1},
        {2, 99, ZOL_Get_RawGain, 2},
        {3, 2000, ZOL_Get_ControlTarget, 3},
        {7, 512, ZOL_Get_LightLevel, 23},
        {4, 17, nullptr, -1},
        {5, 18, nullptr, -1},
        {6, 19, nullptr, -1},
    };
    for (const Case& c : cases) {
        const auto mark = traceMark();
        moveSlider(calibration()->slider(c.index), c.value);
        EXPECT_EQ(calibration()->level(size_t(c.index)), c.value);
        // Exposure and gain labels carry a unit format, so their texts are checked after the loop;
        // the other six show the plain number.
        if (c.index != CalibrationSlider::ExposureTime && c.index != CalibrationSlider::DigitalGain) {
            EXPECT_EQ(text(1, 5201 + c.index), QString::number(c.value)) << c.index;
        }
        const auto writes = writesSince(mark);
        // For a page-only slider the check is that nothing was written. The loop then goes on,
        // because calling the null getter or indexing with -1 would be invalid.
        if (!c.get) {
            EXPECT_TRUE(writes.empty()) << c.index;
            continue;
        }
        EXPECT_EQ(writes.size(), 1u) << c.index;
        EXPECT_EQ(camera(c.get), c.value) << c.index;
        EXPECT_EQ(picture()->slider(c.pictureTwin)->value(), c.value) << c.index;
        EXPECT_EQ(picture()->level(size_t(c.pictureTwin)), c.value) << c.index;
    }
    // These labels still hold what the loop set: exposure 123 gives 8.856, shown as 8.9ms, and
    // gain 99 / 16 = 6.1875, shown as x6.188.
    EXPECT_EQ(text(1, 5202), "8.9ms");
    EXPECT_EQ(text(1, 5203), "x6.188");
}

// A list choice sends the camera the item's value (AGC as mode 3).
TEST_F(AdjustmentPages, ListChoicesWriteTheCamera) {
    startSettled();
    // One list choice. The item is the position in the list and cameraValue is what the getter
    // must return afterwards; the two are kept apart because they differ in some rows.
    struct Case {
        int id, item;
        Getter get;
        int cameraValue;
    };
    // AGC is item 1 but reads back as 3, while MLC is item 2 and reads back as 2. The rows run in
    // order on one camera: the flip goes back to 0 before a rotation is chosen, because a flip
    // other than 0 greys the rotation list.
    const Case cases[] = {
        {4102, 1, +[](int* v) { return ZOL_Get_ControlMode(0, v); }, 3},
        {4102, 0, +[](int* v) { return ZOL_Get_ControlMode(0, v); }, 0},
        {4103, 2, +[](int* v) { return ZOL_Get_ControlMode(1, v); }, 2},
        {4104, 5, ZOL_Get_ControlSpeed, 5},
        {4105, 7, +[](int* v) { return ZOL_Get_ControlMonitor(0, v); }, 7},
        {4106, 1, +[](int* v) { return ZOL_Get_ControlMonitor(1, v); }, 1},
        {4107, 3, ZOL_Get_Gamma, 3},
        {4108, 2, ZOL_Get_ImageFlip, 2},
        {4108, 0, ZOL_Get_ImageFlip, 0},
        {4109, 3, ZOL_Get_ImageRotation, 3},
        {4110, 2, ZOL_Get_DVIImageSize, 2},
        {4111, 1, ZOL_Get_DP_Corr, 1},
        {4112, 1, ZOL_Get_FPN_Corr, 1},
        {4113, 2, ZOL_Get_NoiseReduction, 2},
        {4114, 3, ZOL_Get_EdgeEnhancement, 3},
        {4115, 1, ZOL_Get_VFPN_Corr, 1},
        {4116, 1, ZOL_Get_DVIResolution, 1},
    };
    // The list at 4102 is choice 0, so id - 4102 is the index into the page's choices; 4107, the
    // gamma list, is choice 5.
    for (const Case& c : cases) {
        choose(0, c.id, c.item);
        EXPECT_EQ(picture()->choice(size_t(c.id - 4102)), c.item) << c.id;
        EXPECT_EQ(camera(c.get), c.cameraValue) << c.id << " item " << c.item;
    }
    // Gamma and defect correction are mirrored on the Calibration page.
    EXPECT_EQ(calibration()->list(CalibrationList::GammaMode)->currentIndex(), 3);
    // The mirrored choice has to reach the page's stored value as well as the visible list, since
    // the two are read separately.
    EXPECT_EQ(calibration()->choice(CalibrationList::GammaMode), 3);
    EXPECT_EQ(calibration()->list(CalibrationList::DefectMode)->currentIndex(), 1);

    // And the other way round.
    const Case calibrationCases[] = {
        {4102, 2, ZOL_Get_Gamma, 2},
        {4103, 0, ZOL_Get_DP_Corr, 0},
        {4105, 1, ZOL_Get_FPN_Corr, 2},
        {4105, 0, ZOL_Get_FPN_Corr, 0},
    };
    // Detection is an OFF/ON list, yet ON sets the correction to 2, not 1. The rows turn it on and
    // off again, so the Picture list is expected at 0 after the loop.
    for (const Case& c : calibrationCases) {
        choose(1, c.id, c.item);
        EXPECT_EQ(calibration()->choice(size_t(c.id - 4102)), c.item) << c.id;
        EXPECT_EQ(camera(c.get), c.cameraValue) << c.id << " item " << c.item;
    }
    EXPECT_EQ(picture()->list(PictureList::Gamma)->currentIndex(), 2);
    EXPECT_EQ(picture()->choice(PictureList::Gamma), 2);
    EXPECT_EQ(picture()->list(PictureList::DefectPixelCorr)->currentIndex(), 0);
    EXPECT_EQ(picture()->list(PictureList::FpnCorr)->currentIndex(), 0);
}

// Checks which controls are enabled after given list choices. A rule may reach over to the other
// page: the gain and light modes are chosen on the Picture page but also grey sliders on the
// Calibration page.
TEST_F(AdjustmentPages, EnableRules) {
    startSettled();
    // One choice to make, applied in the order listed in the case.
    struct Choice {
        int page, id, item;
    };
    // The expected state of one control. A control that is not listed in a case is simply not
    // checked there.
    struct State {
        int page, id;
        bool on;
    };
    // A starting point, the choices made from it and the states they must lead to.
    struct Case {
        const char* what;
        std::vector<Choice> choices;
        std::vector<State> expected;
    };
    // Ids are read by their hundreds: 51xx sliders, 52xx value labels, 50xx and 40xx captions,
    // 41xx lists. So 5102, 5202 and 5002 are the parts of the exposure row. The order of choices
    // matters in the FPN detection cases: straight after the detection list the mode rules decide
    // and exposure is enabled, but a Picture list chosen afterwards brings in the calibration
    // lock, which greys exposure and enables the target.
    const Case cases[] = {
        {"defaults (MGC, light control off)",
         {},
         {{0, 5102, true},
          {0, 5103, true},
          {0, 5203, true},
          {0, 5104, false},
          {0, 5108, false},
          {0, 4104, false},
          {0, 4006, false},
          {0, 5124, false},
          {0, 5224, false},
          {0, 4108, true},
          {0, 4109, true},
          {1, 5102, true},
          {1, 5103, true},
          {1, 5104, false},
          {1, 5108, false},
          {0, 5125, true},
          {0, 5126, true},
          {0, 5123, true}}},
        {"AGC",
         {{0, 4102, 1}},
         {{0, 5102, false},
          {0, 5202, false},
          {0, 5103, false},
          {0, 5203, false},
          {0, 5003, false},
          {0, 5104, true},
          {0, 5105, true},
          {0, 5008, true},
          {0, 4104, true},
          {0, 4005, true},
          {0, 4106, true},
          {1, 5102, false},
          {1, 5103, false},
          {1, 5203, false},
          {1, 5104, true},
          {1, 5004, true}}},
        {"ALC in MGC",
         {{0, 4103, 1}},
         {{0, 5102, true},
          {0, 5103, true},
          {0, 5104, true},
          {0, 4104, true},
          {0, 5124, false},
          {1, 5104, true},
          {1, 5102, true},
          {1, 5108, false}}},
        {"MLC",
         {{0, 4103, 2}},
         {{0, 5104, false},
          {0, 4105, false},
          {0, 5124, true},
          {0, 5224, true},
          {0, 5024, true},
          {1, 5104, false},
          {1, 5108, true},
          {1, 5208, true}}},
        {"flip set", {{0, 4108, 1}}, {{0, 4109, false}, {0, 4009, false}, {0, 4108, true}}},
        {"rotation set", {{0, 4109, 2}}, {{0, 4108, false}, {0, 4008, false}, {0, 4109, true}}},
        {"flip back to normal", {{0, 4108, 3}, {0, 4108, 0}}, {{0, 4109, true}, {0, 4009, true}}},
        {"FPN correction in AGC greys the gain's label",
         {{0, 4112, 1}, {0, 4102, 1}},
         {{0, 5203, false}, {0, 5003, false}, {0, 5103, false}}},
        {"FPN correction in MGC keeps the gain's label",
         {{0, 4112, 1}, {0, 4102, 0}},
         {{0, 5203, true}, {0, 5003, true}, {0, 5103, true}}},
        {"FPN detection on: after the Calibration list the rules decide",
         {{1, 4105, 1}},
         {{1, 5102, true}, {1, 5104, false}, {1, 5103, true}, {1, 5203, true}, {1, 5003, true}}},
        {"FPN detection on, then a Picture list: the calibration lock prevails",
         {{1, 4105, 1}, {0, 4113, 1}},
         {{1, 5102, false},
          {1, 5202, false},
          {1, 5104, true},
          {1, 5204, true},
          {1, 5103, false},
          {1, 5203, true},
          {1, 5003, true}}},
        {"FPN detection on, then AGC on the Picture page: the lock prevails",
         {{1, 4105, 1}, {0, 4102, 1}},
         {{1, 5102, false}, {1, 5104, true}, {1, 5103, false}, {1, 5203, true}, {1, 5003, true}, {0, 5103, false}}},
        {"FPN detection off again",
         {{1, 4105, 1}, {1, 4105, 0}},
         {{1, 5102, true}, {1, 5104, false}, {1, 5103, true}, {1, 5203, true}}},
    };
    // Back to the defaults through the lists themselves, so the rules see every change.
    auto reset = [&] {
        // Detection goes off first, so the calibration lock no longer applies when the Picture
        // lists that follow run their rules.
        choose(1, 4105, 0);
        for (int id : {4102, 4103, 4108, 4109, 4112}) choose(0, id, 0);
    };
    // Every case begins from the reset state, so cases can be added or reordered without changing
    // the outcome of others.
    for (const Case& c : cases) {
        reset();
        // The choices go through the lists of their own page, since which page a choice was made
        // on can decide the result.
        for (const Choice& ch : c.choices) choose(ch.page, ch.id, ch.item);
        for (const State& s : c.expected)
            EXPECT_EQ(enabled(s.page, s.id), s.on) << c.what << ": page " << s.page << " control " << s.id;
    }
}

// While FPN correction is at Mode2, a choice in the gain mode list puts the digital gain back to
// 16, on both pages and in the camera.
TEST_F(AdjustmentPages, Mode2CorrectionResetsTheGainOnEveryModeChoice) {
    startTraced();
    ASSERT_TRUE(spinUntil(cameraConnected));
    settle();
    choose(0, 4112, 2);
    // The first 0 chooses MGC although it is already selected, so the reset must hang on the
    // choice itself and not on a change of mode. In the third round the gain slider is moved in
    // AGC, where it is greyed for the operator, and the move still reaches the camera.
    for (int mode : {0, 1, 0}) {
        moveSlider(picture()->slider(PictureSlider::DigitalGain), 180);
        // Confirms that the camera holds 180 before the mode is chosen; otherwise the 16 read
        // below could be left over from the start.
        ASSERT_EQ(camera(ZOL_Get_RawGain), 180);
        choose(0, 4102, mode);
        EXPECT_EQ(picture()->slider(PictureSlider::DigitalGain)->value(), 16) << mode;
        EXPECT_EQ(text(0, 5203), "x1.000");
        EXPECT_EQ(calibration()->slider(CalibrationSlider::DigitalGain)->value(), 16);
        EXPECT_EQ(text(1, 5203), "x1.000");
        EXPECT_EQ(camera(ZOL_Get_RawGain), 16);
    }
    // Without Mode2 the gain stays.
    choose(0, 4112, 1);
    // The same move and mode choice as above with the correction at Mode1, so the correction mode
    // is the only difference that can explain the kept 180.
    moveSlider(picture()->slider(PictureSlider::DigitalGain), 180);
    choose(0, 4102, 0);
    EXPECT_EQ(picture()->slider(PictureSlider::DigitalGain)->value(), 180);
    EXPECT_EQ(camera(ZOL_Get_RawGain), 180);
}

// Selecting a tab switches the data format and the FPN correction.
TEST_F(AdjustmentPages, TabSelectionSetsFormatAndFpnCorrection) {
    startSettled();
    // Menu actions carry their command id as object name; 40010 is the command that the Save as
    // CSV button sends.
    QAction* csv = window->menuBar()->findChild<QAction*>("40010");
    ASSERT_NE(csv, nullptr);
    // Starts with correction Mode1, so that the first change to the Calibration tab has something
    // to switch off.
    choose(0, 4112, 1);
    ASSERT_EQ(camera(ZOL_Get_FPN_Corr), 1);

    // One action and the state after it: data format, correction in the camera and on the Picture
    // page, the detection list, and whether FPN Save and the CSV command are enabled.
    struct Step {
        const char* what;
        std::function<void()> act;
        int format, cameraFpn, pictureFpnItem, detectionItem;
        bool saveFpn, csvEnabled;
    };
    // The steps build on each other and can't be reordered. Format is 1 on Calibration and 0 on
    // Picture. Entering Calibration puts the correction to 0. Detection then sets it to 2, which
    // survives the change to Picture, and the next entry to Calibration clears it again together
    // with the detection list and FPN Save.
    const Step steps[] = {
        {"to Calibration", [&] { selectTab(1); }, 1, 0, 0, 0, false, true},
        {"back to Picture", [&] { selectTab(0); }, 0, 0, 0, 0, false, false},
        {"to Calibration again", [&] { selectTab(1); }, 1, 0, 0, 0, false, true},
        {"detection on", [&] { choose(1, 4105, 1); }, 1, 2, 2, 1, true, true},
        {"to Picture with Mode2", [&] { selectTab(0); }, 0, 2, 2, 1, true, false},
        {"to Calibration turns it off", [&] { selectTab(1); }, 1, 0, 0, 0, false, true},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(camera(ZOL_Get_DataFormat), s.format) << s.what;
        EXPECT_EQ(camera(ZOL_Get_FPN_Corr), s.cameraFpn) << s.what;
        EXPECT_EQ(picture()->list(PictureList::FpnCorr)->currentIndex(), s.pictureFpnItem) << s.what;
        EXPECT_EQ(picture()->choice(PictureList::FpnCorr), s.pictureFpnItem) << s.what;
        EXPECT_EQ(calibration()->list(CalibrationList::FpnDetection)->currentIndex(), s.detectionItem) << s.what;
        EXPECT_EQ(enabled(1, 3021), s.saveFpn) << s.what;
        EXPECT_EQ(csv->isEnabled(), s.csvEnabled) << s.what;
    }
    // The last step ended on Calibration, so the live view must be in its calibration state and
    // the selected tab must be the second page.
    EXPECT_TRUE(live().calibrationView());
    EXPECT_EQ(liveTabPage(), page(1));
}

// Leaving Calibration during an export has to stop it, tell the operator and release the controls
// that belong to it.
TEST_F(AdjustmentPages, PictureTabAbortsARunningCsvExport) {
    RecordingDialogs dialogs;
    setUserDialogs(&dialogs);
    // No camera, so that no frame ends the export on its own.
    startViewer("sim:fps=60,present=" + (std::filesystem::current_path() / "absent").string());
    // The export is started with the Calibration tab selected, so that the later change to Picture
    // is a real change of tab.
    selectTab(1);
    // Greys the export button, the frame count field and its stepper by hand, so that their being
    // enabled again below can only come from the abort.
    calibration()->setControlsEnabled({7018, 7020, 7019}, false);
    // Any count above 0 leaves frames outstanding, which makes the framesLeft check after the
    // abort meaningful.
    program->csvExport.setFrameCount(50);
    program->csvExport.start("aborted.csv");
    // While the export runs, the Calibration page keeps the command greyed.
    selectTab(0);
    // The recorder is a local object. It is taken out before the first fatal assertion, because a
    // failure there returns from the test and would leave the program pointing at a destroyed
    // object.
    setUserDialogs(nullptr);
    EXPECT_EQ(program->csvExport.active(), 0);
    EXPECT_EQ(program->csvExport.framesLeft(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "CSV File Save Aborted.");
    EXPECT_EQ(dialogs.messages[0].caption, "info");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Warning);
    for (int id : {7018, 7020, 7019}) EXPECT_TRUE(enabled(1, id)) << id;
    EXPECT_FALSE(window->menuBar()->findChild<QAction*>("40010")->isEnabled());
}

// The count used by the export is kept within 1 to 100 whatever the field shows. The arrows write
// the limited number back into the field, but text set from code stays as it is.
TEST_F(AdjustmentPages, FrameCountStaysWithin1To100) {
    startViewer();
    QLineEdit* field = calibration()->frameCountField();
    EXPECT_EQ(field->objectName(), "7020");
    EXPECT_EQ(field->text(), "1");
    // The field is read-only for the operator, who changes it with the arrows; setText still
    // works, and the cases below use it to plant their starting text.
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(program->csvExport.frameCount(), 1);
    // One starting text and one action. Count is what the export would use and shown is what the
    // field displays; the two can differ.
    struct Case {
        const char* start;
        int delta;  // +1 up arrow, -1 down arrow, 0 only the text set
        int count;
        const char* shown;
    };
    // With delta 0, the text 250 gives a count of 100 and stays visible as 250, and 0 gives 1. The
    // up arrow leaves 100 at 100, the down arrow leaves 1 at 1, and from the unreadable text x the
    // up arrow arrives at 1.
    const Case cases[] = {
        {"1", -1, 1, "1"},    {"1", +1, 2, "2"},      {"99", +1, 100, "100"}, {"100", +1, 100, "100"},
        {"50", -1, 49, "49"}, {"250", 0, 100, "250"}, {"0", 0, 1, "0"},       {"x", +1, 1, "1"},
    };
    for (const Case& c : cases) {
        field->setText(c.start);
        if (c.delta > 0) calibration()->frameCountStepper()->upButton()->click();
        if (c.delta < 0) calibration()->frameCountStepper()->downButton()->click();
        EXPECT_EQ(program->csvExport.frameCount(), c.count) << c.start << " " << c.delta;
        EXPECT_EQ(field->text(), c.shown) << c.start << " " << c.delta;
    }
    // Leaves the field at 1, the value it had at the start.
    field->setText("1");
}

// Runs the balance through its button and checks that both gain sliders end up showing what the
// camera measured.
TEST_F(AdjustmentPages, OnePushWhiteBalanceShowsTheCameraGains) {
    startSettled();
    moveSlider(picture()->slider(PictureSlider::RedGain), -200);
    moveSlider(picture()->slider(PictureSlider::BlueGain), 200);
    // The starting gain must really be in the camera, or the inequality checks after the balance
    // would prove nothing.
    ASSERT_EQ(camera(+[](int* v) { return ZOL_Get_GainRB(0, v); }), -200);

    // The click returns only after the balance has ended, so the camera state can be read straight
    // away without waiting for events.
    qobject_cast<QAbstractButton*>(picture()->control(3007))->click();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(camera(ZOL_Get_AWB), 0) << "the camera finished";
    const int red = camera(+[](int* v) { return ZOL_Get_GainRB(0, v); });
    const int blue = camera(+[](int* v) { return ZOL_Get_GainRB(1, v); });
    // Only a change is required. The balanced gains depend on the simulated picture, so the
    // sliders are compared with the camera's own values and not with fixed numbers.
    EXPECT_NE(red, -200);
    EXPECT_NE(blue, 200);
    EXPECT_EQ(picture()->slider(PictureSlider::RedGain)->value(), red);
    EXPECT_EQ(picture()->slider(PictureSlider::BlueGain)->value(), blue);
    EXPECT_EQ(text(0, 5209).toStdString(), formatLevel(LabelFormat::Decibel, red));
}

// A camera at one frame a second takes far longer than the limit to balance.
TEST_F(AdjustmentPages, OnePushWhiteBalanceGivesUpAtItsLimit) {
    // At one frame a second, not even one frame interval fits into the 400 ms allowed below.
    startSettled("sim:fps=1");
    picture()->setLevel(PictureSlider::RedGain, -100);
    picture()->setLevel(PictureSlider::BlueGain, 100);
    // The steady clock can't be set back or forward, so a change of the system time during the
    // wait doesn't disturb the measurement.
    const auto start = std::chrono::steady_clock::now();
    // The argument is the limit in milliseconds. Only the lower bound is checked, because a busy
    // machine may take longer.
    picture()->runOnePushWhiteBalance(400);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Giving up ends only the wait: the camera still reports a balance in progress, and the
    // sliders keep -100 and 100 instead of taking over half-finished gains.
    EXPECT_EQ(camera(ZOL_Get_AWB), 1) << "still balancing";
    EXPECT_EQ(picture()->slider(PictureSlider::RedGain)->value(), -100);
    EXPECT_EQ(picture()->slider(PictureSlider::BlueGain)->value(), 100);
}

// Moves a mixture of values away from their defaults, then resets in two stages, so that what the
// page-only reset leaves alone can be told from what the full reset restores.
TEST_F(AdjustmentPages, ResetToDefaults) {
    startSettled();
    moveSlider(picture()->slider(PictureSlider::BlackLevel), 90);
    moveSlider(picture()->slider(10), -50);
    moveSlider(picture()->slider(25), 200);
    // Gamma and defect correction are set on the Picture page and mirrored on Calibration; the
    // Calibration reset below has to clear them through its own lists.
    choose(0, 4107, 2);
    choose(0, 4111, 1);
    choose(0, 4116, 1);
    moveSlider(calibration()->slider(CalibrationSlider::UpperLimit), 5);
    moveSlider(calibration()->slider(CalibrationSlider::Threshold), 6);

    // With 0 the page's own sliders return to their defaults, and gamma and defect correction go
    // to 0 in the camera too. The camera sliders are left alone, so Black Level must still be 90
    // on the page and in the camera.
    calibration()->resetToDefaults(0);
    EXPECT_EQ(calibration()->slider(CalibrationSlider::UpperLimit)->value(), 255);
    EXPECT_EQ(calibration()->slider(CalibrationSlider::Threshold)->value(), 128);
    EXPECT_EQ(calibration()->slider(CalibrationSlider::BlackLevel)->value(), 90) << "camera sliders stay";
    EXPECT_EQ(camera(ZOL_Get_BlackLevel), 90);
    EXPECT_EQ(calibration()->list(CalibrationList::GammaMode)->currentIndex(), 0);
    EXPECT_EQ(calibration()->list(CalibrationList::DefectMode)->currentIndex(), 0);
    EXPECT_EQ(camera(ZOL_Get_Gamma), 0);
    EXPECT_EQ(camera(ZOL_Get_DP_Corr), 0);

    // The second stage covers the camera sliders and the remaining lists on both pages.
    picture()->resetToDefaults();
    calibration()->resetToDefaults(1);
    EXPECT_EQ(picture()->slider(PictureSlider::BlackLevel)->value(), 0);
    // Slider 10 is Color Matrix Rr, whose default is 128 and not 0. Label 5226 belongs to slider
    // 25, ALC Parameter, where the default 16 reads 1.0000.
    EXPECT_EQ(picture()->slider(10)->value(), 128);
    EXPECT_EQ(text(0, 5226), "1.0000");
    // List 14 is 4102 + 14 = 4116, the output resolution that was set to item 1 above.
    EXPECT_EQ(picture()->list(14)->currentIndex(), 0);
    EXPECT_EQ(calibration()->slider(CalibrationSlider::BlackLevel)->value(), 0);
    EXPECT_EQ(camera(ZOL_Get_BlackLevel), 0);
    EXPECT_EQ(camera(+[](int* v) { return ZOL_Get_ColorMatrix(0, v); }), 128);
    EXPECT_EQ(camera(ZOL_Get_ALC_Param), 16);
    EXPECT_EQ(camera(ZOL_Get_DVIResolution), 0);
    EXPECT_EQ(camera(ZOL_Get_ExposureTime), 400);
}

// The button is hidden on the page but still works: click() needs an enabled button, not a visible
// one.
TEST_F(AdjustmentPages, RawDumpButtonAsksForTheNextFrame) {
    startViewer();
    // Clears the request first, so that the 1 read below comes from the click.
    live().setRawDumpRequest(false);
    qobject_cast<QAbstractButton*>(picture()->control(3006))->click();
    EXPECT_EQ(live().rawDumpRequested(), 1);
    EXPECT_FALSE(picture()->control(3006)->isVisibleTo(picture()));
    // Withdraws the request, so that it is no longer pending when the test ends.
    live().setRawDumpRequest(false);
}

// Layouts: the compact one shows one group per page, chosen per page; the
// wide one shows all of them; expert mode shows the ALC rows. In every
// layout the visible controls of a page keep clear of each other.
TEST_F(AdjustmentPages, Layouts) {
    // Names each pair of visible controls whose rectangles share a pixel. Group boxes are left out
    // because they surround their controls, and so is whatever starts at or beyond the page's
    // right edge, where the compact layout parks the groups not shown. Visibility is asked
    // relative to the page, so a page on an unselected tab can be examined too.
    auto overlaps = [](TabPage* p) {
        std::vector<std::string> found;
        std::vector<QWidget*> shown;
        for (QWidget* w : p->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisibleTo(p) || qobject_cast<QGroupBox*>(w) || w->x() >= p->width()) continue;
            shown.push_back(w);
        }
        // The inner index starts after the outer one, so each pair is tested once and no control
        // is compared with itself.
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    found.push_back(shown[i]->objectName().toStdString() + "/" + shown[j]->objectName().toStdString());
        return found;
    };
    // One settings file and the layout it must produce. Wide and expert are separate flags,
    // although both cases here set them alike.
    struct Case {
        const char* settings;
        bool wide, expert;
    };
    for (const Case& c : {Case{"", false, false}, Case{"[ZOL_Viewer]\nWindowMode=1\nExpertMode=1\n", true, true}}) {
        // The settings are written before the viewer starts, and the viewer is closed at the end
        // of each round, so the next layout is built from a fresh start.
        writeSettings(c.settings);
        startViewer();
        // These are the caption, slider and value label of sliders 24 and 25, ALC Lower Limit and
        // ALC Parameter, plus 7023.
        for (int id : {7023, 5025, 5125, 5225, 5026, 5126, 5226})
            EXPECT_EQ(picture()->control(id)->isVisibleTo(picture()), c.expert) << id;
        // Hidden in both layouts, even in expert mode. Among them is the exposure slider 5102,
        // which the other tests can still move because it exists on the page.
        for (int id : {5102, 4115, 4015, 7001}) EXPECT_FALSE(picture()->control(id)->isVisibleTo(picture())) << id;
        for (int id : {5102, 3018}) EXPECT_FALSE(calibration()->control(id)->isVisibleTo(calibration())) << id;
        EXPECT_EQ(picture()->groupSelector()->isVisibleTo(picture()), !c.wide);
        EXPECT_EQ(picture()->groupSelector()->isEnabled(), !c.wide);

        // The wide layout uses columns 333 apart, at x 830, 1163 and 1496. Calibration stacks its
        // first three groups in the first column, at y 270, 440 and 560, and gives the last two a
        // column each.
        if (c.wide) {
            for (int g = 0; g < 3; ++g) EXPECT_EQ(picture()->group(g)->pos(), QPoint(830 + 333 * g, 270)) << g;
            const QPoint calibrationGroups[5] = {{830, 270}, {830, 440}, {830, 560}, {1163, 270}, {1496, 270}};
            for (int g = 0; g < 5; ++g) EXPECT_EQ(calibration()->group(g)->pos(), calibrationGroups[g]) << g;
        } else {
            // In the compact layout the chosen group takes the single place at 830, 270. The
            // others are moved past the right edge together with their controls, which is why
            // slider 5101 of group 0 is checked as well as its box.
            choose(0, 7003, 2);
            EXPECT_EQ(picture()->shownGroup(), 2);
            EXPECT_EQ(picture()->group(2)->pos(), QPoint(830, 270));
            EXPECT_GE(picture()->group(0)->x(), picture()->width());
            EXPECT_GE(picture()->control(5101)->x(), picture()->width());
            EXPECT_EQ(calibration()->groupSelector()->currentIndex(), 0) << "each page has its own choice";
            EXPECT_EQ(calibration()->group(0)->pos(), QPoint(830, 270));
            // The second choice is made on the other page with a different item, to show that it
            // leaves the Picture selector at 2.
            choose(1, 7003, 4);
            EXPECT_EQ(calibration()->shownGroup(), 4);
            EXPECT_EQ(calibration()->group(4)->pos(), QPoint(830, 270));
            EXPECT_EQ(picture()->groupSelector()->currentIndex(), 2);
        }
        EXPECT_TRUE(overlaps(picture()).empty()) << ::testing::PrintToString(overlaps(picture()));
        // The compact layout has to be examined group by group. The wide one shows all five at
        // once, so one pass is enough.
        for (int g = 0; g < 5; ++g) {
            if (!c.wide) choose(1, 7003, g);
            EXPECT_TRUE(overlaps(calibration()).empty()) << ::testing::PrintToString(overlaps(calibration()));
            if (c.wide) break;
        }
        closeViewer();
    }
}

// A wheel over a slider or list scrolls the page unless the control has the
// keyboard focus; only then does it change the control and the camera.
TEST_F(AdjustmentPages, WheelChangesOnlyAFocusedControl) {
    startTraced();
    ASSERT_TRUE(spinUntil(cameraConnected));
    settle();
    // The difference between window and client area, taken up by the menu bar. Adding it to the
    // new height gives a client area of exactly 400, the page step expected by the scroll checks
    // below.
    const int menu = window->height() - window->clientArea()->height();
    window->resize(500, 400 + menu);
    // The resize may take effect only once events are processed, so the test waits for the size
    // before relying on it.
    ASSERT_TRUE(spinUntil([&] { return window->clientArea()->size() == QSize(500, 400); }));
    // A widget gets the keyboard focus only in the active window, so the focus part below depends
    // on this activation.
    window->activateWindow();
    QApplication::setActiveWindow(window);

    // Sends one wheel notch, 120 units, straight to the target; negative turns the wheel towards
    // the user, which scrolls down. The event is handled before the call returns, so the results
    // can be checked at once.
    auto notch = [](QWidget* target, int delta = -120) {
        const QPointF at(5, 5);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    };
    QSlider* black = picture()->slider(PictureSlider::BlackLevel);
    QComboBox* gamma = picture()->list(PictureList::Gamma);
    // The casts give both list elements one type, as the loop's initializer list needs.
    for (QWidget* control : {static_cast<QWidget*>(black), static_cast<QWidget*>(gamma)}) {
        // Returns to the top first, because the previous round left the page scrolled by 400.
        window->scroll(Qt::Vertical, ScrollRequest::Thumb, 0);
        const auto mark = traceMark();
        notch(control);
        EXPECT_EQ(black->value(), 0) << control->objectName().toStdString();
        EXPECT_EQ(gamma->currentIndex(), 0);
        EXPECT_TRUE(writesSince(mark).empty());
        EXPECT_EQ(window->scrollAxis(Qt::Vertical).offset, 400) << "the page scrolled one page";
    }

    black->setFocus();
    // Without this wait the wheel could arrive before the slider has the focus, and the page would
    // scroll instead.
    ASSERT_TRUE(spinUntil([&] { return black->hasFocus(); }));
    window->scroll(Qt::Vertical, ScrollRequest::Thumb, 0);
    const auto mark = traceMark();
    notch(black, 120);  // up: towards the maximum
    // The exact step isn't checked, since Qt derives it from the system's wheel setting. It is
    // enough that the slider moved, that the camera has the same value and that the page stayed at
    // 0.
    EXPECT_GT(black->value(), 0);
    EXPECT_EQ(camera(ZOL_Get_BlackLevel), black->value());
    EXPECT_FALSE(writesSince(mark).empty());
    EXPECT_EQ(window->scrollAxis(Qt::Vertical).offset, 0);
}

// The page buttons send their menu commands to the main window.
TEST_F(AdjustmentPages, PageButtonsSendTheirCommands) {
    startViewer();
    RecordingDialogs dialogs;  // the commands run and answer through these
    setUserDialogs(&dialogs);
    // Commands sent by either page since the last clear. Both pages feed one list, so a command
    // from the wrong page would show up as well.
    std::vector<int> sent;
    for (int p : {0, 1}) QObject::connect(pageAt(p), &TabPage::commandRequested, [&](int id) { sent.push_back(id); });
    const struct {
        int page, button, command;
    } cases[] = {
        {0, 3001, 40015}, {0, 3002, 40014}, {0, 3003, 40013}, {0, 3004, 40008}, {0, 3005, 40009}, {0, 7016, 40006},
        {0, 7017, 40007}, {1, 3001, 40015}, {1, 3002, 40014}, {1, 3003, 40013}, {1, 7018, 40010},
    };
    // The playback buttons are greyed while nothing plays.
    pageAt(0)->setControlsEnabled({7016, 7017}, true);
    // The list must hold exactly the one expected command, so a button that sends none, two or a
    // different one fails. The default, write and read buttons exist on both pages with the same
    // ids and must send the same commands.
    for (const auto& c : cases) {
        sent.clear();
        auto* button = qobject_cast<QAbstractButton*>(pageAt(c.page)->control(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        button->click();
        EXPECT_EQ(sent, std::vector<int>{c.command}) << "button " << c.button << " on page " << c.page;
    }
    setUserDialogs(nullptr);
}

// The fixed texts of both pages: captions, selector items, group titles and
// button texts.
TEST_F(AdjustmentPages, FixedTexts) {
    startViewer();
    // Joins the items with bars so that a whole list compares as one string. A missing list gives
    // an empty string, which matches no row.
    auto items = [&](int p, int id) {
        auto* list = pageAt(p)->findChild<QComboBox*>(QString::number(id));
        QStringList out;
        if (list)
            for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
        return out.join('|');
    };
    // A missing group or button yields a text with its id, so the comparison fails readably
    // instead of going through a null pointer.
    auto title = [&](int p, int id) {
        auto* box = pageAt(p)->findChild<QGroupBox*>(QString::number(id));
        return box ? box->title() : QString("<no group %1>").arg(id);
    };
    auto buttonText = [&](int p, int id) {
        auto* b = qobject_cast<QAbstractButton*>(pageAt(p)->control(id));
        return b ? b->text() : QString("<no button %1>").arg(id);
    };
    // The kind letter selects the lookup. The fourth item of the Calibration selector and the
    // title of group 7014 are worded differently, and the table pins each wording separately.
    const struct {
        int page, id;
        char kind;  // 't' text, 'i' items, 'g' group title, 'b' button
        const char* expected;
    } cases[] = {
        {0, 7003, 'i', "Gain / Light Control|Color Control|Image Control"},
        {1, 7003, 'i', "Gain / Light Control|Gamma Setting|Usage Count|Defective Pixel Detection|FPN Detection"},
        {0, 7011, 'g', "Gain / Light Control"},
        {0, 7012, 'g', "Color Control"},
        {0, 7013, 'g', "Image Control"},
        {1, 7011, 'g', "Gain / Light Control"},
        {1, 7012, 'g', "Gamma Setting"},
        {1, 7013, 'g', "Usage Count"},
        {1, 7014, 'g', "Defect Pixel Detection"},
        {1, 7015, 'g', "FPN Detection"},
        {0, 7021, 'g', "Camera Info"},
        {0, 4102, 'i', "MGC|AGC"},
        {0, 4103, 'i', "OFF|ALC|MLC"},
        {0, 4112, 'i', "Off|Mode1|Mode2"},
        {0, 4116, 'i', "1280x720|1600x900"},
        {0, 4101, 'i', "100%|200%|400%"},
        {1, 4102, 'i', "Off|Curve1|Curve2|Curve3"},
        {1, 4103, 'i', "OFF|ON"},
        {1, 4104, 'i', "Dark|Bright"},
        {1, 4105, 'i', "OFF|ON (Mode2)"},
        {0, 4002, 't', "Gain Control Mode"},
        {0, 4011, 't', "Defect Pixel Corr."},
        {0, 7008, 't', "1Push AWB"},
        {1, 4003, 't', "Mode"},
        {1, 4004, 't', "Defect Pixel Type"},
        {1, 7009, 't', "Detection"},
        {1, 7022, 't', "num of frames :"},
        {0, 6001, 't', "CIS EEPROM : "},
        {0, 6005, 't', "Defect Pixel Data : 1111111111111111111111111111111"},
        {0, 7002, 't', "LIVE"},
        {0, 3001, 'b', "Default"},
        {0, 3002, 'b', "Data Write"},
        {0, 3003, 'b', "Data Read"},
        {0, 3004, 'b', "Video Capture"},
        {0, 3005, 'b', "Still Capture"},
        {0, 3007, 'b', "Exec"},
        {0, 7016, 'b', "Pause / Play"},
        {0, 7017, 'b', "Play Stop"},
        {1, 3013, 'b', "Start"},
        {1, 3014, 'b', "Upload"},
        {1, 3015, 'b', "Download"},
        {1, 3016, 'b', "Save"},
        {1, 3017, 'b', "Clear"},
        {1, 7018, 'b', "Save as CSV"},
    };
    // Texts are looked up on the page named in the row, since ids such as 4102, 7003 and 3001
    // occur on both.
    for (const auto& c : cases) {
        QString got;
        switch (c.kind) {
        case 't': got = text(c.page, c.id); break;
        case 'i': got = items(c.page, c.id); break;
        case 'g': got = title(c.page, c.id); break;
        default: got = buttonText(c.page, c.id); break;
        }
        EXPECT_EQ(got, c.expected) << "control " << c.id << " on page " << c.page;
    }
    // The defect caption shows its beginning only, up to the colon.
    QLabel* caption = pageAt(0)->findChild<QLabel*>("6005");
    ASSERT_NE(caption, nullptr);
    // The label keeps its full text, checked in the table above, while its width ends exactly
    // after the colon, so the digits that follow are cut off on screen. The width is computed from
    // the label's own font, so it holds for any font.
    EXPECT_EQ(caption->width(), caption->fontMetrics().horizontalAdvance("Defect Pixel Data :"));
}
