// SPDX-License-Identifier: MIT
// A running viewer with helpers for the adjustment pages: the two pages, the
// operator's slider moves and list choices, the monitor's progress, and the
// library's trace of camera writes.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/device_monitor.h"
#include "app/program.h"
#include "pages/calibration_page.h"
#include "pages/page_set.h"
#include "pages/picture_page.h"
#include "viewer_session.h"

namespace viewertest {

// One register write that went over the control pipe.
struct RegisterWrite {
    unsigned reg;
    unsigned word;  // as sent, high byte first
};

class PagesSession : public ViewerSession {
protected:
    void SetUp() override { writeSettings(""); }

    void TearDown() override {
        ViewerSession::TearDown();
        unsetenv("ZOL_TRACE");
    }

    zolviewer::PicturePage* picture() const { return static_cast<zolviewer::PicturePage*>(page(0)); }
    zolviewer::CalibrationPage* calibration() const { return static_cast<zolviewer::CalibrationPage*>(page(1)); }
    zolviewer::TabPage* pageAt(int p) const { return p == 0 ? page(0) : page(1); }
    zolviewer::PageSet& pages() const { return program->pages; }

    // Starts the viewer with the library tracing its control transfers.
    void startTraced(const std::string& device = "sim:fps=60") {
        tracePath = (std::filesystem::current_path() / "control.trace").string();
        std::filesystem::remove(tracePath);
        setenv("ZOL_TRACE", tracePath.c_str(), 1);
        startViewer(device);
    }

    // Waits until the monitor has completed two more cycles, then serves
    // what it queued: the pages show everything the monitor saw until now.
    void settle() {
        const uint64_t c = program->monitor.cycles();
        ASSERT_TRUE(spinUntil([&] { return program->monitor.cycles() >= c + 2; }));
        QApplication::processEvents();
    }

    // Starts the viewer on a connected camera and waits for the first full read-back.
    void startSettled(const std::string& device = "sim:fps=60") {
        startViewer(device);
        ASSERT_TRUE(spinUntil(cameraConnected));
        settle();
    }

    // The operator moves a slider (the change is signalled as from the mouse).
    static void moveSlider(QSlider* s, int value) { s->setValue(value); }

    // The operator chooses an item of list `id` on page p.
    void choose(int p, int id, int item) {
        auto* list = pageAt(p)->findChild<QComboBox*>(QString::number(id));
        ASSERT_NE(list, nullptr) << id;
        list->setCurrentIndex(item);
        emit list->activated(item);
    }

    void selectTab(int index) { window->tabControl()->setCurrentIndex(index); }

    bool enabled(int p, int id) const {
        QWidget* w = pageAt(p)->control(id);
        EXPECT_NE(w, nullptr) << id;
        return w && w->isEnabled();
    }

    QString text(int p, int id) const {
        auto* l = pageAt(p)->findChild<QLabel*>(QString::number(id));
        return l ? l->text() : QString("<no label %1>").arg(id);
    }

    // Where the trace file ends now; writes() reads from such a mark on.
    std::streamoff traceMark() const {
        std::ifstream in(tracePath, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : 0;
    }

    // The register writes traced since `mark`.
    std::vector<RegisterWrite> writesSince(std::streamoff mark) const {
        std::ifstream in(tracePath, std::ios::binary);
        in.seekg(mark);
        std::vector<RegisterWrite> out;
        std::string line;
        while (std::getline(in, line)) {
            unsigned type = 0, request = 0, value = 0, index = 0, length = 0, word = 0;
            char ok[8] = {};
            if (std::sscanf(line.c_str(), "CTRL %x %x %x %x %x %7s %x", &type, &request, &value, &index, &length, ok,
                            &word) == 7 &&
                type == 0x40 && request == 0x19 && length == 2)
                out.push_back({index, word});
        }
        return out;
    }

    // How many control transfers of any kind were traced since `mark`.
    size_t transfersSince(std::streamoff mark) const {
        std::ifstream in(tracePath, std::ios::binary);
        in.seekg(mark);
        size_t n = 0;
        std::string line;
        while (std::getline(in, line)) n += line.rfind("CTRL ", 0) == 0;
        return n;
    }

    std::string tracePath;
};

}  // namespace viewertest
