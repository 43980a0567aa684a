// SPDX-License-Identifier: MIT
// Vendor requests: setup packets on the wire, argument handling, status and
// change-bit accumulation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ZOL_API.h"
#include "protocol/camera_protocol.h"
#include "sim_fixture.h"

using namespace zoltest;

namespace {

// The library on the simulated camera with the control trace going to a file.
class TracedRequests : public SimLibrary {
protected:
    // ZOL_TRACE goes into the environment before the base SetUp calls ZOL_Init, so the library
    // finds it from its start. The camera is already open when this returns, and lines traced
    // during start-up may therefore be in the file before a test body runs.
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zol-trace-XXXXXX";
        dir_ = mkdtemp(tmpl);
        trace_ = dir_ / "trace.log";
        setenv("ZOL_TRACE", trace_.c_str(), 1);
        SimLibrary::SetUp();
    }
    void TearDown() override {
        // The library is shut down first, while the trace file and its folder still exist; the
        // folder goes last.
        SimLibrary::TearDown();
        unsetenv("ZOL_TRACE");
        std::filesystem::remove_all(dir_);
    }
    // Reads the whole file afresh on each call. A file that cannot be opened gives an empty list,
    // not an error.
    std::vector<std::string> traceLines() const {
        std::vector<std::string> lines;
        std::ifstream in(trace_);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Runs `call` and returns the trace lines it added.
    std::vector<std::string> linesOf(const std::function<void()>& call) {
        // Counts the lines before the call and returns the rest afterwards: with 5 lines before
        // and 6 after, the result is the line at index 5. This needs a trace that only grows, that
        // is readable in the file as soon as the call returns, and that nothing else writes to
        // meanwhile.
        size_t before = traceLines().size();
        call();
        auto all = traceLines();
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    std::filesystem::path dir_, trace_;
};

// A line shorter than n comes back whole, so a truncated trace line shows up as a failed
// comparison.
std::string prefix(const std::string& line, size_t n) { return line.substr(0, std::min(n, line.size())); }

}  // namespace

// The fields after CTRL are the USB setup packet in hex: request type (C0 is a vendor read, 40 a
// vendor write), request, wValue, wIndex and wLength. The outcome and the data follow.
TEST_F(TracedRequests, SetupPacketsOnTheWire) {
    unsigned char buf[64] = {};
    const unsigned char two[2] = {0x01, 0x2C};
    const unsigned char entry[3] = {0, 1, 0};
    const unsigned char reg58[1] = {0x10};
    // The masked cases pass values too wide for their field and expect the surplus bits to be
    // dropped. Flash type 0x11 with address 0x1F0010 becomes type 1 and address 0xF0010, hence
    // wValue 100F and wIndex 0010. An I2C address loses bit 7, so 0xD8 is sent as 0x58 and 0xA0 as
    // 0x20.
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
        std::string line;  // expected trace line (prefix up to the data)
    } cases[] = {
        {"device info", [&] { return ZOL_GetDevInfo(48, buf); }, 0, "CTRL C0 10 0000 0000 0030 OK"},
        {"format info, index masked", [&] { return ZOL_GetDevFormatInfo(3, 8, buf); }, 0,
         "CTRL C0 11 0000 0001 0008 OK"},
        {"status", [&] { return ZOL_GetDevStatus(16, buf); }, 0, "CTRL C0 12 0000 0000 0010 OK"},
        {"status entry masked", [&] { return ZOL_SetDevStatus(10, entry); }, 0, "CTRL 40 13 0000 0002 0003 OK 000100"},
        {"flash read CIS 0x12345", [&] { return ZOL_FlashRead(1, 0x12345, 16, buf); }, 0,
         "CTRL C0 16 1001 2345 0010 OK"},
        {"flash type and address masked", [&] { return ZOL_FlashRead(0x11, 0x1F0010, 4, buf); }, 0,
         "CTRL C0 16 100F 0010 0004 OK"},
        {"register write", [&] { return ZOL_DeviceWrite(0, 0x22, 2, two); }, 0, "CTRL 40 19 0000 0022 0002 OK 012C"},
        {"register read page 1", [&] { return ZOL_DeviceRead(1, 0x1234, 2, buf); }, 0, "CTRL C0 18 0001 1234 0002 OK"},
        {"i2c write at 0x58", [&] { return ZOL_I2CWrite(0x58, 1, reg58); }, 0, "CTRL 40 15 0000 0058 0001 OK 10"},
        {"i2c read at 0xD8 is 0x58", [&] { return ZOL_I2CRead(0xD8, 2, buf); }, 0, "CTRL C0 14 0000 0058 0002 OK"},
        {"i2c read 0xA0 goes to 0x20, no slave there", [&] { return ZOL_I2CRead(0xA0, 1, buf); }, 1,
         "CTRL C0 14 0000 0020 0001 FAIL -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects -99, so a result that was never assigned cannot pass.
        int r = -99;
        auto lines = linesOf([&] { r = c.call(); });
        EXPECT_EQ(r, c.result);
        // Fatal on purpose: the next check indexes lines[0]. It also proves that one API call
        // makes exactly one transfer.
        ASSERT_EQ(lines.size(), 1u);
        // Only the start is compared, because for reads the line goes on with whatever data the
        // camera returned.
        EXPECT_EQ(prefix(lines[0], c.line.size()), c.line);
    }
}

TEST_F(TracedRequests, InDataIsTracedAsReceived) {
    unsigned char info[48];
    // ASSERT_EQ leaves only the lambda when it fails, so the checks on the traced lines below
    // still run.
    auto lines = linesOf([&] { ASSERT_EQ(ZOL_GetDevInfo(sizeof info, info), 0); });
    ASSERT_EQ(lines.size(), 1u);
    // Two hex digits and the terminator that snprintf adds.
    char hex[3];
    std::string expect = "CTRL C0 10 0000 0000 0030 OK ";
    for (unsigned char b : info) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        expect += hex;
    }
    // The full line is compared here, so missing, reordered or additional data bytes fail as well.
    EXPECT_EQ(lines[0], expect);
}

