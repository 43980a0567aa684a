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

// Slider indexes the other pages and the read-back refer to.
enum PictureSlider : int {
    kBlackLevel = 0,
    kExposureTime = 1,
    kDigitalGain = 2,
    kControlTarget = 3,
    kRedGain = 8,
    kBlueGain = 9,
    kImageFineAdj = 22,
    kLightLevel = 23,
};
// List indexes (list id - 4102).
enum PictureList : int {
    kGainControlModeList = 0,
    kLightControlModeList = 1,
    kGammaList = 5,
    kImageFlipList = 6,
    kImageRotationList = 7,
    kDefectPixelCorrList = 9,
    kFpnCorrList = 10,
    kVfpnCorrList = 13,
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
    int32_t pictureGroup = 0;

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
