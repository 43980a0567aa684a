// SPDX-License-Identifier: MIT
// The debug console's field rules and operations, free of widgets: how each
// field's text becomes the value used (and the text the field then shows),
// and the library calls behind each button with their result texts.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zolviewer {

inline constexpr int kDebugMaxBytes = 64;

struct ByteList {
    std::array<uint8_t, kDebugMaxBytes> bytes{};
    int count = 0;
};

// Slave address: hexadecimal as strtol reads it, low 7 bits.
int parseSlaveAddress(const std::string& text);
std::string slaveAddressText(int address);  // "%02X"
// Read size: decimal as strtol reads it, low 8 bits, then within 1..64.
int parseReadSize(const std::string& text);
// Data list: hexadecimal numbers, each followed by one separator character
// of any kind, up to 64; the first place without a number ends the list.
ByteList parseDataList(const std::string& text);
// "%02X " for each byte.
std::string byteDump(const uint8_t* bytes, int count);
inline std::string byteDump(const ByteList& list) { return byteDump(list.bytes.data(), list.count); }
// "%X" and "%d" of the first `maxChars` characters; 0 when nothing parses.
unsigned parseHexWord(const std::string& text, size_t maxChars);
int parseDecimal(const std::string& text, size_t maxChars);

// The operations; each returns the text of its result field.
std::string i2cWrite(int slave, const ByteList& data);
std::string i2cRead(int slave, int size);
std::string i2cWriteRead(int slave, const ByteList& data, int size);
std::string fpgaWrite(unsigned reg, unsigned value);
std::string fpgaRead(unsigned reg);
std::string eepromRead(int type, unsigned address, int size);
// Waits while the chosen EEPROM reports busy, calling `pump` between polls
// (about a millisecond apart) so the window stays alive, and gives up after
// `limit` with "failed.(timeout)".
std::string eepromWrite(int type, unsigned address, const ByteList& data, const std::function<void()>& pump,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
// The serial number: written after the EEPROM was found and initialised
// (no result shown); read back as text or "failed.".
void serialNumberWrite(const std::string& text);
std::string serialNumberRead();

}  // namespace zolviewer