// Bad arguments give -1 and leave no trace line, whereas a transfer that was tried and failed
// gives 1 and a FAIL line. The last case has a valid buffer but a count of 0x10000, one more than
// the 16-bit wLength can hold.
TEST_F(TracedRequests, BadArgumentsSendNothing) {
    unsigned char buf[8];
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"fpga status null", [] { return ZOL_GetFpgaStatus(6, nullptr); }},
        {"dev status null", [] { return ZOL_GetDevStatus(16, nullptr); }},
        {"dev info null", [] { return ZOL_GetDevInfo(48, nullptr); }},
        {"format info null", [] { return ZOL_GetDevFormatInfo(0, 8, nullptr); }},
        {"set status null", [] { return ZOL_SetDevStatus(2, nullptr); }},
        {"i2c read null", [] { return ZOL_I2CRead(0x58, 2, nullptr); }},
        {"i2c write null", [] { return ZOL_I2CWrite(0x58, 2, nullptr); }},
        {"flash read null", [] { return ZOL_FlashRead(0, 0, 4, nullptr); }},
        {"flash write null", [] { return ZOL_FlashWrite(0, 0, 4, nullptr); }},
        {"device read null", [] { return ZOL_DeviceRead(0, 0, 2, nullptr); }},
        {"device write null", [] { return ZOL_DeviceWrite(0, 0, 2, nullptr); }},
        {"count beyond wLength", [&] { return ZOL_FlashRead(0, 0, 0x10000, buf); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int r = 0;
        auto lines = linesOf([&] { r = c.call(); });
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(lines.empty());
    }
}

