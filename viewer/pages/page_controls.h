// SPDX-License-Identifier: MIT
// Building blocks of the two adjustment pages: slider rows (caption 50xx,
// slider 51xx, value label 52xx), list rows (caption 40xx, list 41xx), group
// boxes, separators and the value-label formats. Every control carries its id
// as its object name.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>

#include "params/camera_parameters.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace zolviewer {

using zolparams::formatLevel;
using zolparams::LabelFormat;

// One slider of a page: its caption, range, default and label format.
struct SliderSetup {
    const char* caption;
    int minimum;
    int maximum;
    int defaultValue;
    LabelFormat format;
};

// The slider setup of a camera parameter's row.
SliderSetup sliderSetupOf(const zolparams::CameraParameter& p);

// The list items of a camera parameter's row.
QStringList itemsOf(const zolparams::CameraParameter& p);

// Page step of a slider: a tenth of its range, truncated.
inline int pageStepOf(const SliderSetup& s) { return (s.maximum - s.minimum) / 10; }

// Horizontal offsets inside a group, from its left edge.
inline constexpr int kCaptionX = 15;
inline constexpr int kSliderX = 130;
inline constexpr int kListX = 140;
inline constexpr int kSecondButtonX = 245;
inline constexpr int kValueX = 280;
inline constexpr int kGroupTop = 270;
inline constexpr int kGroupWidth = 330;
// Left edge of a group in the wide layout and for the group the compact
// layout shows; hidden groups go far beyond the page's right edge.
inline constexpr int kFirstGroupX = 830;
inline constexpr int kGroupPitch = 333;
inline constexpr int kHiddenGroupX = 4670;

struct SliderRow {
    QLabel* caption = nullptr;
    QSlider* slider = nullptr;
    QLabel* value = nullptr;

    // Row at group left edge x and top y.
    void place(int x, int y) const;
    void setVisible(bool visible) const;
};

struct ListRow {
    QLabel* caption = nullptr;  // null for a list without caption
    QComboBox* list = nullptr;

    void place(int x, int y) const;
};

// Slider `index` of a page: caption 5001 + index, slider 5101 + index, label
// 5201 + index. The slider starts at its minimum; nothing is signalled.
SliderRow makeSliderRow(QWidget* page, int index, const SliderSetup& setup);
// List `id` with caption id - 100 (none when caption is null) and its items,
// item 0 selected.
ListRow makeListRow(QWidget* page, int id, const char* caption, const QStringList& items);

QPushButton* makeButton(QWidget* page, int id, const QString& text, int width = 95);
QLabel* makeText(QWidget* page, int id, const QString& text, int width = 110);
QGroupBox* makeGroup(QWidget* page, int id, const QString& title, int height);
QWidget* makeSeparator(QWidget* page, int id);

// A page's controls that show camera parameters, by parameter: writes a value
// into its slider (without signalling) and label, or selects it in its list
// (no selection when it is not one of the items).
class ParameterView {
public:
    void addSlider(zolparams::ParamId id, const SliderRow& row);
    void addList(zolparams::ParamId id, QComboBox* list);
    void show(int id, int value) const;

private:
    std::array<SliderRow, zolparams::kParameterCount> sliders_{};
    std::array<QComboBox*, zolparams::kParameterCount> lists_{};
};

// Lets a wheel turned over a slider or list change it only while it has the
// keyboard focus; otherwise the wheel scrolls what holds the control.
void guardWheel(QWidget* control);

// Moves a control placed on a row so that it is centred on the row's height.
void placeOnRow(QWidget* w, int x, int y);

// The up-down control beside a number field: two arrow buttons; stepped(+1)
// for the up arrow, stepped(-1) for the down arrow.
class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void stepped(int delta);

private:
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace zolviewer
