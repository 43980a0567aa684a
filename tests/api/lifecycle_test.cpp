// SPDX-License-Identifier: MIT
// Library lifecycle and connection: start, stop, restart, plug and unplug.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ZOL_API.h"
#include "protocol/camera_protocol.h"
#include "sim_fixture.h"

using namespace zoltest;
using namespace std::chrono_literals;

namespace {

// A presence file in a fresh temporary directory: the simulated camera is
// plugged in only while it exists.
struct PresenceFile {
    std::filesystem::path dir;
    std::filesystem::path file;
    PresenceFile() {
        char tmpl[] = "/tmp/zol-presence-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir / "plugged";
    }
    ~PresenceFile() { std::filesystem::remove_all(dir); }
    void plug() { std::ofstream(file) << "1"; }
    void unplug() { std::filesystem::remove(file); }
};

}  // namespace

TEST(Lifecycle, VersionIsPackedFromTheBuildVersion) {
    setenv("ZOL_DEVICE", "sim", 1);
    ASSERT_EQ(ZOL_Init(), 0);  // the library reads its version when it starts
    unsigned int v = 0;
    EXPECT_EQ(ZOL_GetVersion(&v), 0);
    EXPECT_EQ(v, 0x01000100u);
    ZOL_Term();
    unsetenv("ZOL_DEVICE");
}

TEST(Lifecycle, NullOutputPointersAreRejected) {
    EXPECT_EQ(ZOL_GetStatus(nullptr), -1);
    EXPECT_EQ(ZOL_GetVersion(nullptr), -1);
    EXPECT_EQ(ZOL_GetIndex(nullptr), -1);
    EXPECT_EQ(ZOL_GetDataSemaphoHandle(nullptr), -1);
}

TEST(Lifecycle, ExportsOutsideInitAndTermAnswerNoCamera) {
    EXPECT_EQ(ZOL_Term(), 0);  // without Init: returns at once
    unsigned char buf[48] = {};
    EXPECT_EQ(ZOL_GetDevInfo(sizeof buf, buf), 1);
    EXPECT_EQ(ZOL_GetFrame(buf, sizeof buf, nullptr), -1);
    int s = 7;
    EXPECT_EQ(ZOL_GetStatus(&s), 0);
    EXPECT_EQ(s, 0);
    // No semaphore exists to wait on: a caller must not be handed one.
    ZOL_HANDLE h = reinterpret_cast<ZOL_HANDLE>(1);
    EXPECT_EQ(ZOL_GetDataSemaphoHandle(&h), -1);
    EXPECT_EQ(h, nullptr);
}

TEST(Lifecycle, InitTwiceTermTwiceAndRestart) {
    setenv("ZOL_DEVICE", "sim:fps=200", 1);
    ASSERT_EQ(ZOL_Init(), 0);
    camsim::Camera* first = zol::transport::currentSimCamera();
    ASSERT_EQ(ZOL_Init(), 0);  // already running: starts nothing
    EXPECT_EQ(zol::transport::currentSimCamera(), first);
    ASSERT_TRUE(waitFor(isConnected));
    ASSERT_TRUE(waitFor([] {
        int i = 0;
        ZOL_GetIndex(&i);
        return i >= 3;
    }));

    EXPECT_EQ(ZOL_Term(), 0);
    EXPECT_EQ(ZOL_Term(), 0);
    int s = 1;
    ZOL_GetStatus(&s);
    EXPECT_EQ(s, 0);
    ZOL_HANDLE h = reinterpret_cast<ZOL_HANDLE>(1);
    EXPECT_EQ(ZOL_GetDataSemaphoHandle(&h), -1) << "no semaphore after termination";
    EXPECT_EQ(h, nullptr);

    unsigned char buf[16];
    EXPECT_EQ(ZOL_GetFrame(buf, sizeof buf, nullptr), -1) << "no frame may survive termination";

    // A fresh start: empty context, camera reopened, frames flowing again.
    ASSERT_EQ(ZOL_Init(), 0);
    EXPECT_EQ(ZOL_GetDataSemaphoHandle(&h), 0);
    EXPECT_NE(h, nullptr);
    ASSERT_TRUE(waitFor(isConnected));
    ASSERT_TRUE(waitFor([] {
        int i = 0;
        ZOL_GetIndex(&i);
        return i >= 1;
    }));
    EXPECT_EQ(ZOL_Term(), 0);
    unsetenv("ZOL_DEVICE");
}

