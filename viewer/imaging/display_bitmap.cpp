#include "imaging/display_bitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "imaging/frame_render.h"
#include "core/viewer_state.h"
#include "imaging/display_events.h"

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
    QImage image(metrics.horizontalAdvance(text), metrics.height(), QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(0, metrics.ascent(), text);
    return image;
}

}  // namespace

DisplayBitmap::DisplayBitmap()
    : bits_(kBitmapBytes, 0), warning_(renderWarning()), shown_(kBitmapSide, kBitmapSide, QImage::Format_RGB32) {
    shown_.fill(Qt::black);
}

void DisplayBitmap::present() {
    std::lock_guard<std::mutex> lock(shownLock_);
    for (int s = 0; s < kBitmapSide; ++s)
        bgrToRgb32(screenLine(bits_.data(), s), reinterpret_cast<uint32_t*>(shown_.scanLine(s)), kBitmapSide);
}

void DisplayBitmap::paint(QPainter& painter, const QRect& r) const {
    std::lock_guard<std::mutex> lock(shownLock_);
    painter.drawImage(r.topLeft(), shown_, r);
}

QImage DisplayBitmap::shownImage() const {
    std::lock_guard<std::mutex> lock(shownLock_);
    return shown_.copy();
}

void DisplayBitmap::drawUsageWarning() {
    const int w = std::min(warning_.width(), kBitmapSide - kWarningX);
    const int h = std::min(warning_.height(), kBitmapSide - kWarningY);
    for (int y = 0; y < h; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(warning_.constScanLine(y));
        uint8_t* out = screenLine(bits_.data(), kWarningY + y) + size_t(kWarningX) * 3;
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = uint8_t(qBlue(in[x]));
            out[1] = uint8_t(qGreen(in[x]));
            out[2] = uint8_t(qRed(in[x]));
        }
    }
}

void DisplayBitmap::fillBlue(int w, int h) {
    w = std::clamp(w, 0, kBitmapSide);
    h = std::clamp(h, 0, kBitmapSide);
    for (int s = 0; s < h; ++s) {
        uint8_t* out = screenLine(bits_.data(), s);
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = 0xFF;
            out[1] = 0;
            out[2] = 0;
        }
    }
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
