// SPDX-License-Identifier: MIT
// Two cameras on the bus: ZOL_DEVICE=usb:serial=SN or usb:path=BUS-PORT
// chooses one and leaves the other unopened; ZOL_ListCameras and
// `zolctl cameras` list both.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZOL_API_cameras.h"
#include "usb_camera_fixture.h"

using namespace usbtest;
using usbsim::DeviceModel;

namespace {

// Two cameras on root-hub ports 2 and 3; the one on port 2 is what a plain
// ZOL_DEVICE=usb would open.
class TwoCameras : public UsbCameras {
protected:
    void SetUp() override {
        plug(cameraAt("ZA1001", 2));
        plug(cameraAt("ZB2002", 3));
    }
    static DeviceModel cameraAt(const char* serial, int port) {
        DeviceModel m;
        m.serial = serial;
        m.port = port;
        return m;
    }
    void startWith(const char* selection) {
        setenv("ZOL_DEVICE", selection, 1);
        ASSERT_EQ(ZOL_Init(), 0);
    }
    // Neither the device's node was opened nor its interface claimed.
    void expectUntouched(size_t i) {
        EXPECT_EQ(device(i).traffic().opens, 0) << "camera " << i << " was opened";
        EXPECT_EQ(device(i).traffic().claimAttempts, 0) << "camera " << i << " was claimed";
    }
};

std::string listed(int* count) {
    char lines[256];
    *count = ZOL_ListCameras(lines, sizeof lines);
    return *count >= 0 ? lines : "";
}

}  // namespace

TEST_F(TwoCameras, SerialOrPathOpensOnlyThatCamera) {
    struct Case {
        const char* selection;
        size_t chosen;
    } cases[] = {
        {"usb:serial=ZB2002", 1},
        {"usb:path=1-3", 1},
        {"usb:serial=ZA1001", 0},
        {"usb:path=1-2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        const size_t other = 1 - c.chosen;
        const uint64_t framesBefore = camera(c.chosen)->framesSent(), otherFramesBefore = camera(other)->framesSent();
        startWith(c.selection);
        ASSERT_TRUE(waitFor(isConnected));
        unsigned char info[48];
        const int before = device(c.chosen).traffic().vendorRequests;
        EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
        EXPECT_EQ(device(c.chosen).traffic().vendorRequests, before + 1) << "the request went elsewhere";
        ASSERT_TRUE(waitFor([&] { return camera(c.chosen)->framesSent() >= framesBefore + 2; }))
            << "no frames from the chosen one";
        EXPECT_EQ(camera(other)->framesSent(), otherFramesBefore);
        expectUntouched(other);
        termWithin(10s);
        // Fresh connections for the next case: traffic counts from zero.
        device(0).unplug();
        device(1).unplug();
        device(0).plug();
        device(1).plug();
    }
}

// The chosen camera leaves: the other one is still not taken; it is opened
// again when it comes back.
TEST_F(TwoCameras, TheChosenCameraIsWaitedForWhenItGoes) {
    startWith("usb:serial=ZB2002");
    ASSERT_TRUE(waitFor(isConnected));
    device(1).unplug();
    ASSERT_TRUE(waitFor([] { return !isConnected(); }));
    fewDiscoveryPasses();
    EXPECT_FALSE(isConnected());
    expectUntouched(0);
    device(1).plug();
    ASSERT_TRUE(waitFor(isConnected, 2000ms));
    EXPECT_GT(device(1).traffic().claimAttempts, 0);
    expectUntouched(0);
}

TEST_F(TwoCameras, NoCameraMatchesAnUnknownSerial) {
    const char* cases[] = {"usb:serial=ZC3003", "usb:serial=ZB200", "usb:serial=zb2002", "usb:path=1-4",
                           "usb:path=1-3.1", "usb:path=2-3"};
    for (const char* selection : cases) {
        SCOPED_TRACE(selection);
        startWith(selection);
        fewDiscoveryPasses();
        EXPECT_FALSE(isConnected());
        expectUntouched(0);
        expectUntouched(1);
        termWithin(10s);
    }
}

TEST_F(TwoCameras, ListedWithSerialAndPathWithoutBeingClaimed) {
    plug([] {
        DeviceModel m;
        m.serial = "";
        m.port = 5;
        return m;
    }());
    plug([] {
        DeviceModel m;
        m.guid = "{12345678-1234-1234-1234-123456789ABC}";  // not a camera
        m.port = 4;
        return m;
    }());
    const char* selections[] = {"usb", "usb:serial=ZB2002"};  // a choice does not narrow the list
    for (const char* selection : selections) {
        SCOPED_TRACE(selection);
        setenv("ZOL_DEVICE", selection, 1);
        int count = 0;
        EXPECT_EQ(listed(&count), "ZA1001 1-2\nZB2002 1-3\n- 1-5\n");
        EXPECT_EQ(count, 3);
        for (size_t i = 0; i < devices_.size(); ++i) EXPECT_EQ(device(i).traffic().claimAttempts, 0);
    }
    char small[12];
    EXPECT_EQ(ZOL_ListCameras(small, sizeof small), -2);
    EXPECT_STREQ(small, "");
}

// zolctl is another process: it shares the testbed's sysfs but could not
// talk to the devices, so it knows the cameras by their USB id.
TEST_F(TwoCameras, ZolctlListsBoth) {
    const std::string command = "ZOL_USB_ID=1209:7a01 ZOL_DEVICE=usb '" ZOLCTL "' cameras";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "ZA1001 1-2\nZB2002 1-3\n");
    expectUntouched(0);
    expectUntouched(1);
}
