// SPDX-License-Identifier: MIT
#include "pages/page_controls.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "pages/control_ids.h"

namespace zolviewer {
namespace {

// Builds the rows, buttons and boxes of the adjustment pages and shows parameter values in them.
// The make functions create controls as children of the page with a fixed size, and the place
// functions move them later, since centring on a row needs the final height. ParameterView keeps
// the registered rows and lists by parameter and writes values into them without raising the
// signals that stand for an operator's move.
constexpr int kRowHeight = 22;
constexpr int kCaptionWidth = 113;
constexpr int kSliderWidth = 148;
constexpr int kValueWidth = 50;
constexpr int kListWidth = 132;

// Passes a wheel event over an unfocused control on to the control's parent.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning false lets the control handle the event as usual; that covers everything but a
    // wheel turned over a control without focus.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w->hasFocus()) return false;
        // Up the parents until one takes it (the window scrolls its content).
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            // A parent that ignores the event clears its accepted flag, so the flag is set again
            // to make the test after sendEvent tell about this delivery.
            event->accept();
            if (QCoreApplication::sendEvent(p, event) && event->isAccepted()) break;
        }
        // The control never sees the wheel, even when no parent took it.
        return true;
    }
};

}  // namespace

SliderSetup sliderSetupOf(const zolparams::CameraParameter& p) {
    return {p.name, p.minimum, p.maximum, p.defaultValue, p.format};
}

QStringList itemsOf(const zolparams::CameraParameter& p) {
    QStringList items;
    for (const char* item : p.items) items << QString::fromLatin1(item);
    return items;
}

void ParameterView::addSlider(zolparams::ParamId id, const SliderRow& row) { sliders_[size_t(id)] = row; }

void ParameterView::addList(zolparams::ParamId id, QComboBox* list) { lists_[size_t(id)] = list; }

// An id with neither slider nor list registered changes nothing. The slider limits a value to its
// range, while the label prints the value as given.
void ParameterView::show(int id, int value) const {
    if (id < 0 || id >= zolparams::kParameterCount) return;
    if (const SliderRow& row = sliders_[size_t(id)]; row.slider) {
        {
            // Without the blocker setValue would raise valueChanged, which the Picture page turns
            // into ParameterModel::change, and a value merely shown would be sent to the camera.
            const QSignalBlocker quiet(row.slider);
            row.slider->setValue(value);
        }
        const zolparams::CameraParameter& p = zolparams::parameter(zolparams::ParamId(id));
        row.value->setText(QString::fromStdString(formatLevel(p.format, value)));
    }
    // No blocker is needed here: the Picture page listens to activated, which Qt raises only for a
    // user's choice.
    if (QComboBox* list = lists_[size_t(id)]) list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
}

void guardWheel(QWidget* control) {
    control->setFocusPolicy(Qt::StrongFocus);  // a wheel does not take the focus
    // The filter is a child of the control and is deleted with it.
    control->installEventFilter(new WheelGuard(control));
}

// A 20-pixel slider lands 1 pixel below the row's top and an 18-pixel text 2 below; a 24-pixel
// button starts 1 above.
void placeOnRow(QWidget* w, int x, int y) { w->move(x, y + (kRowHeight - w->height()) / 2); }

void SliderRow::place(int x, int y) const {
    placeOnRow(caption, x + kCaptionX, y);
    placeOnRow(slider, x + kSliderX, y);
    placeOnRow(value, x + kValueX, y);
}

void SliderRow::setVisible(bool visible) const {
    caption->setVisible(visible);
    slider->setVisible(visible);
    value->setVisible(visible);
}

void ListRow::place(int x, int y) const {
    if (caption) placeOnRow(caption, x + kCaptionX, y);
    placeOnRow(list, x + kListX, y);
}

// The value label stays empty until ParameterView::show writes the first value.
SliderRow makeSliderRow(QWidget* page, int index, const SliderSetup& setup) {
    SliderRow row;
    row.caption = makeText(page, ids::sliderCaption(index), QString::fromLatin1(setup.caption), kCaptionWidth);
    row.slider = new QSlider(Qt::Horizontal, page);
    row.slider->setObjectName(QString::number(ids::slider(index)));
    row.slider->resize(kSliderWidth, 20);
    {
        // setRange moves the slider's initial 0 into the range, which would signal a change if the
        // minimum is above 0.
        const QSignalBlocker quiet(row.slider);
        row.slider->setRange(setup.minimum, setup.maximum);
        row.slider->setPageStep(pageStepOf(setup));
        row.slider->setSingleStep(1);
    }
    row.value = makeText(page, ids::valueLabel(index), QString(), kValueWidth);
    guardWheel(row.slider);
    return row;
}

ListRow makeListRow(QWidget* page, int id, const char* caption, const QStringList& items) {
    ListRow row;
    if (caption) row.caption = makeText(page, id - 100, QString::fromLatin1(caption), kCaptionWidth);
    row.list = new QComboBox(page);
    row.list->setObjectName(QString::number(id));
    row.list->addItems(items);
    row.list->setCurrentIndex(0);
    row.list->resize(kListWidth, kRowHeight);
    guardWheel(row.list);
    return row;
}

QPushButton* makeButton(QWidget* page, int id, const QString& text, int width) {
    auto* b = new QPushButton(text, page);
    b->setObjectName(QString::number(id));
    b->resize(width, 24);
    // In a dialog, an auto-default button could be pressed by the Enter key.
    b->setAutoDefault(false);
    return b;
}

QLabel* makeText(QWidget* page, int id, const QString& text, int width) {
    auto* l = new QLabel(text, page);
    l->setObjectName(QString::number(id));
    l->resize(width, 18);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

QGroupBox* makeGroup(QWidget* page, int id, const QString& title, int height) {
    auto* g = new QGroupBox(title, page);
    g->setObjectName(QString::number(id));
    g->resize(kGroupWidth, height);
    g->lower();  // behind the controls placed over it
    return g;
}

QWidget* makeSeparator(QWidget* page, int id) {
    auto* line = new QFrame(page);
    line->setObjectName(QString::number(id));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The line is inset by the caption offset on both sides: 330 - 2 * 15 = 300 pixels.
    line->resize(kGroupWidth - 2 * kCaptionX, 4);
    return line;
}

// Stacks two 16 x 12 buttons without gaps, which fills the control's 16 x 24 pixels.
UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // A button held down keeps raising clicked, so stepped repeats as well.
        b->setAutoRepeat(true);
        b->setFixedSize(16, 12);
        column->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { emit stepped(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
    resize(16, 24);
}

}  // namespace zolviewer
