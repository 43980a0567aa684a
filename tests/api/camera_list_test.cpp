// SPDX-License-Identifier: MIT
// ZOL_ListCameras with the simulated camera, without a camera, and its errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ZOL_API_cameras.h"
#include "sim_fixture.h"

namespace {

// Sets ZOL_DEVICE for one scope and clears it afterwards, so each case runs ZOL_ListCameras under
// its own device selection. The tests compare the return value, which is the number of cameras
// listed or a negative code, with the text left in the buffer. The last test instead lists while
// the library is running and checks that its camera stays connected.
struct Selection {
    explicit Selection(const char* value) { setenv("ZOL_DEVICE", value, 1); }
    ~Selection() { unsetenv("ZOL_DEVICE"); }
};

}  // namespace

TEST(CameraList, LinesFollowTheDeviceSelection) {
    struct Case {
        const char* device;
        int size;
        // A selection that lists no camera gives 0, text that does not fit gives -2, and a
        // malformed selection gives -3. The line "SIM0001 sim\n" has 12 characters, so 13 bytes
        // suffice and 12 do not.
        int result;
        const char* text;
    } cases[] = {
        {"sim", 64, 1, "SIM0001 sim\n"},
        {"sim:fps=30", 64, 1, "SIM0001 sim\n"},
        {"sim", 13, 1, "SIM0001 sim\n"},  // exactly room for the line and its NUL
        {"sim", 12, -2, ""},
        {"none", 64, 0, ""},
        {"sim:present=/nonexistent/plugged", 64, 0, ""},  // unplugged
        {"sim:present=/", 64, 1, "SIM0001 sim\n"},
        {"sim:serial=SIM0002", 64, 1, "SIM0002 sim\n"},
        // Several cameras: each listed once, in their order, unplugged ones not.
        {"sim:serial=SIM0001;sim:serial=SIM0002,fps=30", 64, 2, "SIM0001 sim\nSIM0002 sim\n"},
        {"sim:serial=B;sim:serial=A;sim:serial=B", 64, 2, "B sim\nA sim\n"},
        {"sim;sim:serial=X,present=/nonexistent/plugged;", 64, 1, "SIM0001 sim\n"},
        {"sim;none", 64, 1, "SIM0001 sim\n"},
        {"sim;sim:serial=bad/serial", 64, -3, ""},
        {"sim;camera", 64, -3, ""},
        {"sim:fps=nine", 64, -3, ""},
        {"usb:path=1-", 64, -3, ""},
        {"camera", 64, -3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + ", " + std::to_string(c.size) + " bytes");
        Selection selection(c.device);
        char buffer[64];
        // With no NUL in the buffer beforehand, an empty result proves that the call wrote the
        // terminator, on errors too.
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        EXPECT_EQ(ZOL_ListCameras(buffer, c.size), c.result);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(CameraList, BadBufferIsRefused) {
    Selection selection("sim");
    char buffer[8];
    EXPECT_EQ(ZOL_ListCameras(nullptr, 8), -1);
    EXPECT_EQ(ZOL_ListCameras(buffer, 0), -1);
    EXPECT_EQ(ZOL_ListCameras(buffer, -5), -1);
}

// Listing while the library runs leaves its camera connected.
using CameraListWhileRunning = zoltest::SimLibrary;
TEST_F(CameraListWhileRunning, TheOpenCameraStaysOpen) {
    char buffer[64];
    EXPECT_EQ(ZOL_ListCameras(buffer, sizeof buffer), 1);
    EXPECT_TRUE(zoltest::isConnected());
}
