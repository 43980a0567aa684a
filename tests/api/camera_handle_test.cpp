// SPDX-License-Identifier: MIT
// Camera handles: several simulated cameras in one process, each streaming
// its own frames; one camera open in one place only; parameters and the
// data format on a handle's own camera; the flat interface beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZOL_API.h"
#include "ZOL_API_cameras.h"
#include "protocol/camera_protocol.h"
#include "sim_fixture.h"

using namespace zoltest;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kFrame = zolprotocol::kFrameBytes;

// A handle that is closed at the end of the scope.
struct Handle {
    explicit Handle(const std::string& device) { result = ZOL_OpenCamera(device.c_str(), &camera); }
    ~Handle() {
        if (camera) ZOL_CloseCamera(camera);
    }
    bool connected() const {
        int status = 0;
        return ZOL_CameraGetStatus(camera, &status) == 0 && status == 1;
    }
    int index() const {
        int i = -1;
        ZOL_CameraGetIndex(camera, &i);
        return i;
    }
    int result = 0;
    ZOL_CAMERA* camera = nullptr;
};

// The simulated camera a handle opened, found by its serial.
camsim::Camera* simCamera(const char* serial) { return zol::transport::simCamera(serial); }

}  // namespace

// Two cameras stream at once, each on its own thread: every frame each camera
// sent reaches its own handle (the handle's count is the camera's), and the
// frame a handle copies is its own camera's.
TEST(CameraHandles, TwoCamerasStreamTheirOwnFramesAtOnce) {
    Handle a("sim:serial=SIM0001,fps=200");
    Handle b("sim:serial=SIM0002,fps=200,scene=flat");
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    ASSERT_TRUE(waitFor([&] { return a.connected() && b.connected(); })) << "the cameras never opened";
    camsim::Camera* camA = simCamera("SIM0001");
    camsim::Camera* camB = simCamera("SIM0002");
    ASSERT_NE(camA, nullptr);
    ASSERT_NE(camB, nullptr);
    ASSERT_NE(camA, camB);

    struct Reading {
        int frames = 0;
        int lastIndex = 0;
        bool indicesRise = true;
    };
    constexpr int kFrames = 30;
    auto read = [](ZOL_CAMERA* camera, Reading* out) {
        std::vector<unsigned char> frame(kFrame);
        // The limit only ends a reading whose camera stopped sending.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (out->frames < kFrames && std::chrono::steady_clock::now() < limit) {
            if (ZOL_CameraWaitFrame(camera, 500) != 0) continue;
            unsigned length = 0;
            int index = 0;
            if (ZOL_CameraGetFrame(camera, frame.data(), kFrame, &length, &index) != 0) continue;
            out->indicesRise = out->indicesRise && index > out->lastIndex && length == kFrame;
            out->lastIndex = index;
            ++out->frames;
        }
    };
    Reading readA, readB;
    std::thread threadA(read, a.camera, &readA);
    std::thread threadB(read, b.camera, &readB);
    threadA.join();
    threadB.join();
    EXPECT_EQ(readA.frames, kFrames);
    EXPECT_EQ(readB.frames, kFrames);
    EXPECT_TRUE(readA.indicesRise);
    EXPECT_TRUE(readB.indicesRise);

    // Stopped, each handle has counted exactly the frames its camera sent.
    camA->stallStream(true);
    camB->stallStream(true);
    std::this_thread::sleep_for(100ms);  // a frame on its way when the stall began arrives
    for (auto [handle, cam] : {std::pair{&a, camA}, std::pair{&b, camB}}) {
        EXPECT_TRUE(waitFor([&] { return uint32_t(handle->index()) == cam->framesSent(); }))
            << "handle counted " << handle->index() << ", camera sent " << cam->framesSent();
        const uint32_t sentBefore = cam->framesSent();
        cam->stepFrames(1);
        ASSERT_TRUE(waitFor([&] { return cam->framesSent() == sentBefore + 1 && uint32_t(handle->index()) == sentBefore + 1; }));
        std::vector<unsigned char> frame(kFrame);
        unsigned length = 0;
        int index = 0;
        ASSERT_EQ(ZOL_CameraGetFrame(handle->camera, frame.data(), kFrame, &length, &index), 0);
        EXPECT_EQ(index, handle->index());
        const std::vector<uint8_t> sent = cam->lastFrame();
        ASSERT_EQ(sent.size(), size_t(length));
        EXPECT_EQ(std::memcmp(frame.data(), sent.data(), length), 0) << "a frame of the other camera";
        // The same frame again.
        EXPECT_EQ(ZOL_CameraGetFrame(handle->camera, frame.data(), kFrame, &length, &index), 1);
    }
    // The two scenes differ, so the two cameras' frames do too.
    EXPECT_NE(camA->lastFrame(), camB->lastFrame());
}

