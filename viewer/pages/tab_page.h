// SPDX-License-Identifier: MIT
// What both tab pages share: the live picture control 1002, the frame-rate
// text 1003, the zoom list 4101, the buttons 3001..3006 that forward menu
// commands, the "Camera Info" panel 7021, and the page notifications of the
// main window (page selected, live picture hidden or shown during a playback).
#pragma once

#include <QString>
#include <QWidget>
#include <initializer_list>

class QComboBox;
class QLabel;

namespace zolviewer {

class LiveSession;
class PageSet;
class PictureControl;

class TabPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1167;     // compact layout
    static constexpr int kWideExtra = 665;  // added by the wide layout
    static constexpr int kHeight = 884;

    PictureControl* pictureControl() const { return picture_; }
    QLabel* frameRateLabel() const { return frameRate_; }
    QComboBox* zoomList() const { return zoom_; }

    void setFrameRateText(const QString& text);
    void repaintPicture();
    // Enables or disables the page's controls with these ids (absent ones are skipped).
    void setControlsEnabled(std::initializer_list<int> ids, bool enabled);
    // A slider with its value label and caption; a list with its caption.
    void setSliderRowEnabled(int index, bool enabled);
    void setListRowEnabled(int index, bool enabled);
    // The page's control with this id, or null.
    QWidget* control(int id) const;

    // "Camera Info" value field 6101..6108.
    QLabel* cameraInfoField(int id) const;
    void setCameraInfoText(int id, const QString& text);

    // Which page this is in the live-page word (kPictureLive, kCalibrationLive).
    int liveId() const { return liveId_; }
    // The live session the page shows and sets the view of.
    LiveSession& live() const { return live_; }

signals:
    // A page button asks for the main window's command `id`.
    void commandRequested(int id);
    // The page needs the main window's command `id` enabled or greyed.
    void commandEnableRequested(int id, bool enabled);
    // The operator chose a zoom; both pages' lists show it already.
    void zoomChanged(int index);

protected:
    // The page registers itself in `pages`, which outlives it, and shows the
    // live picture of `live`.
    TabPage(QWidget* parent, int width, int liveId, PageSet& pages, LiveSession& live);

    bool event(QEvent* event) override;
    // The page became the selected tab.
    virtual void pageSelected() = 0;
    // A playback starts or ends; only the Picture page reacts.
    virtual void liveHidden() {}
    virtual void liveShown() {}
    // The operator chose a zoom in this page's list.
    void zoomChosen(int index);
    // The menu command of a page button, sent to the main window.
    void sendCommand(int id) { emit commandRequested(id); }

    PageSet& pages_;

private:
    PictureControl* picture_;
    QLabel* frameRate_;
    QComboBox* zoom_;
    QLabel* infoFields_[8] = {};
    int liveId_;
    LiveSession& live_;
};

// Selects the data format the camera delivers (0 colour, 1 calibration luma).
void selectDataFormat(int format);

}  // namespace zolviewer
