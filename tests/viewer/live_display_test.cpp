// SPDX-License-Identifier: MIT
// The live display on the simulated camera: the picture at each zoom, grey on
// the Calibration page, the frame-rate text across a reconnect, a missing
// camera, and the consumers fed after each frame.
#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QTabWidget>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "imaging/capture_handover.h"
#include "imaging/display_bitmap.h"
#include "imaging/display_thread.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_layout.h"
#include "viewer_session.h"

using namespace zolviewer;
using namespace viewertest;
namespace fs = std::filesystem;

namespace {

bool blackAt(const QImage& img, int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) == 0; }

bool anyLit(const QImage& img, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            if (!blackAt(img, x, y)) return true;
    return false;
}

bool allBlack(const QImage& img, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!blackAt(img, x, y)) return false;
    return true;
}

}  // namespace

class LiveDisplayTest : public ViewerSession {
protected:
    void SetUp() override { writeSettings(""); }
    void TearDown() override {
        ViewerSession::TearDown();
        installFrameSavers({});
        viewer.usageLimitReached = 0;
        viewer.showBoundaryPixels = 0;
    }
    // Waits for a frame-rate text with DISP > 0 on page i.
    bool framesShown(int i, int ms = 5000) {
        return spinUntil(
            [&] {
                unsigned long d = 0, u = 0;
                return parseRate(frameRateText(i), &d, &u) && d > 0;
            },
            ms);
    }
};

TEST_F(LiveDisplayTest, MovingPictureAtEachZoom) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    for (int zoom : {0, 1, 2}) {
        chooseZoom(0, zoom);
        const int side = 202 << zoom;
        const int z = 1 << zoom;
        spinFor(200);
        const QImage first = shownPicture();
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(anyLit(first, QRect(z, z, side - 2 * z, side - 2 * z))) << "zoom " << zoom;
        EXPECT_TRUE(anyLit(first, QRect(side / 2, side / 2, side / 2 - z, side / 2 - z))) << "zoom " << zoom;
        if (side < 808) {
            EXPECT_TRUE(allBlack(first, QRect(side, 0, 808 - side, 808))) << "zoom " << zoom;
            EXPECT_TRUE(allBlack(first, QRect(0, side, 808, 808 - side))) << "zoom " << zoom;
        }
        // Boundary ring black.
        EXPECT_TRUE(allBlack(first, QRect(0, 0, side, z)));
        EXPECT_TRUE(allBlack(first, QRect(0, side - z, side, z)));
        EXPECT_TRUE(allBlack(first, QRect(0, 0, z, side)));
        EXPECT_TRUE(allBlack(first, QRect(side - z, 0, z, side)));
        // The scene moves.
        EXPECT_TRUE(spinUntil([&] { return shownPicture() != first; }, 3000)) << "zoom " << zoom;
    }
}

TEST_F(LiveDisplayTest, CalibrationPageShowsGreyAndGetsTheText) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    window->tabControl()->setCurrentIndex(1);
    page(1)->frameRateLabel()->clear();
    ASSERT_TRUE(framesShown(1));
    spinFor(150);
    const QImage img = shownPicture();
    bool lit = false;
    for (int y = 1; y < 201; ++y)
        for (int x = 1; x < 201; ++x) {
            const QRgb c = img.pixel(x, y);
            ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << x << "," << y;
            lit = lit || qRed(c) != 0;
        }
    EXPECT_TRUE(lit);
}

TEST(FrameRateText, UsbFigureRule) {
    struct Case {
        uint32_t counter, atLastText, shown, expected;
    };
    const Case cases[] = {
        {160, 100, 60, 60},     {200, 100, 55, 100},  // 100 still counts as growth
        {201, 100, 55, 55},                           // over 100: the displayed count
        {12, 4000, 12, 12},                           // counter restarted: negative growth wraps to a huge number
        {5, 0xFFFFFFFDu, 8, 8},                       // counter wrapped modulo 2^32: growth 8
    };
    for (const Case& c : cases) EXPECT_EQ(usbFigure(c.counter, c.atLastText, c.shown), c.expected) << c.counter;
    EXPECT_EQ(zolviewer::frameRateText(60, 59), "fps DISP:60 / USB:59");
}

