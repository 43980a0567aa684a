// SPDX-License-Identifier: MIT
// The live display on the simulated camera: the picture at each zoom, grey on
// the Calibration page, the frame-rate text across a reconnect, a missing
// camera, and the consumers fed after each frame.
#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/display_bitmap.h"
#include "imaging/live_session.h"
#include "imaging/frame_consumers.h"
#include "imaging/frame_handover.h"
#include "imaging/frame_layout.h"
#include "imaging/still_capture.h"
#include "imaging/video_capture.h"
#include "frame_keeper.h"
#include "pages/picture_control.h"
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

// What the window shows where the picture control lies is the display
// bitmap, pixel for pixel, at each zoom: the picture painted into the window,
// read back from the window itself, beside the bitmap's own image of it. The
// scene stands still, so that both see the same picture; a pair taken while
// a different picture came is taken again.
TEST_F(LiveDisplayTest, TheWindowShowsTheBitmapPixelForPixel) {
    startViewer("sim:fps=60,scene=still");
    ASSERT_TRUE(framesShown(0));
    PictureControl* control = page(0)->pictureControl();
    for (int zoom : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "zoom index " << zoom);
        chooseZoom(0, zoom);
        spinFor(200);
        QImage shown, windowImage;
        const bool steady = spinUntil([&] {
            const QImage before = shownPicture();
            control->repaint();
            windowImage = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
            shown = shownPicture();
            return !shown.isNull() && shown == before;
        });
        ASSERT_TRUE(steady);
        windowImage = windowImage.convertToFormat(QImage::Format_RGB32);
        // The part of the control the window shows (the window may be smaller
        // than its content; the scroll bars may lie over it).
        const QPoint origin = control->mapTo(window, QPoint(0, 0));
        const QRegion visible = control->visibleRegion() & QRegion(windowImage.rect().translated(-origin));
        ASSERT_TRUE(visible.boundingRect().contains(QRect(0, 0, 202, 202))) << "too little of the picture shows";
        int compared = 0, wrong = 0;
        for (const QRect& r : visible)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    ++compared;
                    wrong += (windowImage.pixel(origin + QPoint(x, y)) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF);
                }
        EXPECT_EQ(wrong, 0) << "of " << compared << " pixels";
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
    EXPECT_TRUE(spinUntil([&] {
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
    live().setRawDumpRequest(true);
    ASSERT_TRUE(spinUntil([&] { return !live().rawDumpRequested(); }));
    std::ifstream in(kRawDumpFileName, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), size_t(kFrameBytes));
    EXPECT_EQ(checkFrame(bytes.data(), uint32_t(bytes.size())), zolformats::FrameCheck::Valid);
}

// The frames a recording takes: nobody copies one while no recording runs;
// the recorder takes only the newest, with its arrival and view, into a
// buffer the display thread no longer fills while the recorder encodes it.
TEST_F(LiveDisplayTest, HandOverGivesTheRecorderTheNewestFrameApart) {
    FrameKeeper keeper(1);
    startViewer();
    live().registerFrameConsumer(&keeper);
    ASSERT_TRUE(framesShown(0));
    const uint32_t idle = program->videoCapture.framesHandedOver();
    spinFor(200);
    EXPECT_EQ(program->videoCapture.framesHandedOver(), idle);
    live().unregisterFrameConsumer(&keeper);
    const auto frames = keeper.taken();
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t> first = frames[0];
    std::vector<uint8_t> second = frames[0];
    second[kFrameBytes / 2] ^= 0xFF;

    int wakes = 0;
    NewestFrame handover([&] { ++wakes; });
    const auto t0 = std::chrono::system_clock::now();
    const auto live = [&](const std::vector<uint8_t>& bytes, bool grey, int index) {
        return LiveFrame{bytes.data(), uint32_t(bytes.size()), grey, false, index,
                         t0 + std::chrono::milliseconds(10 * index)};
    };
    handover.takeFrame(live(first, false, 1));
    handover.takeFrame(live(second, true, 2));
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(handover.count(), 2u);
    std::vector<uint8_t> held;
    const NewestFrame::Taken newest = handover.take(&held);
    EXPECT_EQ(newest.number, 2u);
    EXPECT_TRUE(newest.grey);
    EXPECT_EQ(newest.arrival, t0 + std::chrono::milliseconds(20));
    EXPECT_TRUE(held == second) << "a frame replaced before it was taken is not recorded";

    handover.takeFrame(live(first, false, 3));
    EXPECT_TRUE(held == second) << "the display thread filled the buffer the recorder holds";
    const NewestFrame::Taken next = handover.take(&held);
    EXPECT_EQ(next.number, 3u);
    EXPECT_FALSE(next.grey);
    EXPECT_TRUE(held == first);
}

// A CSV export on the Calibration page writes one file a frame, numbered
// from _001, until its count is done or a file cannot be written; then it
// ends and the command works again.
TEST_F(LiveDisplayTest, CsvExportRunsItsFramesThenReenablesTheCommand) {
    struct Case {
        int frames;
        int blockedFile;  // the file number that cannot be written (0: none)
        int written;      // the files written, _001 upward
    };
    char name[] = "csv.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = fs::absolute(name);
    for (const Case& c : {Case{3, 0, 3}, Case{5, 2, 1}}) {
        SCOPED_TRACE(c.frames);
        startViewer();
        window->tabControl()->setCurrentIndex(1);
        ASSERT_TRUE(framesShown(1));
        const fs::path base = dir / ("luma" + std::to_string(c.frames) + ".csv");
        auto numbered = [&](int i) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_%03d.csv", i);
            return dir / ("luma" + std::to_string(c.frames) + suffix);
        };
        // A folder in the way of a file makes its write fail.
        if (c.blockedFile) fs::create_directory(numbered(c.blockedFile));
        QAction* csv = window->menuBar()->findChild<QAction*>("40010");
        ASSERT_NE(csv, nullptr);
        csv->setEnabled(false);
        program->csvExport.setFrameCount(c.frames);
        program->csvExport.start(base.string());
        ASSERT_TRUE(spinUntil([&] { return csv->isEnabled(); }));
        EXPECT_FALSE(program->csvExport.active());
        spinFor(100);
        for (int i = 1; i <= c.frames + 1; ++i) {
            if (i == c.blockedFile) continue;
            EXPECT_EQ(fs::exists(numbered(i)), i <= c.written) << i;
        }
        closeViewer();
    }
    fs::remove_all(dir);
}

