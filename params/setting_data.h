// SPDX-License-Identifier: MIT
// The setting data file (".zol"): a header line and the 42 camera values of
// the parameter table, one "%d" line each in the table's order, each line
// ended by a line feed alone. The values are the camera's own, exactly as
// the library's getters return them and its setters take them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "params/camera_parameters.h"

namespace zolparams {

inline constexpr const char* kSettingDataHeader = "#ZOL_Setting_Data_(Do_not_edit_manually)";

using SettingValues = std::array<int, kSettingFileValueCount>;

// The smallest and largest value the camera's register for `p` can carry.
struct WireRange {
    int minimum, maximum;
};
WireRange wireRange(const CameraParameter& p);

// The file's text for these values (in table order).
std::string settingDataText(const SettingValues& values);

// What a check of a file's text found.
struct SettingDataCheck {
    enum Outcome {
        Good,
        WrongHeader,
        TooShort,    // fewer than 43 lines
        Unended,     // the last line has no line feed: the file was cut inside it
        NotANumber,  // a value line that is not one whole number (an empty line included)
        OutOfRange,  // a value outside what its parameter takes
        TooLong,     // more lines after the 43rd: a line was inserted or the file is another one
    } outcome = Good;
    int line = 0;            // the offending line: 0 for the header, 2..43 for values, 44 for extra lines
    SettingValues values{};  // complete only when Good
    std::string message() const;
};
// Checks a file's text line by line: the header line, then exactly one value
// line per parameter, each ended by a line feed (a carriage return before it
// is allowed), each a whole decimal number that its parameter takes (the
// range zolctl set and the sliders use, in the camera's own numbers); only
// white space may follow the last value line.
SettingDataCheck checkSettingData(std::string_view text);

// Whether the camera's value `value` for `p` is one an operator can set: the
// camera's form of a shown value within the parameter's range.
bool settableCameraValue(const CameraParameter& p, int value);

// Outcome of a load or save, for callers that tell the reasons apart.
enum class SettingDataResult { Done, FileError, Malformed, CameraError };

// Writes the camera's current values to `path`: every getter is called and a
// line written for each, also when it fails (then CameraError). A file that
// cannot be written (FileError) leaves an existing one as it was; *why names
// the file and the reason.
SettingDataResult saveSettingDataFile(const std::string& path, std::string* why = nullptr);
// Reads and checks the whole file without touching the camera: Done with
// every value in `values`, FileError or Malformed with the reason.
SettingDataResult readSettingDataFile(const std::string& path, SettingValues* values, std::string* why = nullptr);
// Sends checked values to the camera in table order, a failing setter not
// stopping the rest: Done or CameraError naming the first failing export.
SettingDataResult sendSettingValues(const SettingValues& values, std::string* why = nullptr);
// Reads and checks the whole file first; only a good file reaches the camera.
SettingDataResult loadSettingDataFile(const std::string& path, std::string* why = nullptr);

}  // namespace zolparams
