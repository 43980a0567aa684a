#include "imaging/display_bitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/viewer_state.h"
#include "imaging/display_events.h"
#include "imaging/frame_render.h"

namespace zolviewer {

std::atomic<DisplayBitmap*> displayBitmap{nullptr};
std::mutex displayDrawLock;

namespace {

constexpr int kWarningX = 275;
constexpr int kWarningY = 392;
const char* const kWarningText = "Usage Count Reaches Upper Limit";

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
    for (int i = 0; i < 2; ++i) {
        // 64-byte aligned, so that every line (3232 bytes) starts on a vector boundary.
        pixels_[i] = static_cast<uint32_t*>(std::aligned_alloc(64, kBitmapBytes));
        if (!pixels_[i]) throw std::bad_alloc();
        std::fill_n(pixels_[i], kBitmapPixels, kOpaqueBlack);
        images_[i] = QImage(reinterpret_cast<const uchar*>(pixels_[i]), kBitmapSide, kBitmapSide,
                            kBitmapSide * int(sizeof(uint32_t)), QImage::Format_RGB32);
    }
}

DisplayBitmap::~DisplayBitmap() {
    for (int i = 0; i < 2; ++i) {
        images_[i] = QImage();
        std::free(pixels_[i]);
    }
}

void DisplayBitmap::present() {
    std::lock_guard<std::mutex> lock(shownLock_);
    back_ = 1 - back_;
}

void DisplayBitmap::paint(QPainter& painter, const QRegion& region) const {
    std::lock_guard<std::mutex> lock(shownLock_);
    const QImage& shown = images_[1 - back_];
    // Opaque pixels copied one to one: no blending, no scaling.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region) {
        const QRect part = r & shown.rect();
        if (!part.isEmpty()) painter.drawImage(part.topLeft(), shown, part);
    }
}

QImage DisplayBitmap::shownImage() const {
    std::lock_guard<std::mutex> lock(shownLock_);
    return images_[1 - back_].copy();
}

void DisplayBitmap::drawUsageWarning() {
    const int w = std::min(warning_.width(), kBitmapSide - kWarningX);
    const int h = std::min(warning_.height(), kBitmapSide - kWarningY);
    for (int y = 0; y < h; ++y)
        std::memcpy(screenLine(bits(), kWarningY + y) + kWarningX, warning_.constScanLine(y), sizeof(uint32_t) * w);
}

void DisplayBitmap::fillBlue(int w, int h) {
    w = std::clamp(w, 0, kBitmapSide);
    h = std::clamp(h, 0, kBitmapSide);
    for (int s = 0; s < h; ++s) std::fill_n(screenLine(bits(), s), w, 0xFF0000FFu);
}

void createDisplayBitmap() {
    std::lock_guard<std::mutex> lock(displayDrawLock);
    if (!displayBitmap.load()) displayBitmap.store(new DisplayBitmap());
}

void deleteDisplayBitmap() {
    std::lock_guard<std::mutex> lock(displayDrawLock);
    delete displayBitmap.exchange(nullptr);
}

void showBlankPicture() {
    {
        std::lock_guard<std::mutex> lock(displayDrawLock);
        DisplayBitmap* bitmap = displayBitmap.load();
        if (viewer.livePage.load() == kNoLivePage || !bitmap) return;
        bitmap->fillBlue(kBitmapSide, kBitmapSide);  // the picture control's whole client area
        bitmap->present();
    }
    requestLiveRepaint();
}

}  // namespace zolviewer
