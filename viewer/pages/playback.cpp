// SPDX-License-Identifier: MIT
#include "pages/playback.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "core/command_ids.h"
#include "core/user_dialogs.h"
#include "core/viewer_events.h"
#include "core/viewer_state.h"
#include "imaging/frame_layout.h"
#include "imaging/frame_render.h"
#include "imaging/live_session.h"
#include "imaging/media_player.h"
#include "imaging/video_capture.h"
#include "pages/control_ids.h"
#include "pages/picture_page.h"
#include "pages/tab_page.h"

namespace zolviewer {
namespace {

const char* const kMessageCaption = "Message";
constexpr int kStatusPeriodMs = 1000;
// The live picture the video stands in for: its frame is this many pixels
// wide and high at 100 %, the video centred in it.
constexpr int kLiveFrameSize = kFrameSide;

// Draws the newest picture of the playback over its whole area, each source
// pixel a k x k block.
class VideoWindow : public QWidget {
public:
    explicit VideoWindow(QWidget* host) : QWidget(host) {
        setObjectName("playbackVideo");
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Takes the player's newest picture, if any, and repaints.
    void refresh(MediaPlayer& player) {
        if (!player.takePicture(picture_)) return;
        image_ = QImage(reinterpret_cast<const uchar*>(picture_.pixels.data()), picture_.width, picture_.height,
                        4 * picture_.width, QImage::Format_RGB32);
        update();
    }

    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (image_.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), image_);
    }

private:
    MediaPicture picture_;
    QImage image_;  // over picture_'s pixels
};

struct Playback {
    QPointer<QWidget> owner;
    QPointer<QWidget> host;
    std::function<void(int, bool)> enableCommand;
    const VideoCapture* capture = nullptr;
    std::unique_ptr<MediaPlayer> player;
    QPointer<VideoWindow> video;
    int kind = kNoPlayKind;
    const LiveSession* live = nullptr;
};
Playback playback;

void tell(const QString& text, MessageIcon icon) {
    userDialogs().message(playback.host, text, kMessageCaption, icon, MessageButtons::Ok);
}

void setStatus(const QString& text) {
    if (PicturePage* page = thePicturePage()) page->statusText()->setText(text);
}

// The playback commands and buttons: 40005 always, the others while a file plays.
void enablePlaybackControls(bool playing) {
    if (playback.enableCommand) {
        playback.enableCommand(kCmdOpenAndPlay, true);
        playback.enableCommand(kCmdPausePlay, playing);
        playback.enableCommand(kCmdPlayStop, playing);
    }
    if (PicturePage* page = thePicturePage())
        page->setControlsEnabled({ids::kPausePlayButton, ids::kPlayStopButton}, playing);
}

void postToPages(ViewerEventType type) {
    for (TabPage* page : {picturePage.load(), calibrationPage.load()})
        if (page) QCoreApplication::postEvent(page, new QEvent(static_cast<QEvent::Type>(type)));
}

// The video's place inside the host: centred in the live frame, scaled by the zoom.
void placeVideo() {
    if (!playback.video || !playback.player) return;
    const int w = playback.player->width(), h = playback.player->height();
    const int x = (kLiveFrameSize - w) / 2, y = (kLiveFrameSize - h) / 2;
    const int k = zoomFactor(playback.live ? playback.live->zoomIndex.load() : 0);
    playback.video->setGeometry(k * x, k * y, k * w, k * h);
}

void dropPlayer() {
    // The thread ends before the window its pictures go to.
    playback.player.reset();
    delete playback.video.data();
    playback.video = nullptr;
}

}  // namespace

void initPlayback(QWidget* owner, QWidget* host, std::function<void(int id, bool enabled)> enableCommand,
                  const VideoCapture& capture, const LiveSession& live) {
    playback.owner = owner;
    playback.live = &live;
    playback.host = host;
    playback.enableCommand = std::move(enableCommand);
    playback.capture = &capture;
    viewer.playState = kPlayStopped;
    playback.kind = kNoPlayKind;
    enablePlaybackControls(false);
    host->hide();
    auto* timer = new QTimer(host);
    timer->setObjectName("playbackTimer");
    QObject::connect(timer, &QTimer::timeout, host, [] { playbackTimerTick(); });
    timer->start(kStatusPeriodMs);
}

void endPlayback() {
    dropPlayer();
    viewer.playState = kPlayStopped;
    playback = Playback{};
}

