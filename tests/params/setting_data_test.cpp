// SPDX-License-Identifier: MIT
// The setting data file through the simulated camera: what a save writes,
// that a load puts it back, and that a file with anything wrong in it sends
// nothing at all.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control_trace.h"
#include "params/setting_data.h"

using namespace zolparams;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A camera value within the row's range that differs from row to row and
// from the camera's start values; the automatic controls and the white
// balance stay off.
int sampleValue(const CameraParameter& p, int variant) {
    if (p.id == kGainControlMode || p.id == kLightControlMode || p.id == kOnePushAwb) return 0;
    const int span = p.maximum - p.minimum + 1;
    return p.toCamera(p.minimum + (p.filePosition * 37 + 11 + variant * 101) % span);
}

class SettingData : public zoltest::TracedSimLibrary {
protected:
    std::string path(const char* name) const { return (std::filesystem::temp_directory_path() / name).string(); }

    SettingValues cameraValues() const {
        SettingValues v{};
        for (const CameraParameter& p : cameraParameters()) EXPECT_EQ(p.get(&v[size_t(p.filePosition)]), 0) << p.name;
        return v;
    }
    void setCamera(int variant) {
        for (const CameraParameter& p : cameraParameters()) ASSERT_EQ(p.set(sampleValue(p, variant)), 0) << p.name;
    }
    size_t writesSinceMark() { return since({zoltest::kDeviceWrite}).size(); }
};

TEST_F(SettingData, SaveChangeLoadGivesTheSavedValuesBack) {
    setCamera(0);
    ASSERT_EQ(ZOL_Set_GainRB(0, -5), 0);
    const SettingValues saved = cameraValues();
    const std::string file = path("zol_round_trip.zol");
    ASSERT_EQ(saveSettingDataFile(file), SettingDataResult::Done);

    const std::string text = readFile(file);
    EXPECT_EQ(text, settingDataText(saved));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 43);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("\n-5\n"), std::string::npos) << "Red Gain -5 as its own line";

    setCamera(1);
    ASSERT_NE(cameraValues(), saved);
    mark();
    ASSERT_EQ(loadSettingDataFile(file), SettingDataResult::Done);
    EXPECT_EQ(writesSinceMark(), size_t(kSettingFileValueCount));
    EXPECT_EQ(cameraValues(), saved);

    // Saved again, the same bytes.
    ASSERT_EQ(saveSettingDataFile(file), SettingDataResult::Done);
    EXPECT_EQ(readFile(file), text);

    // Carriage returns before the line feeds change nothing.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(file, crlf);
    setCamera(1);
    ASSERT_EQ(loadSettingDataFile(file), SettingDataResult::Done);
    EXPECT_EQ(cameraValues(), saved);
    std::filesystem::remove(file);
}

