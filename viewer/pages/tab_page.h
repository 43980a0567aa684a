// What both tab pages share: the live picture control 1002, the frame-rate
// text 1003 and the zoom list 4101, and the page notifications of the main
// window (page selected, live picture hidden or shown during a playback).
#pragma once

#include <QString>
#include <QWidget>
#include <initializer_list>

class QComboBox;
class QLabel;

namespace zolviewer {

class PictureControl;

class TabPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1167;         // compact layout
    static constexpr int kWideExtra = 665;      // added by the wide layout
    static constexpr int kHeight = 884;

    PictureControl* pictureControl() const { return picture_; }
    QLabel* frameRateLabel() const { return frameRate_; }
    QComboBox* zoomList() const { return zoom_; }

    void setFrameRateText(const QString& text);
    void repaintPicture();
    // Enables or disables the page's controls with these ids (absent ones are skipped).
    void setControlsEnabled(std::initializer_list<int> ids, bool enabled);

protected:
    explicit TabPage(QWidget* parent, int width);

    bool event(QEvent* event) override;
    // The page became the selected tab.
    virtual void pageSelected() = 0;
    // A playback starts or ends; only the Picture page reacts.
    virtual void liveHidden() {}
    virtual void liveShown() {}
    // The operator chose a zoom in this page's list.
    void zoomChosen(int index);

private:
    PictureControl* picture_;
    QLabel* frameRate_;
    QComboBox* zoom_;
};

// Selects the data format the camera delivers (0 colour, 1 calibration luma).
void selectDataFormat(int format);

}  // namespace zolviewer