// With a state folder the simulated camera keeps its registers between two
// programs, as a real camera does while it stays powered.
TEST(Lifecycle, SimulatedCameraKeepsRegistersInItsStateFolder) {
    char tmpl[] = "/tmp/zol-state-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const std::string sel = "sim:fps=30,state=" + dir.string();
    setenv("ZOL_DEVICE", sel.c_str(), 1);
    ASSERT_EQ(ZOL_Init(), 0);
    ASSERT_TRUE(waitFor(isConnected));
    EXPECT_EQ(ZOL_Set_BlackLevel(40), 0);
    EXPECT_EQ(ZOL_Term(), 0);

    ASSERT_EQ(ZOL_Init(), 0);
    ASSERT_TRUE(waitFor(isConnected));
    int level = -1;
    EXPECT_EQ(ZOL_Get_BlackLevel(&level), 0);
    EXPECT_EQ(level, 40);
    EXPECT_EQ(ZOL_Term(), 0);
    unsetenv("ZOL_DEVICE");
    std::filesystem::remove_all(dir);
}

TEST(Lifecycle, MalformedSelectionMeansNoCameraAndNoCrash) {
    const char* selections[] = {"sim:fps=abc",  "sim:fps=0", "sim:head=maybe", "sim:bogus=1",
                                "sim:fpga=xyz", "sim:fps",   "serial",         "sim:,,,"};
    for (const char* sel : selections) {
        SCOPED_TRACE(sel);
        setenv("ZOL_DEVICE", sel, 1);
        ASSERT_EQ(ZOL_Init(), 0);
        std::this_thread::sleep_for(120ms);  // a few discovery passes
        EXPECT_FALSE(isConnected());
        unsigned char st[16];
        EXPECT_EQ(ZOL_GetDevStatus(sizeof st, st), 1);
        EXPECT_EQ(ZOL_Term(), 0);
    }
    unsetenv("ZOL_DEVICE");
}

TEST(Lifecycle, PlugUnplugAndReplugWhileStreaming) {
    PresenceFile presence;
    std::string sel = "sim:fps=200,present=" + presence.file.string();
    setenv("ZOL_DEVICE", sel.c_str(), 1);
    ASSERT_EQ(ZOL_Init(), 0);
    std::this_thread::sleep_for(120ms);
    EXPECT_FALSE(isConnected()) << "no presence file: no camera";

    presence.plug();
    ASSERT_TRUE(waitFor(isConnected, 1000ms));
    ASSERT_TRUE(waitFor([] {
        int i = 0;
        ZOL_GetIndex(&i);
        return i >= 20;
    }));

    presence.unplug();
    ASSERT_TRUE(waitFor([] { return !isConnected(); }, 1000ms));
    unsigned char info[48];
    EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 1);
    // The last frames stay readable.
    std::vector<unsigned char> a(zolprotocol::kFrameBytes), b(zolprotocol::kFrameBytes);
    unsigned len = 0;
    int r = ZOL_GetFrame(a.data(), a.size(), &len);
    EXPECT_GE(r, 0);
    EXPECT_EQ(len, zolprotocol::kFrameBytes);
    EXPECT_EQ(ZOL_GetFrame(b.data(), b.size(), &len), 1);
    EXPECT_EQ(a, b);
    int before = 0;
    ZOL_GetIndex(&before);

    presence.plug();
    ASSERT_TRUE(waitFor(isConnected, 1000ms));
    // The stream restarts: the counter counts again from 0.
    ASSERT_TRUE(waitFor(
        [&] {
            int i = 0;
            ZOL_GetIndex(&i);
            return i > 0 && i < before;
        },
        1000ms));
    EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
    EXPECT_EQ(ZOL_Term(), 0);
    unsetenv("ZOL_DEVICE");
}
