// SPDX-License-Identifier: MIT
#include "pages/calibration_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "ZOL_API.h"
#include "core/command_ids.h"
#include "core/viewer_state.h"
#include "imaging/csv_export.h"
#include "imaging/live_session.h"
#include "pages/camera_job.h"
#include "pages/control_ids.h"
#include "pages/page_set.h"
#include "pages/parameter_model.h"
#include "pages/picture_page.h"

namespace zolviewer {

namespace zp = zolparams;

namespace {

// The sliders that are the page's own; the others show a camera parameter.
const SliderSetup kOwnSliders[kCalibrationSliderCount] = {
    {},
    {},
    {},
    {},
    {"Upper Limit", 0, 255, 255, LabelFormat::Integer},
    {"Usage Count", 0, 255, 0, LabelFormat::Integer},
    {"Threshold Level", 0, 255, 128, LabelFormat::Integer},
    {},
};

// The camera parameter slider / list `index` shows, or null.
const zp::CameraParameter* sliderParameter(int index) { return zp::calibrationControl(zp::Kind::Level, index); }
// Returns a parameter only for lists that mirror it. The FPN Detection list takes its place from
// kFpnCorr but keeps its own off/on choice, so it must come back null here for listChosen to reach
// its special case.
const zp::CameraParameter* listParameter(int index) {
    const zp::CameraParameter* p = zp::calibrationControl(zp::Kind::Choice, index);
    return p && p->calibrationLink == zp::CalibrationLink::Mirror ? p : nullptr;
}

// The empty entries of kOwnSliders rely on a camera parameter at the same index. Without one the
// slider would get neither caption nor range.
SliderSetup sliderSetup(int index) {
    const zp::CameraParameter* p = sliderParameter(index);
    return p ? sliderSetupOf(*p) : kOwnSliders[index];
}

struct ListSetup {
    const char* caption;
    QStringList items;
};

// An item's position is its value: choosing "Curve2" passes 2 to the model, so reordering the
// items changes what is set. The index is not checked and must be below kCalibrationListCount.
const ListSetup& listSetup(int index) {
    static const ListSetup lists[kCalibrationListCount] = {
        {"Mode", {"Off", "Curve1", "Curve2", "Curve3"}},
        {"Mode", {"OFF", "ON"}},
        {"Defect Pixel Type", {"Dark", "Bright"}},
        {"Mode", {"OFF", "ON (Mode2)"}},
    };
    return lists[index];
}

// The position here is the group number used by the heights, the wide offsets, TableButton::group
// and the items of the group selector, so they must all change together.
const char* const kGroupNames[5] = {"Gain / Light Control", "Gamma Setting", "Usage Count", "Defect Pixel Detection",
                                    "FPN Detection"};
constexpr int kGroupHeights[5] = {152, 104, 128, 578, 578};
// Wide layout: left edge and vertical offset of each group.
constexpr int kWideX[5] = {kFirstGroupX, kFirstGroupX, kFirstGroupX, kFirstGroupX + kGroupPitch,
                           kFirstGroupX + 2 * kGroupPitch};
// Groups 0 to 2 share the first column and are stacked: group 0 is 152 high and group 1 starts at
// 170, group 1 ends at 170 + 104 = 274 and group 2 starts at 290.
constexpr int kWideY0[5] = {0, 170, 290, 0, 0};

// Table buttons of the groups: id, text, group, column (0 first, 1 second), y.
struct TableButton {
    int id;
    const char* text;
    int group;
    int column;
    // The y of the compact layout. The wide layout adds the group's offset, so the Save button of
    // Usage Count sits at 366 in one and at 366 + 290 = 656 in the other.
    int y;
};
// Both the constructor, which creates the buttons, and placeGroups, which positions them, run over
// this table.
constexpr TableButton kTableButtons[] = {
    {ids::kGammaUpload, "Upload", 1, 0, 318},
    {ids::kGammaDownload, "Download", 1, 1, 318},
    {ids::kGammaSave, "Save", 1, 0, 342},
    {ids::kGammaClear, "Clear", 1, 1, 342},
    {ids::kUpperLimitSave, "Save", 2, 0, 318},
    {ids::kUsageCountSave, "Save", 2, 0, 366},
    {ids::kDefectStart, "Start", 3, 0, 366},
    {ids::kDefectUpload, "Upload", 3, 0, 390},
    {ids::kDefectDownload, "Download", 3, 1, 390},
    {ids::kDefectSave, "Save", 3, 0, 414},
    {ids::kDefectClear, "Clear", 3, 1, 414},
    {ids::kFpnStart, "Start", 4, 0, 318},
    {ids::kFpnUpload, "Upload", 4, 0, 342},
    {ids::kFpnDownload, "Download", 4, 1, 342},
    {ids::kFpnSave, "Save", 4, 0, 366},
    {ids::kFpnClear, "Clear", 4, 1, 366},
};

}  // namespace

// Each value has one home: the model for a camera parameter, ownLevels_ for the rest. Read through
// here, since the ownLevels_ entry of a camera slider is not kept up to date.
int32_t CalibrationPage::level(size_t index) const {
    const zp::CameraParameter* p = sliderParameter(int(index));
    return p ? pages_.model.value(p->id) : ownLevels_[index];
}

int32_t CalibrationPage::choice(size_t index) const {
    const zp::CameraParameter* p = listParameter(int(index));
    return p ? pages_.model.value(p->id) : ownChoices_[index];
}

// The order matters: controls are created first, then filled with their values, and only then are
// the slider signals connected. Placement follows once every control exists, because placeGroups
// touches all of them.
CalibrationPage::CalibrationPage(QWidget* parent, int width, bool wide, PageSet& pages, LiveSession& live,
                                 CsvExport& csvExport)
    : TabPage(parent, width, kCalibrationLive, pages, live), csv_(csvExport) {
    setObjectName("103");
    pages_.calibration = this;
    // The usage controls and save buttons start enabled.
    pages_.setCisEepromPresent(true);

    for (int g = 0; g < 5; ++g) groups_[size_t(g)] = makeGroup(this, ids::group(g), kGroupNames[g], kGroupHeights[g]);
    separator_ = makeSeparator(this, ids::kFirstSeparator);

    ParameterModel& model = pages_.model;
    for (int i = 0; i < kCalibrationListCount; ++i) {
        lists_[size_t(i)] = makeListRow(this, ids::list(i), listSetup(i).caption, listSetup(i).items);
        if (const zp::CameraParameter* p = listParameter(i)) view_.addList(p->id, lists_[size_t(i)].list);
        // Qt emits activated only for a choice by the user, not for setCurrentIndex, so values
        // shown by setChoice do not come back as changes.
        connect(lists_[size_t(i)].list, &QComboBox::activated, this, [this, i](int item) { listChosen(i, item); });
    }
    groupSelector_ =
        makeListRow(this, ids::kGroupSelector, nullptr,
                    {kGroupNames[0], kGroupNames[1], kGroupNames[2], "Defective Pixel Detection", kGroupNames[4]})
            .list;
    groupSelector_->resize(200, 22);
    groupSelector_->move(kFirstGroupX, 240);
    connect(groupSelector_, &QComboBox::activated, this, [this](int item) {
        shownGroup_ = item;
        layoutGroups(item);
    });

    for (int i = 0; i < kCalibrationSliderCount; ++i) {
        rows_[size_t(i)] = makeSliderRow(this, i, sliderSetup(i));
        if (const zp::CameraParameter* p = sliderParameter(i)) view_.addSlider(p->id, rows_[size_t(i)]);
    }
    // Only the page's own sliders need this: Upper Limit starts at 255, Usage Count at 0 and
    // Threshold Level at 128. The camera sliders get the model's values next.
    for (int i = 0; i < kCalibrationSliderCount; ++i)
        if (!sliderParameter(i)) setLevel(i, kOwnSliders[i].defaultValue);
    // The valueChanged signal reports later changes only, so the values the model already holds
    // are shown once by hand.
    for (const zp::CameraParameter& p : zp::cameraParameters()) view_.show(p.id, model.value(p.id));
    connect(&model, &ParameterModel::valueChanged, this, [this](int id, int v) { view_.show(id, v); });
    // Connected after the initial values are in place, otherwise filling the sliders would run
    // sliderMoved and pass those values on as changes.
    for (int i = 0; i < kCalibrationSliderCount; ++i)
        connect(rows_[size_t(i)].slider, &QSlider::valueChanged, this, [this, i](int v) { sliderMoved(i, v); });
    // Exposure time and light level are placed on the same row, so only one of them may be visible
    // at a time.
    rows_[CalibrationSlider::ExposureTime].setVisible(false);

    for (const TableButton& b : kTableButtons) makeButton(this, b.id, b.text, 80);
    // Hidden rather than left out, because placeGroups looks up every button of kTableButtons.
    control(ids::kFpnStart)->hide();
    // FPN Save needs the detection mode, which starts off.
    control(ids::kFpnSave)->setEnabled(false);
    makeText(this, ids::kDefectDetectionCaption, "Detection");
    makeText(this, ids::kFpnDetectionCaption, "Detection");

    defectText_ = new QPlainTextEdit(this);
    defectText_->setObjectName(QString::number(ids::kDefectTableText));
    fpnText_ = new QPlainTextEdit(this);
    fpnText_->setObjectName(QString::number(ids::kFpnTableText));
    for (QPlainTextEdit* edit : {defectText_, fpnText_}) {
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    // Both texts end at the same height: this one is placed at 438 and is 400 high, the FPN text
    // at 390 and is 448 high, which gives 838 for each. The CSV controls start below, at 855.
    defectText_->resize(kGroupWidth - 2 * kCaptionX, 400);
    fpnText_->resize(kGroupWidth - 2 * kCaptionX, 448);

    // The CSV export: its button and the frame count with its up-down control.
    QPushButton* csv = makeButton(this, ids::kCsvButton, "Save as CSV", 85);
    csv->move(300, 855);
    connect(csv, &QPushButton::clicked, this, [this] { sendCommand(kCmdSaveCsv); });
    makeText(this, ids::kFrameCountCaption, "num of frames :", 86)->move(388, 859);
    frameCount_ = new QLineEdit(this);
    frameCount_->setObjectName(QString::number(ids::kFrameCountField));
    frameCount_->setReadOnly(true);
    frameCount_->setAlignment(Qt::AlignRight);
    frameCount_->setGeometry(476, 855, 26, 24);
    // textChanged also fires for setText, so the first value set below and each new number from
    // the stepper reach the export through frameCountEdited.
    connect(frameCount_, &QLineEdit::textChanged, this, &CalibrationPage::frameCountEdited);
    stepper_ = new UpDownControl(this);
    stepper_->setObjectName(QString::number(ids::kFrameCountStepper));
    stepper_->move(502, 855);
    connect(stepper_, &UpDownControl::stepped, this, &CalibrationPage::frameCountStepped);

    placeGroups(true, 0);
    // Everything has just been placed side by side. The compact layout now moves all groups but
    // one out of view and keeps the selector to switch between them.
    if (wide) {
        groupSelector_->setEnabled(false);
        groupSelector_->hide();
    } else {
        layoutGroups(shownGroup_);
    }

    frameCount_->setText("1");

    // The qualified name is needed: inside the class, clearDefectTable alone finds the page's own
    // method without parameters.
    zolviewer::clearDefectTable(defectTable);
    job_ = new CameraJob(this);
    connectTableButtons();
    pages_.setCalibrationPageReady(true);
}

// The job is deleted by hand because Qt would delete it as a child only in the base class
// destructor, when the page's own members are already gone.
CalibrationPage::~CalibrationPage() {
    // A running table operation ends first; its outcome is no longer shown.
    delete job_;
    job_ = nullptr;
    pages_.calibration = nullptr;
    live().releaseLivePage(kCalibrationLive);
    live().stopDisplayThread();
}

// The controls are children of the page, not of the group boxes, so moving a box does not carry
// them along and each one is placed here. Groups not shown are moved to kHiddenGroupX instead of
// being hidden, which leaves the visible and enabled states of their controls alone.
void CalibrationPage::placeGroups(bool wide, int shown) {
    int x[5], y0[5];
    for (int g = 0; g < 5; ++g) {
        x[g] = wide ? kWideX[g] : (g == shown ? kFirstGroupX : kHiddenGroupX);
        y0[g] = wide ? kWideY0[g] : 0;
        groups_[size_t(g)]->move(x[g], kGroupTop + y0[g]);
    }
    // Gain / Light Control.
    rows_[CalibrationSlider::BlackLevel].place(x[0], 294 + y0[0]);
    rows_[CalibrationSlider::ExposureTime].place(x[0], 318 + y0[0]);
    rows_[CalibrationSlider::LightLevel].place(x[0], 318 + y0[0]);
    rows_[CalibrationSlider::DigitalGain].place(x[0], 342 + y0[0]);
    separator_->move(x[0] + kCaptionX, 374 + 9 + y0[0]);
    rows_[CalibrationSlider::ControlTarget].place(x[0], 390 + y0[0]);
    // Gamma Setting.
    lists_[CalibrationList::GammaMode].place(x[1], 294 + y0[1]);
    // Usage Count.
    rows_[CalibrationSlider::UpperLimit].place(x[2], 294 + y0[2]);
    rows_[CalibrationSlider::UsageCount].place(x[2], 342 + y0[2]);
    // Defect Pixel Detection.
    lists_[CalibrationList::DefectMode].place(x[3], 294 + y0[3]);
    lists_[CalibrationList::DefectType].place(x[3], 318 + y0[3]);
    rows_[CalibrationSlider::Threshold].place(x[3], 342 + y0[3]);
    placeOnRow(control(ids::kDefectDetectionCaption), x[3] + kCaptionX, 366 + y0[3]);
    defectText_->move(x[3] + kCaptionX, 438 + y0[3]);
    // FPN Detection.
    lists_[CalibrationList::FpnDetection].place(x[4], 294 + y0[4]);
    placeOnRow(control(ids::kFpnDetectionCaption), x[4] + kCaptionX, 318 + y0[4]);
    fpnText_->move(x[4] + kCaptionX, 390 + y0[4]);

    for (const TableButton& b : kTableButtons)
        placeOnRow(control(b.id), x[b.group] + (b.column ? kSecondButtonX : kListX), b.y + y0[b.group]);
    update();
}

// For an own slider setLevel sets the position it already has and so mainly stores the value and
// rewrites the label.
void CalibrationPage::sliderMoved(int index, int value) {
    // A camera parameter is sent once and shown on both pages by the model.
    if (const zp::CameraParameter* p = sliderParameter(index))
        pages_.model.change(p->id, value);
    else
        setLevel(index, value);
}

void CalibrationPage::listChosen(int index, int item) {
    if (const zp::CameraParameter* p = listParameter(index)) {
        pages_.model.change(p->id, item);
    } else {
        // Stored before enforceLock runs below, since that reads the detection mode back through
        // choice().
        ownChoices_[size_t(index)] = item;
        if (index == CalibrationList::FpnDetection) {
            // Detection works on the camera's Mode2 correction.
            pages_.model.change(zp::kFpnCorr, item == 1 ? 2 : 0);
            setControlsEnabled({ids::kFpnSave}, item == 1 && pages_.cisEepromPresent());
        }
    }
    enforceLock();
    pages_.applyEnableRules();
}

// Keeps the count within 1 to 100: "250" gives 100, and empty or non-numeric text reads as 0 and
// gives 1. The upper limit is applied while the number is unsigned, so a huge one cannot turn
// negative as an int.
void CalibrationPage::frameCountEdited() {
    const int n = int(std::min(frameCount_->text().toUInt(), 100u));
    csv_.setFrameCount(std::max(n, 1));
}

// Only the sign of delta counts; the step is always one. At 100 a step up stays at 100, at 1 a
// step down stays at 1.
void CalibrationPage::frameCountStepped(int delta) {
    int n = int(std::min(frameCount_->text().toUInt(), 1000u));
    if (delta > 0)
        n = std::min(n + 1, 100);
    else if (delta < 0)
        n = std::max(n - 1, 1);
    csv_.setFrameCount(n);
    frameCount_->setText(QString::number(n));
}

void CalibrationPage::pageSelected() {
    selectDataFormat(1);
    live().setCalibrationView(true);
    live().setLivePage(kCalibrationLive);
    // Calibration starts with the FPN correction off.
    setChoice(CalibrationList::FpnDetection, 0);
    // setChoice has only changed the page's list, so the correction itself must be switched off
    // through the model.
    pages_.model.change(zp::kFpnCorr, 0);
    setControlsEnabled({ids::kFpnSave}, false);
    pages_.applyEnableRules();
    emit commandEnableRequested(kCmdSaveCsv, !csv_.active());
}

void CalibrationPage::showLabel(int index) {
    if (index < 0 || index >= kCalibrationSliderCount) return;
    valueLabel(index)->setText(QString::fromStdString(formatLevel(sliderSetup(index).format, level(size_t(index)))));
}

void CalibrationPage::setLevel(int index, int value) {
    if (index < 0 || index >= kCalibrationSliderCount) return;
    if (const zp::CameraParameter* p = sliderParameter(index)) {
        pages_.model.show(p->id, value);
        return;
    }
    ownLevels_[size_t(index)] = value;
    {
        // Without the blocker setValue would emit valueChanged and enter setLevel again through
        // sliderMoved.
        const QSignalBlocker quiet(slider(index));
        slider(index)->setValue(value);
    }
    showLabel(index);
}

void CalibrationPage::setChoice(int index, int value) {
    if (index < 0 || index >= kCalibrationListCount) return;
    if (const zp::CameraParameter* p = listParameter(index)) {
        pages_.model.show(p->id, value);
        return;
    }
    ownChoices_[size_t(index)] = value;
    QComboBox* shown = list(index);
    // A value without an item, such as 2 in a list of two, clears the selection, while the stored
    // choice keeps it.
    shown->setCurrentIndex(value >= 0 && value < shown->count() ? value : -1);
}

void CalibrationPage::enforceLock() {
    // This only applies the lock. With the mode off it returns without restoring anything, so
    // callers run applyEnableRules as well.
    if (choice(CalibrationList::FpnDetection) != 1) return;
    setSliderRowEnabled(CalibrationSlider::ExposureTime, false);
    setSliderRowEnabled(CalibrationSlider::ControlTarget, true);
    setControlsEnabled({ids::slider(CalibrationSlider::DigitalGain)}, false);
    setControlsEnabled(
        {ids::valueLabel(CalibrationSlider::DigitalGain), ids::sliderCaption(CalibrationSlider::DigitalGain)}, true);
}

void CalibrationPage::resetToDefaults(int full) {
    for (int i = 0; i < kCalibrationSliderCount; ++i) {
        const zp::CameraParameter* p = sliderParameter(i);
        if (!full && p) continue;
        setLevel(i, sliderSetup(i).defaultValue);
        // Sent after setLevel, which puts the default into the model without a camera call; the
        // other way round the old value would go out.
        if (p) pages_.model.send(p->id);
    }
    // Gamma and defect correction are sent as off; the other two lists stay on the page.
    for (int i = 0; i < kCalibrationListCount; ++i) {
        // All four lists go back to their first item whatever `full` says. For FPN Detection this
        // resets the page's choice only and leaves kFpnCorr untouched.
        setChoice(i, 0);
        if (const zp::CameraParameter* p = listParameter(i)) pages_.model.send(p->id);
    }
}

// Does not record the group in shownGroup_; the selector's handler does that before it calls this.
void CalibrationPage::layoutGroups(int group) { placeGroups(false, group); }

}  // namespace zolviewer
