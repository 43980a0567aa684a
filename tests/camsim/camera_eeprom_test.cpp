// SPDX-License-Identifier: MIT
// The two EEPROMs: addressing, busy period, forced states, head contents; and
// the state folder that keeps them and the registers across runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "camsim_test_util.h"

using namespace camsimtest;
using namespace std::chrono_literals;

namespace {

// Builds wValue: the chip in bits 12 to 15 and address bits 16 to 19 in the low four, with wIndex
// carrying the lower 16 bits. Chip 1 at 0x12345 gives wValue 0x1001 and wIndex 0x2345.
uint16_t flashValue(int type, uint32_t address) { return uint16_t((type << 12) | ((address >> 16) & 0xF)); }

bool flashWrite(camsim::Camera& cam, int type, uint32_t address, std::vector<uint8_t> bytes) {
    return out(cam, zolprotocol::FLASH_WRITE, flashValue(type, address), uint16_t(address & 0xFFFF), std::move(bytes));
}
bool flashRead(camsim::Camera& cam, int type, uint32_t address, std::vector<uint8_t>* bytes, uint16_t n) {
    return in(cam, zolprotocol::FLASH_READ, flashValue(type, address), uint16_t(address & 0xFFFF), bytes, n);
}

TEST(Eeprom, WriteThenReadBothChips) {
    camsim::Camera cam(fastOptions());
    // Without a busy period, writes can follow each other directly; otherwise a second write to
    // the same chip could be refused.
    cam.setEepromBusyTime(0);
    ASSERT_TRUE(flashWrite(cam, 0, 0x4000, {1, 2, 3}));
    ASSERT_TRUE(flashWrite(cam, 1, 0x2000, {9, 8}));
    std::vector<uint8_t> d;
    ASSERT_TRUE(flashRead(cam, 0, 0x4000, &d, 4));
    // The fourth byte was never written and reads as 0xFF, the erased state.
    EXPECT_EQ(d, (std::vector<uint8_t>{1, 2, 3, 0xFF}));
    ASSERT_TRUE(flashRead(cam, 1, 0x2000, &d, 2));
    EXPECT_EQ(d, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(cam.eepromByte(0, 0x4001), 2);
    EXPECT_EQ(cam.eepromByte(1, 0x2001), 8);
    // Address bits 16-19 reach past the 64 KiB chip and wrap.
    ASSERT_TRUE(flashRead(cam, 0, 0x14000, &d, 3));
    // Address 0x14000 is sent as wValue 0x0001 and wIndex 0x4000, and lands on the bytes written
    // at 0x4000.
    EXPECT_EQ(d, (std::vector<uint8_t>{1, 2, 3}));
    // wValue bits 4-11 must be clear
    EXPECT_FALSE(in(cam, zolprotocol::FLASH_READ, 0x0010, 0, &d, 2));
}

TEST(Eeprom, BusyAfterEveryWrite) {
    camsim::Camera cam(fastOptions());
    // Long enough for the checks below to run while the chip is still busy from the first write,
    // and short enough for the later wait.
    cam.setEepromBusyTime(150);
    ASSERT_EQ(status(cam)[3], 0);
    ASSERT_TRUE(flashWrite(cam, 0, 0x100, {1}));
    EXPECT_EQ(status(cam)[3], 1) << "busy right after the write";
    // Status byte 3 belongs to chip 0 and byte 4 to chip 1; each chip has its own busy period.
    EXPECT_EQ(status(cam)[4], 0) << "the other chip is not";
    EXPECT_FALSE(flashWrite(cam, 0, 0x101, {2})) << "a write while busy fails";
    std::vector<uint8_t> d;
    EXPECT_TRUE(flashRead(cam, 0, 0x100, &d, 1)) << "reads are answered while busy";
    ASSERT_TRUE(waitFor([&] { return status(cam)[3] == 0; }, 2000ms));
    EXPECT_TRUE(flashWrite(cam, 0, 0x101, {2}));
    // Proves that the retry was stored, not just accepted.
    EXPECT_EQ(cam.eepromByte(0, 0x101), 2);
}

TEST(Eeprom, ForcedStates) {
    // State 1 behaves like a busy chip: writes fail and reads work. States 2 and 3 refuse both.
    struct Case {
        int state;
        bool writes;
        bool reads;
    } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}, {3, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        camsim::Camera cam(fastOptions());
        // With no busy time of its own, a non-zero state or a refused write can only come from the
        // forced state.
        cam.setEepromBusyTime(0);
        cam.setEepromState(1, c.state);
        EXPECT_EQ(status(cam)[4], c.state);
        // Forcing chip 1 must not show up in the status of chip 0.
        EXPECT_EQ(status(cam)[3], 0);
        std::vector<uint8_t> d;
        EXPECT_EQ(flashWrite(cam, 1, 0x20, {7}), c.writes);
        EXPECT_EQ(flashRead(cam, 1, 0x20, &d, 1), c.reads);
        cam.setEepromState(1, 0);
        EXPECT_EQ(status(cam)[4], 0);
    }
}

TEST(Eeprom, HeadContents) {
    camsim::Camera init(fastOptions(camsim::Options::Head::Init));
    std::vector<uint8_t> d;
    ASSERT_TRUE(flashRead(init, 1, 0, &d, 16));
    // Only the first 6 of the 16 bytes read are fixed by this test.
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 6), (std::vector<uint8_t>{'Z', 'O', 'L', 0, 1, 0}));
    ASSERT_TRUE(flashRead(init, 1, 0x10, &d, 14));
    EXPECT_EQ(std::string(d.begin(), d.end()), "SIM-0000000001");
    ASSERT_TRUE(flashRead(init, 1, 0x200, &d, 4));
    EXPECT_EQ(d, (std::vector<uint8_t>{0x01, 0xFF, 0x01, 0xFF})) << "empty defect table";
    ASSERT_TRUE(flashRead(init, 0, 0x4000, &d, 6));
    // The initialised head concerns chip 1 only; chip 0 is still erased at this address.
    EXPECT_EQ(d, std::vector<uint8_t>(6, 0xFF)) << "no parameter set saved";

    camsim::Camera blank(fastOptions(camsim::Options::Head::Blank));
    ASSERT_TRUE(flashRead(blank, 1, 0, &d, 16));
    EXPECT_EQ(d, std::vector<uint8_t>(16, 0xFF));
    // A blank head still has a working chip that answers with 0xFF, so its state is 0. A missing
    // head reports state 3 and its reads fail.
    EXPECT_EQ(status(blank)[4], 0);

    camsim::Camera none(fastOptions(camsim::Options::Head::None));
    EXPECT_EQ(status(none)[4], 3);
    EXPECT_FALSE(flashRead(none, 1, 0, &d, 16));
}

