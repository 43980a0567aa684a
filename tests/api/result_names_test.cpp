// SPDX-License-Identifier: MIT
// The public headers' names for the library's results: each name holds the
// number the headers' comments give it, and the library answers it where
// that comment says it does (on the simulated camera, or without one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "ZOL_API_cameras.h"
#include "control_trace.h"
#include "sim_fixture.h"

namespace zoltest {
namespace {

struct Selection {
    explicit Selection(const char* value) { setenv("ZOL_DEVICE", value, 1); }
    ~Selection() { unsetenv("ZOL_DEVICE"); }
};

// The numbers as the comments of ZOL_API.h and ZOL_API_cameras.h write them.
TEST(ResultNames, HoldTheDocumentedNumbers) {
    struct Case {
        const char* name;
        int value;
        int documented;
    } cases[] = {
        {"ZOL_OK", ZOL_OK, 0},
        {"ZOL_FAILED", ZOL_FAILED, 1},
        {"ZOL_BAD_ARGUMENT", ZOL_BAD_ARGUMENT, -1},
        {"ZOL_FRAME_NEW", ZOL_FRAME_NEW, 0},
        {"ZOL_FRAME_SAME", ZOL_FRAME_SAME, 1},
        {"ZOL_FRAME_NONE", ZOL_FRAME_NONE, -1},
        {"ZOL_EEPROM_NO_SIGNATURE", ZOL_EEPROM_NO_SIGNATURE, 2},
        {"ZOL_EEPROM_OTHER_VERSION", ZOL_EEPROM_OTHER_VERSION, 3},
        {"ZOL_EEPROM_BYTE5_NOT_ZERO", ZOL_EEPROM_BYTE5_NOT_ZERO, 4},
        {"ZOL_EEPROM_READ_FAILED", ZOL_EEPROM_READ_FAILED, 5},
        {"ZOL_EEPROM_NOT_READY", ZOL_EEPROM_NOT_READY, 6},
        {"ZOL_EEPROM_WRITE_FAILED", ZOL_EEPROM_WRITE_FAILED, 7},
        {"ZOL_EEPROM_CHECK_FAILED", ZOL_EEPROM_CHECK_FAILED, -2},
        {"ZOL_CISFLASH_ABSENT", ZOL_CISFLASH_ABSENT, 0},
        {"ZOL_CISFLASH_BLANK", ZOL_CISFLASH_BLANK, 1},
        {"ZOL_CISFLASH_INITIALISED", ZOL_CISFLASH_INITIALISED, 2},
        {"ZOL_TOO_SMALL", ZOL_TOO_SMALL, -2},
        {"ZOL_DEVICE_MALFORMED", ZOL_DEVICE_MALFORMED, -3},
        {"ZOL_NO_CAMERA_REASON_NONE", ZOL_NO_CAMERA_REASON_NONE, 0},
        {"ZOL_NO_CAMERA_REASON_IN_USE", ZOL_NO_CAMERA_REASON_IN_USE, 1},
        {"ZOL_NO_CAMERA_REASON_NO_ACCESS", ZOL_NO_CAMERA_REASON_NO_ACCESS, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.documented) << c.name;
}

// The names of the results that need no camera.
TEST(ResultNames, NameWhatTheLibraryAnswersWithoutACamera) {
    char text[64];
    int value = 0;
    unsigned char frame[16];
    EXPECT_EQ(ZOL_GetVersion(reinterpret_cast<unsigned*>(&value)), ZOL_OK);
    EXPECT_EQ(ZOL_GetStatus(nullptr), ZOL_BAD_ARGUMENT);
    EXPECT_EQ(ZOL_Set_BlackLevel(0), ZOL_FAILED);  // the library is not started
    EXPECT_EQ(ZOL_GetFrame(frame, sizeof frame, nullptr), ZOL_FRAME_NONE);
    EXPECT_EQ(ZOL_GetNoCameraReason(text, sizeof text), ZOL_NO_CAMERA_REASON_NONE);
    EXPECT_EQ(ZOL_ListCameras(nullptr, 8), ZOL_BAD_ARGUMENT);
    {
        Selection selection("sim");
        EXPECT_EQ(ZOL_ListCameras(text, 4), ZOL_TOO_SMALL);
    }
    {
        Selection selection("camera");
        EXPECT_EQ(ZOL_ListCameras(text, sizeof text), ZOL_DEVICE_MALFORMED);
    }
}

// The frame and EEPROM results, on the simulated camera with an erased
// EEPROM and an initialised sensor head.
class ResultNamesOnACamera : public TracedSimLibrary {
protected:
    std::string simOptions() const override { return "fps=200,head=init"; }

    // A raw write of a stored set's header, as the debug console would make it.
    static void writeSetHeader(const std::vector<uint8_t>& header) {
        const auto ready = [] {
            unsigned char status[16] = {};
            return ZOL_GetDevStatus(16, status) == ZOL_OK && status[3] == 0;
        };
        ASSERT_TRUE(waitFor(ready));
        ASSERT_EQ(ZOL_FlashWrite(0, 0x4000, unsigned(header.size()), header.data()), ZOL_OK);
        ASSERT_TRUE(waitFor(ready));
    }
};

TEST_F(ResultNamesOnACamera, NameTheFrameResults) {
    std::vector<unsigned char> frame(1 << 20);
    int index = 0;
    ASSERT_TRUE(waitFor([&] { return ZOL_GetIndex(&index) == ZOL_OK && index > 0; }));
    ASSERT_TRUE(waitFor([&] { return ZOL_GetFrame(frame.data(), unsigned(frame.size()), nullptr) == ZOL_FRAME_NEW; }));
    cam->unplug();  // no frame comes after this
    ASSERT_TRUE(waitFor([] { return !isConnected(); }));
    ZOL_GetFrame(frame.data(), unsigned(frame.size()), nullptr);
    EXPECT_EQ(ZOL_GetFrame(frame.data(), unsigned(frame.size()), nullptr), ZOL_FRAME_SAME);
}

TEST_F(ResultNamesOnACamera, NameTheEepromResults) {
    int state = -1;
    EXPECT_EQ(ZOL_Check_CISFlash(&state), ZOL_OK);
    EXPECT_EQ(state, ZOL_CISFLASH_INITIALISED);
    EXPECT_EQ(ZOL_Load_Param(0), ZOL_EEPROM_NO_SIGNATURE);  // erased
    writeSetHeader({'Z', 'O', 'L', 0, 2, 0});
    EXPECT_EQ(ZOL_Load_Param(0), ZOL_EEPROM_OTHER_VERSION);
    writeSetHeader({'Z', 'O', 'L', 0, 1, 7});
    EXPECT_EQ(ZOL_Load_Param(0), ZOL_EEPROM_BYTE5_NOT_ZERO);

    struct Case {
        const char* name;
        uint8_t failing;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"chunk write", kFlashWrite, [] { return ZOL_Save_Param(0); }, ZOL_EEPROM_WRITE_FAILED},
        {"status before a chunk", kGetDevStatus, [] { return ZOL_Save_Default_Param(0); }, ZOL_EEPROM_NOT_READY},
        {"chunk read", kFlashRead,
         [] {
             std::vector<uint8_t> table(8192);
             return ZOL_Load_Gamma_Table(1, table.data());
         },
         ZOL_EEPROM_READ_FAILED},
        {"check status", kGetDevStatus,
         [] {
             int s = 0;
             return ZOL_Check_CISFlash(&s);
         },
         ZOL_EEPROM_CHECK_FAILED},
        {"record write", kFlashWrite, [] { return ZOL_Save_CIS_UseCount(1); }, ZOL_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam->failRequest(c.failing, true);
        EXPECT_EQ(c.call(), c.expected);
        cam->failRequest(c.failing, false);
    }
}

}  // namespace
}  // namespace zoltest
