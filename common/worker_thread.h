// SPDX-License-Identifier: MIT
// A named worker thread that stops at once. It runs on std::jthread; every
// wait of the worker (a period, or a condition another thread changes) is a
// wait on one condition variable together with the thread's stop token, so a
// stop ends the wait the moment it is asked for instead of when a poll next
// looks. Waits the worker does elsewhere (a semaphore, a transfer) are woken
// by a std::stop_callback on stopToken().
//
// Qt-free and header-only: the library and the viewer both use it. One
// controlling thread starts and stops it; the worker alone calls pause,
// waitUntil and stopToken; any thread may call wake.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace zolcommon {

class WorkerThread {
public:
    // The longest thread name Linux keeps (16 bytes with the terminating zero).
    static constexpr size_t kNameLimit = 15;

    // `name`: how the system shows the thread (ps, top, gdb, /proc/PID/task).
    explicit WorkerThread(std::string name) : name_(std::move(name)) {
        if (name_.size() > kNameLimit) name_.resize(kNameLimit);
    }
    ~WorkerThread() { stop(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts a run on a new thread: names it, runs `setup()`, then
    // `body(stopToken)`. Returns once setup has run. A previous run that
    // ended by itself is joined first; while one still runs nothing starts
    // (false).
    template <class Setup, class Body>
    bool start(Setup setup, Body body) {
        if (running()) return false;
        if (thread_.joinable()) thread_.join();
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = true;
        entered_ = false;
        thread_ = std::jthread([this, setup = std::move(setup), body = std::move(body)](std::stop_token token) mutable {
            pthread_setname_np(pthread_self(), name_.c_str());
            {
                std::lock_guard<std::mutex> hold(mutex_);
                token_ = token;
            }
            setup();
            {
                std::lock_guard<std::mutex> hold(mutex_);
                entered_ = true;
            }
            cv_.notify_all();
            body(token);
            std::lock_guard<std::mutex> hold(mutex_);
            running_ = false;
        });
        cv_.wait(lock, [this] { return entered_; });
        return true;
    }
    template <class Body>
    bool start(Body body) {
        return start([] {}, std::move(body));
    }

    // Asks the running body to end: its waits end at once, the stop
    // callbacks on its token run here. Returns without waiting.
    void requestStop() { thread_.request_stop(); }

    // Asks the body to end and waits until the thread has ended. Does
    // nothing when no thread was started.
    void stop() {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        thread_.join();
    }

    // Whether a body has been started and not returned yet.
    bool running() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }

    const std::string& name() const { return name_; }

    // ---- the worker's side ----

    // The running body's stop token.
    std::stop_token stopToken() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return token_;
    }

    // Lets `period` pass; false at once when a stop is asked for.
    template <class Rep, class Period>
    bool pause(std::chrono::duration<Rep, Period> period) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::stop_token token = token_;
        cv_.wait_for(lock, token, period, [] { return false; });
        return !token.stop_requested();
    }

    // Waits until `ready()` holds (true) or a stop is asked for (false).
    // `ready` is tested under the thread's lock: whoever changes what it
    // reads calls wake() afterwards, so that no change is missed.
    template <class Ready>
    bool waitUntil(Ready ready) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::stop_token token = token_;
        const bool met = cv_.wait(lock, token, std::move(ready));
        return met && !token.stop_requested();
    }

    // ---- any thread ----

    // What the worker's waitUntil condition reads has changed. Passing
    // through the lock orders that change with the worker's test; the
    // signal follows once the lock is free, so the woken worker does not
    // at once block on it.
    void wake() {
        { std::lock_guard<std::mutex> lock(mutex_); }
        cv_.notify_all();
    }

private:
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool running_ = false;
    bool entered_ = false;
    std::stop_token token_;
    std::jthread thread_;  // last: it ends (and is joined) before the rest goes
};

}  // namespace zolcommon
