// SPDX-License-Identifier: MIT
// What the live viewer benchmarks share: process and per-thread CPU time,
// the measured time and number of pairs, medians, serving the event loop,
// waiting for the camera.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"

namespace viewerbench {

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline int measuredSeconds() {
    const char* s = getenv("ZOL_BENCH_SECONDS");
    const int n = s ? atoi(s) : 0;
    return n > 0 ? n : 6;
}

// How many times a benchmark measures its pair of runs, alternately
// (ZOL_BENCH_PAIRS, default 5): on a shared machine a single run can be
// slowed by others, so the figures are the median over the pairs.
inline int measuredPairs() {
    const char* s = getenv("ZOL_BENCH_PAIRS");
    const int n = s ? atoi(s) : 0;
    return n > 0 ? n : 5;
}

// The median of some figures (0 for none).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// "median 0.123 ms (0.100 to 0.150 in 3 pairs)"
inline std::string medianText(const std::vector<double>& v) {
    if (v.empty()) return "no figures";
    char text[96];
    std::snprintf(text, sizeof text, "median %.3f ms (%.3f to %.3f in %zu pairs)", median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
    return text;
}

inline void serveEvents(int ms, const std::function<void()>& each = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (each) each();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// CPU time (s) of each of this process's threads by name, from the scheduler.
inline std::map<std::string, double> threadCpu() {
    std::map<std::string, double> byName;
    DIR* d = opendir("/proc/self/task");
    if (!d) return byName;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        double ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        byName[comm] += ns * 1e-9;
    }
    closedir(d);
    return byName;
}

inline void printThreadShares(const std::map<std::string, double>& before, const std::map<std::string, double>& after,
                              unsigned long frames) {
    if (!frames) return;
    for (const auto& [name, cpu] : after) {
        auto it = before.find(name);
        const double used = cpu - (it == before.end() ? 0.0 : it->second);
        if (used > 0.0005) std::printf("  %-16s %.3f ms per frame\n", name.c_str(), used * 1000.0 / double(frames));
    }
}

// The simulated camera's frame thread stands in for the camera itself: its
// time is not the viewer's.
inline constexpr const char* kSimulatedCameraThread = "zol-sim-frames";

// CPU time (s) the threads used between two readings, without the simulated camera's.
inline double viewerCpuSeconds(const std::map<std::string, double>& before,
                               const std::map<std::string, double>& after) {
    double used = 0;
    for (const auto& [name, cpu] : after) {
        if (name == kSimulatedCameraThread) continue;
        auto it = before.find(name);
        used += cpu - (it == before.end() ? 0.0 : it->second);
    }
    return used;
}

// What the viewer's frame-rate texts ("fps DISP:n / USB:m", one a second)
// added up to while its event loop ran for the measured time, as in the
// program: a slow timer takes each text once and clears it, so that equal
// texts in a row count. With it, the CPU time of the process and of its
// threads over that time.
struct MeasuredPeriod {
    unsigned long displayed = 0, usb = 0;
    int texts = 0;
    double cpuSeconds = 0;                  // the whole process
    std::map<std::string, double> threads;  // each thread's share, by name
    double threadsCpuSeconds = 0;           // the threads without the simulated camera's

    double displayedPerSecond() const { return texts ? double(displayed) / texts : 0; }
    double msPerFrame() const { return displayed ? cpuSeconds * 1000.0 / double(displayed) : -1; }
    double threadsMsPerFrame() const { return displayed ? threadsCpuSeconds * 1000.0 / double(displayed) : 0; }
};

inline MeasuredPeriod measureFrameTexts(QLabel* frameRateLabel) {
    MeasuredPeriod m;
    frameRateLabel->clear();
    const double cpu0 = processCpuSeconds();
    const auto threads0 = threadCpu();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        unsigned long d = 0, u = 0;
        if (std::sscanf(frameRateLabel->text().toLatin1().constData(), "fps DISP:%lu / USB:%lu", &d, &u) != 2) return;
        m.displayed += d, m.usb += u, ++m.texts;
        frameRateLabel->clear();
    });
    poll.start(100);
    QTimer::singleShot(measuredSeconds() * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    m.cpuSeconds = processCpuSeconds() - cpu0;
    const auto threads1 = threadCpu();
    m.threadsCpuSeconds = viewerCpuSeconds(threads0, threads1);
    for (const auto& [name, cpu] : threads1) {
        auto it = threads0.find(name);
        m.threads[name] = cpu - (it == threads0.end() ? 0.0 : it->second);
    }
    return m;
}

inline void printThreadShares(const MeasuredPeriod& m) { printThreadShares({}, m.threads, m.displayed); }

inline bool connectedWithin(int ms) {
    for (int i = 0; i < ms; ++i) {
        int s = 0;
        if (ZOL_GetStatus(&s) == 0 && (s & 1)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace viewerbench
