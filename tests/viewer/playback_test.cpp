// SPDX-License-Identifier: MIT
// Playback in the running viewer: the recorder's AVI files and BMP stills
// through the File menu and the Picture page's buttons, the states, texts,
// menu and button enabling, the video's place at each zoom, pause and resume,
// the end of the file, errors, and files that must not open.
#include <QAction>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QRegularExpression>
#include <deque>

#include "app/main_menu.h"
#include "core/command_ids.h"
#include "core/user_dialogs.h"
#include "imaging/playback_status.h"
#include "media_files.h"
#include "pages/picture_control.h"
#include "pages/playback.h"
#include "pages_session.h"

using namespace zolviewer;
using namespace viewertest;

namespace {

const Bgr kRed{20, 30, 220};
const Bgr kGreen{30, 200, 40};
const Bgr kBlue{210, 40, 30};

// Answers every box with OK and every chooser with the next queued path
// (cancel when none is left), remembering what was asked.
class PlaybackDialogs : public UserDialogs {
public:
    struct Message {
        QString text;
        MessageIcon icon;
    };
    std::vector<Message> messages;
    std::vector<FileChoice> choices;
    std::deque<QString> paths;

    MessageAnswer message(QWidget*, const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons) override {
        EXPECT_EQ(caption, "Message");
        messages.push_back({text, icon});
        return MessageAnswer::Ok;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice& choice) override {
        choices.push_back(choice);
        if (paths.empty()) return std::nullopt;
        QString p = paths.front();
        paths.pop_front();
        return p;
    }
};

}  // namespace

class Playback : public PagesSession {
protected:
    void SetUp() override {
        PagesSession::SetUp();
        setUserDialogs(&dialogs);
        startViewer();
    }
    void TearDown() override {
        PagesSession::TearDown();
        setUserDialogs(nullptr);
    }

    void open(const QString& path) {
        dialogs.paths.push_back(path);
        window->runCommand(kCmdOpenAndPlay);
        QApplication::processEvents();
    }
    bool menuEnabled(int id) const { return menuAction(window->menuBar(), id)->isEnabled(); }
    bool buttonEnabled(int id) const { return picture()->control(id)->isEnabled(); }
    QString status() const { return picture()->statusText()->text(); }
    QWidget* host() const { return picture()->videoHost(); }
    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : dialogs.messages) texts << m.text;
        return texts;
    }
    // The colour the video window shows in its middle.
    uint32_t shownColour() const {
        QWidget* video = window->player().playbackVideoWindow();
        if (!video) return 0;
        const QImage image = video->grab().toImage();
        return image.pixel(image.width() / 2, image.height() / 2);
    }

    // What the live display is told: whether a playback covers the live picture.
    bool playbackShown() const {
        const PlaybackStatus& status = window->player();
        return status.shown();
    }

    // Stopped: what every way of stopping leaves behind.
    void expectStopped(const char* liveText = "LIVE") {
        EXPECT_EQ(window->player().playState(), kPlayStopped);
        EXPECT_FALSE(playbackShown());
        EXPECT_EQ(window->player().playKind(), kNoPlayKind);
        EXPECT_EQ(status(), liveText);
        EXPECT_TRUE(menuEnabled(kCmdOpenAndPlay));
        EXPECT_FALSE(menuEnabled(kCmdPausePlay));
        EXPECT_FALSE(menuEnabled(kCmdPlayStop));
        EXPECT_FALSE(buttonEnabled(7016));
        EXPECT_FALSE(buttonEnabled(7017));
        EXPECT_FALSE(window->player().playbackVideoWindow());
        EXPECT_TRUE(spinUntil([&] { return host()->isHidden() && !picture()->pictureControl()->isHidden(); }));
    }
    // `text` null: "PLAY" or the position the timer wrote since.
    void expectPlaying(int kind, const char* text = "PLAY") {
        EXPECT_EQ(window->player().playState(), kPlaying);
        EXPECT_TRUE(playbackShown());
        EXPECT_EQ(window->player().playKind(), kind);
        if (text)
            EXPECT_EQ(status(), text);
        else
            EXPECT_TRUE(status().startsWith("PLAY")) << status().toStdString();
        for (int id : {kCmdOpenAndPlay, kCmdPausePlay, kCmdPlayStop}) EXPECT_TRUE(menuEnabled(id)) << id;
        EXPECT_TRUE(buttonEnabled(7016));
        EXPECT_TRUE(buttonEnabled(7017));
        EXPECT_TRUE(spinUntil([&] { return host()->isVisible() && picture()->pictureControl()->isHidden(); }));
    }

    PlaybackDialogs dialogs;
};