// One camera is open in one place of the process: a second handle on it,
// and a handle on the flat interface's camera, get a clear answer; closing
// lets it go.
TEST(CameraHandles, ACameraIsOpenInOnePlaceOnly) {
    {
        Handle first("sim:serial=SIM0005");
        ASSERT_EQ(first.result, 0);
        Handle again("sim:serial=SIM0005,fps=30");
        EXPECT_EQ(again.result, ZOL_CAMERA_ALREADY_OPEN);
        EXPECT_EQ(again.camera, nullptr);
        Handle other("sim:serial=SIM0006");
        EXPECT_EQ(other.result, 0);
    }
    Handle reopened("sim:serial=SIM0005");
    EXPECT_EQ(reopened.result, 0);
}

TEST(CameraHandles, FlatInterfaceAndHandlesShareNoCamera) {
    setenv("ZOL_DEVICE", "sim:serial=SIM0007,fps=100", 1);
    ASSERT_EQ(ZOL_Init(), 0);
    {
        Handle taken("sim:serial=SIM0007");
        EXPECT_EQ(taken.result, ZOL_CAMERA_ALREADY_OPEN);
        Handle beside("sim:serial=SIM0008,fps=100");
        ASSERT_EQ(beside.result, 0);
        EXPECT_TRUE(waitFor([&] { return isConnected() && beside.connected(); }));
    }
    ZOL_Term();

    // A handle first: the flat interface waits for it.
    auto handle = std::make_unique<Handle>("sim:serial=SIM0007");
    ASSERT_EQ(handle->result, 0);
    ASSERT_EQ(ZOL_Init(), 0);
    char reason[128] = {};
    EXPECT_TRUE(waitFor([&] { return ZOL_GetNoCameraReason(reason, sizeof reason) == 1; }));
    EXPECT_STREQ(reason, "camera in use by this program (opened through another camera handle)");
    EXPECT_FALSE(isConnected());
    handle.reset();
    EXPECT_TRUE(waitFor(isConnected)) << "the flat interface never took the camera the handle let go";
    EXPECT_EQ(ZOL_GetNoCameraReason(reason, sizeof reason), 0);
    ZOL_Term();
    unsetenv("ZOL_DEVICE");
}

TEST(CameraHandles, MalformedOpensAreRefused) {
    struct Case {
        const char* device;
        bool withOut;
        int result;
    } cases[] = {
        {nullptr, true, -1},
        {"sim", false, -1},
        {"sim:fps=0", true, ZOL_CAMERA_MALFORMED},
        {"camera", true, ZOL_CAMERA_MALFORMED},
        {"sim:serial=SIM0001;sim:serial=SIM0002", true, ZOL_CAMERA_MALFORMED},
        {"sim:serial=", true, ZOL_CAMERA_MALFORMED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device ? c.device : "(null)");
        ZOL_CAMERA* camera = reinterpret_cast<ZOL_CAMERA*>(&cases);
        EXPECT_EQ(ZOL_OpenCamera(c.device, c.withOut ? &camera : nullptr), c.result);
        if (c.withOut) {
            EXPECT_EQ(camera, nullptr);
        }
    }
    int value = 0;
    EXPECT_EQ(ZOL_CloseCamera(nullptr), -1);
    EXPECT_EQ(ZOL_CameraGetStatus(nullptr, &value), -1);
    EXPECT_EQ(ZOL_CameraWaitFrame(nullptr, 10), -1);
    EXPECT_EQ(ZOL_CameraGetParameter(nullptr, ZOL_PARAMETER_GAMMA, 0, &value), -1);
}

