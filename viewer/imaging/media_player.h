// SPDX-License-Identifier: MIT
// Plays an opened recording on a thread of its own ("zol-playback"): each
// picture is handed over when its time in the file has come, measured from
// the start of the run, so a video plays at the rate it was recorded with.
// A still shows its one picture and stays. The end of the file and a failure
// while reading are queued as events; the owner is told through callbacks
// (called on the playback thread) that a picture or an event is waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/media_decoder.h"

namespace zolviewer {

enum MediaEventCode : long {
    kMediaComplete = 1,    // the last picture has had its time
    kMediaErrorAbort = 3,  // reading or decoding failed; param: the error code
};

struct MediaEvent {
    long code = 0;
    long param = 0;
};

class MediaPlayer {
public:
    struct Callbacks {
        std::function<void()> pictureReady;  // takePicture() has a new picture
        std::function<void()> eventsQueued;  // takeEvent() has an event
    };

    // Takes an opened decoder; `still`: the first picture is the last shown.
    MediaPlayer(std::unique_ptr<MediaDecoder> decoder, bool still, Callbacks callbacks);
    // Stops the thread and waits for it.
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Starts the playback, or resumes it from the picture shown last.
    void run();
    // Holds the playback at the picture shown last.
    void pause();

    bool takeEvent(MediaEvent& event);
    // Swaps the newest picture not yet taken into `picture`; false when none.
    bool takePicture(MediaPicture& picture);

    int width() const { return width_; }
    int height() const { return height_; }
    double durationSeconds() const { return duration_; }
    // The time in the file of the picture shown last.
    double positionSeconds() const;

private:
    using Clock = std::chrono::steady_clock;

    void loop();
    // Waits until the file time `due` has come; false when told to stop.
    bool waitFor(std::unique_lock<std::mutex>& lock, double due);
    void queue(std::unique_lock<std::mutex>& lock, MediaEvent event);

    std::unique_ptr<MediaDecoder> decoder_;
    const bool still_;
    const Callbacks callbacks_;
    const int width_, height_;
    const double duration_;
    const double frameTime_;  // seconds of one picture; 0 when the file gives no rate

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool started_ = false;
    bool paused_ = false;
    bool stop_ = false;
    bool shownAny_ = false;
    Clock::time_point anchorClock_;
    double anchorSeconds_ = 0;  // the file time at anchorClock_
    double position_ = 0;
    MediaPicture latest_;
    bool fresh_ = false;
    std::deque<MediaEvent> events_;
    std::thread thread_;
};

}  // namespace zolviewer