TEST_F(Playback, StartsStoppedAndAsksForAMediaFile) {
    expectStopped();
    EXPECT_EQ(host()->size(), QSize(808, 808));
    EXPECT_EQ(host()->geometry(), picture()->pictureControl()->geometry());

    // Cancelling the chooser changes nothing.
    window->runCommand(kCmdOpenAndPlay);
    ASSERT_EQ(dialogs.choices.size(), 1u);
    const FileChoice& c = dialogs.choices[0];
    const QString tabs(6, '\t');
    EXPECT_FALSE(c.save);
    EXPECT_EQ(c.title, "Open File");
    EXPECT_EQ(c.filterDescription, tabs + " Media File (*.avi, *.bmp)");
    EXPECT_EQ(c.pattern, "*.avi; *.bmp");
    ASSERT_EQ(c.moreFilters.size(), 2u);
    EXPECT_EQ(c.moreFilters[0].description, tabs + " AVI File (*.avi)");
    EXPECT_EQ(c.moreFilters[0].pattern, "*.avi");
    EXPECT_EQ(c.moreFilters[1].description, tabs + " BMP File (*.bmp)");
    EXPECT_EQ(c.moreFilters[1].pattern, "*.bmp");
    EXPECT_EQ(c.defaultExtension, "avi");
    EXPECT_EQ(c.startFolder, ".");
    EXPECT_TRUE(dialogs.messages.empty());
    expectStopped();
}

// A video plays to its end at its own rate, one picture after the other.
TEST_F(Playback, AVideoPlaysToItsEnd) {
    ASSERT_TRUE(writeAvi("short.avi", 200, 200, 6, 10, {kRed, kRed, kRed, kBlue, kBlue, kBlue}));
    open("short.avi");
    expectPlaying(kPlayVideo);
    EXPECT_TRUE(spinUntil([&] { return near(shownColour(), argb(kRed)); }, 3000));
    EXPECT_TRUE(spinUntil([&] { return near(shownColour(), argb(kBlue)); }, 3000));
    window->player().playbackTimerTick();
    EXPECT_TRUE(QRegularExpression(R"(^PLAY \[0 / 0sec\]$)").match(status()).hasMatch()) << status().toStdString();

    ASSERT_TRUE(spinUntil([&] { return window->player().playState() == kPlayStopped; }, 5000));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Reached End of File");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Information);
    expectStopped();
    // Ticks while stopped leave the text alone.
    window->player().playbackTimerTick();
    EXPECT_EQ(status(), "LIVE");
}

