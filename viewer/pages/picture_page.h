// SPDX-License-Identifier: MIT
// The Picture page: the first tab, the live picture in colour, and the
// controls of the camera's image pipeline in three groups ("Gain / Light
// Control", "Color Control", "Image Control"). Every slider and list writes
// its camera parameter at once; the device monitor writes them back from the
// camera (camera_readback.h).
#pragma once

#include <array>
#include <cstdint>

#include "pages/page_controls.h"
#include "pages/tab_page.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

namespace zolviewer {

class CsvExport;

using zolparams::kPictureListCount;    // lists 4102..4116
using zolparams::kPictureSliderCount;  // sliders 5101..5126

// Slider indexes (slider id - 5101) the other pages and the read-back refer
// to, taken from the parameter table.
struct PictureSlider {
    enum : int {
        BlackLevel = zolparams::picturePlace(zolparams::kBlackLevel, zolparams::Kind::Level),
        ExposureTime = zolparams::picturePlace(zolparams::kExposureTime, zolparams::Kind::Level),
        DigitalGain = zolparams::picturePlace(zolparams::kDigitalGain, zolparams::Kind::Level),
        ControlTarget = zolparams::picturePlace(zolparams::kControlTarget, zolparams::Kind::Level),
        RedGain = zolparams::picturePlace(zolparams::kRedGain, zolparams::Kind::Level),
        BlueGain = zolparams::picturePlace(zolparams::kBlueGain, zolparams::Kind::Level),
        ImageFineAdj = zolparams::picturePlace(zolparams::kImageFineAdj, zolparams::Kind::Level),
        LightLevel = zolparams::picturePlace(zolparams::kLightLevel, zolparams::Kind::Level),
    };
};
// List indexes (list id - 4102), taken from the parameter table.
struct PictureList {
    enum : int {
        GainControlMode = zolparams::picturePlace(zolparams::kGainControlMode, zolparams::Kind::Choice),
        LightControlMode = zolparams::picturePlace(zolparams::kLightControlMode, zolparams::Kind::Choice),
        Gamma = zolparams::picturePlace(zolparams::kGamma, zolparams::Kind::Choice),
        ImageFlip = zolparams::picturePlace(zolparams::kImageFlip, zolparams::Kind::Choice),
        ImageRotation = zolparams::picturePlace(zolparams::kImageRotation, zolparams::Kind::Choice),
        DefectPixelCorr = zolparams::picturePlace(zolparams::kDefectPixelCorr, zolparams::Kind::Choice),
        FpnCorr = zolparams::picturePlace(zolparams::kFpnCorr, zolparams::Kind::Choice),
        VfpnCorr = zolparams::picturePlace(zolparams::kVfpnCorr, zolparams::Kind::Choice),
    };
};

// The camera parameter of slider `index` / list 4102 + `index`.
const zolparams::CameraParameter& pictureSliderParameter(int index);
const zolparams::CameraParameter& pictureListParameter(int index);

class PicturePage : public TabPage {
    Q_OBJECT
public:
    // `wide`: all groups side by side (the window's wide layout); `csv`: the
    // Calibration page's export, which this page's selection aborts.
    PicturePage(QWidget* parent, int width, bool wide, PageSet& pages, LiveSession& live, CsvExport& csv);
    ~PicturePage() override;

    // The control group the compact layout shows.
    int32_t shownGroup() const { return shownGroup_; }

    // The page's values, read from the parameter model: level(i) is slider
    // i's value, choice(i) list 4102 + i's.
    int32_t level(size_t index) const;
    int32_t choice(size_t index) const;
    // Stores the value, moves the slider (on both pages where both show it)
    // and rewrites the label; no camera call.
    void setLevel(int index, int value);
    // Sends level(index) to the camera.
    void sendLevel(int index);
    // Sends choice(index) to the camera (Gain Control Mode: 3 for "AGC").
    void sendChoice(int index);
    // Stores the value and selects it in the list (no selection when it is
    // not one of the items); no camera call.
    void setChoice(int index, int value);
    // The application's defaults into every slider and list, each sent to the camera.
    void resetToDefaults();
    // One-push white balance: starts it and waits up to `limitMs` for the
    // camera to finish, then shows the camera's red and blue gains.
    void runOnePushWhiteBalance(int limitMs = 5000);

    QLabel* statusText() const { return status_; }
    QWidget* videoHost() const { return videoHost_; }
    QSlider* slider(int index) const { return rows_[index].slider; }
    QLabel* valueLabel(int index) const { return rows_[index].value; }
    QComboBox* list(int index) const { return lists_[index].list; }
    QComboBox* groupSelector() const { return groupSelector_; }
    QGroupBox* group(int g) const { return groups_[g]; }

    // Places the groups: wide (all three side by side) or compact with `shown`
    // at the first position and the others out of sight.
    void placeGroups(bool wide, int shown);
    // Compact layout with group `group` shown.
    void layoutGroups(int group);
    // Enables the controls that depend on the gain and light control modes,
    // the flip and the rotation, on both pages.
    void applyEnableRules();

protected:
    void pageSelected() override;
    void liveHidden() override;
    void liveShown() override;

private:
    void listChosen(int index, int item);

    QWidget* videoHost_;
    QLabel* status_;
    QComboBox* groupSelector_;
    int32_t shownGroup_ = 0;
    std::array<SliderRow, kPictureSliderCount> rows_;
    std::array<ListRow, kPictureListCount> lists_;
    std::array<QGroupBox*, 3> groups_{};
    std::array<QWidget*, 5> separators_{};  // 7004..7007, 7023
    ParameterView view_;
    QLabel* awbCaption_;
    QWidget* awbButton_;
    CsvExport& csv_;
    // The enable state last applied to this page's rule-bound controls, one
    // per rule; the page starts with everything enabled.
    std::array<bool, 6> enableCache_;
};

}  // namespace zolviewer