TEST_F(LiveDisplayTest, StillRequestIsServedOnce) {
    const fs::path path = fs::absolute("served_once.bmp");
    fs::remove(path);
    startViewer();
    ASSERT_TRUE(framesShown(0));
    program->stillCapture.request(path.string(), zolformats::FileFormat::Bmp);
    ASSERT_TRUE(spinUntil([&] { return !program->stillCapture.pending(); }));
    EXPECT_TRUE(fs::exists(path));
    fs::remove(path);
    spinFor(100);
    EXPECT_FALSE(fs::exists(path)) << "saved again";
}

TEST_F(LiveDisplayTest, UsageWarningOnTheLivePicture) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    chooseZoom(0, 2);
    // The sensor head reaches its limit (its count is 3); the device monitor
    // reads the camera's flag.
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(3), 0);
    EXPECT_TRUE(spinUntil([&] { return (shownPicture().pixel(275, 392) & 0xFFFFFF) == 0xC0C0C0; }));
    ASSERT_EQ(ZOL_Save_CIS_UseCountLimit(0), 0);
    EXPECT_TRUE(spinUntil([&] { return (shownPicture().pixel(275, 392) & 0xFFFFFF) != 0xC0C0C0; }));
}

TEST_F(LiveDisplayTest, BoundaryShownWhenAskedFor) {
    startViewer();
    ASSERT_TRUE(framesShown(0));
    window->runCommand(40004);
    ASSERT_TRUE(live().showBoundaryPixels());
    // Pixel (0, 0) carries the start code: Cb 0xFF00 gives it a strong blue.
    EXPECT_TRUE(spinUntil([&] { return !blackAt(shownPicture(), 0, 0); }));
}

// Closing while no camera sends frames ends the display thread by waking its
// frame wait, not by letting the wait run out.
TEST_F(LiveDisplayTest, CloseWithoutCameraWakesTheFrameWait) {
    writeSettings("");
    startViewer("sim:fps=60,present=" + (std::filesystem::current_path() / "absent").string());
    spinFor(50);  // the display thread is inside its wait
    window->close();
    delete window;
    window = nullptr;
    program->shutDown();
    EXPECT_EQ(live().lastFrameWait(), zolstream::FrameWait::Stopped);
}

// The session on its own, with a player that plays or not: a playback covers
// the Picture page's live picture, which is then not drawn, while the
// Calibration page keeps drawing its own; the consumers are served either way.
TEST(LiveSessionWithPlayer, APlaybackCoversOnlyThePicturePagesPicture) {
    struct Player : PlaybackStatus {
        bool playing = false;
        bool shown() const override { return playing; }
    };
    struct Counter : FrameConsumer {
        void takeFrame(const LiveFrame&) override { ++frames; }
        std::atomic<int> frames{0};
    };
    struct Case {
        bool playing;
        LivePage page;
        bool drawn;
    };
    setenv("ZOL_DEVICE", "sim:fps=60", 1);
    for (const Case& c : {Case{true, kPictureLive, false}, Case{true, kCalibrationLive, true},
                          Case{false, kPictureLive, true}}) {
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << ", page " << c.page);
        ASSERT_EQ(ZOL_Init(), 0);
        Player player;
        player.playing = c.playing;
        Counter counter;
        {
            LiveSession live;
            live.createDisplayBitmap();
            live.setPlaybackStatus(&player);
            live.setLivePage(c.page);
            live.registerFrameConsumer(&counter);
            live.startDisplayThread();
            // A consumer is served after the frame was drawn: by the third the
            // picture shows one unless it is covered.
            EXPECT_TRUE(spinUntil([&] { return counter.frames.load() >= 3; }));
            live.stopDisplayThread();
            const QImage shown = live.displayBitmap()->shownImage();
            EXPECT_EQ((shown.pixel(100, 100) & 0xFFFFFF) != 0x0000FFu, c.drawn) << "blue: the blank picture";
        }
        ZOL_Term();
    }
}
