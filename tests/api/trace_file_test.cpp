// SPDX-License-Identifier: MIT
// ZOL_TRACE names a file the library may not be able to write: it says so once
// and runs without a trace, and it never waits to open it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "ZOL_API.h"
#include "sim_fixture.h"

using namespace zoltest;

namespace {

struct TraceCase {
    const char* name;
    // Makes the trace path in `dir` and returns it.
    std::string (*make)(const std::string& dir);
    const char* reason;  // in the warning line
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

std::string fifoWithoutReader(const std::string& dir) {
    std::string path = dir + "/fifo";
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}
std::string inMissingFolder(const std::string& dir) { return dir + "/missing/trace.log"; }
std::string aFolder(const std::string& dir) { return dir; }

class TraceFile : public ::testing::TestWithParam<TraceCase> {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "zol_trace_file_" + std::to_string(::getpid()) + "_" + GetParam().name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        unsetenv("ZOL_TRACE");
        unsetenv("ZOL_DEVICE");
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_P(TraceFile, TheLibraryWarnsOnceAndRunsWithoutATrace) {
    const std::string path = GetParam().make(dir_);
    setenv("ZOL_TRACE", path.c_str(), 1);
    setenv("ZOL_DEVICE", "sim", 1);
    ::testing::internal::CaptureStderr();
    // Run on a thread of its own: the fault looked for is ZOL_Init never returning.
    auto init = std::async(std::launch::async, [] { return ZOL_Init(); });
    if (init.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "ZOL_Init waited for the trace file %s\n", path.c_str());
        std::_Exit(1);
    }
    EXPECT_EQ(init.get(), 0);
    EXPECT_TRUE(waitFor(isConnected));
    unsigned char info[48];
    EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
    ZOL_Term();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string expected = "ZOL_API: cannot open trace file " + path + " (" + GetParam().reason + ")";
    EXPECT_EQ(err.find(expected), 0u) << err;
    EXPECT_EQ(err.find(expected, 1), std::string::npos) << "warned more than once: " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(Paths, TraceFile,
                         ::testing::Values(TraceCase{"FifoWithoutReader", fifoWithoutReader, "a FIFO with no reader"},
                                           TraceCase{"MissingFolder", inMissingFolder, "No such file or directory"},
                                           TraceCase{"Folder", aFolder, "Is a directory"}),
                         [](const ::testing::TestParamInfo<TraceCase>& p) { return p.param.name; });

}  // namespace
