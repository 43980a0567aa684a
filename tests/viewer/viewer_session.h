// SPDX-License-Identifier: MIT
// A running viewer for tests: start-up, the main window shown on the
// offscreen platform, and the shutdown, on the simulated camera.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ZOL_API.h"
#include "app/main_window.h"
#include "app/program.h"
#include "core/viewer_state.h"
#include "imaging/live_session.h"
#include "pages/tab_page.h"

namespace viewertest {

// Serves events until `done` holds or `ms` pass.
inline bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

inline bool cameraConnected() {
    int s = 0;
    return ZOL_GetStatus(&s) == 0 && (s & 1);
}

class ViewerSession : public ::testing::Test {
protected:
    // Settings file text for the start; empty: no file.
    void writeSettings(const std::string& text) {
        std::filesystem::remove("ZOL_Viewer.ini");
        if (!text.empty()) std::ofstream("ZOL_Viewer.ini") << text;
    }

    void startViewer(const std::string& device = "sim:fps=60") {
        setenv("ZOL_DEVICE", device.c_str(), 1);
        program = std::make_unique<zolviewer::Program>();
        window = new zolviewer::MainWindow(*program);
        window->show();
        ASSERT_TRUE(spinUntil([&] { return window->isVisible() && window->clientArea()->width() > 100; }));
    }

    void closeViewer(const std::function<void()>& terminate = {}) {
        if (!window) return;
        window->close();
        delete window;
        window = nullptr;
        program->shutDown(terminate);
        program.reset();
    }

    void TearDown() override { closeViewer(); }

    zolviewer::TabPage* page(int i) const { return window->page(i); }
    zolviewer::LiveSession& live() const { return program->live(); }
    // The page that shows the live picture, or null.
    zolviewer::TabPage* liveTabPage() const { return window->program().pages.liveTabPage(); }

    // The picture the live control shows now (empty when there is no bitmap).
    QImage shownPicture() const {
        zolviewer::DisplayBitmap* b = live().displayBitmap();
        return b ? b->shownImage() : QImage();
    }

    QString frameRateText(int i) const { return page(i)->frameRateLabel()->text(); }

    // The DISP and USB figures of a frame-rate text, or false.
    static bool parseRate(const QString& text, unsigned long* disp, unsigned long* usb) {
        return std::sscanf(text.toLatin1().constData(), "fps DISP:%lu / USB:%lu", disp, usb) == 2;
    }

    void chooseZoom(int pageIndex, int zoom) {
        QComboBox* list = page(pageIndex)->zoomList();
        list->setCurrentIndex(zoom);
        emit list->activated(zoom);
    }

    std::unique_ptr<zolviewer::Program> program;
    zolviewer::MainWindow* window = nullptr;
};

}  // namespace viewertest
