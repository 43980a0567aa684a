// SPDX-License-Identifier: MIT
// ZOL_GetNoCameraReason with a simulated camera another process holds (the
// simulated camera's own hold on its state folder; over USB a camera is held
// by its claimed interface, tests/usb).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZOL_API_cameras.h"
#include "sim_fixture.h"

namespace {

struct Selection {
    explicit Selection(const char* value) { setenv("ZOL_DEVICE", value, 1); }
    ~Selection() { unsetenv("ZOL_DEVICE"); }
};

}  // namespace

TEST(NoCameraReason, NothingIsKnownWithoutTheLibraryAndABadBufferIsRefused) {
    char buffer[64] = "x";
    EXPECT_EQ(ZOL_GetNoCameraReason(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZOL_GetNoCameraReason(nullptr, 8), -1);
    EXPECT_EQ(ZOL_GetNoCameraReason(buffer, 0), -1);
}

// The simulated camera keeps its state in a folder one process at a time: a
// child process holds it while the library looks for it.
TEST(NoCameraReason, NamesTheProcessHoldingTheCamera) {
    char folder[] = "/tmp/zol-reason-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string device = std::string("sim:state=") + folder;
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);  // the end is seen when the parent closes its end
        close(ready[0]);
        camsim::Options options;
        std::string why;
        if (!camsim::parseOptions(device.substr(4), &options, &why)) _exit(2);
        {
            camsim::Camera camera(options);  // claims the folder
            char c = 'r';
            if (write(ready[1], &c, 1) != 1) _exit(3);
            while (read(release[0], &c, 1) > 0) {}
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    Selection selection(device.c_str());
    ASSERT_EQ(ZOL_Init(), 0);
    char reason[128];
    EXPECT_TRUE(zoltest::waitFor([&] { return ZOL_GetNoCameraReason(reason, sizeof reason) == 1; }));
    const std::string expected = "camera in use by another program (process " + std::to_string(holder) + ")";
    EXPECT_EQ(reason, expected);
    char small[16] = "x";
    EXPECT_EQ(ZOL_GetNoCameraReason(small, sizeof small), -2);
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(zoltest::isConnected());

    close(release[1]);  // the holder ends: the camera opens, and nothing keeps it
    int status = 0;
    EXPECT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(zoltest::waitFor(zoltest::isConnected));
    EXPECT_EQ(ZOL_GetNoCameraReason(reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "");
    ZOL_Term();
    close(ready[0]);
    std::filesystem::remove_all(folder);
}
