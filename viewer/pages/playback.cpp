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
#include "imaging/frame_layout.h"
#include "imaging/frame_render.h"
#include "imaging/live_session.h"
#include "imaging/media_player.h"
#include "imaging/video_capture.h"
#include "pages/control_ids.h"
#include "pages/page_set.h"
#include "pages/picture_page.h"
#include "pages/tab_page.h"

namespace zolviewer {

// Draws the newest picture of the playback over its whole area, each source
// pixel a k x k block.
class VideoWindow : public QWidget {
public:
    explicit VideoWindow(QWidget* host) : QWidget(host) {
        setObjectName("playbackVideo");
        // paintEvent covers the whole widget each time, with black or with the picture, so Qt need
        // not erase the background first. A paint path that left part of the area uncovered would
        // show stale pixels there.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Takes the player's newest picture, if any, and repaints.
    void refresh(MediaPlayer& player) {
        // Without a new picture the image on screen stays and no repaint is asked for.
        if (!player.takePicture(picture_)) return;
        // The image borrows the pixels instead of copying them, so it has to be rebuilt whenever
        // picture_ is refilled. A row is 4 bytes per pixel without padding: 640 pixels wide makes
        // 2560 bytes.
        image_ = QImage(reinterpret_cast<const uchar*>(picture_.pixels.data()), picture_.width, picture_.height,
                        4 * picture_.width, QImage::Format_RGB32);
        update();
    }

    // Copying the returned image still shares picture_'s pixels; a caller that keeps it past the
    // next refresh needs a deep copy().
    const QImage& image() const { return image_; }

protected:
    // The picture is stretched to the widget's size, which placeVideo sets to k times the
    // picture's. Until the first refresh the image is null and the area stays black.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (image_.isNull())
            painter.fillRect(rect(), Qt::black);
        else
            painter.drawImage(rect(), image_);
    }

private:
    // Declared before image_, so it is destroyed after the image that borrows its pixels.
    MediaPicture picture_;
    QImage image_;  // over picture_'s pixels
};

namespace {

const char* const kMessageCaption = "Message";
constexpr int kStatusPeriodMs = 1000;
// The live picture the video stands in for: its frame is this many pixels
// wide and high at 100 %, the video centred in it.
constexpr int kLiveFrameSize = kFrameSide;

}  // namespace

Player::Player(QWidget* owner, PicturePage& picture, PageSet& pages, const LiveSession& live,
               const VideoCapture& capture, std::function<void(int id, bool enabled)> enableCommand)
    : owner_(owner),
      picture_(picture),
      pages_(pages),
      live_(live),
      capture_(capture),
      host_(picture.videoHost()),
      enableCommand_(std::move(enableCommand)) {
    setPlayState(kPlayStopped);
    enablePlaybackControls(false);
    host_->hide();
    timer_.setObjectName("playbackTimer");
    // With host_ as the context the connection ends if the host goes first. The timer runs for the
    // player's whole life; ticks while nothing plays return at once.
    QObject::connect(&timer_, &QTimer::timeout, host_, [this] { playbackTimerTick(); });
    timer_.start(kStatusPeriodMs);
}

// Unlike stopPlayback this leaves the status text, the buttons and the pages alone and takes down
// only the playback thread and its window.
Player::~Player() {
    dropPlayer();
    setPlayState(kPlayStopped);
}

void Player::setPlayState(PlayState state) { playState_ = state; }

void Player::tell(const QString& text, MessageIcon icon) {
    userDialogs().message(host_, text, kMessageCaption, icon, MessageButtons::Ok);
}

void Player::setStatus(const QString& text) { picture_.statusText()->setText(text); }

// The playback commands and buttons: 40005 always, the others while a file plays.
void Player::enablePlaybackControls(bool playing) {
    // An empty function is allowed here; calling it would throw.
    if (enableCommand_) {
        enableCommand_(kCmdOpenAndPlay, true);
        enableCommand_(kCmdPausePlay, playing);
        enableCommand_(kCmdPlayStop, playing);
    }
    picture_.setControlsEnabled({ids::kPausePlayButton, ids::kPlayStopButton}, playing);
}

// Each page gets an event of its own because postEvent takes ownership of it. The pages react only
// once control is back in the event loop, after the caller's remaining steps.
void Player::postToPages(int type) {
    for (TabPage* page : pages_.tabs())
        if (page) QCoreApplication::postEvent(page, new QEvent(static_cast<QEvent::Type>(type)));
}

// The video's place inside the host: centred in the live frame, scaled by the zoom.
void Player::placeVideo() {
    if (!video_ || !player_) return;
    const int w = player_->width(), h = player_->height();
    // A picture 200 pixels narrower than the live frame starts at x = 100, and at factor 2 at 200.
    // One larger than the frame gets a negative offset, so its edges fall outside the host.
    const int x = (kLiveFrameSize - w) / 2, y = (kLiveFrameSize - h) / 2;
    const int k = zoomFactor(live_.zoomIndex());
    video_->setGeometry(k * x, k * y, k * w, k * h);
}

void Player::dropPlayer() {
    // The thread ends before the window its pictures go to.
    player_.reset();
    // Deleting the window also discards the refresh calls still queued for it. With no window this
    // deletes null, so a second call does no harm.
    delete video_.data();
    video_ = nullptr;
}

std::optional<QString> askMediaFile(QWidget* owner) {
    const QString tabs(6, '\t');
    FileChoice choice;
    choice.title = "Open File";
    choice.filterDescription = tabs + " Media File (*.avi, *.bmp)";
    choice.pattern = "*.avi; *.bmp";
    choice.moreFilters = {{tabs + " AVI File (*.avi)", "*.avi"}, {tabs + " BMP File (*.bmp)", "*.bmp"}};
    choice.defaultExtension = "avi";
    choice.startFolder = ".";
    return userDialogs().chooseFile(owner, choice);
}

void Player::playFile(const QString& path) {
    if (playState() != kPlayStopped) stopPlayback();
    // Set before the file is opened, because a failed open is undone by stopPlayback, which
    // returns at once in the stopped state.
    setPlayState(kPlaying);
    enablePlaybackControls(true);
    setStatus("PLAY");
    // The kind follows from the path's text, not from the file's content, and is handed to the
    // MediaPlayer as its still flag.
    kind_ = path.contains(".bmp") || path.contains(".BMP") ? kPlayStill : kPlayVideo;

    auto decoder = std::make_unique<MediaDecoder>();
    if (!host_ || !decoder->open(QFile::encodeName(path).toStdString())) {
        tell("MediaPlay : File Open Error", MessageIcon::Error);
        stopPlayback();
        return;
    }
    auto* video = new VideoWindow(host_);
    video_ = video;
    QPointer<QWidget> owner = owner_;
    MediaPlayer::Callbacks callbacks;
    // Both run on the playback thread, which ends before the video window,
    // the player and the owner go.
    callbacks.pictureReady = [this, video] {
        QMetaObject::invokeMethod(
            video,
            [this, video] {
                if (player_ && video_ == video) video->refresh(*player_);
            },
            Qt::QueuedConnection);
    };
    // The owner is captured as a plain pointer taken once on this thread; postEvent may be called
    // from any thread.
    callbacks.eventsQueued = [target = owner.data()] {
        if (target) QCoreApplication::postEvent(target, new QEvent(static_cast<QEvent::Type>(kGraphEvent)));
    };
    // Needed before placeVideo, which reads the picture size from the player and does nothing
    // without one.
    player_ = std::make_unique<MediaPlayer>(std::move(decoder), kind_ == kPlayStill, std::move(callbacks));
    video->show();
    video->raise();
    placeVideo();
    player_->run();
    postToPages(kLiveHideEvent);
    host_->show();
    applyPlaybackLayout();
}

// The state alone does not prove that a player exists, since playFile sets kPlaying before it
// creates one; hence the null tests. While stopped the call does nothing.
void Player::togglePause() {
    switch (playState()) {
    case kPlaying:
        if (player_) player_->pause();
        setPlayState(kPlayPaused);
        setStatus("PAUSE");
        break;
    case kPlayPaused:
        if (player_) player_->run();
        setPlayState(kPlaying);
        setStatus("PLAY");
        break;
    default: break;
    }
}

void Player::stopPlayback() {
    if (playState() == kPlayStopped) return;
    // Changed before the pages hear of it, so shown() is already false when they handle
    // kLiveShowEvent.
    setPlayState(kPlayStopped);
    kind_ = kNoPlayKind;
    enablePlaybackControls(false);
    setStatus(capture_.videoCaptureActive() ? "LIVE (REC)" : "LIVE");
    dropPlayer();
    if (host_) host_->hide();
    postToPages(kLiveShowEvent);
}

void Player::applyPlaybackLayout() {
    // A still and a paused video already hold at their shown picture.
    if (playState() != kPlayStopped) placeVideo();
    for (TabPage* page : pages_.tabs())
        if (page) page->update();
    if (host_) host_->update();
}

void Player::handleGraphEvents() {
    MediaEvent event;
    // Drains the whole queue, so a later kGraphEvent may find nothing left. player_ is tested on
    // each round, which ends the loop if the playback was dropped meanwhile.
    while (player_ && player_->takeEvent(event)) {
        switch (event.code) {
        case kMediaComplete:
            tell("Reached End of File", MessageIcon::Information);
            stopPlayback();
            // stopPlayback has destroyed the player, and the events still queued in it no longer
            // matter.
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

void Player::playbackTimerTick() {
    const PlayState state = playState();
    // Leaves the "LIVE" text of stopPlayback untouched while nothing plays.
    if (state == kPlayStopped || !player_) return;
    char text[64];
    // The casts cut off fractions: 3.7 of 12.9 seconds reads "PLAY [3 / 12sec]".
    std::snprintf(text, sizeof text, state == kPlayPaused ? "PAUSE [%d / %dsec]" : "PLAY [%d / %dsec]",
                  int(player_->positionSeconds()), int(player_->durationSeconds()));
    setStatus(QString::fromLatin1(text));
}

// Defined here because the conversion to QWidget needs the full VideoWindow class, which the
// header only declares.
QWidget* Player::playbackVideoWindow() const { return video_; }

double Player::playbackPositionSeconds() const { return player_ ? player_->positionSeconds() : 0.0; }

}  // namespace zolviewer
