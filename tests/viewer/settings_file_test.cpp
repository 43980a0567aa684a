// SPDX-License-Identifier: MIT
// The settings file: profile-integer reading, in-place rewriting, and the
// start-up read-and-write-back in the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings_file.h"

using namespace zolviewer;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps CRLF pairs as they are on disk, so the callers can compare exact bytes. A file
// that can't be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. Existing content is replaced.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A fresh directory under the test's working directory.
fs::path freshDir(const std::string& name) {
    // Names must differ between tests, since a second call with the same name deletes the first
    // directory's contents. The path is absolute and depends on the working directory at the time
    // of the call.
    fs::path d = fs::current_path() / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

}  // namespace

TEST(ProfileInt, ReadsLikeAProfileInteger) {
    struct Case {
        std::string text;
        int expected;
    };
    // Kept as an array so that its last row can pass the length explicitly; building a string from
    // a plain pointer would stop at the NUL. The split name must not match WindowMode, so 8 is
    // expected and not 6.
    static const char kEmbeddedNul[] = "[ZOL_Viewer]\nWindow\0Mode=6\nWindowMode=8\n";
    const Case cases[] = {
        {"", 0},
        {"[ZOL_Viewer]\nExpertMode=1\n", 0},  // key missing
        {"[Other]\nWindowMode=5\n", 0},       // other section
        {"[ZOL_Viewer]\nWindowMode=1\n", 1},
        {"[ZOL_Viewer]\nWindowMode=007\n", 7},
        {"[ZOL_Viewer]\nWindowMode=12abc\n", 12},  // leading digits count
        {"[ZOL_Viewer]\nWindowMode=abc\n", 0},     // not a number
        {"[ZOL_Viewer]\nWindowMode=\n", 0},
        {"[ZOL_Viewer]\nWindowMode=  3  \n", 3},
        {"[ZOL_Viewer]\nWindowMode=-2\n", -2},
        {"[zol_viewer]\r\n  windowmode = 4\r\n", 4},  // names ignore case, CRLF lines
        {"[ZOL_Viewer]\nWindowMode=\"9\"\n", 9},
        {"[ZOL_Viewer]\nWindowMode=2\nWindowMode=3\n", 2},  // the first one counts
        {"[ZOL_Viewer]\nWindowMode=99999999999\n", int(99999999999ULL & 0xFFFFFFFFu)},
        {"\x01\x02\n[ZOL_Viewer]\nWindowMode=6\n\xff\xfe", 6},  // junk around the section
        {std::string(kEmbeddedNul, sizeof kEmbeddedNul - 1), 8},
    };
    // The overflow row keeps the low 32 bits: 99999999999 - 23 * 4294967296 = 1215752191, which
    // still fits a positive int.
    for (const Case& c : cases) EXPECT_EQ(profileInt(c.text, "ZOL_Viewer", "WindowMode", 0), c.expected) << c.text;
}

TEST(ProfileInt, SurvivesBinaryGarbage) {
    std::string junk;
    // 7919 is odd, so each run of 256 steps yields every byte value once, including NUL, newline,
    // '[' and '='.
    for (int i = 0; i < 20000; ++i) junk += char((i * 7919) & 0xFF);
    // The leading newline puts the section header on a line of its own, and the missing final
    // newline makes the key's line end with the text.
    junk += "\n[ZOL_Viewer]\nExpertMode=1";
    EXPECT_EQ(profileInt(junk, "ZOL_Viewer", "ExpertMode", 0), 1);
}

