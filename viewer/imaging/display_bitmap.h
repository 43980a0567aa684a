// SPDX-License-Identifier: MIT
// The display bitmap: the 808 x 808 picture that the display thread draws and
// the picture controls show, double-buffered. The display thread draws the
// frame at 100 % with what lies over it (the blue of a blank picture, the
// usage warning) into the hidden buffer; present() makes it the shown picture
// at once, without copying, and drawing continues in the other buffer. The
// zoom is done when the picture is painted, straight into the window's
// backing store, so that the 808 x 808 pixels are written once per frame.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <mutex>

class QPainter;

namespace zolviewer {

class DisplayBitmap {
public:
    DisplayBitmap();  // user-interface thread (prepares the warning text)
    ~DisplayBitmap();
    DisplayBitmap(const DisplayBitmap&) = delete;
    DisplayBitmap& operator=(const DisplayBitmap&) = delete;

    // Draws a valid frame at zoom z (1, 2 or 4), in grey or colour, with the
    // outermost ring of pixels black unless shown, over whatever was drawn
    // before in the hidden buffer.
    void drawFrame(const uint8_t* frame, int z, bool grey, bool showBoundary);
    // Draws "Usage Count Reaches Upper Limit" in white on light grey with its
    // top-left corner at bitmap position (275, 392).
    void drawUsageWarning();
    // Fills the top-left w x h pixels with pure blue.
    void fillBlue(int w, int h);

    // Shows the picture drawn.
    void present();
    // Draws the shown picture's part in `region` at the same place, pixel for
    // pixel (user-interface thread).
    void paint(QPainter& painter, const QRegion& region) const;
    // A copy of the shown picture.
    QImage shownImage() const;
    // The part of the picture to repaint for the picture shown now (user-
    // interface thread, right before repainting): only the picture's square,
    // with the warning over it, while the zoom, the blue and the warning are
    // those of the picture repainted before; all of it otherwise.
    QRegion regionToRepaint();

private:
    // One buffer: the picture at 100 % and what lies over it on the screen.
    struct Drawing {
        uint32_t* picture = nullptr;  // kPicturePixels
        int zoom = 1;
        int blueWidth = 0, blueHeight = 0;
        bool warning = false;
    };
    // Draws `part` of the shown picture; `bits` is its pixel (0, 0).
    void drawShown(uint32_t* bits, ptrdiff_t stride, const QRect& part) const;

    // What lies on the screen besides the picture's square.
    struct Surroundings {
        int zoom = 0;  // 0: nothing repainted yet
        int blueWidth = 0, blueHeight = 0;
        bool warning = false;
        bool operator==(const Surroundings&) const = default;
    };
    static Surroundings surroundingsOf(const Drawing& d) { return {d.zoom, d.blueWidth, d.blueHeight, d.warning}; }

    Drawing drawings_[2];
    Surroundings repainted_;  // of the picture last repainted
    int back_ = 0;            // changed by present() only, under shownLock_
    QImage warning_;          // the warning text as it is drawn
    mutable std::mutex shownLock_;
};

}  // namespace zolviewer