TEST_F(SettingData, AnythingWrongSendsNothing) {
    setCamera(0);
    std::string good = settingDataText(cameraValues());
    auto startOf = [&](int line) {
        size_t pos = 0;
        for (int n = 1; n < line; ++n) pos = good.find('\n', pos) + 1;
        return pos;
    };
    auto cutBy = [](const std::string& text, size_t bytes) { return text.substr(0, text.size() - bytes); };
    auto lineOf = [&](int line) {
        std::istringstream in(good);
        std::string l;
        for (int n = 1; std::getline(in, l); ++n)
            if (n == line) return l;
        return std::string();
    };
    auto replaceLine = [&](int line, const std::string& with) {
        std::istringstream in(good);
        std::string out, l;
        for (int n = 1; std::getline(in, l); ++n) out += (n == line ? with : l) + "\n";
        return out;
    };
    const struct {
        const char* what;
        std::string text;
        SettingDataCheck::Outcome outcome;
    } cases[] = {
        {"short header", replaceLine(1, "#ZOL_Setting_Data"), SettingDataCheck::WrongHeader},
        {"empty file", "", SettingDataCheck::WrongHeader},
        {"41 values", good.substr(0, good.rfind('\n', good.size() - 2) + 1), SettingDataCheck::TooShort},
        {"a word", replaceLine(10, "abc"), SettingDataCheck::NotANumber},
        {"number and more", replaceLine(10, "12abc"), SettingDataCheck::NotANumber},
        {"a fraction", replaceLine(20, "1.5"), SettingDataCheck::NotANumber},
        {"beyond 32 bits", replaceLine(4, "99999999999"), SettingDataCheck::NotANumber},
        {"matrix below -256", replaceLine(18, "-257"), SettingDataCheck::OutOfRange},
        {"red gain 256", replaceLine(16, "256"), SettingDataCheck::OutOfRange},
        {"negative plain value", replaceLine(4, "-1"), SettingDataCheck::OutOfRange},
        {"plain value over 16 bits", replaceLine(43, "65536"), SettingDataCheck::OutOfRange},
        // Within what the register carries, but not what the parameter takes.
        {"black level 256", replaceLine(4, "256"), SettingDataCheck::OutOfRange},
        {"digital gain below 16", replaceLine(6, "1"), SettingDataCheck::OutOfRange},
        {"gain control mode 1", replaceLine(2, "1"), SettingDataCheck::OutOfRange},
        {"gamma 4", replaceLine(30, "4"), SettingDataCheck::OutOfRange},
        // Cut inside the last line ("16" cut to "1"), or after it without its line feed.
        {"cut inside the last line", cutBy(replaceLine(43, "16"), 2), SettingDataCheck::Unended},
        {"last line feed missing", cutBy(good, 1), SettingDataCheck::Unended},
        {"cut inside a value line", replaceLine(20, "123").substr(0, startOf(20) + 2), SettingDataCheck::Unended},
        // A line inserted, removed or split shifts every later value.
        {"a line inserted", replaceLine(43, "20\n" + lineOf(43)), SettingDataCheck::TooLong},
        {"two values on one line", replaceLine(10, lineOf(10) + " " + lineOf(11)), SettingDataCheck::NotANumber},
        {"an empty line inserted", replaceLine(10, "\n" + lineOf(10)), SettingDataCheck::NotANumber},
        {"a second file after it", good + good, SettingDataCheck::TooLong},
        {"words after the last line", good + "trailing words\n", SettingDataCheck::TooLong},
    };
    const std::string file = path("zol_bad.zol");
    for (const auto& c : cases) {
        const SettingDataCheck check = checkSettingData(c.text);
        EXPECT_EQ(check.outcome, c.outcome) << c.what << ": " << check.message();
        writeFile(file, c.text);
        mark();
        std::string why;
        EXPECT_EQ(loadSettingDataFile(file, &why), SettingDataResult::Malformed) << c.what;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(writesSinceMark(), 0u) << c.what;
    }
    // The extreme values of each range load, as do white space around a value
    // and blank lines after the last one; AGC is the camera's mode 3.
    const struct {
        const char* what;
        std::string text;
    } goodCases[] = {
        {"matrix -256", replaceLine(18, "-256")},
        {"ALC parameter 255", replaceLine(43, "255")},
        {"AGC", replaceLine(2, "3")},
        {"spaces around a value", replaceLine(5, "  " + lineOf(5) + "\t")},
        {"blank lines at the end", good + "\n\n"},
    };
    for (const auto& c : goodCases) {
        const SettingDataCheck check = checkSettingData(c.text);
        EXPECT_EQ(check.outcome, SettingDataCheck::Good) << c.what << ": " << check.message();
    }

    // Neither a missing file nor a folder is read.
    EXPECT_EQ(loadSettingDataFile(path("zol_missing_file.zol")), SettingDataResult::FileError);
    EXPECT_EQ(loadSettingDataFile(std::filesystem::temp_directory_path().string()), SettingDataResult::FileError);
    std::filesystem::remove(file);
}

TEST_F(SettingData, SaveWithoutCameraWritesEveryLineAndFails) {
    const std::string file = path("zol_unplugged.zol");
    cam->unplug();
    ASSERT_TRUE(zoltest::waitFor([] { return !zoltest::isConnected(); }));
    EXPECT_EQ(saveSettingDataFile(file), SettingDataResult::CameraError);
    const std::string text = readFile(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 43);
    EXPECT_EQ(saveSettingDataFile("/nonexistent-folder/x.zol"), SettingDataResult::FileError);
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// A camera write that fails during a load: the reason names the first failing
// export, and the other values still reach the camera.
TEST_F(SettingData, FailingWriteIsNamedAndTheRestIsSent) {
    setCamera(0);
    const std::string file = path("zol_failing_write.zol");
    ASSERT_EQ(saveSettingDataFile(file), SettingDataResult::Done);
    const SettingValues saved = cameraValues();
    setCamera(1);

    SettingValues values{};
    std::string why;
    ASSERT_EQ(readSettingDataFile(file, &values, &why), SettingDataResult::Done) << why;
    EXPECT_EQ(values, saved);
    cam->failNextTransfers(1);  // the first setter in file order: the gain control mode
    EXPECT_EQ(sendSettingValues(values, &why), SettingDataResult::CameraError);
    EXPECT_NE(why.find("ZOL_Set_ControlMode"), std::string::npos) << why;
    int black = -1;
    ASSERT_EQ(ZOL_Get_BlackLevel(&black), 0);
    EXPECT_EQ(black, saved[size_t(parameter(kBlackLevel).filePosition)]);
    std::filesystem::remove(file);
}

}  // namespace