TEST(WithProfileString, KeepsEverythingElse) {
    struct Case {
        const char* before;
        const char* after;
    };
    // An existing key keeps its place, its spelling and everything up to the '=', so "windowmode =
    // 12abc" becomes "windowmode =7". A new key goes after the section's last non-blank line,
    // ahead of the blank line before [Other]. Added lines follow the CRLF or LF already in use.
    const Case cases[] = {
        {"", "[ZOL_Viewer]\nWindowMode=7\n"},
        {"[Other]\nA=1", "[Other]\nA=1\n[ZOL_Viewer]\nWindowMode=7\n"},
        {"; note\n[ZOL_Viewer]\nWindowMode=007\nExpertMode=1\n[Other]\nB=2\n",
         "; note\n[ZOL_Viewer]\nWindowMode=7\nExpertMode=1\n[Other]\nB=2\n"},
        {"[ZOL_Viewer]\nExpertMode=1\n\n[Other]\nB=2\n", "[ZOL_Viewer]\nExpertMode=1\nWindowMode=7\n\n[Other]\nB=2\n"},
        {"[ZOL_Viewer]\r\nExpertMode=1\r\n", "[ZOL_Viewer]\r\nExpertMode=1\r\nWindowMode=7\r\n"},
        {"[ZOL_Viewer]\r\nwindowmode = 12abc\r\n", "[ZOL_Viewer]\r\nwindowmode =7\r\n"},
        {"[ZOL_Viewer]", "[ZOL_Viewer]\nWindowMode=7\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withProfileString(c.before, "ZOL_Viewer", "WindowMode", "7"), c.after) << c.before;
}

TEST(ViewerSettingsFile, NoFileGivesZerosAndCreatesIt) {
    const fs::path dir = freshDir("nofile");
    const ViewerSettings s = readViewerSettings(dir.string());
    EXPECT_EQ(s.windowMode, 0);
    EXPECT_EQ(s.expertMode, 0);
    const std::string text = slurp(dir / "ZOL_Viewer.ini");
    // The fallback is -1, so a result of 0 can only come from a key that was really written.
    EXPECT_EQ(profileInt(text, "ZOL_Viewer", "WindowMode", -1), 0);
    EXPECT_EQ(profileInt(text, "ZOL_Viewer", "ExpertMode", -1), 0);
    EXPECT_NE(text.find("[ZOL_Viewer]"), std::string::npos);
}

TEST(ViewerSettingsFile, ValuesAreRewrittenAsDecimal) {
    struct Case {
        std::string before;
        int window, expert;
        std::string after;
    };
    const Case cases[] = {
        {"[ZOL_Viewer]\nWindowMode=0\nExpertMode=2\n", 0, 2, "[ZOL_Viewer]\nWindowMode=0\nExpertMode=2\n"},
        {"[ZOL_Viewer]\nWindowMode=007\nExpertMode=x\n", 7, 0, "[ZOL_Viewer]\nWindowMode=7\nExpertMode=0\n"},
        {"[Keep]\nMe=1\n", 0, 0, "[Keep]\nMe=1\n[ZOL_Viewer]\nWindowMode=0\nExpertMode=0\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own directory, so no row sees the file rewritten by the
        // one before.
        const fs::path dir = freshDir("rewrite" + std::to_string(n++));
        spit(dir / "ZOL_Viewer.ini", c.before);
        const ViewerSettings s = readViewerSettings(dir.string());
        EXPECT_EQ(s.windowMode, c.window) << c.before;
        EXPECT_EQ(s.expertMode, c.expert) << c.before;
        EXPECT_EQ(slurp(dir / "ZOL_Viewer.ini"), c.after);
    }
}

TEST(ViewerSettingsFile, ReadsTheWorkingDirectory) {
    const fs::path start = fs::current_path();
    const fs::path other = freshDir("elsewhere");
    spit(other / "ZOL_Viewer.ini", "[ZOL_Viewer]\nExpertMode=1\n");
    // The working directory belongs to the whole process. It is restored right after the call,
    // before the remaining checks, because freshDir() in later tests builds on it.
    ASSERT_EQ(chdir(other.c_str()), 0);
    const ViewerSettings s = readViewerSettings();
    ASSERT_EQ(chdir(start.c_str()), 0);
    EXPECT_EQ(s.expertMode, 1);
    // ExpertMode was already there and keeps its line; WindowMode is appended behind it, the
    // reverse of the order in a newly created section.
    EXPECT_EQ(slurp(other / "ZOL_Viewer.ini"), "[ZOL_Viewer]\nExpertMode=1\nWindowMode=0\n");
    EXPECT_FALSE(fs::exists(start / "ZOL_Viewer.ini"));
}

TEST(ViewerSettingsFile, UnusableFileIsLeftAlone) {
    // A directory in the settings file's place, and an unwritable directory:
    // both settings 0, nothing breaks.
    const fs::path dir = freshDir("unusable");
    fs::create_directory(dir / "ZOL_Viewer.ini");
    ViewerSettings s = readViewerSettings(dir.string());
    EXPECT_EQ(s.windowMode, 0);
    EXPECT_TRUE(fs::is_directory(dir / "ZOL_Viewer.ini"));

    const fs::path locked = freshDir("locked");
    spit(locked / "ZOL_Viewer.ini", "[ZOL_Viewer]\nWindowMode=03\n");
    // Without write permission on the directory, no file can be created or renamed in it, though
    // the settings file stays readable. The mode is put back straight after the call so that a
    // later freshDir() can clear the directory.
    chmod(locked.c_str(), 0555);
    s = readViewerSettings(locked.string());
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(s.windowMode, 3);
    // Root may write anyway; when the write fails the old text is intact.
    const std::string text = slurp(locked / "ZOL_Viewer.ini");
    // Only the complete old text or the complete new text passes; a truncated or half-written file
    // fails.
    EXPECT_TRUE(text == "[ZOL_Viewer]\nWindowMode=03\n" || text == "[ZOL_Viewer]\nWindowMode=3\nExpertMode=0\n")
        << text;
    for (const auto& e : fs::directory_iterator(locked))
        EXPECT_EQ(e.path().filename(), "ZOL_Viewer.ini") << "no temporary file left behind";
}
