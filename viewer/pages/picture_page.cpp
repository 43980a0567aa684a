// SPDX-License-Identifier: MIT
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
#include "core/command_ids.h"
#include "core/user_dialogs.h"
#include "core/viewer_state.h"
#include "imaging/csv_export.h"
#include "imaging/live_session.h"
#include "pages/calibration_page.h"
#include "pages/control_ids.h"
#include "pages/page_set.h"
#include "pages/parameter_model.h"
#include "pages/picture_control.h"

namespace zolviewer {

namespace zp = zolparams;

namespace {

// The rules of the page's enable cache.
enum EnableRule { kRuleExposure, kRuleGain, kRuleAgcAlc, kRuleLight, kRuleFlip, kRuleRotation, kRuleCount };

// Rows of the "Gain / Light Control" group: slider index or list index, and y.
struct Placed {
    // True takes the row from lists_, false from rows_.
    bool list;
    int index;
    int y;
};
// Rows are 24 pixels apart, with gaps after 318, 414 and 630 for the separators. Sliders 1 and 23
// both stand at 390, which works because the constructor hides one of them.
constexpr Placed kGainRows[] = {
    {true, 0, 294},  {true, 1, 318},  {false, 0, 366},  {false, 1, 390},  {false, 23, 390}, {false, 2, 414},
    {false, 3, 462}, {false, 4, 486}, {false, 5, 510},  {false, 6, 534},  {false, 7, 558},  {true, 2, 582},
    {true, 3, 606},  {true, 4, 630},  {false, 24, 678}, {false, 25, 702},
};

// The position is the group number, used alike for the boxes, their heights and the items of the
// group selector.
const char* const kGroupNames[3] = {"Gain / Light Control", "Color Control", "Image Control"};
constexpr int kGroupHeights[3] = {462, 442, 300};

}  // namespace

// The table's pointer is followed unchecked, so the index must be a valid slider; setLevel and
// sendLevel test the range first.
const zp::CameraParameter& pictureSliderParameter(int index) { return *zp::pictureSlider(index); }

const zp::CameraParameter& pictureListParameter(int index) { return *zp::pictureList(index); }

// Reads the model, not the slider, so the result is right even before the control has been
// updated.
int32_t PicturePage::level(size_t index) const { return pages_.model.value(pictureSliderParameter(int(index)).id); }

int32_t PicturePage::choice(size_t index) const { return pages_.model.value(pictureListParameter(int(index)).id); }

PicturePage::PicturePage(QWidget* parent, int width, bool wide, PageSet& pages, LiveSession& live, CsvExport& csv)
    : TabPage(parent, width, kPictureLive, pages, live), csv_(csv) {
    // Adding a rule without enlarging the cache stops the build.
    static_assert(std::tuple_size_v<decltype(enableCache_)> == kRuleCount);
    setObjectName("102");
    // The page can be found from here on, though its controls do not exist yet; readiness is
    // reported only at the end of the constructor.
    pages_.picture = this;
    // True matches the state in which Qt creates the controls, so the first rule that yields false
    // really disables its rows.
    enableCache_.fill(true);

    // The playback video shows in this host in place of the live picture.
    videoHost_ = new QWidget(this);
    videoHost_->setObjectName(QString::number(ids::kVideoHost));
    videoHost_->setGeometry(pictureControl()->geometry());
    videoHost_->hide();

    for (int g = 0; g < 3; ++g) groups_[size_t(g)] = makeGroup(this, ids::group(g), kGroupNames[g], kGroupHeights[g]);
    separators_ = {makeSeparator(this, ids::kFirstSeparator), makeSeparator(this, ids::kFirstSeparator + 1),
                   makeSeparator(this, ids::kFirstSeparator + 2), makeSeparator(this, ids::kFirstSeparator + 3),
                   makeSeparator(this, ids::kLastSeparator)};

    // Lists with their items, item 0 selected; the group selector.
    ParameterModel& model = pages_.model;
    // Done before this page connects to valueChanged, so its own controls get the defaults from
    // the loop over all parameters further down.
    model.resetToDefaults();
    for (int i = 0; i < kPictureListCount; ++i) {
        const zp::CameraParameter& p = pictureListParameter(i);
        lists_[size_t(i)] = makeListRow(this, ids::list(i), p.name, itemsOf(p));
        view_.addList(p.id, lists_[size_t(i)].list);
        // activated is raised by a user's choice only, so a list set through view_ does not come
        // back here as a new choice.
        connect(lists_[size_t(i)].list, &QComboBox::activated, this, [this, i](int item) { listChosen(i, item); });
    }
    groupSelector_ =
        makeListRow(this, ids::kGroupSelector, nullptr, {kGroupNames[0], kGroupNames[1], kGroupNames[2]}).list;
    groupSelector_->resize(200, 22);
    connect(groupSelector_, &QComboBox::activated, this, [this](int item) {
        shownGroup_ = item;
        layoutGroups(item);
    });

    // Sliders: range and page, then the default, each with its label.
    for (int i = 0; i < kPictureSliderCount; ++i) {
        const zp::CameraParameter& p = pictureSliderParameter(i);
        rows_[size_t(i)] = makeSliderRow(this, i, sliderSetupOf(p));
        view_.addSlider(p.id, rows_[size_t(i)]);
        // A move is sent once; the model shows it on both pages.
        connect(rows_[size_t(i)].slider, &QSlider::valueChanged, this,
                [this, id = p.id](int v) { pages_.model.change(id, v); });
    }
    // Fills the labels left empty by makeSliderRow and moves the sliders from their minimum to the
    // model's values. The view blocks the slider signals, so nothing is sent to the camera.
    for (const zp::CameraParameter& p : zp::cameraParameters()) view_.show(p.id, model.value(p.id));
    connect(&model, &ParameterModel::valueChanged, this, [this](int id, int v) { view_.show(id, v); });

    // The exposure time shares its row with the light level and stays out of sight.
    rows_[PictureSlider::ExposureTime].setVisible(false);
    // The list is only hidden: it is still registered with the view, follows the model and is
    // placed with its group.
    lists_[PictureList::VfpnCorr].caption->hide();
    lists_[PictureList::VfpnCorr].list->hide();

    awbCaption_ = makeText(this, ids::kAwbCaption, "1Push AWB");
    QPushButton* awb = makeButton(this, ids::kAwbButton, "Exec", 80);
    awbButton_ = awb;
    connect(awb, &QPushButton::clicked, this, [this] { runOnePushWhiteBalance(); });

    QPushButton* pause = makeButton(this, ids::kPausePlayButton, "Pause / Play");
    pause->move(420, 855);
    connect(pause, &QPushButton::clicked, this, [this] { sendCommand(kCmdPausePlay); });
    QPushButton* stop = makeButton(this, ids::kPlayStopButton, "Play Stop");
    stop->move(518, 855);
    connect(stop, &QPushButton::clicked, this, [this] { sendCommand(kCmdPlayStop); });

    status_ = new QLabel("LIVE", this);
    status_->setObjectName(QString::number(ids::kStatusText));
    status_->setAlignment(Qt::AlignCenter);
    status_->setGeometry(616, 858, 120, 18);

    groupSelector_->move(kFirstGroupX, 240);
    // Every control gets a position here in either layout; the compact one then rearranges them
    // for the selected group.
    placeGroups(true, 0);
    if (wide) {
        // With all three groups side by side there is nothing to select.
        groupSelector_->setEnabled(false);
        groupSelector_->hide();
    } else {
        layoutGroups(shownGroup_);
    }

    // The live page is chosen before the display thread starts, and readiness comes last because
    // the monitor waits for it and should find a complete page.
    live.setLivePage(kPictureLive);
    live.startDisplayThread();
    pages_.setPicturePageReady(true);
}

PicturePage::~PicturePage() {
    // Cleared first, so that lookups through the PageSet find null while the rest of the page is
    // taken down.
    pages_.picture = nullptr;
    live().releaseLivePage(kPictureLive);
    live().stopDisplayThread();
}

// The controls are children of the page and not of the group boxes, so moving a box does not take
// them along and each one is placed here by itself. In the wide layout `shown` has no effect.
void PicturePage::placeGroups(bool wide, int shown) {
    auto left = [&](int g) {
        // The left edges are 830, 1163 and 1496.
        if (wide) return kFirstGroupX + kGroupPitch * g;
        return g == shown ? kFirstGroupX : kHiddenGroupX;
    };
    for (int g = 0; g < 3; ++g) groups_[size_t(g)]->move(left(g), kGroupTop);

    const int x0 = left(0);
    for (const Placed& p : kGainRows) {
        if (p.list)
            lists_[size_t(p.index)].place(x0, p.y);
        else
            rows_[size_t(p.index)].place(x0, p.y);
    }
    // The 9 centres the 4-pixel line on a 22-pixel row: (22 - 4) / 2.
    separators_[0]->move(x0 + kCaptionX, 350 + 9);
    separators_[1]->move(x0 + kCaptionX, 446 + 9);
    separators_[4]->move(x0 + kCaptionX, 662 + 9);

    const int x1 = left(1);
    placeOnRow(awbCaption_, x1 + kCaptionX, 294);
    placeOnRow(awbButton_, x1 + kListX, 294);
    rows_[PictureSlider::RedGain].place(x1, 318);
    rows_[PictureSlider::BlueGain].place(x1, 342);
    separators_[2]->move(x1 + kCaptionX, 374 + 9);
    // Sliders 10 to 18 at y 390 to 582; the loop after the separator puts 19 to 21 at 630 to 678.
    for (int k = 0; k < 9; ++k) rows_[size_t(10 + k)].place(x1, 390 + 24 * k);
    separators_[3]->move(x1 + kCaptionX, 614 + 9);
    for (int k = 0; k < 3; ++k) rows_[size_t(19 + k)].place(x1, 630 + 24 * k);

    const int x2 = left(2);
    // Lists 5 to 14 at y 294 to 510, which leaves the next row, 534, to the slider below them.
    for (int k = 0; k < 10; ++k) lists_[size_t(5 + k)].place(x2, 294 + 24 * k);
    rows_[PictureSlider::ImageFineAdj].place(x2, 534);
    update();
}

// The choice goes into the model first, because everything after it, the enable rules included,
// reads the model and not the list.
void PicturePage::listChosen(int index, int item) {
    // Sent once; the Calibration page's gamma and defect lists follow the model.
    pages_.model.change(pictureListParameter(index).id, item);
    // FPN correction Mode2 is calibrated at unit gain.
    if (index == PictureList::GainControlMode && choice(PictureList::FpnCorr) == 2)
        pages_.model.change(zp::kDigitalGain, 16);
    applyEnableRules();
    // Comes after the enable rules, since those also switch rows of the Calibration page and the
    // lock must have the last word.
    pages_.enforceCalibrationLock();
}

void PicturePage::pageSelected() {
    selectDataFormat(0);
    live().setLivePage(kPictureLive);
    live().setCalibrationView(false);
    // The Calibration page may have switched the FPN correction; the camera
    // gets what this page's list shows.
    if (pages_.mainWindowReady()) pages_.model.send(zp::kFpnCorr);
    emit commandEnableRequested(kCmdSaveCsv, false);
    // The message appears only when abort reports that it ended a save; the Calibration page's CSV
    // controls are then enabled again, provided that page exists.
    if (csv_.abort()) {
        userDialogs().message(this, "CSV File Save Aborted.", "info", MessageIcon::Warning, MessageButtons::Ok);
        if (CalibrationPage* calibration = pages_.calibration.load())
            calibration->setControlsEnabled({ids::kCsvButton, ids::kFrameCountField, ids::kFrameCountStepper}, true);
    }
}

void PicturePage::liveHidden() { pictureControl()->hide(); }

void PicturePage::liveShown() { pictureControl()->show(); }

// Stores and announces without sending; sendLevel passes the stored value to the camera. Both
// ignore an index out of range, as do the two functions for lists.
void PicturePage::setLevel(int index, int value) {
    if (index >= 0 && index < kPictureSliderCount) pages_.model.show(pictureSliderParameter(index).id, value);
}

void PicturePage::sendLevel(int index) {
    if (index >= 0 && index < kPictureSliderCount) pages_.model.send(pictureSliderParameter(index).id);
}

void PicturePage::sendChoice(int index) {
    if (index >= 0 && index < kPictureListCount) pages_.model.send(pictureListParameter(index).id);
}

void PicturePage::setChoice(int index, int value) {
    if (index >= 0 && index < kPictureListCount) pages_.model.show(pictureListParameter(index).id, value);
}

// Derives every enabled state from five list choices in the model. The order of the rules counts:
// a later rule may override what an earlier one set, as rule 4 does with the Calibration page's
// control target from rule 1 and rule 3 with the gain labels from rule 2.
void PicturePage::applyEnableRules() {
    PicturePage* page = this;
    CalibrationPage* calibration = pages_.calibration.load();
    const int g = choice(PictureList::GainControlMode);
    const int l = choice(PictureList::LightControlMode);
    const int f = choice(PictureList::ImageFlip);
    const int r = choice(PictureList::ImageRotation);
    const int p = choice(PictureList::FpnCorr);

    // The rows a rule switches: Picture sliders and lists by index.
    struct Rows {
        std::initializer_list<int> sliders, lists;
    };
    auto apply = [&](TabPage* on, const Rows& rows, bool enabled) {
        for (int i : rows.sliders) on->setSliderRowEnabled(i, enabled);
        for (int i : rows.lists) on->setListRowEnabled(i, enabled);
    };
    // This page changes a rule's controls only when the rule's result changed.
    auto cached = [&](EnableRule rule, bool enabled, const Rows& rows) {
        // This holds only while nothing else switches these rows; a row changed elsewhere stays
        // that way until the rule's result changes.
        if (enableCache_[rule] == enabled) return;
        enableCache_[rule] = enabled;
        apply(page, rows, enabled);
    };
    // Not cached: enableCache_ describes this page's rows only, and the Calibration page may come
    // into being at another time.
    auto onCalibration = [&](int sliderIndex, bool enabled) {
        if (calibration) calibration->setSliderRowEnabled(sliderIndex, enabled);
    };
    const int gainLabel[] = {ids::valueLabel(PictureSlider::DigitalGain),
                             ids::sliderCaption(PictureSlider::DigitalGain)};

    // 1. Exposure time only in manual gain control.
    cached(kRuleExposure, g == 0, {{PictureSlider::ExposureTime}, {}});
    onCalibration(CalibrationSlider::ExposureTime, g == 0);
    onCalibration(CalibrationSlider::ControlTarget, g != 0);

    // 2. Digital gain unless the camera controls it.
    cached(kRuleGain, g != 1, {{PictureSlider::DigitalGain}, {}});
    onCalibration(CalibrationSlider::DigitalGain, g != 1);
    // Runs after the gain row was switched, so the value and caption stay enabled even when the
    // row has just been disabled.
    if (calibration && calibration->choice(CalibrationList::FpnDetection) == 1)
        calibration->setControlsEnabled({gainLabel[0], gainLabel[1]}, true);

    // 3. With FPN correction on, the gain's label follows the manual mode.
    if (p == 1 || p == 2) page->setControlsEnabled({gainLabel[0], gainLabel[1]}, g == 0);

    // 4. Target, hysteresis and the control lists while a control loop runs.
    const bool a = g != 0 || (l != 0 && l != 2);
    // With gain mode 0, light mode 1 enables these rows and light modes 0 and 2 disable them; any
    // other gain mode enables them whatever the light mode.
    cached(kRuleAgcAlc, a, {{PictureSlider::ControlTarget, 4, 5, 6, 7}, {2, 3, 4}});
    onCalibration(CalibrationSlider::ControlTarget, a);

    // 5. Light level in manual light control.
    const bool m = l == 2;
    cached(kRuleLight, m, {{PictureSlider::LightLevel}, {}});
    onCalibration(CalibrationSlider::LightLevel, m);

    // 6, 7. Flip and rotation exclude each other.
    cached(kRuleFlip, r == 0, {{}, {PictureList::ImageFlip}});
    cached(kRuleRotation, f == 0, {{}, {PictureList::ImageRotation}});
}

// Storing through the model's show sends nothing, so each value goes to the camera once, by the
// send that follows. Sliders run from last to first, and lists go to item 0 instead of a table
// default.
void PicturePage::resetToDefaults() {
    for (int i = kPictureSliderCount - 1; i >= 0; --i) {
        setLevel(i, pictureSliderParameter(i).defaultValue);
        sendLevel(i);
    }
    for (int i = 0; i < kPictureListCount; ++i) {
        setChoice(i, 0);
        sendChoice(i);
    }
}

void PicturePage::layoutGroups(int group) { placeGroups(false, group); }

// Starts the camera's white balance and polls every 5 ms until it ends, a call fails or the limit
// passes. The calling thread is blocked meanwhile, hence the wait cursor. After a failure or
// timeout the shown gains stay as they were.
void PicturePage::runOnePushWhiteBalance(int limitMs) {
    using Clock = std::chrono::steady_clock;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (ZOL_Set_AWB(1) == 0) {
        const auto start = Clock::now();
        for (;;) {
            // Starts as still running, so only a 0 written by the call counts as done.
            int state = 1;
            if (ZOL_Get_AWB(&state) != 0) break;
            if (state == 0) {
                // Done: show the gains the camera settled on.
                for (zp::ParamId id : {zp::kRedGain, zp::kBlueGain}) {
                    int gain = 0;
                    // Uses show and not change: the gains come from the camera and need not be
                    // sent back. A gain that cannot be read keeps its shown value.
                    if (zp::parameter(id).read(&gain).ok()) pages_.model.show(id, gain);
                }
                break;
            }
            // Tested after the poll, so the state is read at least once even with a limit of 0.
            if (Clock::now() - start > std::chrono::milliseconds(limitMs)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Override cursors stack, so each set needs its restore; the loop is left by break alone so
    // that every path gets here.
    QApplication::restoreOverrideCursor();
}

}  // namespace zolviewer
