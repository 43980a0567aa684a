// SPDX-License-Identifier: MIT
// Reading the library's ZOL_TRACE log: the control transfers as they went over
// the wire, for tests that check exact requests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/camera_protocol.h"
#include "sim_fixture.h"

namespace zoltest {

// Vendor request codes as they appear in the log.
enum : int {
    kGetDevStatus = zolprotocol::GET_DEV_STATUS,
    kSetDevStatus = zolprotocol::SET_DEV_STATUS,
    kFlashRead = zolprotocol::FLASH_READ,
    kFlashWrite = zolprotocol::FLASH_WRITE,
    kDeviceRead = zolprotocol::DEVICE_READ,
    kDeviceWrite = zolprotocol::DEVICE_WRITE,
};

struct ControlLine {
    int requestType = 0;
    int request = 0;
    int value = 0;
    int index = 0;
    int length = 0;
    bool ok = false;
    std::vector<uint8_t> data;

    // The flash address a FLASH_READ/FLASH_WRITE names (bits 16-19 in wValue bits 0-3).
    uint32_t flashAddress() const { return (uint32_t(value & 0xF) << 16) | uint32_t(index); }
    int flashType() const { return (value >> 12) & 0xF; }
};

inline ControlLine parseControlLine(const std::string& line) {
    ControlLine c;
    std::istringstream in(line);
    std::string tag, type, req, val, idx, len, status, data;
    in >> tag >> type >> req >> val >> idx >> len >> status >> data;
    EXPECT_EQ(tag, "CTRL") << line;
    c.requestType = std::stoi(type, nullptr, 16);
    c.request = std::stoi(req, nullptr, 16);
    c.value = std::stoi(val, nullptr, 16);
    c.index = std::stoi(idx, nullptr, 16);
    c.length = std::stoi(len, nullptr, 16);
    c.ok = status == "OK";
    if (data != "-") {
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            c.data.push_back(uint8_t(std::stoi(data.substr(i, 2), nullptr, 16)));
    }
    return c;
}

// The library on the simulated camera with its control traffic logged.
// mark() starts a new stretch of the log; since() returns the transfers of
// the given request codes (all when empty) logged after the last mark.
class TracedSimLibrary : public SimLibrary {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        tracePath_ = ::testing::TempDir() + "zol_trace_" + std::to_string(getpid()) + "_" + name;
        std::remove(tracePath_.c_str());
        setenv("ZOL_TRACE", tracePath_.c_str(), 1);
        SimLibrary::SetUp();
        // Keep the EEPROM's busy period after each write short.
        if (cam) cam->setEepromBusyTime(1);
        mark();
    }
    void TearDown() override {
        SimLibrary::TearDown();
        unsetenv("ZOL_TRACE");
        std::remove(tracePath_.c_str());
    }

    void mark() { marked_ = readAll().size(); }

    std::vector<ControlLine> since(std::initializer_list<int> requests = {}) const {
        std::vector<ControlLine> all = readAll();
        std::vector<ControlLine> out;
        for (size_t i = marked_; i < all.size(); ++i) {
            bool wanted = requests.size() == 0;
            for (int r : requests) wanted = wanted || all[i].request == r;
            if (wanted) out.push_back(all[i]);
        }
        return out;
    }

private:
    std::vector<ControlLine> readAll() const {
        std::vector<ControlLine> lines;
        std::ifstream in(tracePath_);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) lines.push_back(parseControlLine(line));
        return lines;
    }

    std::string tracePath_;
    size_t marked_ = 0;
};

}  // namespace zoltest