TEST_F(LiveDisplayTest, ReconnectShowsDispInPlaceOfUsbOnce) {
    const fs::path plug = fs::current_path() / "camera_plugged";
    std::ofstream(plug) << "1";
    startViewer("sim:fps=60,present=" + plug.string());
    ASSERT_TRUE(spinUntil(cameraConnected));
    ASSERT_TRUE(framesShown(0));
    // Let the counter grow well past 100 so that a restart is visible.
    spinFor(2200);

    fs::remove(plug);
    ASSERT_TRUE(spinUntil([] { return !cameraConnected(); }));
    // The monitor blanks the picture when the camera goes.
    EXPECT_TRUE(spinUntil([] {
        const QImage img = shownPicture();
        return !img.isNull() && (img.pixel(400, 400) & 0xFFFFFF) == 0x0000FF;
    }));
    EXPECT_TRUE(spinUntil([&] { return frameRateText(0) == "fps DISP:0 / USB:0"; }, 3500));

    std::ofstream(plug) << "1";
    // Each text is taken and cleared, so that equal texts in a row count too.
    std::vector<QString> texts;
    page(0)->frameRateLabel()->clear();
    spinUntil(
        [&] {
            const QString now = frameRateText(0);
            if (!now.isEmpty()) {
                texts.push_back(now);
                page(0)->frameRateLabel()->clear();
            }
            return texts.size() >= 4;
        },
        8000);
    ASSERT_GE(texts.size(), 3u);
    bool displayedAgain = false;
    for (const QString& t : texts) {
        unsigned long disp = 0, usb = 0;
        ASSERT_TRUE(parseRate(t, &disp, &usb)) << t.toStdString();
        EXPECT_LE(usb, 100u) << t.toStdString();
        displayedAgain = displayedAgain || disp > 0;
    }
    EXPECT_TRUE(displayedAgain);
}

TEST_F(LiveDisplayTest, NoCameraKeepsTheWindowAlive) {
    startViewer("sim:fps=60,present=" + (fs::current_path() / "never_there").string());
    EXPECT_TRUE(spinUntil([&] { return frameRateText(0) == "fps DISP:0 / USB:0"; }));
    const QImage img = shownPicture();
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x0000FFu) << "blank picture at the start";
    EXPECT_EQ(img.pixel(807, 807) & 0xFFFFFF, 0x0000FFu);
    // The window still answers: a tab switch goes through at once.
    window->tabControl()->setCurrentIndex(1);
    EXPECT_EQ(window->program().pages.liveTabPage(), page(1));
}

TEST_F(LiveDisplayTest, RawDumpWritesTheNextFrame) {
    fs::remove(kRawDumpFileName);
    startViewer();
    ASSERT_TRUE(framesShown(0));
    viewer.rawDumpRequest = 1;
    ASSERT_TRUE(spinUntil([] { return viewer.rawDumpRequest.load() == 0; }));
    std::ifstream in(kRawDumpFileName, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), size_t(kFrameBytes));
    EXPECT_EQ(checkFrame(bytes.data(), uint32_t(bytes.size())), 0);
}

// A consumer as the video recorder registers it: it wants the capture picture
// and notes each frame it is given.
struct RecorderLike : FrameConsumer {
    bool wantsCapturePicture() const override { return true; }
    void takeFrame(const LiveFrame& frame) override {
        valid = valid && checkFrame(frame.bytes, frame.length) == 0;
        const uint32_t seq = viewer.captureSeq.load();
        if (checkSteps && frames > 0 && seq != lastSeq + 1) ++missedRefreshes;
        lastSeq = seq;
        ++frames;
    }
    std::atomic<bool> valid{true};
    std::atomic<bool> checkSteps{true};  // off while the test holds the picture
    uint32_t lastSeq = 0;
    std::atomic<int> missedRefreshes{0};
    std::atomic<int> frames{0};
};

TEST_F(LiveDisplayTest, CapturePictureRefreshedForEveryFrameWhileWanted) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    // Nobody wants it: it is not built.
    const uint32_t idle = viewer.captureSeq.load();
    spinFor(200);
    EXPECT_EQ(viewer.captureSeq.load(), idle);

    RecorderLike recorder;
    registerFrameConsumer(&recorder);
    ASSERT_TRUE(spinUntil([&] { return recorder.frames.load() >= 5; }));
    // Refreshed before the consumer is called, once per frame.
    recorder.checkSteps = false;
    EXPECT_EQ(recorder.missedRefreshes.load(), 0);
    EXPECT_TRUE(recorder.valid.load());
    {
        // While the recorder holds the picture it is left alone.
        std::lock_guard<std::mutex> hold(viewer.captureLock);
        viewer.captureBusy = 1;
        const uint32_t held = viewer.captureSeq.load();
        const int frames = recorder.frames.load();
        spinFor(150);
        EXPECT_EQ(viewer.captureSeq.load(), held);
        EXPECT_GT(recorder.frames.load(), frames) << "frames still reach the consumer";
        viewer.captureBusy = 0;
    }
    const uint32_t again = viewer.captureSeq.load();
    EXPECT_TRUE(spinUntil([&] { return viewer.captureSeq.load() > again; }));
    const uint8_t* picture = viewer.captureBuffer.load();
    ASSERT_NE(picture, nullptr);
    bool lit = false;
    for (size_t i = 0; i < kCaptureBufferBytes && !lit; ++i) lit = picture[i] != 0;
    EXPECT_TRUE(lit);

    unregisterFrameConsumer(&recorder);
    const int framesAtEnd = recorder.frames.load();
    const uint32_t seqAtEnd = viewer.captureSeq.load();
    spinFor(200);
    EXPECT_EQ(recorder.frames.load(), framesAtEnd) << "not called once unregistered";
    EXPECT_EQ(viewer.captureSeq.load(), seqAtEnd);
}

