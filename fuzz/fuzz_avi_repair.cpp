// SPDX-License-Identifier: MIT
// The repair of a cut recording, on a file of the input's bytes: a file left
// as it is keeps its bytes; a repaired one is complete when repaired again,
// with the same frames; no temporary file is left behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/avi_repair.h"

namespace {

// A folder of its own for the file, removed when the fuzzer exits.
struct Scratch {
    Scratch() {
        char name[] = "/tmp/fuzz_avi_repair_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
};

const std::filesystem::path& scratch() {
    static const Scratch folder;
    return folder.dir;
}

std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Outcome = zolformats::AviRepairResult::Outcome;
    const std::string file = (scratch() / "cut.avi").string();
    const std::vector<uint8_t> input(data, data + size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const zolformats::AviRepairResult r = zolformats::repairAvi(file);
    if (r.outcome == Outcome::Repaired) {
        if (r.framesKept == 0) std::abort();
        const zolformats::AviRepairResult again = zolformats::repairAvi(file);
        if (again.outcome != Outcome::AlreadyComplete || again.framesKept != r.framesKept) std::abort();
    } else if (contents(file) != input) {
        std::abort();
    }
    if (std::distance(std::filesystem::directory_iterator(scratch()), {}) != 1) std::abort();
    return 0;
}
