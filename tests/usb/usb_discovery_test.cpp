// SPDX-License-Identifier: MIT
// Finding, opening and using cameras over libusb: identity by GUID in the
// Microsoft OS descriptors or by ZOL_USB_ID, the first of several cameras,
// pipes, busy devices, requests on the wire and the frame count.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ZOL_API_cameras.h"
#include "transport/usb_access.h"
#include "usb_camera_fixture.h"

using namespace usbtest;
using usbsim::DeviceModel;
using usbsim::Identity;

namespace {

// Runs the library's ZOL_ calls against simulated USB devices and checks both what the caller gets
// and what the device saw on its side. A typical case sets its environment variables, plugs a
// device described by model(), calls start(), waits for a connection or lets a few discovery
// passes go by, and compares the outcome with the device's traffic counters. Environment and
// device are in place before start(), and termWithin() comes before devices_ and cameras_ are
// cleared, so the library has stopped when its devices go. Two guard classes change thread or
// process state for one scope only. The last test starts no library and calls the udev helper's
// check directly.
DeviceModel model(std::function<void(DeviceModel&)> change = {}) {
    DeviceModel s;
    if (change) change(s);
    return s;
}

// Bytes in one frame: the size of the buffers handed to ZOL_GetFrame and the length it must report
// back.
constexpr unsigned kFrame = 163216;

// While it lives, this thread and the threads it starts are held to file
// permissions even as root (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH
// dropped from the effective set), like an ordinary user.
class HeldToFilePermissions {
public:
    // Only the effective set is reduced; the permitted set stays as it was, which is what lets the
    // destructor raise the two capabilities again. Threads inherit the set of the thread that
    // creates them, so this object has to exist before start(); a thread already running keeps its
    // own.
    HeldToFilePermissions() {
        capget(data_);
        __user_cap_data_struct dropped[2] = {data_[0], data_[1]};
        // Both capabilities have numbers below 32, so their bits lie in the first of the two
        // words: numbers 1 and 2 give the mask 0x6.
        dropped[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
        capset(dropped);
    }
    ~HeldToFilePermissions() { capset(data_); }

private:
    // Version 3 of the kernel interface splits each 64-bit set over two 32-bit structures, hence
    // the arrays of two; a single structure would be overrun. The 0 in the header means the
    // calling thread, not the whole process.
    static void capget(__user_cap_data_struct* d) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capget, &h, d);
    }
    static void capset(__user_cap_data_struct* d) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &h, d);
    }
    __user_cap_data_struct data_[2] = {};
};

