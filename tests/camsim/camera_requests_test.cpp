// SPDX-License-Identifier: MIT
// The camera's vendor requests, answered from the device side.
#include <gtest/gtest.h>

#include "camsim_test_util.h"

using namespace camsimtest;
using namespace zolprotocol;

namespace {

// Sends vendor requests to a simulated camera and checks the answers, both as the host reads them
// and, through reg, as the device holds them. Registers, change bits and the data format are state
// inside the camera that one call changes and a later one reports, so the order of calls within a
// test matters; reading the change bytes of the status also clears them. The fixture gives each
// test its own camera. Later tests lay injected faults, unplugging and a running frame stream over
// the same requests.
class Requests : public ::testing::Test {
protected:
    camsim::Camera cam{fastOptions()};
};

TEST_F(Requests, EachRequestInItsDirectionOnly) {
    // An IN answer is cut to the shorter of the request and the data: device information has 48
    // bytes, so asking for 64 gives 48 and asking for 4 gives 4. Register transfers need whole
    // 16-bit words, so 3 bytes are refused, and 4 bytes from 0xFFFF are refused because the second
    // word would lie past the last register.
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t request;
        uint16_t value;
        uint16_t index;
        uint16_t length;
        bool ok;
        uint32_t answered;  // bytes of an IN answer
    } cases[] = {
        {"device info", kRequestTypeIn, GET_DEV_INFO, 0, 0, 48, true, 48},
        {"device info, longer buffer", kRequestTypeIn, GET_DEV_INFO, 0, 0, 64, true, 48},
        {"device info, shorter buffer", kRequestTypeIn, GET_DEV_INFO, 0, 0, 4, true, 4},
        {"device info as OUT", kRequestTypeOut, GET_DEV_INFO, 0, 0, 48, false, 0},
        {"format info 0", kRequestTypeIn, GET_DEV_FORMAT_INFO, 0, 0, 8, true, 8},
        {"format info 1", kRequestTypeIn, GET_DEV_FORMAT_INFO, 0, 1, 8, true, 8},
        {"format info 2", kRequestTypeIn, GET_DEV_FORMAT_INFO, 0, 2, 8, false, 0},
        {"status", kRequestTypeIn, GET_DEV_STATUS, 0, 0, 16, true, 16},
        {"status as OUT", kRequestTypeOut, GET_DEV_STATUS, 0, 0, 16, false, 0},
        {"set status", kRequestTypeOut, SET_DEV_STATUS, 0, 2, 3, true, 0},
        {"set status, two bytes", kRequestTypeOut, SET_DEV_STATUS, 0, 2, 2, false, 0},
        {"set status as IN", kRequestTypeIn, SET_DEV_STATUS, 0, 2, 3, false, 0},
        {"i2c read 0x58", kRequestTypeIn, I2C_READ, 0, 0x58, 2, true, 2},
        {"i2c read 0x20 NAKs", kRequestTypeIn, I2C_READ, 0, 0x20, 2, false, 0},
        {"i2c write 0x58", kRequestTypeOut, I2C_WRITE, 0, 0x58, 2, true, 0},
        {"i2c write 0x21 NAKs", kRequestTypeOut, I2C_WRITE, 0, 0x21, 2, false, 0},
        {"flash read fx2", kRequestTypeIn, FLASH_READ, 0x0000, 0, 16, true, 16},
        {"flash read cis", kRequestTypeIn, FLASH_READ, 0x1000, 0, 16, true, 16},
        {"flash read type 2", kRequestTypeIn, FLASH_READ, 0x2000, 0, 16, false, 0},
        {"flash read as OUT", kRequestTypeOut, FLASH_READ, 0x0000, 0, 16, false, 0},
        {"device read", kRequestTypeIn, DEVICE_READ, 0, 255, 2, true, 2},
        {"device read, odd length", kRequestTypeIn, DEVICE_READ, 0, 255, 3, false, 0},
        {"device read past the last register", kRequestTypeIn, DEVICE_READ, 0, 0xFFFF, 4, false, 0},
        {"device write as IN", kRequestTypeIn, DEVICE_WRITE, 0, 2, 2, false, 0},
        {"unknown 0x0F", kRequestTypeIn, 0x0F, 0, 0, 4, false, 0},
        {"unknown 0x1A", kRequestTypeOut, 0x1A, 0, 0, 0, false, 0},
        {"standard request type", 0x80, GET_DEV_INFO, 0, 0, 48, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(c.length, 0);
        // 99 is no expected count, so a successful read that leaves n unset fails the check.
        uint32_t n = 99;
        EXPECT_EQ(cam.control({c.type, c.request, c.value, c.index, c.length}, data.data(), &n), c.ok);
        if (c.ok && c.type == kRequestTypeIn) {
            EXPECT_EQ(n, c.answered);
        }
    }
}

TEST_F(Requests, DeviceInformationAndFirmwareVersion) {
    std::vector<uint8_t> info;
    ASSERT_TRUE(in(cam, GET_DEV_INFO, 0, 0, &info, 48));
    EXPECT_EQ(info[2], 1);
    EXPECT_EQ(info[3], 5);
}

TEST_F(Requests, I2cSlaveKeepsTheRegisterPointer) {
    ASSERT_TRUE(out(cam, I2C_WRITE, 0, 0x58, {0x10, 0xA1, 0xA2, 0xA3}));  // pointer 0x10, three bytes
    // The first byte of a write sets the pointer and the rest are stored from there, at 0x10 to
    // 0x12. This lone byte stores nothing and moves the pointer to 0x11.
    ASSERT_TRUE(out(cam, I2C_WRITE, 0, 0x58, {0x11}));                    // pointer only
    std::vector<uint8_t> d;
    ASSERT_TRUE(in(cam, I2C_READ, 0, 0x58, &d, 2));
    EXPECT_EQ(d, (std::vector<uint8_t>{0xA2, 0xA3}));
    // The two-byte read left the pointer at 0x13, which was not written and reads 0.
    ASSERT_TRUE(in(cam, I2C_READ, 0, 0x58, &d, 1));
    EXPECT_EQ(d[0], 0x00) << "the pointer advances with each byte read";
}

TEST_F(Requests, RegistersTravelHighByteFirstAndKeepValues) {
    ASSERT_TRUE(out(cam, DEVICE_WRITE, 0, 2, {0x01, 0x2C}));
    EXPECT_EQ(cam.reg(0, 2), 300);
    EXPECT_EQ(readReg(cam, 2), 300);
    // a run of registers in one transfer
    ASSERT_TRUE(out(cam, DEVICE_WRITE, 0, 0x1000, {0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(cam.reg(0, 0x1000), 0x1234);
    EXPECT_EQ(cam.reg(0, 0x1001), 0x5678);
    // another page keeps its own registers
    ASSERT_TRUE(out(cam, DEVICE_WRITE, 3, 2, {0xBE, 0xEF}));
    // The request's value field is the page: register 2 on page 3 takes 0xBEEF while register 2 on
    // page 0 stays 300.
    EXPECT_EQ(cam.reg(3, 2), 0xBEEF);
    EXPECT_EQ(cam.reg(0, 2), 300);
}

TEST_F(Requests, ReadOnlyAndDerivedRegisters) {
    struct Case {
        const char* what;
        camsim::Options::Head head;
        uint16_t fpga;
        int headConnected;
    } cases[] = {
        {"initialised head", camsim::Options::Head::Init, 0x0123, 1},
        {"blank head", camsim::Options::Head::Blank, 0x0210, 1},
        {"no head", camsim::Options::Head::None, 0x0123, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camsim::Options o = fastOptions(c.head);
        o.fpgaVersion = c.fpga;
        camsim::Camera camera(o);
        EXPECT_EQ(readReg(camera, 255), c.fpga);
        EXPECT_EQ(readReg(camera, 48), c.headConnected);
        // The write is accepted as a transfer although the value does not change, so a host sees
        // no error.
        EXPECT_TRUE(writeReg(camera, 255, 0x9999));
        EXPECT_EQ(readReg(camera, 255), c.fpga) << "the FPGA version cannot be written";
        EXPECT_EQ(status(camera)[4], c.head == camsim::Options::Head::None ? 3 : 0);
    }
}

TEST_F(Requests, ChangeBitsAreReportedOnceAndHostWritesSetNone) {
    status(cam);  // whatever start-up left
    ASSERT_TRUE(writeReg(cam, 3, 123));
    EXPECT_EQ(status(cam)[10], 0) << "a write from the host is no change of the camera's own";

    cam.changeRegister(3, 100);
    cam.changeRegister(17, 5);
    cam.changeRegister(47, 1);
    cam.changeRegister(48, 1);  // no bit beyond register 47
    auto st = status(cam);
    // Register n sets bit n % 8 of status byte 10 + n / 8: 3 gives 0x08 in byte 10, 17 gives 0x02
    // in byte 12 and 47 gives 0x80 in byte 15, the last byte.
    EXPECT_EQ(st[10], 0x08);
    EXPECT_EQ(st[11], 0x00);
    EXPECT_EQ(st[12], 0x02);
    EXPECT_EQ(st[15], 0x80);
    EXPECT_EQ(cam.reg(0, 3), 100);
    st = status(cam);
    EXPECT_EQ(std::vector<uint8_t>(st.begin() + 10, st.end()), std::vector<uint8_t>(6, 0));

    // A status read that stops short of the change bytes leaves them set.
    cam.changeRegister(9, 2);
    std::vector<uint8_t> part;
    ASSERT_TRUE(in(cam, GET_DEV_STATUS, 0, 0, &part, 8));
    EXPECT_EQ(status(cam)[11], 0x02);
}

TEST_F(Requests, DataFormatThroughStatusEntryTwo) {
    EXPECT_EQ(status(cam)[1], 0);
    ASSERT_TRUE(out(cam, SET_DEV_STATUS, 0, 2, {0, 1, 0}));
    EXPECT_EQ(status(cam)[1], 1);
    // Zeros sent to entry 5 would put the format back to 0 if the entry number were ignored, which
    // is why format 1 is set first.
    ASSERT_TRUE(out(cam, SET_DEV_STATUS, 0, 5, {0, 0, 0}));
    EXPECT_EQ(status(cam)[1], 1) << "other entries leave the format alone";
    ASSERT_TRUE(out(cam, SET_DEV_STATUS, 0, 2, {0, 0, 0}));
    EXPECT_EQ(status(cam)[1], 0);
}

TEST_F(Requests, InjectedFailures) {
    // The count applies to whatever requests come next, so two different ones use it up and the
    // third works.
    cam.failNextTransfers(2);
    std::vector<uint8_t> d;
    EXPECT_FALSE(in(cam, GET_DEV_INFO, 0, 0, &d, 48));
    EXPECT_FALSE(in(cam, GET_DEV_STATUS, 0, 0, &d, 16));
    EXPECT_TRUE(in(cam, GET_DEV_INFO, 0, 0, &d, 48));

    // Unlike the count above, this fault stays on its one request code until it is switched off.
    cam.failRequest(GET_DEV_STATUS, true);
    EXPECT_FALSE(in(cam, GET_DEV_STATUS, 0, 0, &d, 16));
    EXPECT_TRUE(in(cam, GET_DEV_INFO, 0, 0, &d, 48)) << "other requests still work";
    cam.failRequest(GET_DEV_STATUS, false);
    EXPECT_TRUE(in(cam, GET_DEV_STATUS, 0, 0, &d, 16));

    uint32_t before = cam.controlTransfers();
    in(cam, GET_DEV_INFO, 0, 0, &d, 48);
    EXPECT_EQ(cam.controlTransfers(), before + 1);
}

TEST_F(Requests, UnpluggedCameraAnswersNothingAndOldConnectionsStayDead) {
    uint64_t first = cam.openConnection();
    ASSERT_NE(first, 0u);
    std::vector<uint8_t> d(48);
    uint32_t n = 0;
    camsim::Setup info{kRequestTypeIn, GET_DEV_INFO, 0, 0, 48};
    EXPECT_TRUE(cam.control(first, info, d.data(), &n));

    cam.unplug();
    EXPECT_FALSE(cam.present());
    EXPECT_FALSE(cam.control(info, d.data(), &n));
    EXPECT_EQ(cam.openConnection(), 0u);

    cam.plug();
    EXPECT_TRUE(cam.present());
    // The same request on a present camera fails here, so the refusal hangs on the connection
    // number; plugging in again does not revive it.
    EXPECT_FALSE(cam.control(first, info, d.data(), &n)) << "the connection before the unplug is over";
    uint64_t second = cam.openConnection();
    EXPECT_NE(second, 0u);
    EXPECT_TRUE(cam.control(second, info, d.data(), &n));
    EXPECT_FALSE(cam.connected(first));
    EXPECT_TRUE(cam.connected(second));
}

TEST_F(Requests, ConcurrentRequestsWhileStreaming) {
    // Several host threads talk to the camera while its frame thread runs;
    // meant for the sanitizer builds.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            Read r;
            // A read without a frame after 200 ms is cancelled, and cancelRead returns after the
            // completion has run, so the read is over before r goes out of scope.
            if (r.submit(cam) && !r.wait(std::chrono::milliseconds(200))) cam.cancelRead();
        }
    });
    std::vector<std::thread> hosts;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t) {
        // t is copied because the loop changes it while the thread runs; the rest is shared by
        // reference and must live until the joins. Failures are counted here and checked on the
        // main thread afterwards.
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (!writeReg(cam, uint16_t(2 + t), uint16_t(i))) ++failures;
                if (readReg(cam, uint16_t(2 + t)) < 0) ++failures;
                std::vector<uint8_t> d;
                if (!in(cam, GET_DEV_STATUS, 0, 0, &d, 16)) ++failures;
            }
        });
    }
    for (auto& h : hosts) h.join();
    // Stopping the reader after the hosts have finished keeps reads going during all their
    // requests.
    stop = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
