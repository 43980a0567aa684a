#include "pages/picture_page.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <chrono>
#include <thread>

#include "ZOL_API.h"
#include "imaging/display_thread.h"
#include "pages/calibration_page.h"
#include "pages/picture_control.h"
#include "core/command_ids.h"
#include "core/user_dialogs.h"
#include "core/viewer_state.h"

namespace zolviewer {

std::array<int32_t, kPictureSliderCount> pictureLevels{};
std::array<int32_t, kPictureListCount> pictureChoices{};

namespace {

using F = LabelFormat;

const SliderSetup kSliders[kPictureSliderCount] = {
    {"Black Level", 0, 255, 0, F::Integer},
    {"Exposure Time", 0, 438, 400, F::Milliseconds},
    {"Digital Gain", 16, 255, 16, F::Gain},
    {"AGC/ALC Target", 0, 4095, 50, F::Integer},
    {"Target Hysteresis A1", 0, 4095, 0, F::Integer},
    {"Target Hysteresis A2", 0, 4095, 0, F::Integer},
    {"Target Hysteresis B1", 0, 4095, 0, F::Integer},
    {"Target Hysteresis B2", 0, 4095, 0, F::Integer},
    {"Red Gain", -255, 255, 0, F::Decibel},
    {"Blue Gain", -255, 255, 0, F::Decibel},
    {"Color Matrix Rr", -256, 255, 128, F::Matrix},
    {"Color Matrix Rg", -256, 255, 0, F::Matrix},
    {"Color Matrix Rb", -256, 255, 0, F::Matrix},
    {"Color Matrix Gr", -256, 255, 0, F::Matrix},
    {"Color Matrix Gg", -256, 255, 128, F::Matrix},
    {"Color Matrix Gb", -256, 255, 0, F::Matrix},
    {"Color Matrix Br", -256, 255, 0, F::Matrix},
    {"Color Matrix Bg", -256, 255, 0, F::Matrix},
    {"Color Matrix Bb", -256, 255, 128, F::Matrix},
    {"Y Gain", -255, 255, 0, F::Decibel},
    {"Cb Gain", -255, 255, 0, F::Decibel},
    {"Cr Gain", -255, 255, 0, F::Decibel},
    {"Image Fine Adj.", 0, 15, 0, F::Integer},
    {"Light Level", 0, 1023, 0, F::Integer},
    {"ALC Lower Limit", 0, 1023, 64, F::Integer},
    {"ALC Parameter", 16, 255, 16, F::AlcParameter},
};

struct ListSetup {
    const char* caption;
    QStringList items;
};

const ListSetup& listSetup(int index) {
    static const ListSetup lists[kPictureListCount] = {
        {"Gain Control Mode", {"MGC", "AGC"}},
        {"Light Control Mode", {"OFF", "ALC", "MLC"}},
        {"AGC/ALC Speed", {"0", "1", "2", "3", "4", "5", "6", "7"}},
        {"AGC/ALC Area1", {"All", "25x25", "50x50", "75x75", "100x100", "125x125", "150x150", "175x175"}},
        {"AGC/ALC Area2", {"Inside", "Outside"}},
        {"Gamma", {"Off", "Curve1", "Curve2", "Curve3"}},
        {"Image Flip", {"Normal", "H Flip", "V Flip", "H+V Flip"}},
        {"Image Rotation", {"0 degree", "90 degree", "180 degree", "270 degree"}},
        {"DVI Image Size", {"100%", "200%", "400%"}},
        {"Defect Pixel Corr.", {"Off", "On"}},
        {"FPN Corr.", {"Off", "Mode1", "Mode2"}},
        {"Noise Reduction", {"Off", "Low", "Mid", "High"}},
        {"Edge Enhancement", {"Off", "Low", "Mid", "High"}},
        {"VFPN Corr.", {"Off", "On"}},
        {"DVI Resolution", {"1280x720", "1600x900"}},
    };
    return lists[index];
}

int sendLevel(int index, int v) {
    switch (index) {
    case 0: return ZOL_Set_BlackLevel(v);
    case 1: return ZOL_Set_ExposureTime(v);
    case 2: return ZOL_Set_RawGain(v);
    case 3: return ZOL_Set_ControlTarget(v);
    case 4: case 5: case 6: case 7: return ZOL_Set_Hysteresis(index - 4, v);
    case 8: case 9: return ZOL_Set_GainRB(index - 8, v);
    case 19: case 20: case 21: return ZOL_Set_GainYC(index - 19, v);
    case 22: return ZOL_Set_CIS_ClockPhase(v);
    case 23: return ZOL_Set_LightLevel(v);
    case 24: return ZOL_Set_MinLightLevel(v);
    case 25: return ZOL_Set_ALC_Param(v);
    default:
        if (index >= 10 && index <= 18) return ZOL_Set_ColorMatrix(index - 10, v);
        return -1;
    }
}

int sendChoice(int index, int v) {
    switch (index) {
    case 0: return ZOL_Set_ControlMode(0, v >= 1 ? 3 : 0);  // the camera's automatic gain control is mode 3
    case 1: return ZOL_Set_ControlMode(1, v);
    case 2: return ZOL_Set_ControlSpeed(v);
    case 3: return ZOL_Set_ControlMonitor(0, v);
    case 4: return ZOL_Set_ControlMonitor(1, v);
    case 5: return ZOL_Set_Gamma(v);
    case 6: return ZOL_Set_ImageFlip(v);
    case 7: return ZOL_Set_ImageRotation(v);
    case 8: return ZOL_Set_DVIImageSize(v);
    case 9: return ZOL_Set_DP_Corr(v);
    case 10: return ZOL_Set_FPN_Corr(v);
    case 11: return ZOL_Set_NoiseReduction(v);
    case 12: return ZOL_Set_EdgeEnhancement(v);
    case 13: return ZOL_Set_VFPN_Corr(v);
    case 14: return ZOL_Set_DVIResolution(v);
    default: return -1;
    }
}

// The enable state last applied to this page's rule-bound controls, one per
// rule (exposure, digital gain, AGC/ALC, light level, flip, rotation); the
// dialog starts with everything enabled.
enum EnableRule { kRuleExposure, kRuleGain, kRuleAgcAlc, kRuleLight, kRuleFlip, kRuleRotation, kRuleCount };
std::array<bool, kRuleCount> enableCache;

// Rows of the "Gain / Light Control" group: slider index or list index, and y.
struct Placed {
    bool list;
    int index;
    int y;
};
constexpr Placed kGainRows[] = {
    {true, 0, 294}, {true, 1, 318}, {false, 0, 366}, {false, 1, 390}, {false, 23, 390}, {false, 2, 414},
    {false, 3, 462}, {false, 4, 486}, {false, 5, 510}, {false, 6, 534}, {false, 7, 558}, {true, 2, 582},
    {true, 3, 606}, {true, 4, 630}, {false, 24, 678}, {false, 25, 702},
};

const char* const kGroupNames[3] = {"Gain / Light Control", "Color Control", "Image Control"};
constexpr int kGroupHeights[3] = {462, 442, 300};

QString levelText(int index) { return formatLevel(kSliders[index].format, pictureLevels[size_t(index)]); }

}  // namespace

const SliderSetup& pictureSliderSetup(int index) { return kSliders[index]; }

QStringList pictureListItems(int index) { return listSetup(index).items; }

PicturePage* thePicturePage() { return static_cast<PicturePage*>(picturePage.load()); }

PicturePage::PicturePage(QWidget* parent, int width) : TabPage(parent, width, kPictureLive) {
    setObjectName("102");
    picturePage = this;
    enableCache.fill(true);

    // The playback video shows in this host in place of the live picture.
    videoHost_ = new QWidget(this);
    videoHost_->setObjectName("7001");
    videoHost_->setGeometry(pictureControl()->geometry());
    videoHost_->hide();

    for (int g = 0; g < 3; ++g) groups_[size_t(g)] = makeGroup(this, 7011 + g, kGroupNames[g], kGroupHeights[g]);
    separators_ = {makeSeparator(this, 7004), makeSeparator(this, 7005), makeSeparator(this, 7006),
                   makeSeparator(this, 7007), makeSeparator(this, 7023)};

    // Lists with their items, item 0 selected; the group selector.
    for (int i = 0; i < kPictureListCount; ++i) {
        lists_[size_t(i)] = makeListRow(this, 4102 + i, listSetup(i).caption, listSetup(i).items);
        connect(lists_[size_t(i)].list, &QComboBox::activated, this, [this, i](int item) { listChosen(i, item); });
    }
    groupSelector_ = makeListRow(this, 7003, nullptr,
                                 {kGroupNames[0], kGroupNames[1], kGroupNames[2]}).list;
    groupSelector_->resize(200, 22);
    connect(groupSelector_, &QComboBox::activated, this, [](int item) {
        viewer.pictureGroup = item;
        layoutPictureGroups(item);
    });

    // Sliders: range and page, then the default, each with its label.
    for (int i = 0; i < kPictureSliderCount; ++i) {
        rows_[size_t(i)] = makeSliderRow(this, i, kSliders[i]);
        pictureLevels[size_t(i)] = kSliders[i].minimum;
        showPictureLabel(i);
    }
    for (int i = 0; i < kPictureSliderCount; ++i) setPictureLevel(i, kSliders[i].defaultValue);
    for (int i = 0; i < kPictureSliderCount; ++i)
        connect(rows_[size_t(i)].slider, &QSlider::valueChanged, this, [this, i](int v) { sliderMoved(i, v); });
    for (int i = 0; i < kPictureListCount; ++i) setPictureChoice(i, 0);

    // The exposure time shares its row with the light level and stays out of sight.
    rows_[kExposureTime].setVisible(false);
    lists_[kVfpnCorr].caption->hide();
    lists_[kVfpnCorr].list->hide();

    awbCaption_ = makeText(this, 7008, "1Push AWB");
    QPushButton* awb = makeButton(this, 3007, "Exec", 80);
    awbButton_ = awb;
    connect(awb, &QPushButton::clicked, this, [] { runOnePushWhiteBalance(); });

    QPushButton* pause = makeButton(this, 7016, "Pause / Play");
    pause->move(420, 855);
    connect(pause, &QPushButton::clicked, this, [this] { sendCommand(kCmdPausePlay); });
    QPushButton* stop = makeButton(this, 7017, "Play Stop");
    stop->move(518, 855);
    connect(stop, &QPushButton::clicked, this, [this] { sendCommand(kCmdPlayStop); });

    status_ = new QLabel("LIVE", this);
    status_->setObjectName("7002");
    status_->setAlignment(Qt::AlignCenter);
    status_->setGeometry(616, 858, 120, 18);

    groupSelector_->move(kFirstGroupX, 240);
    const bool wide = viewer.windowMode.load() != 0;
    placeGroups(true, 0);
    if (wide) {
        groupSelector_->setEnabled(false);
        groupSelector_->hide();
    } else {
        layoutPictureGroups(viewer.pictureGroup);
    }

    viewer.livePage = kPictureLive;
    startDisplayThread();
    viewer.picturePageReady = 1;
}

PicturePage::~PicturePage() {
    picturePage = nullptr;
    int32_t self = kPictureLive;
    viewer.livePage.compare_exchange_strong(self, kNoLivePage);
    stopDisplayThread();
}

void PicturePage::placeGroups(bool wide, int shown) {
    auto left = [&](int g) {
        if (wide) return kFirstGroupX + kGroupPitch * g;
        return g == shown ? kFirstGroupX : kHiddenGroupX;
    };
    for (int g = 0; g < 3; ++g) groups_[size_t(g)]->move(left(g), kGroupTop);

    const int x0 = left(0);
    for (const Placed& p : kGainRows) {
        if (p.list) lists_[size_t(p.index)].place(x0, p.y);
        else rows_[size_t(p.index)].place(x0, p.y);
    }
    separators_[0]->move(x0 + kCaptionX, 350 + 9);
    separators_[1]->move(x0 + kCaptionX, 446 + 9);
    separators_[4]->move(x0 + kCaptionX, 662 + 9);

    const int x1 = left(1);
    placeOnRow(awbCaption_, x1 + kCaptionX, 294);
    placeOnRow(awbButton_, x1 + kListX, 294);
    rows_[kRedGain].place(x1, 318);
    rows_[kBlueGain].place(x1, 342);
    separators_[2]->move(x1 + kCaptionX, 374 + 9);
    for (int k = 0; k < 9; ++k) rows_[size_t(10 + k)].place(x1, 390 + 24 * k);
    separators_[3]->move(x1 + kCaptionX, 614 + 9);
    for (int k = 0; k < 3; ++k) rows_[size_t(19 + k)].place(x1, 630 + 24 * k);

    const int x2 = left(2);
    for (int k = 0; k < 10; ++k) lists_[size_t(5 + k)].place(x2, 294 + 24 * k);
    rows_[kImageFineAdj].place(x2, 534);
    update();
}

void PicturePage::sliderMoved(int index, int value) {
    pictureLevels[size_t(index)] = value;
    showPictureLabel(index);
    sendPictureLevel(index);
    // The Calibration page shows the same camera values; its copy is not sent again.
    if (index <= kControlTarget) setCalibrationLevel(index, value);
    else if (index == kLightLevel) setCalibrationLevel(kCalLightLevel, value);
}

void PicturePage::listChosen(int index, int item) {
    pictureChoices[size_t(index)] = item;
    sendPictureChoice(index);
    switch (index) {
    case kGainControlMode:
        // FPN correction Mode2 is calibrated at unit gain.
        if (pictureChoices[kFpnCorr] == 2) {
            setPictureLevel(kDigitalGain, 16);
            ZOL_Set_RawGain(16);
            setCalibrationLevel(kCalDigitalGain, 16);
        }
        break;
    case kGammaList: setCalibrationChoice(kCalGammaMode, item); break;
    case kDefectPixelCorr: setCalibrationChoice(kCalDefectMode, item); break;
    default: break;
    }
    applyEnableRules();
    enforceCalibrationLock();
}

void PicturePage::pageSelected() {
    selectDataFormat(0);
    viewer.livePage = kPictureLive;
    viewer.calibrationView = 0;
    // The Calibration page may have switched the FPN correction; the camera
    // gets what this page's list shows.
    if (viewer.mainWindowReady.load()) ZOL_Set_FPN_Corr(pictureChoices[kFpnCorr]);
    emit commandEnableRequested(kCmdSaveCsv, false);
    if (viewer.csvExportActive.load()) {
        viewer.csvExportActive = 0;
        viewer.csvFramesLeft = 0;
        userDialogs().message(this, "CSV File Save Aborted.", "info", MessageIcon::Warning, MessageButtons::Ok);
        if (TabPage* calibration = calibrationPage.load()) calibration->setControlsEnabled({7018, 7020, 7019}, true);
    }
}

void PicturePage::liveHidden() { pictureControl()->hide(); }

void PicturePage::liveShown() { pictureControl()->show(); }

void showPictureLabel(int index) {
    PicturePage* page = thePicturePage();
    if (!page || index < 0 || index >= kPictureSliderCount) return;
    page->valueLabel(index)->setText(levelText(index));
}

void setPictureLevel(int index, int value) {
    if (index < 0 || index >= kPictureSliderCount) return;
    pictureLevels[size_t(index)] = value;
    if (PicturePage* page = thePicturePage()) {
        const QSignalBlocker quiet(page->slider(index));
        page->slider(index)->setValue(value);
    }
    showPictureLabel(index);
}

void sendPictureLevel(int index) {
    if (index >= 0 && index < kPictureSliderCount) sendLevel(index, pictureLevels[size_t(index)]);
}

void sendPictureChoice(int index) {
    if (index >= 0 && index < kPictureListCount) sendChoice(index, pictureChoices[size_t(index)]);
}

void setPictureChoice(int index, int value) {
    if (index < 0 || index >= kPictureListCount) return;
    pictureChoices[size_t(index)] = value;
    if (PicturePage* page = thePicturePage()) {
        QComboBox* list = page->list(index);
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    }
}

void applyEnableRules() {
    PicturePage* page = thePicturePage();
    if (!page) return;
    TabPage* calibration = calibrationPage.load();
    const int g = pictureChoices[kGainControlMode];
    const int l = pictureChoices[kLightControlMode];
    const int f = pictureChoices[kImageFlip];
    const int r = pictureChoices[kImageRotation];
    const int p = pictureChoices[kFpnCorr];

    // This page changes a rule's controls only when the rule's result changed.
    auto cached = [&](EnableRule rule, bool enabled, std::initializer_list<int> ids) {
        if (enableCache[rule] == enabled) return;
        enableCache[rule] = enabled;
        page->setControlsEnabled(ids, enabled);
    };
    auto onCalibration = [&](std::initializer_list<int> ids, bool enabled) {
        if (calibration) calibration->setControlsEnabled(ids, enabled);
    };

    // 1. Exposure time only in manual gain control.
    cached(kRuleExposure, g == 0, {5102, 5202, 5002});
    onCalibration({5102, 5202, 5002}, g == 0);
    onCalibration({5104, 5204, 5004}, g != 0);

    // 2. Digital gain unless the camera controls it.
    cached(kRuleGain, g != 1, {5103, 5203, 5003});
    onCalibration({5103, 5203, 5003}, g != 1);
    if (calibrationChoices[kCalFpnDetection] == 1) onCalibration({5203, 5003}, true);

    // 3. With FPN correction on, the gain's label follows the manual mode.
    if (p == 1 || p == 2) page->setControlsEnabled({5203, 5003}, g == 0);

    // 4. Target, hysteresis and the control lists while a control loop runs.
    const bool a = g != 0 || (l != 0 && l != 2);
    cached(kRuleAgcAlc, a,
           {5104, 5204, 5004, 5105, 5205, 5005, 5106, 5206, 5006, 5107, 5207, 5007, 5108, 5208, 5008, 4104, 4004,
            4105, 4005, 4106, 4006});
    onCalibration({5104, 5204, 5004}, a);

    // 5. Light level in manual light control.
    const bool m = l == 2;
    cached(kRuleLight, m, {5124, 5224, 5024});
    onCalibration({5108, 5208, 5008}, m);

    // 6, 7. Flip and rotation exclude each other.
    cached(kRuleFlip, r == 0, {4108, 4008});
    cached(kRuleRotation, f == 0, {4109, 4009});
}

void resetPictureToDefaults() {
    for (int i = kPictureSliderCount - 1; i >= 0; --i) {
        setPictureLevel(i, kSliders[i].defaultValue);
        sendPictureLevel(i);
    }
    for (int i = 0; i < kPictureListCount; ++i) {
        setPictureChoice(i, 0);
        sendPictureChoice(i);
    }
}

void layoutPictureGroups(int group) {
    if (PicturePage* page = thePicturePage()) page->placeGroups(false, group);
}

void runOnePushWhiteBalance(int limitMs) {
    using Clock = std::chrono::steady_clock;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (ZOL_Set_AWB(1) == 0) {
        const auto start = Clock::now();
        for (;;) {
            int state = 1;
            if (ZOL_Get_AWB(&state) != 0) break;
            if (state == 0) {
                // Done: show the gains the camera settled on.
                for (int channel = 0; channel < 2; ++channel) {
                    int gain = 0;
                    if (ZOL_Get_GainRB(channel, &gain) == 0) setPictureLevel(kRedGain + channel, gain);
                }
                break;
            }
            if (Clock::now() - start > std::chrono::milliseconds(limitMs)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    QApplication::restoreOverrideCursor();
}

}  // namespace zolviewer
