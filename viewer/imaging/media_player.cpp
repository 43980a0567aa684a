// SPDX-License-Identifier: MIT
#include "imaging/media_player.h"

#include <pthread.h>

namespace zolviewer {

// Runs the decoder on one thread and paces its pictures by pairing a clock time with a file time;
// run() renews that pair, and waitFor() derives each deadline from it. The newest picture and the
// queued events pass to the owner under mutex_, while decoding and callbacks run without it. The
// sizes and times are copied here because the decoder belongs to the playback thread once run()
// has started it. They read decoder_, not the emptied parameter, which relies on decoder_ being
// declared first.
MediaPlayer::MediaPlayer(std::unique_ptr<MediaDecoder> decoder, bool still, Callbacks callbacks)
    : decoder_(std::move(decoder)),
      still_(still),
      callbacks_(std::move(callbacks)),
      width_(decoder_->width()),
      height_(decoder_->height()),
      duration_(decoder_->durationSeconds()),
      frameTime_(decoder_->frameRate() > 0 ? 1.0 / decoder_->frameRate() : 0.0) {}

// The join happens outside the lock, since loop() needs the mutex to see stop_. A callback must
// not destroy the player: the thread would join itself.
MediaPlayer::~MediaPlayer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MediaPlayer::run() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    // Time spent paused is left out by pairing now with the picture shown last: resumed at 4.0 s,
    // a picture due at 4.04 s comes 40 ms later.
    anchorClock_ = Clock::now();
    anchorSeconds_ = position_;
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_all();
}

void MediaPlayer::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
    wake_.notify_all();
}

double MediaPlayer::positionSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return position_;
}

bool MediaPlayer::takeEvent(MediaEvent& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
}

bool MediaPlayer::takePicture(MediaPicture& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fresh_) return false;
    // The caller's old buffer goes back into latest_, so pixel memory is reused.
    std::swap(picture, latest_);
    fresh_ = false;
    return true;
}

bool MediaPlayer::waitFor(std::unique_lock<std::mutex>& lock, double due) {
    for (;;) {
        if (stop_) return false;
        if (paused_) {
            wake_.wait(lock);
            continue;
        }
        // Recomputed after every wake, because run() may have moved the anchor. With the anchor at
        // 2.0 s, a picture due at 2.5 s waits 500 ms from anchorClock_.
        const auto at = anchorClock_ + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(due - anchorSeconds_));
        if (Clock::now() >= at) return true;
        wake_.wait_until(lock, at);
    }
}

void MediaPlayer::queue(std::unique_lock<std::mutex>& lock, MediaEvent event) {
    events_.push_back(event);
    // Released so that the callback can call takeEvent(), which locks the same mutex.
    lock.unlock();
    if (callbacks_.eventsQueued) callbacks_.eventsQueued();
    lock.lock();
}

void MediaPlayer::loop() {
    pthread_setname_np(pthread_self(), "zol-playback");
    MediaPicture picture;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_) return;
        lock.unlock();
        const MediaResult result = decoder_->nextPicture(picture);
        lock.lock();
        if (result == MediaResult::Error) {
            queue(lock, {kMediaErrorAbort, long(decoder_->errorCode())});
            return;
        }
        if (result == MediaResult::End) {
            // The last picture keeps the screen for its own time first.
            if (waitFor(lock, position_ + (shownAny_ ? frameTime_ : 0.0))) queue(lock, {kMediaComplete, 0});
            return;
        }
        if (!shownAny_) {
            // The clock starts with the first picture, wherever the file starts it.
            anchorSeconds_ = position_ = picture.seconds;
            if (!paused_) anchorClock_ = Clock::now();
        }
        if (!waitFor(lock, picture.seconds)) return;
        std::swap(latest_, picture);
        fresh_ = true;
        shownAny_ = true;
        // Read from latest_, because after the swap `picture` holds the older one.
        position_ = latest_.seconds;
        lock.unlock();
        if (callbacks_.pictureReady) callbacks_.pictureReady();
        lock.lock();
        // A still ends the thread without queuing kMediaComplete.
        if (still_) return;
    }
}

}  // namespace zolviewer
