// SPDX-License-Identifier: MIT
// Writes the frame layout of the camera protocol as the Python module
// zol/protocol.py (to the file named by the only argument).
#include <cstdio>

#include "protocol/camera_protocol.h"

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
    std::fprintf(out,
                 "# SPDX-License-Identifier: MIT\n"
                 "\"\"\"The camera frame's layout, written at build time from the protocol header.\"\"\"\n"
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
    return std::fclose(out) == 0 ? 0 : 1;
}