// Standard error of the process goes to a file while it lives; a file of
// this process's own, since ctest runs tests side by side.
class StderrToFile {
public:
    // Flushes first, so that text already buffered still goes to the old destination. Descriptor 2
    // is then replaced itself, which also catches output that bypasses this object's FILE. Closing
    // f afterwards does no harm, because descriptor 2 is a duplicate that keeps the file open.
    StderrToFile() : path_(testing::TempDir() + "zol_stderr_" + std::to_string(getpid()) + ".txt") {
        std::fflush(stderr);
        saved_ = dup(2);
        FILE* f = std::fopen(path_.c_str(), "w");
        dup2(fileno(f), 2);
        std::fclose(f);
    }
    ~StderrToFile() { restore(); }
    // Restores standard error and returns what was written to it.
    std::string text() {
        // Restoring comes first because it flushes stderr into the file; reading earlier could
        // miss the tail. The file is deleted after reading, so the text can be fetched once.
        restore();
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        std::remove(path_.c_str());
        return all.str();
    }

private:
    // Runs from text() and again from the destructor. Setting saved_ to -1 makes the second run do
    // nothing; without it a closed descriptor number, perhaps reused by then, would be duplicated
    // onto 2.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". For the messages counted here this makes no difference.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// Each case is a complete life of the library with one device: plug, connect, one request, frames,
// shutdown. The ZOL_USB_ID case lists the device's own id second, so the whole list has to be
// searched, not just its first entry.
TEST_F(UsbCameras, FoundByItsIdentityOpenedAndStreaming) {
    struct Case {
        const char* what;
        DeviceModel model;
        const char* usbIds;
    } cases[] = {
        {"GUID in MS OS 2.0 descriptors", model(), nullptr},
        {"GUID in the MS OS 2.0 function subset of interface 0", model([](DeviceModel& s) { s.guidFunction = 0; }),
         nullptr},
        {"GUID in MS OS 1.0 descriptors", model([](DeviceModel& s) { s.identity = Identity::MsOs10; }), nullptr},
        {"GUID in lower case, single-string property", model([](DeviceModel& s) {
             s.guid = "{fa8177f0-b233-44da-9e23-c73d44791d04}";
             s.guidProperty = "DeviceInterfaceGUID";
         }),
         nullptr},
        {"ZOL_USB_ID, no MS OS descriptors", model([](DeviceModel& s) { s.identity = Identity::None; }),
         "abcd:0001, 1209:7a01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.usbIds) setenv("ZOL_USB_ID", c.usbIds, 1);
        usbsim::SimulatedDevice& dev = plug(c.model);
        // The camera behind the device just plugged is the last one in cameras_; as each case ends
        // by clearing the list, the index is 0 here.
        camsim::Camera* cam = camera(cameras_.size() - 1);
        start();
        ASSERT_TRUE(waitFor(isConnected));
        unsigned char info[48];
        // Taken before the call so that the check is on the difference: one ZOL_GetDevInfo must
        // cost exactly one request, whatever was sent earlier.
        const int before = dev.traffic().vendorRequests;
        EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
        EXPECT_EQ(dev.traffic().vendorRequests, before + 1);
        ASSERT_TRUE(waitFor([] { return frameIndex() >= 3; }));
        std::vector<unsigned char> frame(kFrame);
        unsigned length = 0;
        ASSERT_EQ(ZOL_GetFrame(frame.data(), kFrame, &length), 0);
        EXPECT_EQ(length, kFrame);
        // Words are stored low byte first, so 0xFF00 appears as 0x00 followed by 0xFF. Swapped
        // bytes or a frame starting at the wrong offset would fail here.
        EXPECT_EQ(frame[0], 0x00);  // timing word 0xFF00 0x0080
        EXPECT_EQ(frame[1], 0xFF);
        EXPECT_GT(cam->framesSent(), 0u);
        // Opened once to read its identity and once to use it; not probed
        // again on every presence check.
        std::this_thread::sleep_for(150ms);
        // A device named in ZOL_USB_ID needs no look at its descriptors, which leaves just the one
        // open for use.
        EXPECT_EQ(dev.traffic().opens, c.usbIds ? 1 : 2);
        // The order matters: the library is shut down while the simulated device still exists, and
        // only then are the objects destroyed. The references dev and cam dangle after the two
        // clear() calls.
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
        unsetenv("ZOL_USB_ID");
    }
}

// Each case differs from the accepted camera in one respect. Several are near misses: the property
// name has one extra letter, which a prefix comparison would accept, and the listed id 1209:7a02
// is one digit away from the device's 1209:7a01.
TEST_F(UsbCameras, DevicesThatAreNotTheCameraAreLeftAlone) {
    struct Case {
        const char* what;
        DeviceModel model;
        const char* usbIds;
    } cases[] = {
        {"another GUID", model([](DeviceModel& s) { s.guid = "{12345678-1234-1234-1234-123456789ABC}"; }), nullptr},
        {"the GUID given to interface 1", model([](DeviceModel& s) { s.guidFunction = 1; }), nullptr},
        {"another property name", model([](DeviceModel& s) { s.guidProperty = "DeviceInterfaceGUIDx"; }), nullptr},
        {"no MS OS descriptors", model([](DeviceModel& s) { s.identity = Identity::None; }), nullptr},
        {"no MS OS descriptors, other ids listed", model([](DeviceModel& s) { s.identity = Identity::None; }),
         "1209:7a02"},
        {"interface 0 not vendor-specific", model([](DeviceModel& s) { s.interfaceClass = 0x08; }), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.usbIds) setenv("ZOL_USB_ID", c.usbIds, 1);
        usbsim::SimulatedDevice& dev = plug(c.model);
        start();
        fewDiscoveryPasses();
        EXPECT_FALSE(isConnected());
        EXPECT_EQ(dev.traffic().claimAttempts, 0);
        // An upper bound and not an exact count, since a device may be ruled out without being
        // opened at all. What must not happen is another open in each discovery pass, which could
        // disturb a device belonging to someone else.
        EXPECT_LE(dev.traffic().opens, 1) << "probed more than once";
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
        unsetenv("ZOL_USB_ID");
    }
}

// A camera this user may not open stays closed; with ZOL_DIAG the library
// says once which device it is and how to get access, otherwise nothing;
// ZOL_GetNoCameraReason tells it either way.
TEST_F(UsbCameras, DeniedAccessIsExplainedOnceWithDiagnostics) {
    struct Case {
        const char* what;
        const char* diag;
        DeviceModel model;
        const char* usbIds;
        bool explained;
    } cases[] = {
        {"ZOL_DIAG unset", nullptr, model(), nullptr, false},
        {"ZOL_DIAG=0", "0", model(), nullptr, false},
        {"ZOL_DIAG=1, camera by its GUID", "1", model(), nullptr, true},
        {"ZOL_DIAG=1, camera by ZOL_USB_ID", "1", model([](DeviceModel& s) { s.identity = Identity::None; }),
         "1209:7a01", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.diag) setenv("ZOL_DIAG", c.diag, 1);
        if (c.usbIds) setenv("ZOL_USB_ID", c.usbIds, 1);
        usbsim::SimulatedDevice& dev = plug(c.model);
        // Mode 0 takes the device node away from its owner as well. Root would still get in, which
        // is why the block below gives up the capabilities that override file modes.
        ASSERT_EQ(chmod((usbsim::Testbed::get().root() + dev.node()).c_str(), 0), 0);
        std::string said;
        {
            // Both guards precede start(): the library's threads must inherit the reduced
            // capabilities, and their first message must already land in the file.
            HeldToFilePermissions asUser;
            StderrToFile err;
            start();
            // Long enough for the device to be tried again (once a second).
            std::this_thread::sleep_for(1300ms);
            EXPECT_FALSE(isConnected());
            char reason[512];
            EXPECT_EQ(ZOL_GetNoCameraReason(reason, sizeof reason), 2);
            // rfind with position 0 matches only at the very start, so this is a "starts with"
            // test; the advice that follows in the text is left open.
            EXPECT_EQ(std::string(reason).rfind("This user may not open the USB device " + dev.node(), 0), 0u)
                << reason;
            // The library is stopped before the text is collected, so a message printed during
            // shutdown is included in the count.
            termWithin(10s);
            said = err.text();
        }
        EXPECT_EQ(dev.traffic().claimAttempts, 0);
        if (c.explained) {
            EXPECT_EQ(
                count(said, "ZOL_API: This user may not open the USB device " + dev.node() + " (USB id 1209:7a01)"), 1u)
                << said;
            EXPECT_NE(said.find("70-zol-camera.rules"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("ZOL_API"), std::string::npos) << said;
        }
        devices_.clear();
        cameras_.clear();
        unsetenv("ZOL_DIAG");
        unsetenv("ZOL_USB_ID");
    }
}

TEST_F(UsbCameras, TheFirstCameraByPortIsUsedAndTheNextTakesOverWhenItGoes) {
    // Plugged in the reverse order of their ports, 3 before 2, so that a library taking the first
    // device to arrive would pick the wrong one. In the fixture's numbering camera(0) therefore
    // belongs to the device named second.
    usbsim::SimulatedDevice& second = plug(model([](DeviceModel& s) { s.port = 3; }));
    usbsim::SimulatedDevice& first = plug(model([](DeviceModel& s) { s.port = 2; }));
    start();
    ASSERT_TRUE(waitFor(isConnected));
    unsigned char info[48];
    ASSERT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
    EXPECT_EQ(first.traffic().vendorRequests, 1);
    EXPECT_EQ(second.traffic().claimAttempts, 0) << "only the first camera is opened";
    ASSERT_TRUE(waitFor([] { return frameIndex() >= 3; }));

    first.unplug();
    // isConnected() alone could still be true from the first camera before its loss is noticed, so
    // a claim on the second device is required as well.
    ASSERT_TRUE(waitFor([&] { return second.traffic().claimAttempts > 0 && isConnected(); }, 2000ms))
        << "the remaining camera was not opened";
    // Polled, because a claim attempt being visible does not yet mean that a request gets through
    // to the second camera.
    ASSERT_TRUE(waitFor([&] { return ZOL_GetDevInfo(sizeof info, info) == 0; }));
    EXPECT_GT(second.traffic().vendorRequests, 0);
    ASSERT_TRUE(waitFor([&] { return camera(0)->framesSent() >= 3; })) << "no frames from the second camera";
}

// Each extra pair is an endpoint address and its attributes. Bit 7 of the address means IN and the
// low two attribute bits give the transfer type: 0x83 with 0x03 is interrupt IN on endpoint 3, and
// 0x82 with 0x01 is isochronous IN on endpoint 2.
TEST_F(UsbCameras, PipesOfInterfaceZeroDecideTheOpen) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> extra;
        bool opens;
    } cases[] = {
        {"bulk OUT and interrupt IN allowed", {{0x02, 0x02}, {0x83, 0x03}}, true},
        {"isochronous endpoint refused", {{0x82, 0x01}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plug(model([&](DeviceModel& s) { s.extraEndpoints = c.extra; }));
        start();
        if (c.opens) {
            EXPECT_TRUE(waitFor(isConnected));
        } else {
            fewDiscoveryPasses();
            EXPECT_FALSE(isConnected());
        }
        termWithin(10s);
        devices_.clear();
        cameras_.clear();
    }
}

// A camera another program has claimed is tried again until it is free; with
// ZOL_DIAG the library says once that it is in use. ZOL_GetNoCameraReason
// tells it while it lasts.
TEST_F(UsbCameras, CameraHeldByAnotherProgramIsTriedAgain) {
    usbsim::SimulatedDevice& dev = plug(model());
    dev.setClaimedElsewhere(true);
    setenv("ZOL_DIAG", "1", 1);
    std::string said;
    {
        StderrToFile err;
        start();
        // Three attempts show repeated tries, and they also give the single-message check at the
        // end its meaning: several failures, one line of output.
        ASSERT_TRUE(waitFor([&] { return dev.traffic().claimAttempts >= 3; })) << "the open is not retried";
        EXPECT_FALSE(isConnected());
        unsigned char info[48];
        // The failing request returns 1 while ZOL_GetNoCameraReason returns 1 for a camera in use;
        // the denied case above gives 2, and 0 with an empty text means a camera is connected.
        EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 1);
        char reason[128];
        EXPECT_EQ(ZOL_GetNoCameraReason(reason, sizeof reason), 1);
        EXPECT_EQ(std::string(reason).rfind("camera in use by another program", 0), 0u) << reason;
        dev.setClaimedElsewhere(false);
        ASSERT_TRUE(waitFor(isConnected));
        EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
        EXPECT_EQ(ZOL_GetNoCameraReason(reason, sizeof reason), 0);
        EXPECT_STREQ(reason, "");
        said = err.text();
    }
    unsetenv("ZOL_DIAG");
    EXPECT_EQ(count(said, "ZOL_API: camera in use by another program"), 1u) << said;
}

// The first eight bytes are the USB setup packet: request type, request, then value, index and
// length, each low byte first. Type 0xC0 reads from the device and 0x40 writes to it, with the
// data appended. The flash address 0x12345 is split: 0x2345 travels as the index (0x45, 0x23),
// while the remaining 1 sits in the upper half of the value's high byte (0x10), beside the CIS
// number in the low byte. The I2C address 0xA0 arrives as 0x20, that is, without its top bit.
TEST_F(UsbCameras, VendorRequestsArriveWithTheirSetupPackets) {
    usbsim::SimulatedDevice& dev = plug(model());
    start();
    ASSERT_TRUE(waitFor(isConnected));
    unsigned char buf[64] = {};
    const unsigned char two[2] = {0x01, 0x2C};
    const unsigned char entry[3] = {0, 1, 0};
    struct Case {
        const char* what;
        std::function<int()> call;
        std::vector<uint8_t> wire;  // setup packet, then OUT data
    } cases[] = {
        {"device info", [&] { return ZOL_GetDevInfo(48, buf); }, {0xC0, 0x10, 0, 0, 0, 0, 48, 0}},
        {"flash read CIS 0x12345",
         [&] { return ZOL_FlashRead(1, 0x12345, 16, buf); },
         {0xC0, 0x16, 0x01, 0x10, 0x45, 0x23, 16, 0}},
        {"register write",
         [&] { return ZOL_DeviceWrite(0, 0x22, 2, two); },
         {0x40, 0x19, 0, 0, 0x22, 0, 2, 0, 0x01, 0x2C}},
        {"status entry", [&] { return ZOL_SetDevStatus(2, entry); }, {0x40, 0x13, 0, 0, 2, 0, 3, 0, 0, 1, 0}},
        {"i2c read 0xA0", [&] { return ZOL_I2CRead(0xA0, 1, buf); }, {0xC0, 0x14, 0, 0, 0x20, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = dev.vendorRequestLog().size();
        c.call();
        const auto log = dev.vendorRequestLog();
        // Exactly one new entry per call; a retry or a background request would make log.back()
        // ambiguous.
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back(), c.wire);
    }
    // What the camera answered reaches the caller.
    unsigned char info[48] = {};
    ASSERT_EQ(ZOL_GetDevInfo(sizeof info, info), 0);
    unsigned char direct[48] = {};
    uint32_t n = 0;
    // Asks the simulated camera directly, without the library or USB in between, to get the
    // reference answer for the same request.
    ASSERT_TRUE(camera(0)->control(camsim::Setup{0xC0, 0x10, 0, 0, 48}, direct, &n));
    EXPECT_EQ(std::vector<unsigned char>(info, info + 48), std::vector<unsigned char>(direct, direct + 48));
}

// Every frame the camera completes is one counted frame: nothing lost,
// nothing counted twice, at the camera's own rate.
TEST_F(UsbCameras, FrameCounterMatchesTheFramesSentAtSixtyPerSecond) {
    // At 60 frames per second 20 frames take about a third of a second, well within the 3 seconds
    // allowed.
    plug(model(), true, "fps=60");
    camsim::Camera* cam = camera(0);
    start();
    ASSERT_TRUE(waitFor(isConnected));
    ASSERT_TRUE(waitFor([] { return frameIndex() >= 20; }, 3000ms));
    // The stream has to stand still before counters and contents are compared; otherwise another
    // frame could complete between the two readings. The 60 ms that follow cover more than three
    // frame periods of about 16.7 ms.
    cam->stallStream(true);
    // The frame in flight when the stall began may still arrive.
    std::this_thread::sleep_for(60ms);
    ASSERT_TRUE(waitFor([&] { return uint32_t(frameIndex()) == cam->framesSent(); }, 500ms))
        << "index " << frameIndex() << ", frames sent " << cam->framesSent();
    std::vector<unsigned char> got(kFrame);
    ASSERT_GE(ZOL_GetFrame(got.data(), kFrame, nullptr), 0);
    EXPECT_EQ(got, cam->lastFrame());
}

// The udev helper's verdict decides which devices the local user may open.
TEST(UdevHelper, TellsCamerasFromOtherDevices) {
    using Verdict = zol::transport::CameraVerdict;
    struct Case {
        const char* what;
        DeviceModel model;
        Verdict verdict;
    } cases[] = {
        {"GUID in MS OS 2.0 descriptors", model(), Verdict::Camera},
        {"GUID in MS OS 1.0 descriptors", model([](DeviceModel& s) { s.identity = Identity::MsOs10; }),
         Verdict::Camera},
        {"another GUID", model([](DeviceModel& s) { s.guid = "{12345678-1234-1234-1234-123456789ABC}"; }),
         Verdict::NotCamera},
        {"no MS OS descriptors", model([](DeviceModel& s) { s.identity = Identity::None; }), Verdict::NotCamera},
        {"interface 0 not vendor-specific", model([](DeviceModel& s) { s.interfaceClass = 0x08; }), Verdict::NotCamera},
        {"garbage MS OS descriptors", model([](DeviceModel& s) { s.fault = usbsim::Fault::GarbageDescriptors; }),
         Verdict::NotCamera},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::SimulatedDevice dev(c.model);
        dev.plug();
        // The node path ends in the device address, for example "/dev/bus/usb/001/004" gives 4.
        // The 001 in the prefix is the bus, passed as 1 in the calls below.
        const int address = std::stoi(dev.node().substr(std::string("/dev/bus/usb/001/").size()));
        EXPECT_EQ(zol::transport::usbDeviceIsCamera(1, address), c.verdict);
        dev.unplug();
        // A missing device must give Unknown, distinct from the NotCamera of a device that was
        // examined and turned down.
        EXPECT_EQ(zol::transport::usbDeviceIsCamera(1, address), Verdict::Unknown) << "no device there any more";
    }
}
