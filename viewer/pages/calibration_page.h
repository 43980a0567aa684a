// SPDX-License-Identifier: MIT
// The Calibration page: the second tab, the live picture in grey from the
// camera's calibration data format, a reduced gain group that mirrors the
// Picture page, and the groups for gamma tables, the usage count, defective
// pixels and fixed-pattern noise, plus the CSV export's frame count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

#include "pages/defect_detection.h"
#include "pages/fpn_table.h"
#include "pages/page_controls.h"
#include "pages/tab_page.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

namespace zolviewer {

class CameraJob;
class CsvExport;

inline constexpr int kCalibrationSliderCount = 8;  // sliders 5101..5108
inline constexpr int kCalibrationListCount = 4;    // lists 4102..4105

// Slider indexes (slider id - 5101): those of camera parameters taken from
// the parameter table, the others the page's own.
struct CalibrationSlider {
    enum : int {
        BlackLevel = zolparams::calibrationPlace(zolparams::kBlackLevel, zolparams::Kind::Level),
        ExposureTime = zolparams::calibrationPlace(zolparams::kExposureTime, zolparams::Kind::Level),
        DigitalGain = zolparams::calibrationPlace(zolparams::kDigitalGain, zolparams::Kind::Level),
        ControlTarget = zolparams::calibrationPlace(zolparams::kControlTarget, zolparams::Kind::Level),
        UpperLimit = 4,
        UsageCount = 5,
        Threshold = 6,
        LightLevel = zolparams::calibrationPlace(zolparams::kLightLevel, zolparams::Kind::Level),
    };
};
// List indexes (list id - 4102), likewise.
struct CalibrationList {
    enum : int {
        GammaMode = zolparams::calibrationPlace(zolparams::kGamma, zolparams::Kind::Choice),
        DefectMode = zolparams::calibrationPlace(zolparams::kDefectPixelCorr, zolparams::Kind::Choice),
        DefectType = 2,
        FpnDetection = zolparams::calibrationPlace(zolparams::kFpnCorr, zolparams::Kind::Choice),
    };
};

class CalibrationPage : public TabPage {
    Q_OBJECT
public:
    // `wide`: all groups side by side (the window's wide layout); `csv`: the
    // export the frame count and the "Save as CSV" command drive.
    CalibrationPage(QWidget* parent, int width, bool wide, PageSet& pages, LiveSession& live, CsvExport& csv);
    ~CalibrationPage() override;

    // The control group the compact layout shows.
    int32_t shownGroup() const { return shownGroup_; }

    // The page's values: level(i) is slider i's value, choice(i) list
    // 4102 + i's. The camera parameters among them are read from the parameter
    // model; Upper Limit, Usage Count, Threshold Level, the defect type and
    // the FPN detection mode are the page's own.
    int32_t level(size_t index) const;
    int32_t choice(size_t index) const;
    // Stores the value, moves the slider and rewrites the label; no camera call.
    void setLevel(int index, int value);
    // Stores the value and selects it in the list; no camera call.
    void setChoice(int index, int value);
    // While the FPN detection mode is on: exposure time off, AGC/ALC target
    // on, the digital gain slider off with its label and caption on.
    void enforceLock();
    // Defaults into the page: with `full` every slider (camera sliders sent),
    // otherwise only Upper Limit, Usage Count and Threshold Level; then the
    // four lists, with gamma and defect correction sent as off.
    void resetToDefaults(int full);
    // Compact layout with group `group` shown.
    void layoutGroups(int group);

    QSlider* slider(int index) const { return rows_[index].slider; }
    QLabel* valueLabel(int index) const { return rows_[index].value; }
    QComboBox* list(int index) const { return lists_[index].list; }
    QComboBox* groupSelector() const { return groupSelector_; }
    QGroupBox* group(int g) const { return groups_[g]; }
    QLineEdit* frameCountField() const { return frameCount_; }
    UpDownControl* frameCountStepper() const { return stepper_; }

    // The page's defect table image: 128 entries of x, y (big-endian 16 bits).
    DefectTable defectTable{};
    // The page's FPN table image and the mean its text header shows.
    FpnTable fpnTable{};
    int fpnShownMean = 0;
    // The gamma files last chosen for upload and download (this run only).
    QString gammaUploadPath;
    QString gammaDownloadPath;

    QPlainTextEdit* defectText() const { return defectText_; }
    QPlainTextEdit* fpnText() const { return fpnText_; }
    // The camera operation of the table buttons that is running, if any.
    CameraJob* cameraJob() const { return job_; }

    // The tables as text in their edits.
    void showDefectTable();
    void showFpnTable();

    void placeGroups(bool wide, int shown);

protected:
    void pageSelected() override;

private:
    // Writes the value label of slider `index` from level(index).
    void showLabel(int index);
    void sliderMoved(int index, int value);
    void listChosen(int index, int item);
    void frameCountEdited();
    void frameCountStepped(int delta);

    // The table buttons (calibration_tables.cpp).
    void connectTableButtons();
    void info(const char* text);
    void detectDefectPixels();
    void uploadDefectTable();
    void downloadDefectTable();
    void saveDefectTable();
    void clearDefectTable();
    void detectFpn();
    void uploadFpnTable();
    void downloadFpnTable();
    void saveFpnTable();
    void clearFpnTable();
    void uploadGammaTables();
    void downloadGammaTables();
    void saveGammaTables();
    void clearGammaTables();
    void saveUsageValue(int index);
    // The file dialog of the gamma buttons; on confirmation the chosen path
    // (also remembered in `remembered`).
    std::optional<QString> chooseGammaFile(QString& remembered, bool save);

    QComboBox* groupSelector_;
    int32_t shownGroup_ = 0;
    std::array<SliderRow, kCalibrationSliderCount> rows_;
    std::array<ListRow, kCalibrationListCount> lists_;
    std::array<QGroupBox*, 5> groups_{};
    QWidget* separator_;
    QLineEdit* frameCount_;
    UpDownControl* stepper_;
    QPlainTextEdit* defectText_;
    QPlainTextEdit* fpnText_;
    CameraJob* job_;
    ParameterView view_;
    CsvExport& csv_;
    // The page's own values (the others are the model's).
    std::array<int32_t, kCalibrationSliderCount> ownLevels_{};
    std::array<int32_t, kCalibrationListCount> ownChoices_{};
};

}  // namespace zolviewer
