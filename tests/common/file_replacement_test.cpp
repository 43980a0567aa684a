// SPDX-License-Identifier: MIT
#include "common/file_replacement.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zolcommon::FileReplacement;

// Gives each test a fresh folder under /tmp and checks what FileReplacement leaves on disk:
// contents, permissions and file names. Tests use the one-call replace, or open and write by hand
// where the commit is left out on purpose. Comparing names with the exact expected list exposes a
// leftover temporary file, and failures are also judged by the message in why.
class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zol_replace_XXXXXX";
        // mkdtemp overwrites the X characters in place, so tmpl must be a writable array and is
        // copied to dir only afterwards.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        // A missing file and an empty one both come back as an empty string.
        s << in.rdbuf();
        return s.str();
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when put returns.
    static void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(dir.c_str());
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        ::closedir(d);
        // readdir promises no order; sorting makes the list comparable.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string dir;
};

TEST_F(FileReplacementTest, NewAndReplacedFilesHoldTheWholeContentAndNothingElseIsLeft) {
    const std::string path = dir + "/a.csv";
    std::string why;
    ASSERT_TRUE(FileReplacement::replace(path, "first", &why)) << why;
    EXPECT_EQ(contents(path), "first");
    // The mask can only be read by setting it, so a throwaway value goes in and the real one is
    // put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A new file gets the ordinary default: with a mask of 022, 0666 becomes 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // 0640 differs from the 0644 a new file gets under the common mask 022, so a replacement that
    // ignored the old permissions would be noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(FileReplacement::replace(path, "second, longer", &why)) << why;
    EXPECT_EQ(contents(path), "second, longer");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps its permissions";
    EXPECT_EQ(names(), std::vector<std::string>{"a.csv"});
}

TEST_F(FileReplacementTest, WithoutCommitTheOldFileStaysAndTheTemporaryFileGoes) {
    const std::string path = dir + "/p.png";
    put(path, "old picture");
    {
        // The inner scope ends without a commit, so the destructor has to clean up.
        FileReplacement file(path);
        std::string why;
        ASSERT_TRUE(file.open(&why)) << why;
        ASSERT_TRUE(file.write("half a new pic", &why));
        // The old file and a temporary one stand side by side in the folder while the replacement
        // is open.
        EXPECT_EQ(names().size(), 2u);
    }
    EXPECT_EQ(contents(path), "old picture");
    EXPECT_EQ(names(), std::vector<std::string>{"p.png"});
}

// A write that fails half-way (here: the file-size limit, as on a full disk)
// leaves the old file byte for byte and no fragment.
TEST_F(FileReplacementTest, AFailedWriteKeepsTheOldFileAndLeavesNoFragment) {
    const std::string path = dir + "/still.tif";
    put(path, "the old, complete file");
    // The size limit applies to a whole process, so a child takes it and the other tests stay
    // unaffected.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, crossing the limit makes the write fail with EFBIG instead of
        // killing the child. The 100000 bytes below exceed 4096, so some can be written before the
        // failure.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        const bool ok = FileReplacement::replace(path, std::string(100000, 'x'), &why);
        // "large" comes from the system's text for EFBIG. The verdict travels as the exit status,
        // because a gtest failure recorded in the child would not reach the parent.
        const bool named = why.find(path) != std::string::npos && why.find("large") != std::string::npos;
        ::_exit(!ok && named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because a child killed by a signal has no valid exit status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write must fail, naming the file and reason";
    EXPECT_EQ(contents(path), "the old, complete file");
    EXPECT_EQ(names(), std::vector<std::string>{"still.tif"});
}

TEST_F(FileReplacementTest, ASymbolicLinkIsKeptAndItsTargetReplaced) {
    ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0755), 0);
    put(dir + "/data/rec.avi", "old");
    // The target is relative, so it resolves against the link's folder and not the working
    // directory.
    ASSERT_EQ(::symlink("data/rec.avi", (dir + "/link.avi").c_str()), 0);
    std::string why;
    ASSERT_TRUE(FileReplacement::replace(dir + "/link.avi", "new", &why)) << why;
    struct stat st{};
    // lstat examines the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(::lstat((dir + "/link.avi").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(dir + "/data/rec.avi"), "new");
}

TEST_F(FileReplacementTest, AFolderThatCannotBeWrittenIsNamedInTheMessage) {
    // A folder that does not exist fails for root as well, which missing write permission would
    // not.
    const std::string path = dir + "/missing/x.bmp";
    std::string why;
    EXPECT_FALSE(FileReplacement::replace(path, "x", &why));
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

// A device or a pipe cannot be replaced: it is written in place, a device
// that takes no byte fails with its reason, and the device node stays.
TEST_F(FileReplacementTest, DevicesAndPipesAreWrittenInPlace) {
    std::string why;
    EXPECT_TRUE(FileReplacement::replace("/dev/null", "bytes", &why)) << why;
    // /dev/full opens normally but answers each write with ENOSPC.
    EXPECT_FALSE(FileReplacement::replace("/dev/full", "bytes", &why));
    EXPECT_EQ(why, "cannot write /dev/full: " + std::string(std::strerror(ENOSPC)));
    for (const char* device : {"/dev/null", "/dev/full"}) {
        struct stat st{};
        ASSERT_EQ(::stat(device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device;
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // This gives the pipe's write end a path, as replace takes no descriptor.
    const std::string writeEnd = "/proc/self/fd/" + std::to_string(ends[1]);
    EXPECT_TRUE(FileReplacement::replace(writeEnd, "through the pipe", &why)) << why;
    ::close(ends[1]);
    char got[64] = {};
    // The 16 bytes fit in the pipe's buffer, so writing before anyone reads does not block. The
    // zeroed array leaves the terminator that the string comparison needs.
    EXPECT_EQ(::read(ends[0], got, sizeof got), 16);
    EXPECT_STREQ(got, "through the pipe");
    ::close(ends[0]);
}

}  // namespace
