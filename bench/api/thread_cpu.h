// SPDX-License-Identifier: MIT
// What the benchmarks of the library measure its cost by: the CPU time of
// this process's threads, picked by name. The library's threads are named
// "zol-...", the simulated cameras' (a stand-in for the hardware) "zol-sim-...".
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace zolbench {

constexpr const char* kLibraryThreads = "zol-";
constexpr const char* kCameraThreads = "zol-sim-";

// CPU time (ns) of this process's threads whose name starts with `prefix`
// but not with `except` (when given), from the scheduler's per-thread run time.
inline double threadsCpuNs(const std::string& prefix, const std::string& except = "") {
    double total = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm.rfind(prefix, 0) != 0) continue;
        if (!except.empty() && comm.rfind(except, 0) == 0) continue;
        double ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        total += ns;
    }
    closedir(d);
    return total;
}

}  // namespace zolbench
