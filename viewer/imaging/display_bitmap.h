// The display bitmap: the 808 x 808, 24-bit bottom-up picture that the display
// thread draws into, and the image the picture controls show. Drawing goes into
// bits(); present() copies the result to the shown image, which the picture
// controls paint on the user-interface thread.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QPainter;
class QRect;

namespace zolviewer {

class DisplayBitmap {
public:
    DisplayBitmap();  // user-interface thread (prepares the warning text)
    DisplayBitmap(const DisplayBitmap&) = delete;
    DisplayBitmap& operator=(const DisplayBitmap&) = delete;

    // displayBits: 808 rows of 2424 bytes, memory row 807 is the top line.
    uint8_t* bits() { return bits_.data(); }
    const uint8_t* bits() const { return bits_.data(); }

    // Copies the bitmap to the shown image.
    void present();
    // Draws the rectangle r of the shown image at r (user-interface thread).
    void paint(QPainter& painter, const QRect& r) const;
    // A copy of the shown image.
    QImage shownImage() const;

    // Draws "Usage Count Reaches Upper Limit" in white on light grey with its
    // top-left corner at bitmap position (275, 392).
    void drawUsageWarning();
    // Fills the top-left w x h pixels with pure blue.
    void fillBlue(int w, int h);

private:
    std::vector<uint8_t> bits_;
    QImage warning_;  // the warning text as it is drawn
    mutable std::mutex shownLock_;
    QImage shown_;    // 808 x 808, top-down, 32-bit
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
