// SPDX-License-Identifier: MIT
#include "imaging/display_bitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/frame_render.h"

namespace zolviewer {

namespace {

constexpr int kWarningX = 275;
constexpr int kWarningY = 392;
const char* const kWarningText = "Usage Count Reaches Upper Limit";
constexpr uint32_t kBlankBlue = 0xFF0000FFu;

// Draws the warning once, into an image just large enough for its text, so that showing it later
// is a row copy without font work.
QImage renderWarning() {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    QFontMetrics metrics(font);
    const QString text = QString::fromLatin1(kWarningText);
    QImage image(metrics.horizontalAdvance(text), metrics.height(), QImage::Format_RGB32);  // the picture's own layout
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(0, metrics.ascent(), text);
    return image;
}

}  // namespace

DisplayBitmap::DisplayBitmap() : warning_(renderWarning()) {
    for (Drawing& d : drawings_) {
        // Memory from aligned_alloc must go back through std::free, as in the destructor, not
        // through delete.
        d.picture = static_cast<uint32_t*>(std::aligned_alloc(64, kPicturePixels * sizeof(uint32_t)));
        if (!d.picture) throw std::bad_alloc();
        // A paint before the first present() thus shows black instead of unset memory.
        std::fill_n(d.picture, kPicturePixels, kOpaqueBlack);
    }
}

DisplayBitmap::~DisplayBitmap() {
    for (Drawing& d : drawings_) std::free(d.picture);
}

void DisplayBitmap::drawFrame(const uint8_t* frame, int z, bool grey, bool showBoundary) {
    // Read without shownLock_, since only present() changes back_: drawing and present() must
    // therefore stay on one thread.
    Drawing& d = drawings_[back_];
    convertPicture(frame, !grey, d.picture);
    if (!showBoundary) blankPictureBoundary(d.picture);
    d.zoom = z;
    // Clears the overlays left from this buffer's earlier use, so fillBlue() and
    // drawUsageWarning() count only when called after drawFrame().
    d.blueWidth = d.blueHeight = 0;
    d.warning = false;
}

void DisplayBitmap::drawUsageWarning() { drawings_[back_].warning = true; }

void DisplayBitmap::fillBlue(int w, int h) {
    Drawing& d = drawings_[back_];
    // The size is only noted here and painted in drawShown(). A call with (1000, -5) is kept as
    // 808 x 0, which paints nothing.
    d.blueWidth = std::clamp(w, 0, kBitmapSide);
    d.blueHeight = std::clamp(h, 0, kBitmapSide);
}

void DisplayBitmap::present() {
    // Waits for a paint in progress, which still reads the buffer about to become the hidden one.
    std::lock_guard<std::mutex> lock(shownLock_);
    back_ = 1 - back_;
}

// The caller holds shownLock_. `stride` counts pixels, not bytes.
void DisplayBitmap::drawShown(uint32_t* bits, ptrdiff_t stride, const QRect& part) const {
    const Drawing& d = drawings_[1 - back_];
    const QRect area = part & QRect(0, 0, kBitmapSide, kBitmapSide);
    if (area.isEmpty()) return;
    // QRect's right() and bottom() are the last pixels inside, hence the + 1: for the whole
    // picture, 0 to 807, the ends passed are 808.
    zoomPicture(d.picture, d.zoom, bits, stride,
                ScreenRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    // With no blue the intersection is empty, bottom() lies above top() and the loop does not run.
    const QRect blue = area & QRect(0, 0, d.blueWidth, d.blueHeight);
    for (int s = blue.top(); s <= blue.bottom(); ++s)
        std::fill_n(bits + s * stride + blue.left(), blue.width(), kBlankBlue);
    if (d.warning) {
        // Only the part inside `area` is copied: for a cell starting at column 300, row 400, the
        // source starts at column 25, row 8 of the text image.
        const QRect cell = area & QRect(QPoint(kWarningX, kWarningY), warning_.size());
        for (int s = cell.top(); s <= cell.bottom(); ++s)
            std::memcpy(
                bits + s * stride + cell.left(),
                reinterpret_cast<const uint32_t*>(warning_.constScanLine(s - kWarningY)) + (cell.left() - kWarningX),
                sizeof(uint32_t) * size_t(cell.width()));
    }
}

void DisplayBitmap::paint(QPainter& painter, const QRegion& region) const {
    std::lock_guard<std::mutex> lock(shownLock_);
    // Painting a widget goes into its window's backing store, an image in the
    // picture's own pixel layout: the picture is drawn straight into it, at
    // the widget's place there, as the painter itself would draw.
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QTransform toDevice = painter.deviceTransform();
    // Writing directly works only for a shift by whole pixels; scaling, rotation or a fraction of
    // a pixel is left to the painter.
    if (device && device->devType() == QInternal::Image && toDevice.type() <= QTransform::TxTranslate &&
        toDevice.dx() == std::floor(toDevice.dx()) && toDevice.dy() == std::floor(toDevice.dy())) {
        const QImage& target = *static_cast<const QImage*>(device);
        const QImage::Format format = target.format();
        if ((format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
             format == QImage::Format_ARGB32) &&
            target.devicePixelRatio() == 1.0) {
            const int dx = int(toDevice.dx()), dy = int(toDevice.dy());
            // The painter draws into these very pixels (the image is not
            // shared while it paints), so they are written in place.
            uint32_t* origin = reinterpret_cast<uint32_t*>(const_cast<uchar*>(target.constBits())) +
                               ptrdiff_t(dy) * (target.bytesPerLine() / 4) + dx;
            // The image's bounds in the painter's coordinates: with an offset of (10, 30) they
            // start at (-10, -30). Clipping to them keeps the writes inside the image's memory.
            const QRect inside = target.rect().translated(-dx, -dy);
            for (const QRect& r : region) drawShown(origin, target.bytesPerLine() / 4, r & inside);
            return;
        }
    }
    // Any other device: through an image of the picture.
    QImage shown(kBitmapSide, kBitmapSide, QImage::Format_RGB32);
    drawShown(reinterpret_cast<uint32_t*>(shown.bits()), kBitmapSide, shown.rect());
    // Replaces the pixels underneath instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region) {
        const QRect part = r & shown.rect();
        if (!part.isEmpty()) painter.drawImage(part.topLeft(), shown, part);
    }
}

QRegion DisplayBitmap::regionToRepaint() {
    std::lock_guard<std::mutex> lock(shownLock_);
    const Drawing& shown = drawings_[1 - back_];
    const Surroundings now = surroundingsOf(shown);
    const bool same = now == repainted_;
    // Remembered at each call, so a result that is not repainted loses a full redraw: the next
    // call returns only the square.
    repainted_ = now;
    if (!same) return QRegion(0, 0, kBitmapSide, kBitmapSide);
    // The warning, where it lies over the square, is drawn with it.
    const int side = kFrameSide * std::clamp(shown.zoom, 1, 4);
    return QRegion(0, 0, side, side);
}

QImage DisplayBitmap::shownImage() const {
    std::lock_guard<std::mutex> lock(shownLock_);
    QImage shown(kBitmapSide, kBitmapSide, QImage::Format_RGB32);
    drawShown(reinterpret_cast<uint32_t*>(shown.bits()), shown.bytesPerLine() / 4, shown.rect());
    return shown;
}

}  // namespace zolviewer