TEST_F(LiveDisplayTest, CsvExportRunsItsFramesThenReenablesTheCommand) {
    struct Call {
        bool first;
    };
    struct Case {
        int frames;
        int failAt;  // call number that reports failure (0: none)
        int expectedCalls;
    };
    for (const Case& c : {Case{3, 0, 3}, Case{5, 2, 2}}) {
        std::mutex lock;
        std::vector<Call> calls;
        startViewer();
        // In place of the program's own savers, which start-up installs.
        installFrameSavers({nullptr, [&](bool first, const uint8_t* frame) {
                                std::lock_guard<std::mutex> g(lock);
                                calls.push_back({first});
                                EXPECT_EQ(checkFrame(frame, kFrameBytes), 0);
                                return int(calls.size()) == c.failAt ? -1 : 0;
                            }});
        ASSERT_TRUE(framesShown(0));
        QAction* csv = window->menuBar()->findChild<QAction*>("40010");
        ASSERT_NE(csv, nullptr);
        csv->setEnabled(false);
        viewer.csvFrameCount = c.frames;
        viewer.csvFramesLeft = c.frames;
        viewer.csvExportActive = 1;
        ASSERT_TRUE(spinUntil([&] { return csv->isEnabled(); }));
        EXPECT_EQ(viewer.csvExportActive.load(), 0);
        spinFor(100);
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(int(calls.size()), c.expectedCalls) << c.frames;
        EXPECT_TRUE(calls[0].first);
        for (size_t i = 1; i < calls.size(); ++i) EXPECT_FALSE(calls[i].first);
        closeViewer();
    }
}

TEST_F(LiveDisplayTest, StillRequestIsServedOnce) {
    std::atomic<int> stills{0};
    startViewer();
    installFrameSavers({[&](const LiveFrame&) { ++stills; }, nullptr});
    ASSERT_TRUE(framesShown(0));
    viewer.stillCaptureRequest = 1;
    ASSERT_TRUE(spinUntil([] { return viewer.stillCaptureRequest.load() == 0; }));
    spinFor(100);
    EXPECT_EQ(stills.load(), 1);
}

TEST_F(LiveDisplayTest, UsageWarningOnTheLivePicture) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    chooseZoom(0, 2);
    // The sensor head reaches its limit (its count is 3); the device monitor
    // reads the camera's flag.
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(3), 0);
    EXPECT_TRUE(spinUntil([] { return (shownPicture().pixel(275, 392) & 0xFFFFFF) == 0xC0C0C0; }));
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(0), 0);
    EXPECT_TRUE(spinUntil([] { return (shownPicture().pixel(275, 392) & 0xFFFFFF) != 0xC0C0C0; }));
}

TEST_F(LiveDisplayTest, BoundaryShownWhenAskedFor) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    window->runCommand(40004);
    ASSERT_EQ(viewer.showBoundaryPixels.load(), 1);
    // Pixel (0, 0) carries the start code: Cb 0xFF00 gives it a strong blue.
    EXPECT_TRUE(spinUntil([] { return !blackAt(shownPicture(), 0, 0); }));
}

// Closing while no camera sends frames ends the display thread by waking its
// frame wait, not by letting the wait run out.
TEST_F(LiveDisplayTest, CloseWithoutCameraWakesTheFrameWait) {
    writeSettings("");
    startViewer("sim:fps=60,present=" + (std::filesystem::current_path() / "absent").string());
    spinFor(50);  // the display thread is inside its wait
    closeViewer();
    EXPECT_EQ(zolviewer::lastFrameWait(), zolviewer::FrameWait::Stopped);
}