// The video lies centred in the live frame of 202 x 202, scaled by the zoom,
// and follows the zoom lists of both pages and the tab selection.
TEST_F(Playback, TheVideoTakesThePlaceOfTheLivePictureAtEachZoom) {
    ASSERT_TRUE(writeAvi("small.avi", 200, 200, 40, 10, {kGreen}));
    ASSERT_TRUE(writeBmp("full.bmp", 202, 202, kGreen, kGreen));
    const struct {
        const char* file;
        int zoomPage;
        int zoom;
        QRect place;
    } cases[] = {
        {"small.avi", 0, 0, {1, 1, 200, 200}}, {"small.avi", 0, 1, {2, 2, 400, 400}},
        {"small.avi", 1, 2, {4, 4, 800, 800}}, {"full.bmp", 1, 0, {0, 0, 202, 202}},
        {"full.bmp", 0, 1, {0, 0, 404, 404}},  {"full.bmp", 0, 2, {0, 0, 808, 808}},
    };
    QString playing;
    for (const auto& c : cases) {
        if (playing != c.file) {
            open(c.file);
            playing = c.file;
        }
        chooseZoom(c.zoomPage, c.zoom);
        ASSERT_TRUE(window->player().playbackVideoWindow()) << c.file;
        EXPECT_EQ(window->player().playbackVideoWindow()->parentWidget(), host());
        EXPECT_EQ(window->player().playbackVideoWindow()->geometry(), c.place) << c.file << " zoom " << c.zoom;
    }
    // A file opened at a zoom starts in its place there.
    open("small.avi");
    EXPECT_EQ(window->player().playbackVideoWindow()->geometry(), QRect(4, 4, 800, 800));
    // Both tabs keep the layout as the selection changes.
    window->tabControl()->setCurrentIndex(1);
    window->tabControl()->setCurrentIndex(0);
    EXPECT_EQ(window->player().playbackVideoWindow()->geometry(), QRect(4, 4, 800, 800));
    EXPECT_TRUE(dialogs.messages.empty()) << messageTexts().join('|').toStdString();
}

TEST_F(Playback, PauseHoldsThePositionAndPlayGoesOnFromIt) {
    ASSERT_TRUE(writeAvi("long.avi", 64, 64, 30, 10, {kRed, kGreen}));
    open("long.avi");
    ASSERT_TRUE(spinUntil([&] { return window->player().playbackPositionSeconds() >= 0.3; }, 3000));
    picture()->findChild<QAbstractButton*>("7016")->click();
    EXPECT_EQ(window->player().playState(), kPlayPaused);
    EXPECT_TRUE(playbackShown()) << "a paused video still covers the live picture";
    EXPECT_EQ(status(), "PAUSE");
    for (int id : {kCmdOpenAndPlay, kCmdPausePlay, kCmdPlayStop}) EXPECT_TRUE(menuEnabled(id)) << id;
    const double held = window->player().playbackPositionSeconds();
    spinFor(500);
    EXPECT_EQ(window->player().playbackPositionSeconds(), held);
    window->player().playbackTimerTick();
    EXPECT_EQ(status(), QString("PAUSE [%1 / 3sec]").arg(int(held)));

    QElapsedTimer sinceResume;
    sinceResume.start();
    window->runCommand(kCmdPausePlay);
    EXPECT_EQ(status(), "PLAY");
    expectPlaying(kPlayVideo);
    // Play goes on from the held picture: the next is the one after it (10
    // pictures a second), and the player's position never runs ahead of the
    // time since the resume (a player that skipped the pause's time, or
    // went on from a later picture, would be ahead). However late this
    // looks, the bound holds.
    ASSERT_TRUE(spinUntil([&] { return window->player().playbackPositionSeconds() > held; }, 3000));
    const double resumed = window->player().playbackPositionSeconds();
    const double elapsed = double(sinceResume.elapsed()) / 1000.0;
    EXPECT_GE(resumed, held + 0.1 - 1e-9);
    EXPECT_LE(resumed - held, elapsed + 0.001) << "after " << elapsed << " s";
    window->player().playbackTimerTick();
    EXPECT_TRUE(QRegularExpression(R"(^PLAY \[[0-2] / 3sec\]$)").match(status()).hasMatch()) << status().toStdString();

    picture()->findChild<QAbstractButton*>("7017")->click();
    expectStopped();
    // Pause while stopped does nothing.
    window->runCommand(kCmdPausePlay);
    expectStopped();
    EXPECT_TRUE(dialogs.messages.empty());
}

// A still (".bmp" or ".BMP" in the name) shows its picture and stays until stopped.
TEST_F(Playback, AStillStaysUntilStopped) {
    ASSERT_TRUE(writeBmp("SHOT.BMP", 200, 200, kBlue, kBlue));
    open("SHOT.BMP");
    expectPlaying(kPlayStill);
    EXPECT_TRUE(spinUntil([&] { return shownColour() == argb(kBlue); }, 3000));
    spinFor(600);
    EXPECT_EQ(window->player().playState(), kPlaying);
    EXPECT_EQ(shownColour(), argb(kBlue));
    EXPECT_TRUE(dialogs.messages.empty()) << messageTexts().join('|').toStdString();
    window->runCommand(kCmdPlayStop);
    expectStopped();
}

