// SPDX-License-Identifier: MIT
#include "core/viewer_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace zolviewer {
namespace {

// Process-wide, as standard error is: every thread of every layer logs
// through it, and the lock keeps their lines whole.
struct Log {
    std::mutex lock;
    std::function<void(const std::string&)> sink;
};

// Built on first use, so code that logs during another file's static initialization still finds a
// ready lock.
Log& theLog() {
    static Log log;
    return log;
}

}  // namespace

void logLine(const std::string& text) {
    Log& log = theLog();
    // Held across both outputs, so that lines reach the sink in the same order as standard error.
    // A sink must not log itself: the mutex is not recursive.
    std::lock_guard<std::mutex> hold(log.lock);
    std::fprintf(stderr, "ZOL_Viewer: %s\n", text.c_str());
    if (log.sink) log.sink(text);
}

void logWriteError(const std::string& path, const std::string& reason) {
    logLine("could not write " + path + ": " + reason);
}

void logReadError(const std::string& path, const std::string& reason) {
    logLine("could not read " + path + ": " + reason);
}

std::string systemReason(int error, const char* otherwise) { return error != 0 ? std::strerror(error) : otherwise; }

std::string reasonAfterPath(const std::string& message, const std::string& path) {
    const std::string named = path + ": ";
    // With path "a.csv", the message "open a.csv: disk full" gives "disk full": the match is at 5
    // and the 7 characters of "a.csv: " are skipped.
    const size_t at = message.find(named);
    return at == std::string::npos ? message : message.substr(at + named.size());
}

void setLogSinkForTest(std::function<void(const std::string&)> sink) {
    Log& log = theLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.sink = std::move(sink);
}

}  // namespace zolviewer