// The flag is set when the count has reached the limit and the limit is not 0. So 3/4 gives 0, 4/4
// gives 1, and 3/0 gives 0 because a zero limit switches the check off.
TEST(Eeprom, UsageLimitFlagFollowsTheStoredCountAndLimit) {
    camsim::Camera cam(fastOptions());
    cam.setEepromBusyTime(0);
    struct Case {
        uint8_t count;
        uint8_t limit;
        int flag;
    } cases[] = {{3, 0, 0}, {3, 4, 0}, {4, 4, 1}, {200, 4, 1}, {0, 0, 0}, {255, 255, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.count) << "/" << int(c.limit));
        // Count and limit are both rewritten for each case on the same camera. The flag is read
        // only after the second write, since in between it would reflect a mix of two cases.
        ASSERT_TRUE(flashWrite(cam, 1, 0x20, {c.count}));
        ASSERT_TRUE(flashWrite(cam, 1, 0x24, {c.limit}));
        EXPECT_EQ(readReg(cam, 49), c.flag);
    }
}

TEST(Eeprom, ImagesPersistInTheStateFolder) {
    // The process id keeps test programs running at the same time out of each other's folder.
    auto dir = std::filesystem::path(::testing::TempDir()) / ("camsim_state_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    camsim::Options o = fastOptions(camsim::Options::Head::Blank);
    o.stateDir = dir.string();
    {
        // The inner scope destroys this camera before the files are examined and before the second
        // camera opens the same folder.
        camsim::Camera cam(o);
        cam.setEepromBusyTime(0);
        ASSERT_TRUE(flashWrite(cam, 0, 0x4000, {'Z', 'O', 'L', 0, 1, 0}));
        ASSERT_TRUE(flashWrite(cam, 1, 0x10, {'A', 'B'}));
    }
    // The whole 64 KiB image is stored, however few bytes were written.
    EXPECT_EQ(std::filesystem::file_size(dir / "fx2_eeprom.bin"), 65536u);
    EXPECT_EQ(std::filesystem::file_size(dir / "cis_eeprom.bin"), 65536u);
    {
        camsim::Camera cam(o);
        EXPECT_EQ(cam.eepromByte(0, 0x4000), 'Z');
        EXPECT_EQ(cam.eepromByte(1, 0x10), 'A');
        EXPECT_EQ(cam.eepromByte(1, 0x11), 'B');
        EXPECT_EQ(cam.eepromByte(1, 0x00), 0xFF) << "still a blank head otherwise";
    }
    // Guards against a temporary file being left beside the finished images.
    for (auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";
    std::filesystem::remove_all(dir);
}

// A state file that is not a regular file is left alone: a FIFO (which a plain
// open would wait on for a writer) or a folder. The camera starts at once, says
// which file it refused, and keeps that EEPROM in memory; the other one still
// persists.
TEST(Eeprom, StateFileThatIsNotARegularFileIsLeftAlone) {
    namespace fs = std::filesystem;
    // Each maker returns true only if it really created the object, so ASSERT_TRUE stops the test
    // when the odd file could not be set up.
    auto fifo = [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; };
    auto isFifo = [](const fs::path& p) { return fs::is_fifo(p); };
    auto folder = [](const fs::path& p) { return fs::create_directory(p); };
    auto isFolder = [](const fs::path& p) { return fs::is_directory(p); };
    struct Case {
        const char* file;
        std::function<bool(const fs::path&)> make;
        // Checks the type again after the camera has gone: an image written over the FIFO or
        // folder would change it.
        std::function<bool(const fs::path&)> stillThere;
    } cases[] = {
        {"cis_eeprom.bin", fifo, isFifo},
        {"cis_eeprom.bin", folder, isFolder},
        {"registers.bin", fifo, isFifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto dir = fs::path(::testing::TempDir()) / ("camsim_odd_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto odd = dir / c.file;
        ASSERT_TRUE(c.make(odd));
        camsim::Options o = fastOptions(camsim::Options::Head::Init);
        o.stateDir = dir.string();

        // Capture starts before the camera is built, because the refusal is reported during
        // construction.
        testing::internal::CaptureStderr();
        // Built on another thread, so that a constructor stuck opening the FIFO becomes a reported
        // failure after 10 seconds and does not hang the test.
        auto starting = std::async(std::launch::async, [&] { return std::make_unique<camsim::Camera>(o); });
        if (starting.wait_for(10s) != std::future_status::ready) {
            // Give a reader stuck on the FIFO its writer, so the test ends.
            int fd = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails on a FIFO that nobody is reading, so there may
            // be no descriptor to close.
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "the camera did not start";
        }
        // Must come after the rescue above: get() waits for the constructor without a time limit.
        auto cam = starting.get();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("\"" + odd.string() + "\" is not a regular file"), std::string::npos) << said;

        // The head works from memory, with the contents of an initialised head.
        cam->setEepromBusyTime(0);
        std::vector<uint8_t> d;
        ASSERT_TRUE(flashRead(*cam, 1, 0x10, &d, 14));
        EXPECT_EQ(std::string(d.begin(), d.end()), "SIM-0000000001");
        // A write must succeed and read back even when there is no file behind this chip.
        ASSERT_TRUE(flashWrite(*cam, 1, 0x10, {'X'}));
        ASSERT_TRUE(flashRead(*cam, 1, 0x10, &d, 1));
        EXPECT_EQ(d[0], 'X');
        ASSERT_TRUE(flashWrite(*cam, 0, 0x4000, {'Z'}));
        cam.reset();  // flushes what persists

        EXPECT_TRUE(c.stillThere(odd)) << "the refused file was replaced";
        // file_size throws if the file is missing, so this checks both that the image exists and
        // that it is complete.
        EXPECT_EQ(fs::file_size(dir / "fx2_eeprom.bin"), 65536u) << "the FX2 EEPROM still persists";
        fs::remove_all(dir);
    }
}

// Registers stay as the last program left them, as in a camera that stayed
// powered between two programs; what the hardware reports (FPGA version,
// sensor head) still comes from the camera itself.
TEST(StateFolder, RegistersOutliveTheProgram) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("camsim_regs_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    camsim::Options o = fastOptions();
    o.stateDir = dir.string();
    {
        camsim::Camera cam(o);
        ASSERT_TRUE(writeReg(cam, 2, 40));           // black level
        ASSERT_TRUE(writeReg(cam, 0xC005, 0x0ABC));  // a gamma table entry
    }
    // The file covers the full 16-bit register address range at two bytes each: 65536 x 2 =
    // 131072.
    EXPECT_EQ(std::filesystem::file_size(dir / "registers.bin"), 131072u);

    // Version and head are changed between the two runs, so values restored from the file can be
    // told apart from those the camera supplies itself.
    o.fpgaVersion = 0x0210;
    o.head = camsim::Options::Head::None;
    {
        camsim::Camera cam(o);
        EXPECT_EQ(readReg(cam, 2), 40);
        EXPECT_EQ(readReg(cam, 0xC005), 0x0ABC);
        // Guards against unwritten registers being stored or restored as 0.
        EXPECT_EQ(readReg(cam, 3), 400) << "a register nobody wrote keeps its power-up value";
        EXPECT_EQ(readReg(cam, 255), 0x0210);
        EXPECT_EQ(readReg(cam, 48), 0) << "no sensor head connected";
    }
    // These options name no state folder, so the 40 saved in register 2 must not appear here.
    camsim::Camera fresh(fastOptions());
    EXPECT_EQ(readReg(fresh, 2), 0) << "without a state folder the camera powers up afresh";
    std::filesystem::remove_all(dir);
}

// A state folder where nothing can be written (as /proc, even for root): said
// once at start, and the camera keeps working with its EEPROMs in memory.
TEST(Eeprom, UnwritableStateFolderIsReportedOnceAndTheCameraKeepsWorking) {
    camsim::Options o = fastOptions(camsim::Options::Head::Init);
    o.stateDir = "/proc";
    // Captures from before construction until after the camera is destroyed, so a repeated message
    // from a write or from the final flush would be counted too.
    testing::internal::CaptureStderr();
    {
        camsim::Camera cam(o);
        cam.setEepromBusyTime(0);
        std::vector<uint8_t> d;
        ASSERT_TRUE(flashWrite(cam, 0, 0x4000, {'Z', 'O', 'L'}));
        ASSERT_TRUE(flashRead(cam, 0, 0x4000, &d, 3));
        EXPECT_EQ(d, (std::vector<uint8_t>{'Z', 'O', 'L'}));
        ASSERT_TRUE(flashWrite(cam, 1, 0x20, {5}));
        EXPECT_EQ(cam.eepromByte(1, 0x20), 5);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "state folder \"/proc\" cannot be written";
    const size_t first = said.find(line);
    ASSERT_NE(first, std::string::npos) << said;
    // Searching again from one character past the first match finds any second copy of the
    // message.
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said more than once: " << said;
}

}  // namespace