int askMediaFile(QWidget* owner, QString* path) {
    const QString tabs(6, '\t');
    FileChoice choice;
    choice.title = "Open File";
    choice.filterDescription = tabs + " Media File (*.avi, *.bmp)";
    choice.pattern = "*.avi; *.bmp";
    choice.moreFilters = {{tabs + " AVI File (*.avi)", "*.avi"}, {tabs + " BMP File (*.bmp)", "*.bmp"}};
    choice.defaultExtension = "avi";
    choice.startFolder = ".";
    const std::optional<QString> chosen = userDialogs().chooseFile(owner, choice);
    if (!chosen) return -1;
    *path = *chosen;
    return 0;
}

void playFile(const QString& path) {
    if (viewer.playState.load() != kPlayStopped) stopPlayback();
    viewer.playState = kPlaying;
    enablePlaybackControls(true);
    setStatus("PLAY");
    playback.kind = path.contains(".bmp") || path.contains(".BMP") ? kPlayStill : kPlayVideo;

    auto decoder = std::make_unique<MediaDecoder>();
    if (!playback.host || !decoder->open(QFile::encodeName(path).toStdString())) {
        tell("MediaPlay : File Open Error", MessageIcon::Error);
        stopPlayback();
        return;
    }
    auto* video = new VideoWindow(playback.host);
    playback.video = video;
    QPointer<QWidget> owner = playback.owner;
    MediaPlayer::Callbacks callbacks;
    // Both run on the playback thread, which ends before the video window
    // and the owner go.
    callbacks.pictureReady = [video] {
        QMetaObject::invokeMethod(
            video,
            [video] {
                if (playback.player && playback.video == video) video->refresh(*playback.player);
            },
            Qt::QueuedConnection);
    };
    callbacks.eventsQueued = [target = owner.data()] {
        if (target) QCoreApplication::postEvent(target, new QEvent(static_cast<QEvent::Type>(kGraphEvent)));
    };
    playback.player =
        std::make_unique<MediaPlayer>(std::move(decoder), playback.kind == kPlayStill, std::move(callbacks));
    video->show();
    video->raise();
    placeVideo();
    playback.player->run();
    postToPages(kLiveHideEvent);
    playback.host->show();
    applyPlaybackLayout();
}

void togglePause() {
    switch (viewer.playState.load()) {
    case kPlaying:
        if (playback.player) playback.player->pause();
        viewer.playState = kPlayPaused;
        setStatus("PAUSE");
        break;
    case kPlayPaused:
        if (playback.player) playback.player->run();
        viewer.playState = kPlaying;
        setStatus("PLAY");
        break;
    default: break;
    }
}

void stopPlayback() {
    if (viewer.playState.load() == kPlayStopped) return;
    viewer.playState = kPlayStopped;
    playback.kind = kNoPlayKind;
    enablePlaybackControls(false);
    setStatus(playback.capture && playback.capture->videoCaptureActive.load() ? "LIVE (REC)" : "LIVE");
    dropPlayer();
    if (playback.host) playback.host->hide();
    postToPages(kLiveShowEvent);
}

void applyPlaybackLayout() {
    // A still and a paused video already hold at their shown picture.
    if (viewer.playState.load() != kPlayStopped) placeVideo();
    for (TabPage* page : {picturePage.load(), calibrationPage.load()})
        if (page) page->update();
    if (playback.host) playback.host->update();
}

void handleGraphEvents() {
    MediaEvent event;
    while (playback.player && playback.player->takeEvent(event)) {
        switch (event.code) {
        case kMediaComplete:
            tell("Reached End of File", MessageIcon::Information);
            stopPlayback();
            return;
        case kMediaErrorAbort:
            tell("Error Abort", MessageIcon::Error);
            std::printf("Error Abort : %ld\n", event.param);
            std::fflush(stdout);
            break;
        default:
            std::printf("eventCode : %ld\n", event.code);
            std::fflush(stdout);
            break;
        }
    }
}

void playbackTimerTick() {
    const int state = viewer.playState.load();
    if (state == kPlayStopped || !playback.player) return;
    char text[64];
    std::snprintf(text, sizeof text, state == kPlayPaused ? "PAUSE [%d / %dsec]" : "PLAY [%d / %dsec]",
                  int(playback.player->positionSeconds()), int(playback.player->durationSeconds()));
    setStatus(QString::fromLatin1(text));
}

int playKind() { return playback.kind; }

QWidget* playbackVideoWindow() { return playback.video; }

double playbackPositionSeconds() { return playback.player ? playback.player->positionSeconds() : 0.0; }

}  // namespace zolviewer
