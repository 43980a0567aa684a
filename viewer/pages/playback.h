// SPDX-License-Identifier: MIT
// Playback of a recorded AVI file or a BMP still in place of the live picture
// on the Picture page: the play states, the File menu's playback commands and
// the page's "Pause / Play" and "Play Stop" buttons, the status text, and the
// video window inside the page's host control, placed and scaled like the
// live picture. Everything here runs on the user-interface thread; the
// pictures are decoded on the playback thread (imaging/media_player.h).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace zolviewer {

class LiveSession;
class VideoCapture;

// viewer.playState
enum PlayState : int32_t { kPlayStopped = 0, kPlaying = 1, kPlayPaused = 2 };
// What the file holds: a still (".bmp" or ".BMP" in its name) or a video.
enum PlayKind : int { kNoPlayKind = 0, kPlayStill = 1, kPlayVideo = 2 };

// Once, while the main window sets up its pages: `owner` receives
// kGraphEvent whenever the playback has queued events, `host` is the Picture
// page's video host, `enableCommand` enables or greys a menu command,
// `capture` tells whether a recording runs (the live status then says so),
// `live` has the zoom the video follows.
void initPlayback(QWidget* owner, QWidget* host, std::function<void(int id, bool enabled)> enableCommand,
                  const VideoCapture& capture, const LiveSession& live);
// Ends a running playback without a word and forgets the owner (the main
// window is going).
void endPlayback();

// The open-file dialog for a recording: 0 with the chosen path, -1 cancelled.
int askMediaFile(QWidget* owner, QString* path);
void playFile(const QString& path);
void togglePause();
void stopPlayback();
// Places the video window for the current zoom and repaints both pages.
void applyPlaybackLayout();
// Acts on the events the playback queued (the owner calls it on kGraphEvent).
void handleGraphEvents();
// Every 1000 ms: the position in the status text.
void playbackTimerTick();

int playKind();
// The window the pictures are drawn in (a child of the host), or null while
// nothing plays.
QWidget* playbackVideoWindow();
// The time in the file of the picture shown last (0 while nothing plays).
double playbackPositionSeconds();

}  // namespace zolviewer
