// SPDX-License-Identifier: MIT
// Helpers of the file-writer tests: a scratch folder, reading files back,
// running the outside readers and making pictures.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/bgr_picture.h"

namespace formatstest {

// A limit on the size of the files this process writes, while it is in
// scope: past it a write fails with EFBIG (SIGXFSZ is ignored meanwhile),
// as on a disk that fills up at a known place.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        set = sigaction(SIGXFSZ, &ignore, &before) == 0 && getrlimit(RLIMIT_FSIZE, &saved) == 0;
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        set = set && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return set; }
    void lift() {
        if (!set) return;
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &before, nullptr);
        set = false;
    }

private:
    struct sigaction before {};
    rlimit saved{};
    bool set = false;
};

// A fresh folder per test, removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol_formats_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
inline uint64_t le64(const std::vector<uint8_t>& b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }
inline std::string fourcc(const std::vector<uint8_t>& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// The largest chunk the movi list of a closed one-segment AVI holds, found
// by stepping over the chunks themselves (not through the writer's indexes).
inline uint32_t largestChunkInFile(const std::vector<uint8_t>& b) {
    uint32_t largest = 0;
    size_t at = 1324;  // the first chunk after a one-entry header
    while (at + 8 <= b.size() && fourcc(b, at) == "00db") {
        largest = std::max(largest, le32(b, at + 4));
        at += 8 + le32(b, at + 4);
    }
    EXPECT_TRUE(at + 4 <= b.size() && fourcc(b, at) == "ix00") << "the chunks end where the index begins, at " << at;
    return largest;
}

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline CommandResult run(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    r.status = pclose(p);
    return r;
}

// What ffprobe finds in a file; `frames` counts the frames it decoded, or the
// packets it read when decoding is not asked for.
struct Probe {
    int status = -1;
    std::string output;
    std::map<std::string, std::string> fields;
    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string("(missing)") : it->second;
    }
};

inline Probe ffprobe(const std::string& path, bool decode = true) {
    const std::string count = decode ? "-count_frames" : "-count_packets";
    const CommandResult r = run("ffprobe -v error " + count +
                                " -select_streams v:0 -show_entries "
                                "format=format_name:stream=codec_name,width,height,r_frame_rate,"
                                "nb_read_frames,nb_read_packets -of default=noprint_wrappers=1 '" +
                                path + "'");
    Probe p;
    p.status = r.status;
    p.output = r.output;
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) p.fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    p.fields["frames"] = decode ? p["nb_read_frames"] : p["nb_read_packets"];
    return p;
}

// Decodes every frame with ffmpeg; returns the number of frames it decoded,
// or -1 when ffmpeg reported any error.
inline int ffmpegDecodedFrames(const std::string& path) {
    const CommandResult r = run("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f null - -progress pipe:1");
    if (r.status != 0) return -1;
    int frames = -1;
    size_t at = 0;
    while ((at = r.output.find("\nframe=", at)) != std::string::npos) {
        at += 7;
        frames = std::stoi(r.output.substr(at));
    }
    if (r.output.find("rror") != std::string::npos) return -1;
    return frames;
}

// A bottom-up picture with smooth colour and some edges, like a camera view;
// `seed` moves it, so successive frames differ.
inline std::vector<uint8_t> makePicture(int side, int seed = 0) {
    const int stride = zolformats::bgrRowStride(side);
    std::vector<uint8_t> px(zolformats::bgrPictureBytes(side, side), 0);
    for (int row = 0; row < side; ++row)
        for (int x = 0; x < side; ++x) {
            uint8_t* p = px.data() + size_t(row) * stride + 3 * size_t(x);
            p[0] = uint8_t(x + seed);
            p[1] = uint8_t(row * 2);
            p[2] = uint8_t(((x / 16 + row / 16 + seed) % 2) ? 220 : 40);
        }
    return px;
}

}  // namespace formatstest
