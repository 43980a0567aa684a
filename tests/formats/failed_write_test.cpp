// SPDX-License-Identifier: MIT
// Every file the writers make whole, written over an older complete file
// when the disk takes only part of it (a file-size limit, as a full disk):
// the old file stays byte for byte, nothing else is left in the folder, and
// the message names the file and the reason. The same writer then succeeds
// over it and leaves only the new file.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/csv_writer.h"
#include "formats/exact_picture.h"
#include "formats/gamma_file.h"
#include "formats/still_picture.h"
#include "formats/tiff_writer.h"
#include "formats_test_support.h"
#include "test_frames.h"

using namespace formatstest;
using namespace zolformats;

namespace {

using Writer = std::function<bool(const std::string& path, const std::vector<uint8_t>& frame, std::string* why)>;

Writer still(FileFormat format) {
    return [format](const std::string& path, const std::vector<uint8_t>& frame, std::string* why) {
        const zolcommon::WriteResult saved = saveStillPicture(path, format, {frame.data(), false, false}, {});
        *why = saved.reason();
        return saved.ok();
    };
}

// Three pages, each a frame of its own; the limit lets the first one through.
bool tiffStack(const std::string& path, const std::vector<uint8_t>& frame, std::string* why) {
    TiffStack stack;
    ExactPicture exact;
    buildExactPicture(&exact, frame.data(), false, true);
    zolcommon::WriteResult written = stack.open(path);
    for (int page = 0; written && page < 3; ++page) written = stack.addPage(exact, FrameMetadata{});
    if (written) written = stack.close();
    *why = written.reason();
    return written.ok();
}

bool csv(const std::string& path, const std::vector<uint8_t>& frame, std::string* why) {
    const zolcommon::WriteResult written = writeCsvFile(path, frame.data(), false);
    *why = written.reason();
    return written.ok();
}

bool gamma(const std::string& path, const std::vector<uint8_t>& frame, std::string* why) {
    GammaTables tables{};
    for (size_t t = 0; t < kGammaTableCount; ++t)
        for (size_t i = 0; i < kGammaEntries; ++i) setGammaEntry(tables, t, i, uint16_t(frame[i] * 16 + t));
    const zolcommon::WriteResult written = writeGammaFile(path, tables);
    *why = written.reason();
    return written.ok();
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

using FailedWrite = ScratchDir;

TEST_F(FailedWrite, LeavesTheOldFileWholeAndNoFragment) {
    struct Case {
        const char* file;
        Writer write;
        rlim_t limit;  // bytes a file may reach
    };
    const Case cases[] = {
        {"still.bmp", still(FileFormat::Bmp), 4096},
        {"still.png", still(FileFormat::Png), 4096},
        {"still.tif", still(FileFormat::Tiff), 4096},
        {"stack.tif", tiffStack, 300000},  // one page of 240000 bytes fits
        {"c_002.csv", csv, 4096},
        {"gamma.txt", gamma, 4096},
    };
    const std::vector<uint8_t> frame = randomFrame(7);
    const std::string old = "the old, complete file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        const std::string file = path(c.file);
        std::ofstream(file, std::ios::binary) << old;

        std::string why;
        bool written = true;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.active());
            written = c.write(file, frame, &why);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(readFile(file), std::vector<uint8_t>(old.begin(), old.end()));
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{c.file});
        EXPECT_NE(why.find(file), std::string::npos) << why;
        EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;

        ASSERT_TRUE(c.write(file, frame, &why)) << why;
        EXPECT_GT(std::filesystem::file_size(file), c.limit);
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{c.file});
    }
}

}  // namespace