// Size 0 asks for nothing back, so no buffer is needed; the request still goes out.
TEST_F(TracedRequests, SizeZeroNeedsNoBuffer) {
    // The expected wLength stays at 0030, 0008 and 0010 although the caller passes 0. The caller's
    // size limits what is copied out, not what is asked of the camera.
    struct Case {
        const char* what;
        std::function<int()> call;
        std::string line;
    } cases[] = {
        {"device info", [] { return ZOL_GetDevInfo(0, nullptr); }, "CTRL C0 10 0000 0000 0030 OK"},
        {"format info", [] { return ZOL_GetDevFormatInfo(0, 0, nullptr); }, "CTRL C0 11 0000 0000 0008 OK"},
        {"status", [] { return ZOL_GetDevStatus(0, nullptr); }, "CTRL C0 12 0000 0000 0010 OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int r = -9;
        auto lines = linesOf([&] { r = c.call(); });
        EXPECT_EQ(r, 0);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(prefix(lines[0], c.line.size()), c.line);
    }
}

TEST_F(TracedRequests, FailedInRequestCopiesNothing) {
    unsigned char info[48];
    // The marker value shows whether a failed call wrote anything into the caller's buffer.
    std::fill(std::begin(info), std::end(info), 0x77);
    cam->failNextTransfers(1);
    auto lines = linesOf([&] { EXPECT_EQ(ZOL_GetDevInfo(sizeof info, info), 1); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CTRL C0 10 0000 0000 0030 FAIL -");
    for (unsigned char b : info) EXPECT_EQ(b, 0x77);

    // Unlike failNextTransfers(1), this failure is tied to one request code and lasts until it is
    // switched off below. ZOL_GetFpgaStatus fails with it because it reads the device status
    // itself.
    cam->failRequest(zolprotocol::GET_DEV_STATUS, true);
    unsigned char fpga[6];
    EXPECT_EQ(ZOL_GetFpgaStatus(sizeof fpga, fpga), 1) << "the status read's failure is passed on";
    cam->failRequest(zolprotocol::GET_DEV_STATUS, false);
    EXPECT_EQ(ZOL_GetFpgaStatus(sizeof fpga, fpga), 0);
}

TEST_F(SimLibrary, StatusCopiesAtMostSixteenBytes) {
    struct Case {
        unsigned size;
        size_t written;
    } cases[] = {{64, 16}, {16, 16}, {4, 4}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer is larger than the largest size tried, so an overrun lands on 0xCC marker
        // bytes inside it. With size 64, bytes 16 to 79 must remain untouched.
        std::vector<unsigned char> buf(80, 0xCC);
        ASSERT_EQ(ZOL_GetDevStatus(c.size, buf.data()), 0);
        for (size_t i = c.written; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xCC) << "byte " << i;
    }
    unsigned char info[80];
    std::fill(std::begin(info), std::end(info), 0xCC);
    ASSERT_EQ(ZOL_GetDevInfo(80, info), 0);
    // Byte 48 is the first one past the 48-byte device info; the format info below is checked the
    // same way at byte 8.
    EXPECT_EQ(info[48], 0xCC);
    unsigned char fmt[16];
    std::fill(std::begin(fmt), std::end(fmt), 0xCC);
    ASSERT_EQ(ZOL_GetDevFormatInfo(0, 16, fmt), 0);
    EXPECT_EQ(fmt[8], 0xCC);
}

TEST_F(SimLibrary, ChangeBitsAreKeptUntilFetched) {
    // One bit for each of registers 0 to 47: register r is bit r % 8 of byte r / 8.
    unsigned char bits[6];
    ASSERT_EQ(ZOL_GetFpgaStatus(6, bits), 0);  // clear whatever start-up left
    ASSERT_EQ(ZOL_GetFpgaStatus(6, bits), 0);
    EXPECT_EQ(std::vector<unsigned char>(bits, bits + 6), std::vector<unsigned char>(6, 0));

    // The camera changes registers 3 and 17 itself; other functions read the
    // status (and so take the bits out of the camera) before the fetch.
    cam->changeRegister(3, 100);
    unsigned char st[16];
    ASSERT_EQ(ZOL_GetDevStatus(sizeof st, st), 0);
    // The change bits start at byte 10 of the status, so register 3 is bit 3 of that byte, 0x08.
    EXPECT_EQ(st[10], 0x08);
    cam->changeRegister(17, 5);
    // The first read takes register 17's bit out of the camera and the second finds it gone there.
    // Only the library's own accumulated copy can still hold it.
    ASSERT_EQ(ZOL_GetDevStatus(sizeof st, st), 0);
    ASSERT_EQ(ZOL_GetDevStatus(sizeof st, st), 0);

    unsigned char two[2];
    ASSERT_EQ(ZOL_GetFpgaStatus(2, two), 0);  // copies two bytes, clears all six
    EXPECT_EQ(two[0], 0x08);
    EXPECT_EQ(two[1], 0x00);
    ASSERT_EQ(ZOL_GetFpgaStatus(6, bits), 0);
    // Register 17 would be bit 1 of byte 2, a byte the two-byte fetch cleared without handing it
    // over.
    EXPECT_EQ(bits[2], 0x00) << "register 17's bit was cleared by the previous fetch";

    cam->changeRegister(47, 1);
    ASSERT_EQ(ZOL_GetFpgaStatus(6, bits), 0);
    // Register 47 is the last one covered: byte 5, bit 7.
    EXPECT_EQ(bits[5], 0x80);
}

TEST_F(SimLibrary, EveryTransferExportAnswersOneWithoutCamera) {
    cam->unplug();
    // The library notices the unplugging with a delay, so the calls must wait until it reports the
    // camera as gone. Their arguments are all valid, which makes 1 the expected answer and not -1.
    ASSERT_TRUE(waitFor([] { return !isConnected(); }));
    unsigned char buf[64] = {};
    EXPECT_EQ(ZOL_GetDevInfo(48, buf), 1);
    EXPECT_EQ(ZOL_GetDevFormatInfo(0, 8, buf), 1);
    EXPECT_EQ(ZOL_GetDevStatus(16, buf), 1);
    EXPECT_EQ(ZOL_GetFpgaStatus(6, buf), 1);
    EXPECT_EQ(ZOL_SetDevStatus(2, buf), 1);
    EXPECT_EQ(ZOL_I2CRead(0x58, 1, buf), 1);
    EXPECT_EQ(ZOL_I2CWrite(0x58, 1, buf), 1);
    EXPECT_EQ(ZOL_FlashRead(0, 0, 4, buf), 1);
    EXPECT_EQ(ZOL_FlashWrite(0, 0, 4, buf), 1);
    EXPECT_EQ(ZOL_DeviceRead(0, 0, 2, buf), 1);
    EXPECT_EQ(ZOL_DeviceWrite(0, 0, 2, buf), 1);
    cam->plug();
    // The library has to reopen the camera by itself; ZOL_Init is not called again.
    ASSERT_TRUE(waitFor(isConnected));
    EXPECT_EQ(ZOL_GetDevInfo(48, buf), 0);
}