// Parameters and the data format reach the handle's own camera only.
TEST(CameraHandles, ParametersGoToTheHandlesCamera) {
    Handle a("sim:serial=SIM0003,fps=100");
    Handle b("sim:serial=SIM0004,fps=100");
    ASSERT_TRUE(waitFor([&] { return a.connected() && b.connected(); }));
    camsim::Camera* camA = simCamera("SIM0003");
    camsim::Camera* camB = simCamera("SIM0004");
    namespace reg = zolprotocol::reg;
    const uint16_t exposureB = camB->reg(0, reg::kExposureTime);

    EXPECT_EQ(ZOL_CameraSetParameter(a.camera, ZOL_PARAMETER_EXPOSURE_TIME, 0, 321), 0);
    EXPECT_EQ(camA->reg(0, reg::kExposureTime), 321);
    EXPECT_EQ(camB->reg(0, reg::kExposureTime), exposureB);
    EXPECT_EQ(ZOL_CameraSetParameter(b.camera, ZOL_PARAMETER_GAIN_YC, 2, -5), 0);
    EXPECT_EQ(camB->reg(0, reg::kCrGain), 0x0105);  // sign byte 1, magnitude 5
    int value = 0;
    EXPECT_EQ(ZOL_CameraGetParameter(a.camera, ZOL_PARAMETER_EXPOSURE_TIME, 0, &value), 0);
    EXPECT_EQ(value, 321);
    camB->setReg(0, reg::kFpgaVersion, 0x0456);
    EXPECT_EQ(ZOL_CameraGetParameter(b.camera, ZOL_PARAMETER_FPGA_VER, 0, &value), 0);
    EXPECT_EQ(value, 0x0456);

    struct Refused {
        int parameter, channel;
    } refused[] = {{ZOL_PARAMETER_HYSTERESIS, 4}, {ZOL_PARAMETER_GAMMA, 1}, {ZOL_PARAMETER_GAMMA, -1},
                   {ZOL_PARAMETER_COUNT, 0},      {-1, 0},                  {ZOL_PARAMETER_FPGA_VER, 0}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.parameter) + "/" + std::to_string(r.channel));
        EXPECT_EQ(ZOL_CameraSetParameter(a.camera, r.parameter, r.channel, 1), -1);
    }
    EXPECT_EQ(ZOL_CameraGetParameter(a.camera, ZOL_PARAMETER_GAMMA, 0, nullptr), -1);

    EXPECT_EQ(ZOL_CameraSetDataFormat(b.camera, 1), 0);
    int format = -1;
    EXPECT_EQ(ZOL_CameraGetDataFormat(b.camera, &format), 0);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(ZOL_CameraGetDataFormat(a.camera, &format), 0);
    EXPECT_EQ(format, 0);

    // A thread that binds a handle sends its flat calls to that camera.
    EXPECT_EQ(ZOL_BindCamera(b.camera, nullptr), 0);
    EXPECT_EQ(ZOL_Set_ExposureTime(654), 0);
    ZOL_CAMERA* previous = nullptr;
    EXPECT_EQ(ZOL_BindCamera(a.camera, &previous), 0);
    EXPECT_EQ(previous, b.camera);
    EXPECT_EQ(ZOL_BindCamera(nullptr, &previous), 0);
    EXPECT_EQ(previous, a.camera);
    EXPECT_EQ(camB->reg(0, reg::kExposureTime), 654);
    EXPECT_EQ(camA->reg(0, reg::kExposureTime), 321);
    EXPECT_EQ(ZOL_Set_ExposureTime(700), 1) << "unbound, with the library stopped: no camera";
}

// The parameter set goes into the EEPROM of the handle's camera.
TEST(CameraHandles, ParameterSetIsKeptByTheHandlesCamera) {
    Handle a("sim:serial=SIM0009,fps=100");
    ASSERT_TRUE(waitFor([&] { return a.connected(); }));
    ASSERT_EQ(ZOL_CameraSetParameter(a.camera, ZOL_PARAMETER_BLACK_LEVEL, 0, 77), 0);
    ASSERT_EQ(ZOL_CameraSaveParam(a.camera), 0);
    ASSERT_EQ(ZOL_CameraSetParameter(a.camera, ZOL_PARAMETER_BLACK_LEVEL, 0, 12), 0);
    ASSERT_EQ(ZOL_CameraLoadParam(a.camera), 0);
    int value = 0;
    ASSERT_EQ(ZOL_CameraGetParameter(a.camera, ZOL_PARAMETER_BLACK_LEVEL, 0, &value), 0);
    EXPECT_EQ(value, 77);
}