TEST_F(Playback, ASecondFileStopsTheFirst) {
    ASSERT_TRUE(writeAvi("first.avi", 200, 200, 50, 10, {kRed}));
    ASSERT_TRUE(writeBmp("second.bmp", 202, 202, kGreen, kGreen));
    open("first.avi");
    ASSERT_TRUE(spinUntil([&] { return near(shownColour(), argb(kRed)); }, 3000));
    QWidget* first = window->player().playbackVideoWindow();
    open("second.bmp");
    expectPlaying(kPlayStill);
    EXPECT_NE(window->player().playbackVideoWindow(), first);
    EXPECT_EQ(host()->findChildren<QWidget*>().size(), 1);
    EXPECT_TRUE(spinUntil([&] { return shownColour() == argb(kGreen); }, 3000));
    spinFor(300);
    EXPECT_EQ(window->player().playState(), kPlaying);
    EXPECT_TRUE(dialogs.messages.empty()) << messageTexts().join('|').toStdString();
}

TEST_F(Playback, StoppingDuringARecordingShowsLiveRec) {
    ASSERT_TRUE(writeAvi("clip.avi", 64, 64, 30, 10, {kRed}));
    program->videoCapture.setActiveForTest(true);
    open("clip.avi");
    expectPlaying(kPlayVideo);
    window->runCommand(kCmdPlayStop);
    expectStopped("LIVE (REC)");
}

// Files that are not an AVI recording or a BMP picture do not open, and the
// viewer goes on.
TEST_F(Playback, OtherFilesGiveFileOpenError) {
    ASSERT_TRUE(writeAvi("real.avi", 64, 64, 3, 10, {kRed}));
    writeText("list.m3u", "#EXTM3U\n" + std::filesystem::absolute("real.avi").string() + "\n");
    writeText("list.avi", "#EXTM3U\n" + std::filesystem::absolute("real.avi").string() + "\n");
    writeText("empty.avi", "");
    ASSERT_EQ(std::system("ffmpeg -v quiet -y -f lavfi -i color=c=red:s=32x32:d=0.2 -c:v mjpeg -f mp4 movie.avi"), 0);
    // An AVI that declares a codec of FFmpeg's other than ours reaches no decoder.
    ASSERT_EQ(std::system("ffmpeg -v quiet -y -f lavfi -i color=c=red:s=32x32:d=0.2 -c:v png -f avi png.avi"), 0);
    for (const char* name : {"list.m3u", "list.avi", "empty.avi", "movie.avi", "png.avi", "missing.avi"}) {
        dialogs.messages.clear();
        open(name);
        ASSERT_EQ(dialogs.messages.size(), 1u) << name;
        EXPECT_EQ(dialogs.messages[0].text, "MediaPlay : File Open Error") << name;
        EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
        expectStopped();
    }
    // A real file plays after them.
    dialogs.messages.clear();
    open("real.avi");
    expectPlaying(kPlayVideo);
}

// A picture that cannot be decoded mid-file: "Error Abort" and the error on
// standard output; the state stays until the operator stops.
TEST_F(Playback, ABrokenPictureGivesErrorAbort) {
    ASSERT_TRUE(writeAvi("broken.avi", 64, 64, 6, 10, {kGreen}, 3));
    testing::internal::CaptureStdout();
    open("broken.avi");
    const bool reported = spinUntil([&] { return !dialogs.messages.empty(); }, 3000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported);
    EXPECT_EQ(dialogs.messages[0].text, "Error Abort");
    EXPECT_EQ(dialogs.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(QRegularExpression(R"(^Error Abort : -\d+\n$)").match(QString::fromStdString(out)).hasMatch()) << out;
    spinFor(300);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    expectPlaying(kPlayVideo, nullptr);
    window->runCommand(kCmdPlayStop);
    expectStopped();
}
