// SPDX-License-Identifier: MIT
// Playback of a recorded AVI file or a BMP still in place of the live picture
// on the Picture page: the play states, the File menu's playback commands and
// the page's "Pause / Play" and "Play Stop" buttons, the status text, and the
// video window inside the page's host control, placed and scaled like the
// live picture. Everything here runs on the user-interface thread; the
// pictures are decoded on the playback thread (imaging/media_player.h).
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/user_dialogs.h"
#include "imaging/playback_status.h"

class QWidget;

namespace zolviewer {

class LiveSession;
class MediaPlayer;
class PageSet;
class PicturePage;
class VideoCapture;
class VideoWindow;

enum PlayState : int32_t { kPlayStopped = 0, kPlaying = 1, kPlayPaused = 2 };
// What the file holds: a still (".bmp" or ".BMP" in its name) or a video.
enum PlayKind : int { kNoPlayKind = 0, kPlayStill = 1, kPlayVideo = 2 };

// The open-file dialog for a recording: the chosen path, none when cancelled.
std::optional<QString> askMediaFile(QWidget* owner);

class Player : public PlaybackStatus {
public:
    // `owner` receives kGraphEvent whenever the playback has queued events;
    // the video shows in `picture`'s video host at the zoom of `live`;
    // `pages` are told when the live picture is hidden and shown again;
    // `capture` tells whether a recording runs (the live status then says
    // so); `enableCommand` enables or greys a menu command. All of them
    // outlive the player.
    Player(QWidget* owner, PicturePage& picture, PageSet& pages, const LiveSession& live,
           const VideoCapture& capture, std::function<void(int id, bool enabled)> enableCommand);
    // Ends a running playback without a word.
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Written on the user-interface thread, read by any.
    PlayState playState() const { return playState_.load(); }
    bool shown() const override { return playState() != kPlayStopped; }

    void playFile(const QString& path);
    void togglePause();
    void stopPlayback();
    // Places the video window for the current zoom and repaints both pages.
    void applyPlaybackLayout();
    // Acts on the events the playback queued (the owner calls it on kGraphEvent).
    void handleGraphEvents();
    // Every 1000 ms: the position in the status text.
    void playbackTimerTick();

    int playKind() const { return kind_; }
    // The window the pictures are drawn in (a child of the host), or null
    // while nothing plays.
    QWidget* playbackVideoWindow() const;
    // The time in the file of the picture shown last (0 while nothing plays).
    double playbackPositionSeconds() const;

private:
    void setPlayState(PlayState state);
    void tell(const QString& text, MessageIcon icon);
    void setStatus(const QString& text);
    void enablePlaybackControls(bool playing);
    void postToPages(int type);
    void placeVideo();
    void dropPlayer();

    QPointer<QWidget> owner_;
    PicturePage& picture_;
    PageSet& pages_;
    const LiveSession& live_;
    const VideoCapture& capture_;
    QPointer<QWidget> host_;
    std::function<void(int, bool)> enableCommand_;
    std::unique_ptr<MediaPlayer> player_;
    QPointer<VideoWindow> video_;
    int kind_ = kNoPlayKind;
    std::atomic<PlayState> playState_{kPlayStopped};
    QTimer timer_;
};

}  // namespace zolviewer
