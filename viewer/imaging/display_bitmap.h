// The display bitmap: the 808 x 808 picture that the display thread draws and
// the picture controls show, double-buffered. Drawing goes into bits(), the
// back buffer, in the layout Qt shows as it is (see frame_render.h); present()
// makes it the shown picture at once, without copying, and drawing continues
// in the other buffer. The picture controls paint the shown picture on the
// user-interface thread.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <mutex>

class QPainter;
class QRegion;

namespace zolviewer {

class DisplayBitmap {
public:
    DisplayBitmap();  // user-interface thread (prepares the warning text)
    ~DisplayBitmap();
    DisplayBitmap(const DisplayBitmap&) = delete;
    DisplayBitmap& operator=(const DisplayBitmap&) = delete;

    // The picture being drawn: 808 rows of 808 pixels 0xFFRRGGBB, top-down.
    // After present() it is the other buffer, holding an older picture.
    uint32_t* bits() { return pixels_[back_]; }

    // Shows the picture drawn in bits().
    void present();
    // Draws the shown picture's part in `region` at the same place, pixel for
    // pixel (user-interface thread).
    void paint(QPainter& painter, const QRegion& region) const;
    // A copy of the shown picture.
    QImage shownImage() const;

    // Draws "Usage Count Reaches Upper Limit" in white on light grey with its
    // top-left corner at bitmap position (275, 392).
    void drawUsageWarning();
    // Fills the top-left w x h pixels with pure blue.
    void fillBlue(int w, int h);

private:
    uint32_t* pixels_[2];
    QImage images_[2];  // views of pixels_ for painting
    int back_ = 0;      // changed by present() only, under shownLock_
    QImage warning_;    // the warning text as it is drawn
    mutable std::mutex shownLock_;
};

// The program's bitmap, from start-up to the end; null outside that time.
extern std::atomic<DisplayBitmap*> displayBitmap;
// Held while drawing into the bitmap and while deleting it, so that the
// display thread and the device monitor never draw at the same time.
extern std::mutex displayDrawLock;

void createDisplayBitmap();
void deleteDisplayBitmap();

// Fills the live page's picture with blue and shows it; nothing without a live page.
void showBlankPicture();

}  // namespace zolviewer
