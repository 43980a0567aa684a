// SPDX-License-Identifier: MIT
// The debug console's field rules and operations on the simulated camera,
// without widgets: the parser examples, FPGA and I2C transfers, EEPROM writes
// to a head that is absent or stays busy.
#include <gtest/gtest.h>

#include "app/debug_fields.h"
#include "sim_fixture.h"

using namespace zolviewer;

namespace {

// The slave address keeps the low seven bits of the hex number: 0x1D0 gives 0x50. Parsing ends at
// the first character that is not a hex digit, so "zz" gives 0.
TEST(DebugFields, ParsersAndTheTextsTheyLeave) {
    EXPECT_EQ(parseSlaveAddress("1D0"), 0x50);
    EXPECT_EQ(slaveAddressText(parseSlaveAddress("1D0")), "50");
    EXPECT_EQ(parseSlaveAddress("  0x58zz"), 0x58);
    EXPECT_EQ(parseSlaveAddress("zz"), 0);

    // The size is cut to one byte before it is limited to 1 through 64. That order is why 300
    // gives 300 - 256 = 44 while 100 gives 64.
    const struct {
        const char* text;
        int size;
    } sizes[] = {{"0", 1}, {"100", 64}, {"300", 44}, {"64", 64}, {"abc", 1}, {" 7", 7}};
    for (const auto& c : sizes) EXPECT_EQ(parseReadSize(c.text), c.size) << c.text;

    // Each item keeps its low byte, so "100" becomes 00. An empty or unreadable item ends the
    // list: "1,,2" keeps only the 1, and "x1" yields no bytes.
    const struct {
        std::string text;
        std::string shown;
    } lists[] = {
        {"1 2 ff", "01 02 FF "}, {"12,34", "12 34 "}, {"1,,2", "01 "}, {"", ""}, {"x1", ""}, {"100 7", "00 07 "},
    };
    for (const auto& c : lists) EXPECT_EQ(byteDump(parseDataList(c.text)), c.shown) << c.text;

    // Seventy items overrun the list's 64 places. The last one kept has index 63, and 63 % 10 = 3.
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += std::to_string(i % 10) + " ";
    const ByteList many = parseDataList(seventy);
    EXPECT_EQ(many.count, 64);
    EXPECT_EQ(many.bytes[63], 3);

    EXPECT_EQ(parseHexWord("22", 63), 0x22u);
    EXPECT_EQ(parseHexWord("nothing", 63), 0u);
    EXPECT_EQ(parseDecimal("1", 79), 1);
    EXPECT_EQ(parseDecimal("", 79), 0);
}

class DebugOperations : public zoltest::SimLibrary {};

TEST_F(DebugOperations, FpgaWriteSendsHighByteFirstAndReadShowsHex) {
    EXPECT_EQ(fpgaWrite(parseHexWord("22", 63), parseHexWord("1234", 63)), "success.");
    EXPECT_EQ(cam->reg(0, 0x22), 0x1234);
    // The leading zeros of 0x000A are dropped in the text read back, unlike in the two-digit byte
    // dumps.
    cam->setReg(0, 0x22, 0x000A);
    EXPECT_EQ(fpgaRead(0x22), "A");
}

TEST_F(DebugOperations, I2cWriteReadStopsAtAFailedWrite) {
    ByteList data = parseDataList("00");
    // Each dumped byte takes three characters, two digits and a space.
    EXPECT_EQ(i2cWriteRead(0x58, data, 2).size(), 6u) << "two bytes dumped";
    cam->failRequest(0x15, true);  // I2C writes stall
    EXPECT_EQ(i2cWrite(0x58, data), "failed.");
    EXPECT_EQ(i2cWriteRead(0x58, data, 2), "write failed.");
    // Writes must work again here, or the combined call would stop at "write failed." and never
    // reach its read.
    cam->failRequest(0x15, false);
    cam->failRequest(0x14, true);
    EXPECT_EQ(i2cWriteRead(0x58, data, 2), "read failed.");
    EXPECT_EQ(i2cRead(0x58, 2), "failed.");
    cam->failRequest(0x14, false);
}

TEST_F(DebugOperations, EepromWriteWaitsOutABusyHeadAndNamesEveryState) {
    const ByteList data = parseDataList("AB");
    int pumped = 0;
    const auto pump = [&] { ++pumped; };
    // State 0 comes last: the failing states compare against a byte no case has changed yet, and
    // the checks after the loop find the 0xAB it wrote.
    const struct {
        int state;
        const char* result;
    } cases[] = {{2, "failed.(error.)"}, {3, "failed.(none)"}, {1, "failed.(timeout)"}, {0, "success."}};
    for (const auto& c : cases) {
        cam->setEepromState(1, c.state);
        const uint8_t before = cam->eepromByte(1, 0x4000);
        // State 1 never clears by itself here, so that case lasts until the 50 ms limit.
        EXPECT_EQ(eepromWrite(1, 0x4000, data, pump, std::chrono::milliseconds(50)), c.result) << c.state;
        if (c.state != 0) {
            EXPECT_EQ(cam->eepromByte(1, 0x4000), before) << "nothing written";
        }
    }
    EXPECT_GT(pumped, 0) << "the window was served while the head stayed busy";
    EXPECT_EQ(cam->eepromByte(1, 0x4000), 0xAB);
    EXPECT_EQ(eepromRead(1, 0x4000, 1), "AB ");
}

class DebugWithoutHead : public zoltest::SimLibrary {
protected:
    std::string simOptions() const override { return "fps=200,head=none"; }
};

TEST_F(DebugWithoutHead, EepromWriteToAnAbsentHeadWritesNothing) {
    // An absent head gives the same text as state 3 above, here with an empty pump callback.
    EXPECT_EQ(eepromWrite(1, 0x4000, parseDataList("1"), {}), "failed.(none)");
    serialNumberWrite("ABC");  // no head: nothing happens, nothing shown
    EXPECT_EQ(serialNumberRead(), "failed.");
}

}  // namespace
