// SPDX-License-Identifier: MIT
// Writes the frame layout of the camera protocol and the names of the
// library's results as the Python module zol/protocol.py (to the file named
// by the only argument).
#include <cstdio>

#include "ZOL_API_cameras.h"
#include "protocol/camera_protocol.h"

namespace {

// Generates a Python module from constants compiled into this program, so that Python code gets
// the same numbers as the C++ code. main writes the frame layout from camera_protocol.h first,
// then one assignment for each entry of kResults, in the order of that array. A result code
// reaches Python only if it has an entry there.
struct NamedResult {
    const char* name;
    int value;
};

// The # operator takes the argument as spelled, so the name is kept even if it is itself a macro,
// while the second use yields its value.
#define ZOL_NAMED(name) \
    NamedResult { #name, name }
constexpr NamedResult kResults[] = {
    ZOL_NAMED(ZOL_OK),
    ZOL_NAMED(ZOL_FAILED),
    ZOL_NAMED(ZOL_BAD_ARGUMENT),
    ZOL_NAMED(ZOL_FRAME_NEW),
    ZOL_NAMED(ZOL_FRAME_SAME),
    ZOL_NAMED(ZOL_FRAME_NONE),
    ZOL_NAMED(ZOL_EEPROM_NO_SIGNATURE),
    ZOL_NAMED(ZOL_EEPROM_OTHER_VERSION),
    ZOL_NAMED(ZOL_EEPROM_BYTE5_NOT_ZERO),
    ZOL_NAMED(ZOL_EEPROM_READ_FAILED),
    ZOL_NAMED(ZOL_EEPROM_NOT_READY),
    ZOL_NAMED(ZOL_EEPROM_WRITE_FAILED),
    ZOL_NAMED(ZOL_EEPROM_CHECK_FAILED),
    ZOL_NAMED(ZOL_CISFLASH_ABSENT),
    ZOL_NAMED(ZOL_CISFLASH_BLANK),
    ZOL_NAMED(ZOL_CISFLASH_INITIALISED),
    ZOL_NAMED(ZOL_TOO_SMALL),
    ZOL_NAMED(ZOL_DEVICE_MALFORMED),
    ZOL_NAMED(ZOL_NO_CAMERA_REASON_NONE),
    ZOL_NAMED(ZOL_NO_CAMERA_REASON_IN_USE),
    ZOL_NAMED(ZOL_NO_CAMERA_REASON_NO_ACCESS),
};
#undef ZOL_NAMED

}  // namespace

// Exit status 2 means wrong arguments and 1 a file that could not be opened or closed properly.
int main(int argc, char** argv) {
    namespace p = zolprotocol;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    // The casts match the unsigned conversions, as small integer types are passed to fprintf as
    // int. The timing line comes out as (0xFF00, 0x0080, 0xFF00, 0x009D).
    std::fprintf(out,
                 "# SPDX-License-Identifier: MIT\n"
                 "\"\"\"The camera frame's layout and the names of the library's results,\n"
                 "written at build time from the protocol header and ZOL_API_cameras.h.\"\"\"\n"
                 "\n"
                 "FRAME_SIDE = %d\n"
                 "FRAME_BYTES = %u\n"
                 "WORDS_PER_ROW = %d\n"
                 "SAMPLE_SHIFT = %d\n"
                 "CHROMA_ZERO = %u\n"
                 "TIMING = (0x%04X, 0x%04X, 0x%04X, 0x%04X)\n",
                 p::kFrameSide, unsigned(p::kFrameBytes), p::kWordsPerRow, p::kSampleShift, unsigned(p::kChromaZero),
                 unsigned(p::kStartCode[0]), unsigned(p::kStartCode[1]), unsigned(p::kEndCode[0]),
                 unsigned(p::kEndCode[1]));
    std::fprintf(out, "\n");
    for (const NamedResult& r : kResults) std::fprintf(out, "%s = %d\n", r.name, r.value);
    // Buffered text may reach the disk only at fclose, so a full disk can first show here and must
    // fail the run.
    return std::fclose(out) == 0 ? 0 : 1;
}
